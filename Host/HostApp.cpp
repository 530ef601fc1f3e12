#include "Host/HostApp.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Host/HostSignals.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Paths.h"
#include "Platform/Core/Sync.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Devices/DeviceIo.h"
#include "Platform/Gfx/FrameCapture.h"
#include "Platform/Gfx/FrameStats.h"
#include "Platform/Gfx/PngCodec.h"
#include "Platform/Media/MediaRuntime.h"
#include "Platform/Phone/SimulatedPhone.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Window/MenuBar.h"
#include "Platform/Window/ScreenMetrics.h"

using namespace plat;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The panel's shutdown terminates EGL, which unloads the graphics driver:
// blocks that only the driver's globals pointed to (its texture state) would
// be reported as leaks. Under the leak checker every library loaded so far
// stays loaded, except the panel library, which is unloaded as always.
void KeepLoadedLibraries(const std::string& panelLibrary) {
  // The names are gathered first and opened afterwards: dlopen inside the
  // walk would take the loader's locks in the opposite order to a dlopen on
  // another thread (the render thread may still be loading the driver when a
  // run ends at once), and the two would wait for each other for ever.
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
        }
        return 0;
      },
      &names);
  for (const std::string& name : names) {
    if (name != panelLibrary) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}
#endif
// Frames as the host sees them: logged when asked (--frame-log), and a wake
// for the host's thread while it waits for one.
std::atomic<bool> g_frameLog{false};
std::atomic<bool> g_wakeOnFrame{false};
std::atomic<plat::WindowHandle> g_hostWindow{nullptr};
std::chrono::steady_clock::time_point g_hostStart;

void OnFramePresented(uint64_t presented, uint32_t costMicros) {
  if (g_frameLog.load()) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_hostStart).count();
    std::printf("[host] frame %llu at %lld ms, prepared and drawn in %u us\n",
                static_cast<unsigned long long>(presented), static_cast<long long>(ms), costMicros);
    std::fflush(stdout);
  }
  const plat::WindowHandle host = g_hostWindow.load();
  if (g_wakeOnFrame.load() && host != nullptr) plat::WindowManager::Get().PostMessage(host, plat::WM_NULL, 0, 0);
}

constexpr uint64_t kDisplayRecheckMs = 250;

// Milliseconds to the next whole minute of local time (the top bar's clock).
uint64_t MsToNextMinute() {
  const int64_t ms = plat::Clock::Get().UnixTimeMs();
  return static_cast<uint64_t>(60000 - ((ms % 60000) + 60000) % 60000);
}

constexpr wchar_t kHostClass[] = L"VelaHostWindow";

LRESULT HostWindowProc(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  return WindowManager::Get().DefWindowProc(window, message, wParam, lParam);
}

std::string ExecutableFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string s(path);
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

bool MakeFolders(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) partial.push_back(path[i]);
  }
  return true;
}

// Device form of a Linux path: the panel keeps backslash separators.
std::wstring DevicePath(const std::string& path) {
  std::wstring wide = Utf8ToWide(path);
  for (auto& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}
}  // namespace

// The panel's layout takes both bars off the screen with these heights (a
// 480 x 800 screen leaves 696 pixels in portrait and 376 in landscape, a
// 320 x 240 one 268 and 188); a QVGA device keeps its bars when turned.
int HostApp::TopBarHeight(int screenWidth, int screenHeight) {
  return (screenWidth == 320 || screenHeight == 320) ? 18 : 52;
}

int HostApp::MenuBarHeight(int screenWidth, int screenHeight) {
  return (screenWidth == 320 || screenHeight == 320) ? 34 : 52;
}

std::string HostApp::DefaultLibraryPath() const { return ExecutableFolder() + "/libVelaPanel.so"; }

void HostApp::ApplyScreen(int width, int height, int angle) {
  ScreenState state = ScreenMetrics::Get();
  state.width = width;
  state.height = height;
  state.workAreaTop = TopBarHeight(width, height);
  state.menuBarHeight = MenuBarHeight(width, height);
  state.rotationAngle = angle;
  ScreenMetrics::Set(state);
  RegistryStore& registry = RegistryStore::Get();
  registry.SetDword(RegistryRoot::CurrentUser, L"ControlPanel\\Sip", L"MenuBarHeight",
                    static_cast<uint32_t>(state.menuBarHeight));
  registry.SetDword(RegistryRoot::LocalMachine, L"System\\GDI\\Rotation", L"Angle", static_cast<uint32_t>(angle));
}

