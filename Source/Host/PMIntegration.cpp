#include "Source/Host/PMIntegration.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "Platform/Core/Clock.h"
#include "Platform/Core/Com.h"
#include "Platform/Core/LastError.h"
#include "Platform/Core/Module.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Gfx/FrameStats.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Source/Contacts/ContactsCache.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINode.h"
#include "Source/Host/IMxpApplication.h"
#include "Source/Host/ModulePaths.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/Runtime/MxpKeepAlive.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpThreadManager.h"
#include "Source/Runtime/MxpTimer.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UISoftKeyBarManager.h"

using namespace plat;

namespace {
// A pass is quiet only when no effect steps sooner than this: a transition
// may begin a while after its page was selected.
constexpr uint32_t kSettledAfterMs = 1000;
// Lives until the library is unloaded.
std::unique_ptr<PMIntegration> g_instance;
// Set by a paint message, taken by the frame loop; starts set so that the
// first active pass draws.
std::atomic<uint8_t> g_repaint{1};
// Focus gain and rotation keep frames coming for a while.
std::atomic<uint32_t> g_lastActivityTick{0};
// Pointer capture and the last pointer-move position word (host's thread).
bool g_captured = false;
LPARAM g_lastMovePosition = -1;

void SleepReal(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

PMIntegration::PMIntegration() {
  m_top = ScreenMetrics::WorkAreaTop();
  uint32_t height = 0;
  if (RegistryStore::Get().GetDword(RegistryRoot::CurrentUser, L"\\ControlPanel\\Sip", L"MenuBarHeight", &height)) {
    m_menuBarHeight = height;
  }
}

PMIntegration* PMIntegration::GetInstance() {
  if (g_instance == nullptr) {
    MxpPrint("Allocating PMIntegration instance start\n");
    g_instance.reset(new PMIntegration());
    MxpPrint("Allocating PMIntegration instance done\n");
  }
  return g_instance.get();
}

void PMIntegration::ResetForTests() {
  MxpUIEngine::DiscardPreparedGraphics();
  g_instance.reset();
  g_repaint = 1;
  MxpFrameScheduler::ResetForTests();
  g_lastActivityTick = 0;
  g_captured = false;
  g_lastMovePosition = -1;
}

void PMIntegration::SetApplication(IMxpApplication* application) { m_application = application; }

void PMIntegration::RequestRepaint() {
  g_repaint = 1;
  MxpFrameScheduler::Wake();
}
uint32_t PMIntegration::LastActivityTick() { return g_lastActivityTick.load(); }
void PMIntegration::MarkActivity() {
  g_lastActivityTick = Clock::Get().TickCount();
  MxpFrameScheduler::Wake();
}

std::wstring PMIntegration::ModuleFolderFromInfo(const PanelCreateInfo* info) {
  if (info == nullptr) return std::wstring();
  // The path is read only within the record, even without its NUL.
  const std::wstring path = Utf16LeToWide(info->bytes + PanelCreateInfo::kModulePathOffset,
                                          PanelCreateInfo::kModulePathUnits * 2, true);
  return ModulePaths::FolderOf(path);
}

HRESULT PMIntegration::RegisterWindowClass(ModuleHandle instance, const wchar_t* firstName, const wchar_t* secondName) {
  m_instance = instance;
  m_firstClassName = firstName != nullptr ? firstName : L"";
  m_secondClassName = secondName != nullptr ? secondName : L"";
  WindowManager& wm = WindowManager::Get();
  wm.UnregisterClass(m_firstClassName, instance);
  wm.UnregisterClass(m_secondClassName, instance);
  constexpr uint32_t kStyle = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_NOCLOSE;  // 0x20B
  if (!wm.RegisterClass(m_secondClassName, instance, &PMIntegration::PanelWindowProc, kStyle)) {
    MXP_LOG_ERROR("failed to register class %ls, error code = %d\n", m_secondClassName.c_str(),
                  static_cast<int>(GetLastError()));
    return E_FAIL;
  }
  return S_OK;
}

WindowHandle PMIntegration::CreatePanelWindow(WindowHandle hostWindow, const PanelCreateInfo* info,
                                              const wchar_t* title, const wchar_t* className) {
  ModulePaths::GetInstance()->SetModuleFolder(ModuleFolderFromInfo(info));
  m_parentWindow = hostWindow;
  WindowManager& wm = WindowManager::Get();
  const ScreenState screen = ScreenMetrics::Get();
  const int height = screen.height - m_top - static_cast<int>(m_menuBarHeight);
  m_panelWindow = wm.CreateWindow(WS_EX_NOPARENTNOTIFY, className, title, WS_CHILD | WS_VISIBLE, 0, m_top,
                                  screen.width, height, hostWindow, m_instance);
  if (m_panelWindow == nullptr) {
    const uint32_t error = GetLastError();
    std::wstring text;
    if (!FormatErrorMessage(error, &text)) {
      MxpPrint("Got another silly error #%d\n", static_cast<int>(GetLastError()));
    }
    MXP_LOG_ERROR("Got windows error in message loop = %ls. Now terminating UMB\n", text.c_str());
    return nullptr;
  }

  // Screen rotation is watched through the registry value of the angle.
  WindowHandle panel = m_panelWindow;
  m_rotationNotification = RegistryStore::Get().Watch(RegistryRoot::LocalMachine, L"System\\GDI\\Rotation", L"Angle",
                                                       [panel]() {
                                                         WindowManager::Get().PostMessage(panel, kPanelMsgRotation, 0,
                                                                                          0x2000);
                                                       });
  if (m_rotationNotification == 0) MXP_LOG_WARNING(" Failed to registry the 'orientation' notification\n");

  wm.MoveWindow(hostWindow, 0, 0, screen.width, screen.height, true);
  wm.ShowWindow(m_panelWindow, SW_SHOWNORMAL);
  wm.UpdateWindow(m_panelWindow);
  wm.InvalidateRect(m_panelWindow);
  UISoftKeyBarManager::Create(m_panelWindow);
  // Loading the graphics driver and creating its context take most of the
  // start-up: they begin now, while the application is created and started.
  MxpUIEngine::PrepareGraphics(m_panelWindow);
  bool shown = false;
  m_inputPanelShown = (ScreenMetrics::QueryInputPanel(&shown) && shown) ? 1 : 0;
  return m_panelWindow;
}

void PMIntegration::WaitForUpdateThread() {
  // The thread sets the done byte as its last act; a thread that ended
  // without it (it never does, but a stuck wait would hang the host) also
  // ends the wait.
  while (m_done.load() == 0 && !m_updateThread->HasEnded()) SleepReal(20);
  const HRESULT hr = MxpThreadManager::GetInstance()->ReleaseThread(&m_updateThread);
  if (FAILED(hr)) MXP_LOG_ERROR("Failed to release update thread (0x%X)", static_cast<unsigned>(hr));
  m_updateThread = nullptr;
}

HRESULT PMIntegration::ReleaseCustomItem() {
  MXP_LOG_INFO("ReleaseCustomItem BEGIN\n");
  m_stop = 1;
  MxpFrameScheduler::Wake();
  if (m_rotationNotification != 0) {
    RegistryStore::Get().Unwatch(m_rotationNotification);
    m_rotationNotification = 0;
  }
  UISoftKeyBarManager::Release();
  if (m_updateThread != nullptr) WaitForUpdateThread();
  // A panel that never ran its render thread still has its graphics set-up.
  MxpUIEngine::DiscardPreparedGraphics();
  MXP_LOG_INFO("ReleaseCustomItem END\n");
  return S_OK;
}

void PMIntegration::UnregisterClasses() {
  if (m_instance == nullptr) return;
  WindowManager::Get().UnregisterClass(m_firstClassName, m_instance);
  WindowManager::Get().UnregisterClass(m_secondClassName, m_instance);
}

void PMIntegration::Deactivate() {
  MxpPrint("Deactivate start\n");
  m_stop = 1;
  MxpFrameScheduler::Wake();
  if (m_updateThread != nullptr) WaitForUpdateThread();
  MxpPrint("Deactivate done\n");
}

LRESULT PMIntegration::PanelWindowProc(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  return GetInstance()->WndProc(window, message, wParam, lParam);
}

LRESULT PMIntegration::WndProc(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  WindowManager& wm = WindowManager::Get();
  switch (message) {
    case kPanelMsgActivate: {
      MxpPrint("Activate");
      if (m_updateThread != nullptr || m_done.load() != 0) {
        // The loop runs already, or it has shut everything down: a second
        // activation would start a thread over the first or over released state.
        MXP_LOG_WARNING("activation ignored: the update thread %s\n",
                        m_updateThread != nullptr ? "is running" : "has already ended");
        return 1;
      }
      const ScreenState screen = ScreenMetrics::Get();
      wm.MoveWindow(window, 0, m_top, screen.width, screen.height - m_top - static_cast<int>(m_menuBarHeight), true);
      wm.UpdateWindow(window);
      if (FAILED(MxpThreadManager::GetInstance()->CreateThread(&PMIntegration::ThreadUpdate, &m_updateThread,
                                                               nullptr))) {
        MXP_LOG_ERROR("Failed to create update thread");
        m_updateThread = nullptr;
      }
      return 1;
    }
    case kPanelMsgDeactivate:
    case WM_DESTROY:
    case WM_CLOSE:
    case WM_QUIT:
      Deactivate();
      return 1;
    case kPanelMsgBringToFront:
      wm.SetForegroundWindow(wm.GetParent(window));
      wm.SetFocus(window);
      return 1;
    case kPanelMsgIgnored:
      return 1;
    case kPanelMsgSoftKeyRebuild:
      UISoftKeyBarManager::GetInstance()->Refresh();
      return 1;
    case kPanelMsgRotation:
      OnRotation(window, message);
      MarkActivity();
      return 1;
    case WM_COMMAND:
      UISoftKeyBarManager::GetInstance()->OnCommand(static_cast<uint32_t>(wParam & 0xFFFFu));
      return 1;
    case WM_SETFOCUS:
      if (IMxpApplication* application = m_application.load()) application->SetActive(true);
      MarkActivity();
      return 1;
    case WM_KILLFOCUS:
      if (IMxpApplication* application = m_application.load()) application->SetActive(false);
      return 1;
    case WM_PAINT:
      RequestRepaint();
      return wm.DefWindowProc(window, message, wParam, lParam);
    case WM_SETTINGCHANGE:
      OnSettingChange();
      return 1;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
      ForwardInput(window, message, wParam, lParam);
      return 1;
    case WM_MOUSEMOVE:
      if (!g_captured) {
        wm.SetCapture(window);
        g_captured = true;
      }
      if (lParam == g_lastMovePosition) return 1;
      g_lastMovePosition = lParam;
      ForwardInput(window, message, wParam, lParam);
      return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      ForwardInput(window, message, wParam, lParam);
      return 1;
    case WM_LBUTTONUP:
      if (g_captured) wm.ReleaseCapture();
      ForwardInput(window, message, wParam, lParam);
      return 1;
    case WM_CAPTURECHANGED:
      g_captured = false;
      return 1;
    default:
      return wm.DefWindowProc(window, message, wParam, lParam);
  }
}

HRESULT PMIntegration::ForwardInput(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  MxpUILogic* logic = m_uiLogic.load();
  if (logic == nullptr) return E_POINTER;
  MxpUIInputManager* input = logic->GetInputManager();
  if (input == nullptr) return E_UNEXPECTED;
  const int32_t x = PointX(lParam);
  const int32_t y = PointY(lParam);
  const uint32_t key = static_cast<uint32_t>(wParam);
  switch (message) {
    case WM_KEYDOWN:
      input->OnKeyDown(key, 0);
      break;
    case WM_KEYUP:
      if (key == VK_LWIN) return static_cast<HRESULT>(WindowManager::Get().DefWindowProc(window, message, wParam, lParam));
      if (key == VK_ESCAPE) WindowManager::Get().PostMessage(m_panelWindow != nullptr ? m_panelWindow : window, WM_KEYUP, 234, 0x4B455962);
      input->OnKeyUp(key);
      break;
    case WM_CHAR:
      input->OnChar(key & 0xFFFFu);
      break;
    case WM_MOUSEMOVE:
      input->OnMouseMove(x, y);
      break;
    case WM_LBUTTONDOWN:
      input->OnLButtonDown(x, y);
      break;
    case WM_LBUTTONUP:
      input->OnLButtonUp(x, y);
      break;
    case WM_LBUTTONDBLCLK:
      input->OnLButtonDblClk(x, y);
      break;
    default:
      break;
  }
  return S_OK;
}

void PMIntegration::OnRotation(WindowHandle window, uint32_t) {
  const ScreenState screen = ScreenMetrics::Get();
  WindowManager::Get().MoveWindow(window, 0, m_top, screen.width,
                                  screen.height - m_top - static_cast<int>(m_menuBarHeight), true);
  MxpUILogic* logic = m_uiLogic.load();
  if (logic != nullptr && logic->GetUIEngine() != nullptr) logic->GetUIEngine()->UpdateOrientation(false);
}

void PMIntegration::OnSettingChange() {
  const ScreenState screen = ScreenMetrics::Get();
  if (m_parentWindow != nullptr) WindowManager::Get().MoveWindow(m_parentWindow, 0, 0, screen.width, screen.height, true);
  MxpUILogic* logic = m_uiLogic.load();
  if (logic == nullptr || logic->GetUIEngine() == nullptr) return;
  logic->GetUIEngine()->RenewWindowPlacement();
  bool on = false;
  const uint8_t shown = (ScreenMetrics::QueryInputPanel(&on) && on) ? 1 : 0;
  if (shown != m_inputPanelShown) {
    m_inputPanelShown = shown;
    logic->GetUIEngine()->UpdateOrientation(true);
  }
}

uint32_t PMIntegration::FrameRate(int32_t screenWidth, int32_t screenHeight) {
  return screenWidth > screenHeight ? 24u : 30u;
}

uint32_t PMIntegration::SleepAfterPass(uint32_t elapsedMs, uint32_t periodMs) {
  return elapsedMs < periodMs ? periodMs - elapsedMs : periodMs / 2;
}

uint32_t PMIntegration::IdleSleep(bool drew, uint32_t untilWantedMs, uint32_t periodMs) {
  return drew || untilWantedMs <= periodMs ? 0 : untilWantedMs;
}

bool PMIntegration::DrawCondition(bool repaint, bool sceneChanged, uint32_t now, uint32_t lastActivity) {
  return repaint || sceneChanged || TicksSince(now, lastActivity) < kActivityDrawMs;
}

uint32_t PMIntegration::ThreadUpdate(void*) {
  plat::SystemThread::SetCurrentName("vela-render");
  PMIntegration* self = GetInstance();
  Clock& clock = Clock::Get();

  if (FAILED(ComInitialize(kComMultithreaded))) {
    MXP_LOG_ERROR("Couldn't initialize COM\n");
    self->m_done = 1;
    return 1;
  }
  ContactsCache::GetInstance();
  MxpUILogic::SetWindowHandle(self->m_panelWindow);
  MxpTimer::Startup().Print("PMIntegration::ThreadUpdate START");

  // The engine's EGL set-up runs on its own thread while the UI logic and
  // the application's components are built here.
  MxpUILogic* logic = MxpUILogic::BeginInstance();
  self->m_uiLogic = logic;
  if (logic == nullptr) {
    MXP_LOG_ERROR("UI logic has not been successfully initialized!\n");
    // Release what this thread made, then tell the waiting side it is over.
    ContactsCache::ReleaseInstance();
    ComUninitialize();
    self->m_done = 1;
    return 1;
  }
  MxpTimer::Startup().Print("PMIntegration::ThreadUpdate MxpUILogic getInstance");
  MxpUIEngine* engine = logic->GetUIEngine();
  MxpTimer::Startup().Print("PMIntegration::ThreadUpdate MxpUIEngine getInstance");
  IMxpApplication* application = self->m_application.load();
  if (application != nullptr) application->InitializeComponents();
  MxpTimer::Startup().Print("PMIntegration::ThreadUpdate STARTUP DONE");
  // Without graphics no frame is drawn: the components built are released
  // the usual way at once.
  const HRESULT graphics = logic->CompleteGraphics();
  if (FAILED(graphics)) MXP_LOG_ERROR("The graphics could not be set up (0x%X)\n", static_cast<unsigned>(graphics));

  constexpr int kGivenUpFramesRedrawnAtOnce = 2;
  int givenUp = 0;
  // The host's request is no hand-over: the pass it brings may be quiet.
  FrameStats::SetPassRequester([] { MxpFrameScheduler::RequestPassWithin(0); });
  while (SUCCEEDED(graphics) && self->m_stop.load() == 0) {
    const ScreenState screen = ScreenMetrics::Get();
    const uint32_t rate = FrameRate(screen.width, screen.height);
    const uint32_t start = clock.TickCount();
    MxpFrameScheduler::BeginPass();
    FrameStats::CountPassBegun();

    logic->Update();
    const bool active = application != nullptr && application->IsActive();
    if (active && engine != nullptr) {
      FrameStats::MarkFrameStart();
      engine->PrepareFrame();
    }
    // Each flag is read and cleared in one step, so a request made by another
    // thread during the pass is kept for the next one.
    const bool repaint = g_repaint.exchange(0) != 0;
    if (repaint && engine != nullptr) engine->RedrawAllNextFrame();
    const bool sceneChanged = MxpUINode::TakeSceneChanged();
    bool drew = false;
    if (active && engine != nullptr &&
        DrawCondition(repaint, sceneChanged, clock.TickCount(), g_lastActivityTick.load())) {
      drew = true;
      // A frame given up for the window's placement or a new orientation
      // drew nothing: the next pass draws it at once (a few times in a row
      // at most, so that the host's thread still gets the processor).
      if (!engine->RenderFrame() && ++givenUp <= kGivenUpFramesRedrawnAtOnce) continue;
    }
    givenUp = 0;

    const uint32_t period = 1000 / rate;
    const uint32_t untilUpdate = logic->MsUntilNextUpdate(MxpFrameScheduler::kNoPassWanted);
    const uint32_t wanted = std::min(untilUpdate, MxpFrameScheduler::RequestedDelay());
    const uint32_t idle = IdleSleep(drew, wanted, period);
    // A frame that would have looked like the last one was not presented:
    // the picture has settled as when nothing is drawn, unless the passes
    // after it would still change it: an effect steps soon (a pass between
    // two steps of a fade or before a delayed fade draws nothing), another
    // thread handed something over during the pass, or work that the
    // picture waits for is under way (UI tasks, background steps, delayed
    // row loads).
    if ((!drew || !engine->PresentedLastFrame()) && untilUpdate > kSettledAfterMs &&
        !MxpFrameScheduler::WokenDuringPass() && !logic->HasPendingWork()) {
      FrameStats::CountQuietPass();
    }
    if (idle == 0) {
      clock.Sleep(SleepAfterPass(TicksSince(clock.TickCount(), start), period));
    } else if (MxpFrameScheduler::SleepUntilNextPass(idle)) {
      // Woken early: passes stay a period apart however often it happens.
      const uint32_t since = TicksSince(clock.TickCount(), start);
      if (since < period) clock.Sleep(period - since);
    }
  }

  FrameStats::SetPassRequester(nullptr);
  MxpPrint("PMIntegration::ThreadUpdate 1\n");
  if (application != nullptr) application->PreRelease();
  MxpPrint("PMIntegration::ThreadUpdate 2\n");
  // The background workers stop first: the page loader may still be building
  // pages through the component factory, which uses the UI task manager and
  // the stretch templates that StopRunningThreads takes down.
  BackgroundMgrRegistry::Release();
  logic->StopRunningThreads();
  MxpPrint("PMIntegration::ThreadUpdate 3\n");
  // A background step or a UI task that did not end within the bound runs
  // on by itself (logged where it was left): the application, the UI logic
  // and the services below are what it may use, so they are kept to the end
  // of the process, and the library stays loaded under it.
  const uint32_t leftRunning = MxpKeepAlive::LeftRunning();
  if (leftRunning > 0) {
    MXP_LOG_ERROR("%u background step(s) or UI task(s) still run: the application and the UI are kept to the end "
                  "of the process\n",
                  leftRunning);
    if (!PinModule(ModuleOf(reinterpret_cast<const void*>(&PMIntegration::ThreadUpdate)))) {
      MXP_LOG_ERROR("The panel library could not be kept loaded\n");
    }
  }
  // Release deletes the application: focus messages after this no longer
  // reach it.
  self->m_application = nullptr;
  if (application != nullptr && leftRunning == 0) application->Release();
  MxpPrint("PMIntegration::ThreadUpdate 4\n");
  self->m_uiLogic = nullptr;
  if (leftRunning == 0) {
    MxpUILogic::ReleaseInstance();
    ContactsCache::ReleaseInstance();
  }
  MxpPrint("PMIntegration::ThreadUpdate 5\n");
  if (leftRunning == 0) ModulePaths::Destroy();
  MxpPrint("PMIntegration::ThreadUpdate 6\n");
  ComUninitialize();
  MxpPrint("PMIntegration::ThreadUpdate 7\n");
  self->m_done = 1;
  MxpPrint("PMIntegration::ThreadUpdate 8\n");
  return 0;
}