bool HostApp::SetUpDevice(std::string* error) {
  if (m_options.libraryPath.empty()) m_options.libraryPath = DefaultLibraryPath();
  m_options.libraryPath = AbsolutePath(m_options.libraryPath);
  std::string data = m_options.dataFolder;
  if (data.empty()) data = m_options.libraryPath.substr(0, m_options.libraryPath.rfind('/'));
  data = AbsolutePath(data);
  std::string device = m_options.deviceRoot.empty() ? data + "/device" : AbsolutePath(m_options.deviceRoot);
  if (!MakeFolders(data) || !MakeFolders(device)) {
    *error = "cannot create the data folder " + data;
    return false;
  }
  Environment::SetDataFolder(DevicePath(data));
  Environment::SetDeviceRoot(DevicePath(device));
  if (!RegistryStore::Get().AttachFile(data + "/registry.txt")) {
    *error = "cannot write the registry file in " + data;
    return false;
  }
  RegisterSimulatedDevices();
  ApplyScreen(m_options.width, m_options.height, 0);
  const std::string demo =
      m_options.demoFolder.empty() ? ExecutableFolder() + "/demo" : AbsolutePath(m_options.demoFolder);
  m_demo.Prepare(device, data, demo,
                 m_options.gps == "none"   ? DemoDevice::GpsSource::None
                 : m_options.gps == "gpsd" ? DemoDevice::GpsSource::Gpsd
                                           : DemoDevice::GpsSource::DemoTrack,
                 m_options.mapService, m_options.gpsd);
  return true;
}

void HostApp::Perform(const HostAction& action) {
  WindowManager& wm = WindowManager::Get();
  if (action.verb == "quit") {
    // A screenshot still waiting for a frame of the screen (after a turn)
    // is taken before the run ends, however slowly that frame comes.
    if (m_pendingScreenshots.empty()) {
      m_quit = true;
    } else {
      m_quitAfterScreenshots = true;
      m_quitDeadlineMs = m_elapsedMs + kQuitWaitMs;
    }
  } else if (action.verb == "rotate") {
    const ScreenState s = ScreenMetrics::Get();
    // The angle's registry value changes last: its watch tells the panel.
    wm.MoveWindow(m_hostWindow, 0, 0, s.height, s.width, true);
    ApplyScreen(s.height, s.width, (s.rotationAngle + 90) % 180);
    m_x11.Resize(s.height, s.width, TopBarHeight(s.height, s.width), MenuBarHeight(s.height, s.width));
    wm.PostMessage(m_panelWindow, WM_SETTINGCHANGE, 0, 0);
  } else if (action.verb == "screenshot") {
    if (FrameFitsScreen()) {
      WriteScreenshot(action.args[0]);
    } else {
      std::printf("[host] screenshot %s waits for a frame of the screen\n", action.args[0].c_str());
      std::fflush(stdout);
      m_pendingScreenshots.push_back(action.args[0]);
    }
  } else if (action.verb == "phone") {
    std::string line;
    for (const std::string& word : action.args) line += (line.empty() ? "" : " ") + word;
    std::string error;
    if (!SimulatedPhone::Instance().Control(line, &error)) {
      std::printf("[host] phone %s: %s\n", line.c_str(), error.c_str());
      std::fflush(stdout);
    }
  } else if (action.verb == "wait") {
    HoldForCondition(action);
  } else if (action.verb == "power" || action.verb == "bluetooth" || action.verb == "card") {
    std::string line = action.verb;
    for (const std::string& word : action.args) line += " " + word;
    PerformDeviceAction(line);
  } else if (action.verb == "focus") {
    wm.SetFocus(action.args[0] == "in" ? m_panelWindow : m_hostWindow);
  }
}

std::vector<uint8_t> HostApp::RegionOfLastFrame(int x, int y, int width, int height) {
  CapturedFrame frame;
  if (!FrameCapture::Last(&frame)) return {};
  return RegionOf(frame, x, y, width, height);
}

std::vector<uint8_t> HostApp::RegionOf(const CapturedFrame& frame, int x, int y, int width, int height) {
  std::vector<uint8_t> pixels;
  const int left = std::clamp(x, 0, frame.width);
  const int top = std::clamp(y, 0, frame.height);
  const int right = std::clamp(x + width, left, frame.width);
  const int bottom = std::clamp(y + height, top, frame.height);
  for (int row = top; row < bottom; ++row) {
    const auto* start = frame.rgba.data() + (static_cast<size_t>(row) * frame.width + left) * 4;
    pixels.insert(pixels.end(), start, start + static_cast<size_t>(right - left) * 4);
  }
  return pixels;
}

void HostApp::KeepFrameBefore(const HostAction& action) {
  if (action.verb == "wait" || action.verb == "screenshot" || action.verb == "quit") return;
  m_playbackStartsSeen = MediaRuntime::PlaybackStarts();
  if (!FrameCapture::IsEnabled()) return;
  m_haveFrameBeforeAction = FrameCapture::Last(&m_frameBeforeAction);
}

void HostApp::HoldForCondition(const HostAction& action) {
  const std::vector<std::string>& a = action.args;
  std::string what = "wait";
  for (const std::string& word : a) what += " " + word;
  uint64_t timeout = HostScript::kDefaultConditionMs;
  size_t timeoutAt = a[0] == "change" ? 5 : a[0] == "playing" ? 1 : 2;
  if (a[0] == "settled") timeoutAt = a.size() >= 5 ? 5 : 1;
  if (a.size() > timeoutAt) HostScript::ParseMilliseconds(a[timeoutAt], &timeout);
  std::function<bool()> condition;
  if (a[0] == "change") {
    int box[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) HostScript::ParseCoordinate(a[static_cast<size_t>(i) + 1], &box[i]);
    // Compared with each new frame; a change before the first frame is none.
    // After an input or device action the change is measured from the frame
    // before it, so a panel that answered before this wait began counts.
    auto before = std::make_shared<std::vector<uint8_t>>();
    auto seen = std::make_shared<uint64_t>(FrameCapture::Serial());
    if (m_haveFrameBeforeAction) {
      *before = RegionOf(m_frameBeforeAction, box[0], box[1], box[2], box[3]);
      *seen = m_frameBeforeAction.serial;
      m_haveFrameBeforeAction = false;
      m_frameBeforeAction = CapturedFrame();
    } else {
      *before = RegionOfLastFrame(box[0], box[1], box[2], box[3]);
    }
    condition = [box, before, seen]() {
      const uint64_t serial = FrameCapture::Serial();
      if (serial == *seen) return false;
      *seen = serial;
      std::vector<uint8_t> now = RegionOfLastFrame(box[0], box[1], box[2], box[3]);
      if (before->empty()) {
        *before = std::move(now);
        return false;
      }
      return now != *before;
    };
  } else if (a[0] == "settled") {
    // Once the input before the hold is with the panel (its gesture over and
    // its messages dispatched, which the first look finds), a pass begun
    // after that drew nothing and no frame came since; with a box, also two
    // frames in a row alike in it (something elsewhere may go on moving). An
    // idle panel passes only when woken: the first look asks for a pass.
    const bool boxed = a.size() >= 5;
    int box[4] = {0, 0, 0, 0};
    if (boxed) {
      for (int i = 0; i < 4; ++i) HostScript::ParseCoordinate(a[static_cast<size_t>(i) + 1], &box[i]);
    }
    auto rest = std::make_shared<PanelRest>();
    auto last = std::make_shared<std::vector<uint8_t>>();
    auto seen = std::make_shared<uint64_t>(FrameCapture::Serial());
    condition = [this, boxed, box, rest, last, seen]() {
      if (m_player.GestureInProgress()) return false;
      // A pass is quiet only once the work the picture waits for is over
      // (the panel's workers, its rows' delayed loads).
      if (rest->Reached()) return true;
      if (!boxed) return false;
      const uint64_t serial = FrameCapture::Serial();
      if (serial == *seen) return false;
      *seen = serial;
      std::vector<uint8_t> now = RegionOfLastFrame(box[0], box[1], box[2], box[3]);
      const bool alike = !last->empty() && now == *last;
      *last = std::move(now);
      return alike;
    };
  } else if (a[0] == "playing") {
    // A start since the action before the wait (one the panel made before
    // the wait began counts), else since the last such wait ended.
    condition = [this]() {
      const uint64_t starts = MediaRuntime::PlaybackStarts();
      if (starts == m_playbackStartsSeen) return false;
      m_playbackStartsSeen = starts;
      return true;
    };
  } else if (a[0] == "call") {
    // Judged by the call as the top bar reports it, so that the log shows
    // the change before whatever the script does once the wait is over.
    const std::string state = a[1];
    condition = [this, state]() {
      UpdateStatus();
      return HostDeviceControl::IsCallIn(state);
    };
  } else {
    const bool wanted = a[1] == "on";
    // Judged by the hold as reported, so that the log shows the change
    // before whatever the script does once the wait is over.
    condition = [this, wanted]() {
      ReportDevice();
      return m_device.IsBacklightReportedHeld() == wanted;
    };
  }
  m_player.HoldUntil(std::move(condition), m_elapsedMs, timeout, what);
}

void HostApp::PerformDeviceAction(const std::string& action) {
  std::string error;
  if (!HostDeviceControl::Perform(action, &error)) {
    std::printf("[host] %s: %s\n", action.c_str(), error.c_str());
    std::fflush(stdout);
  }
  UpdateStatus();
}

void HostApp::UpdateStatus() {
  const std::string text = HostDeviceControl::StatusText();
  if (text == m_statusText) return;
  m_statusText = text;
  std::printf("[host] top bar: %s\n", text.c_str());
  std::fflush(stdout);
  m_x11.SetStatusText(text);
}

void HostApp::ReportDevice() {
  bool held = false;
  if (m_device.BacklightChanged(&held)) {
    std::printf("[host] backlight %s\n", held ? "held on" : "released");
    std::fflush(stdout);
  }
}

bool HostApp::PanelAtRestForFrames() {
  // Only once the script has nothing more to do (a script that waits
  // between its actions leaves the panel at rest on purpose) and its
  // screenshots are written.
  if (m_options.frames < 0 || FrameStats::Presented() == 0 || !m_player.Finished() || m_quitAfterScreenshots ||
      !m_pendingScreenshots.empty()) {
    return false;
  }
  if (!m_framesRest) m_framesRest = std::make_unique<PanelRest>();
  return m_framesRest->Reached();
}

// Sleeps until the host has something to do: a message, an X event, the
// script's next action, a simulated call's next step, the end of the run, the
// top bar's next minute or the end of a call's notice on it, or a frame that
// a script step, a screenshot or --frames waits for.
void HostApp::WaitForWork(uint64_t elapsedMs, uint64_t presentedAtPassStart) {
  bool waitsForFrame = !m_pendingScreenshots.empty() || m_options.frames >= 0;
  uint64_t wait = m_player.MsUntilDue(elapsedMs, FrameStats::Presented() > 0, &waitsForFrame);
  const uint32_t phone = m_demo.MsUntilNextPoll();
  if (phone != UINT32_MAX) wait = std::min<uint64_t>(wait, phone);
  const uint32_t status = HostDeviceControl::MsUntilStatusChange();
  if (status != UINT32_MAX) wait = std::min<uint64_t>(wait, status);
  if (m_quitAfterScreenshots) {
    wait = std::min<uint64_t>(wait, m_quitDeadlineMs > elapsedMs ? m_quitDeadlineMs - elapsedMs : 0);
  }
  // Looking for the rest that ends a --frames run, as a hold looks.
  if (m_framesRest) wait = std::min<uint64_t>(wait, HostScriptPlayer::kHoldCheckMs);
  if (m_options.seconds >= 0) {
    const double left = m_options.seconds * 1000.0 - static_cast<double>(elapsedMs);
    wait = std::min<uint64_t>(wait, left > 0 ? static_cast<uint64_t>(left) + 1 : 0);
  }
  if (m_x11.IsOpen()) {
    if (m_x11.EventsQueued()) return;
    // The render thread shares the display connection and may read events
    // into Xlib's queue while this thread sleeps in poll: look again now and
    // then.
    wait = std::min(wait, std::min<uint64_t>(MsToNextMinute(), kDisplayRecheckMs));
  }
  // Without the signal's descriptor a signal is seen at the next pass.
  if (HostSignals::WakeFd() < 0) wait = std::min<uint64_t>(wait, kDisplayRecheckMs);
  g_wakeOnFrame = waitsForFrame;
  // A frame that came during this pass is not waited for again.
  if (waitsForFrame && FrameStats::Presented() != presentedAtPassStart) return;
  if (wait == 0) return;
  const uint32_t timeout = wait >= plat::kInfinite ? plat::kInfinite : static_cast<uint32_t>(wait);
  // SIGINT and SIGTERM wake the wait through their descriptor.
  const int fds[] = {m_x11.ConnectionFd(), HostSignals::WakeFd()};
  WindowManager::Get().WaitForMessageOrFd(timeout, fds);
}

void HostApp::TraceInput(const Message& message) const {
  const char* name = nullptr;
  switch (message.message) {
    case WM_KEYDOWN: name = "WM_KEYDOWN"; break;
    case WM_KEYUP: name = "WM_KEYUP"; break;
    case WM_CHAR: name = "WM_CHAR"; break;
    case WM_COMMAND: name = "WM_COMMAND"; break;
    case WM_MOUSEMOVE: name = "WM_MOUSEMOVE"; break;
    case WM_LBUTTONDOWN: name = "WM_LBUTTONDOWN"; break;
    case WM_LBUTTONUP: name = "WM_LBUTTONUP"; break;
    case WM_LBUTTONDBLCLK: name = "WM_LBUTTONDBLCLK"; break;
    default: return;
  }
  if (message.message >= WM_MOUSEMOVE) {
    std::printf("[host] input %s %d %d\n", name, PointX(message.lParam), PointY(message.lParam));
  } else {
    std::printf("[host] input %s %llu\n", name, static_cast<unsigned long long>(message.wParam));
  }
  std::fflush(stdout);
}

// Reports the bar as "[host] softkeys: <left> | <right>", greyed keys marked,
// and shows it in the window.
void HostApp::UpdateSoftKeys() {
  const uint64_t change = MenuBar::ChangeCount();
  if (change == m_softKeyChange) return;
  m_softKeyChange = change;
  MenuBarState state;
  std::string line = "[host] softkeys: none";
  std::string labels[2];
  bool enabled[2] = {false, false};
  if (MenuBar::GetState(m_panelWindow, &state) && state.visible && state.buttons.size() == 2) {
    for (int i = 0; i < 2; ++i) {
      labels[i] = WideToUtf8(state.buttons[i].text);
      enabled[i] = state.buttons[i].enabled;
    }
    auto key = [&](int i) { return "\"" + labels[i] + "\"" + (enabled[i] ? "" : " (greyed)"); };
    line = "[host] softkeys: " + key(0) + " | " + key(1);
  }
  if (line == m_softKeyLine) return;
  m_softKeyLine = line;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  m_x11.SetSoftKeyLabels(labels[0], labels[1], enabled[0], enabled[1]);
}

bool HostApp::WriteScreenshot(const std::string& path) {
  CapturedFrame frame;
  if (!FrameCapture::Last(&frame)) {
    std::fprintf(stderr, "vela-host: no frame has been drawn yet; no screenshot written to %s\n", path.c_str());
    return false;
  }
  std::string error;
  if (!WritePngFile(AbsolutePath(path), static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height),
                    frame.rgba.data(), true, &error)) {
    std::fprintf(stderr, "vela-host: %s\n", error.c_str());
    return false;
  }
  std::printf("[host] screenshot %s (%d x %d)\n", path.c_str(), frame.width, frame.height);
  std::fflush(stdout);
  return true;
}

bool HostApp::FrameFitsScreen() {
  int32_t width = 0;
  int32_t height = 0;
  if (!FrameCapture::LastSize(&width, &height)) return false;
  const ScreenState s = ScreenMetrics::Get();
  return width == s.width && height == s.height - s.workAreaTop - s.menuBarHeight;
}

void HostApp::WritePendingScreenshots(bool anyFrame) {
  if (m_pendingScreenshots.empty() || FrameCapture::Serial() == 0) return;
  if (!anyFrame && !FrameFitsScreen()) return;
  for (const std::string& path : m_pendingScreenshots) WriteScreenshot(path);
  m_pendingScreenshots.clear();
}

void HostApp::OpenDisplayWindow() {
  if (m_options.headless) return;
  const ScreenState s = ScreenMetrics::Get();
  if (!m_x11.Open(s.width, s.height, s.workAreaTop, s.menuBarHeight)) return;
  UpdateStatus();
  m_x11.SetStatusText(m_statusText);
  // The panel's drawing surface becomes a child of this window.
  WindowManager::Get().SetNativeHandle(m_hostWindow, m_x11.NativeHandle());
  std::printf("[host] showing the panel on display %s\n", std::getenv("DISPLAY"));
  std::fflush(stdout);
}

void HostApp::PumpDisplay() {
  if (!m_x11.IsOpen()) return;
  Rect panelArea;
  WindowManager::Get().GetWindowRect(m_panelWindow, &panelArea);
  HostX11Window::Events events = m_x11.Pump(WindowManager::Get().GetNativeHandle(m_panelWindow), panelArea);
  for (const HostInput& input : events.input) m_player.Deliver(input);
  for (const std::string& key : events.deviceKeys) {
    const std::string action = HostDeviceControl::ActionForKey(key);
    std::printf("[host] %s\n", action.c_str());
    std::fflush(stdout);
    PerformDeviceAction(action);
  }
  // An uncovered panel asks for a frame through a paint message.
  if (events.panelExposed) WindowManager::Get().InvalidateRect(m_panelWindow);
  if (events.closed) {
    std::printf("[host] window closed\n");
    std::fflush(stdout);
    m_quit = true;
  }
}

int HostApp::Run() {
  g_hostStart = std::chrono::steady_clock::now();
  HostSignals::Install();
  // A peer that hangs up (gpsd, a map service) must never end the host: a
  // write to its socket fails with EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  if (!m_options.scriptFile.empty() && !m_script.Load(m_options.scriptFile, &error)) {
    std::fprintf(stderr, "vela-host: %s\n", error.c_str());
    return 2;
  }
  if (!SetUpDevice(&error)) {
    std::fprintf(stderr, "vela-host: %s\n", error.c_str());
    return 2;
  }
  WindowManager& wm = WindowManager::Get();
  wm.RegisterClass(kHostClass, nullptr, &HostWindowProc, 0);
  const ScreenState screen = ScreenMetrics::Get();
  m_hostWindow = wm.CreateWindow(0, kHostClass, L"Vela host", WS_VISIBLE, 0, 0, screen.width, screen.height,
                                 nullptr, nullptr);
  OpenDisplayWindow();
  bool screenshots = !m_options.screenshotFile.empty();
  for (const HostAction& action : m_script.Actions()) {
    screenshots = screenshots || action.verb == "screenshot" ||
                  (action.verb == "wait" && (action.args[0] == "change" || action.args[0] == "settled"));
  }
  FrameCapture::SetEnabled(screenshots);

  if (!m_library.Load(m_options.libraryPath, &error)) {
    std::fprintf(stderr, "vela-host: %s\n", error.c_str());
    return 3;
  }
  PanelCreateInfo info{};
  const std::vector<uint8_t> hostText = WideToUtf16Le(L"VelaHost", true);
  std::memcpy(info.bytes + PanelCreateInfo::kHostTextOffset, hostText.data(), hostText.size());
  std::vector<uint8_t> modulePath = WideToUtf16Le(DevicePath(m_options.libraryPath), true);
  if (modulePath.size() > PanelCreateInfo::kModulePathUnits * 2) {
    std::fprintf(stderr, "vela-host: the library path is too long for the create record\n");
    return 3;
  }
  std::memcpy(info.bytes + PanelCreateInfo::kModulePathOffset, modulePath.data(), modulePath.size());

  m_panelWindow = m_library.Create(&info, m_hostWindow);
  if (m_panelWindow == nullptr) {
    std::fprintf(stderr, "vela-host: the panel library did not create its window (export 240 returned 0)\n");
    m_library.Unload();
    return 4;
  }
  m_player.SetPanelWindow(m_panelWindow);
  m_player.SetBeforeAction([this](const HostAction& action) { KeepFrameBefore(action); });
  g_frameLog = m_options.frameLog;
  FrameStats::SetWholeFrames(m_options.wholeFrames);
  g_hostWindow = m_hostWindow;
  FrameStats::SetPresentListener(&OnFramePresented);
  // The backlight's hold is reported as it changes: the change wakes the pump.
  HostDeviceControl::WatchBacklight([window = m_hostWindow] { WindowManager::Get().PostMessage(window, WM_NULL, 0, 0); });
  // So is the phone's call, which the panel places on its render thread.
  HostDeviceControl::WatchPhone([window = m_hostWindow] { WindowManager::Get().PostMessage(window, WM_NULL, 0, 0); });
  wm.SendMessage(m_panelWindow, kPanelMsgActivate, 0, 0);
  wm.SetFocus(m_panelWindow);

  const auto start = std::chrono::steady_clock::now();
  while (!m_quit && HostSignals::Received() == 0) {
    const uint64_t presented = FrameStats::Presented();
    Message message;
    while (wm.PeekMessage(&message)) {
      if (message.message == WM_QUIT) {
        m_quit = true;
        break;
      }
      if (m_options.traceInput && message.window == m_panelWindow) TraceInput(message);
      wm.DispatchMessage(message);
    }
    UpdateSoftKeys();
    ReportDevice();
    UpdateStatus();
    PumpDisplay();
    m_demo.Poll();
    WritePendingScreenshots();
    const uint64_t elapsed = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    if (m_options.seconds >= 0 && static_cast<double>(elapsed) >= m_options.seconds * 1000.0) break;
    if (m_options.frames >= 0 && FrameStats::Presented() >= static_cast<uint64_t>(m_options.frames)) break;
    if (PanelAtRestForFrames()) {
      std::printf("[host] the panel is at rest after %llu of --frames %lld\n",
                  static_cast<unsigned long long>(FrameStats::Presented()), static_cast<long long>(m_options.frames));
      std::fflush(stdout);
      break;
    }
    m_elapsedMs = elapsed;
    if (m_quitAfterScreenshots) {
      if (m_pendingScreenshots.empty() || elapsed >= m_quitDeadlineMs) break;
      WaitForWork(elapsed, presented);
      continue;
    }
    m_player.Advance(elapsed, FrameStats::Presented() > 0, [this](const HostAction& action) { Perform(action); });
    if (m_quit) break;
    WaitForWork(elapsed, presented);
  }
  if (HostSignals::Received() != 0) {
    std::printf("[host] %s: shutting down\n", HostSignals::Name(HostSignals::Received()));
    std::fflush(stdout);
  }
  FrameStats::SetPresentListener(nullptr);
  HostDeviceControl::WatchBacklight(nullptr);
  HostDeviceControl::WatchPhone(nullptr);
  g_hostWindow = nullptr;

#if defined(__SANITIZE_ADDRESS__)
  KeepLoadedLibraries(m_options.libraryPath);
#endif
  wm.SendMessage(m_panelWindow, kPanelMsgDeactivate, 0, 0);
  m_library.Release();
  uint32_t value = 0;
  m_library.Call244(&value);
  std::printf("[host] export 244 reported %u\n", value);
  std::printf("frames drawn: %llu\n", static_cast<unsigned long long>(FrameStats::Presented()));
  std::fflush(stdout);
  bool screenshotWritten = m_options.screenshotFile.empty() || WriteScreenshot(m_options.screenshotFile);
  WritePendingScreenshots(true);
  for (const std::string& path : m_pendingScreenshots) {
    std::fprintf(stderr, "vela-host: no frame was drawn; no screenshot written to %s\n", path.c_str());
    screenshotWritten = false;
  }
  m_library.Unload();
  m_demo.Stop();
  wm.DestroyWindow(m_hostWindow);
  m_x11.Close();
  return screenshotWritten ? 0 : 5;
}
