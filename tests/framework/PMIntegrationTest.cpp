#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Devices/DeviceIo.h"
#include "Platform/Gfx/FrameStats.h"
#include "Platform/Power/SimulatedPower.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Platform/Window/WindowManager.h"
#include "Source/Contacts/ContactsCache.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINode.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Host/IMxpApplication.h"
#include "Source/Host/ModulePaths.h"
#include "Source/Host/PMIntegration.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Jobs/IBackgroundJob.h"
#include "Source/Jobs/MxpUITaskManager.h"
#include "Source/Power/MxpPowerControl.h"
#include "Source/Power/PowerNotificationManager.h"
#include "MxpKeyBlock.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/Runtime/MxpKeepAlive.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/RefPtr.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/Textures/UITextureStretchManager.h"
#include "Source/UI/MxpUILogic.h"
#include "framework/input/RecordingListener.h"
#include "support/TestSupport.h"

using namespace plat;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Records the frame loop's calls into the same stream as its progress lines.
class RecordingApplication : public IMxpApplication {
 public:
  void InitializeComponents() override { MxpPrint("app InitializeComponents\n"); }
  void PreRelease() override { MxpPrint("app PreRelease\n"); }
  void Release() override { MxpPrint("app Release\n"); }
  void SetActive(bool active) override { m_active = active; }
  // The frame loop asks once a pass.
  bool IsActive() override {
    passes.fetch_add(1);
    return m_active;
  }
  void FadeThroughBlack(int32_t, int32_t, int32_t) override {}
  std::atomic<bool> m_active{false};
  std::atomic<int> passes{0};
};

LRESULT HostProc(WindowHandle w, uint32_t m, WPARAM wp, LPARAM lp) {
  return WindowManager::Get().DefWindowProc(w, m, wp, lp);
}

PanelCreateInfo MakeInfo(const std::wstring& modulePath) {
  PanelCreateInfo info{};
  const auto bytes = WideToUtf16Le(modulePath, true);
  std::memcpy(info.bytes + PanelCreateInfo::kModulePathOffset, bytes.data(), bytes.size());
  return info;
}

// Ends the frame loop when a test leaves early, before the application it
// drives goes out of scope.
class LoopStopper {
 public:
  LoopStopper(PMIntegration* pm, WindowHandle panel) : m_pm(pm), m_panel(panel) {}
  ~LoopStopper() {
    if (m_pm->HasUpdateThread()) m_pm->WndProc(m_panel, kPanelMsgDeactivate, 0, 0);
  }
  LoopStopper(const LoopStopper&) = delete;
  LoopStopper& operator=(const LoopStopper&) = delete;

 private:
  PMIntegration* m_pm;
  WindowHandle m_panel;
};

class PMIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureStdout();
    WindowManager::Get().ResetForTests();
    PMIntegration::ResetForTests();
    MxpUILogic::ResetForTests();
    RegistryStore::Get().Clear();
    ScreenMetrics::Set({480, 800, 36, 52, 0, false});
    RegistryStore::Get().SetDword(RegistryRoot::CurrentUser, L"ControlPanel\\Sip", L"MenuBarHeight", 52);
    WindowManager::Get().RegisterClass(L"Host", nullptr, &HostProc, 0);
    host = WindowManager::Get().CreateWindow(0, L"Host", L"host", WS_VISIBLE, 0, 0, 480, 800, nullptr, nullptr);
    pm = PMIntegration::GetInstance();
  }
  void TearDown() override {
    if (pm->HasUpdateThread()) pm->WndProc(pm->PanelWindow(), kPanelMsgDeactivate, 0, 0);
    output = GetCapturedStdout();
    // Failure messages went into the capture too: show them.
    if (HasFailure()) std::printf("%s", output.c_str());
    MxpUILogic::ResetForTests();
    PMIntegration::ResetForTests();
    WindowManager::Get().ResetForTests();
  }
  WindowHandle CreatePanel() {
    EXPECT_EQ(pm->RegisterWindowClass(reinterpret_cast<ModuleHandle>(this), L"Title", L"PanelClass"), S_OK);
    const PanelCreateInfo info = MakeInfo(L"\\Program Files\\Vela\\libVelaPanel.so");
    WindowHandle panel = pm->CreatePanelWindow(host, &info, L"Title", L"PanelClass");
    EXPECT_NE(panel, nullptr);
    return panel;
  }
  void Pump() {
    Message m;
    while (WindowManager::Get().PeekMessage(&m)) WindowManager::Get().DispatchMessage(m);
  }

  WindowHandle host = nullptr;
  PMIntegration* pm = nullptr;
  std::string output;
};

}  // namespace

TEST(FramePacing, RateSleepAndDrawRules) {
  EXPECT_EQ(PMIntegration::FrameRate(800, 480), 24u);
  EXPECT_EQ(PMIntegration::FrameRate(480, 800), 30u);
  EXPECT_EQ(PMIntegration::FrameRate(320, 240), 24u);
  EXPECT_EQ(PMIntegration::FrameRate(480, 480), 30u);
  struct SleepCase {
    uint32_t elapsed, period, sleep;
  } sleeps[] = {{0, 41, 41}, {10, 41, 31}, {40, 41, 1}, {41, 41, 20}, {50, 41, 20}, {50, 33, 16}};
  for (const auto& c : sleeps) EXPECT_EQ(PMIntegration::SleepAfterPass(c.elapsed, c.period), c.sleep);
  const uint32_t last = 0xFFFFF000u;  // the 3000 ms window crosses the tick wrap
  struct DrawCase {
    bool repaint, changed;
    uint32_t now;
    bool draw;
  } draws[] = {
      {false, false, last + 2999, true}, {false, false, last + 3000, false}, {true, false, last + 9000, true},
      {false, true, last + 9000, true},  {false, false, last, true},
  };
  for (const auto& c : draws) EXPECT_EQ(PMIntegration::DrawCondition(c.repaint, c.changed, c.now, last), c.draw);
  // After a pass: a drawn frame or a pass wanted within the period keeps to
  // the period (0); otherwise the loop sleeps until the wanted pass.
  struct IdleCase {
    bool drew;
    uint32_t wanted, period, sleep;
  } idles[] = {{true, 1000, 33, 0},    {false, 0, 33, 0},       {false, 33, 33, 0},
               {false, 34, 33, 34},    {false, 1000, 41, 1000},
               {false, MxpFrameScheduler::kNoPassWanted, 33, MxpFrameScheduler::kNoPassWanted}};
  for (const auto& c : idles) EXPECT_EQ(PMIntegration::IdleSleep(c.drew, c.wanted, c.period), c.sleep);
}

TEST(FrameScheduler, RequestsSetTheSleepAndWakesEndIt) {
  FakeClock clock(0xFFFFFF00u);  // requests cross the tick wrap
  ScopedClock scoped(&clock);
  MxpFrameScheduler::ResetForTests();
  EXPECT_EQ(MxpFrameScheduler::RequestedDelay(), MxpFrameScheduler::kNoPassWanted);
  MxpFrameScheduler::RequestPassWithin(500);
  MxpFrameScheduler::RequestPassWithin(300);
  MxpFrameScheduler::RequestPassWithin(700);
  EXPECT_EQ(MxpFrameScheduler::RequestedDelay(), 300u);  // the earliest
  const uint32_t before = clock.TickCount();
  EXPECT_FALSE(MxpFrameScheduler::SleepUntilNextPass(MxpFrameScheduler::kNoPassWanted));
  EXPECT_EQ(clock.TickCount() - before, 300u);
  // The pass serves the requests due by its start; later ones are kept.
  MxpFrameScheduler::RequestPassWithin(2000);
  MxpFrameScheduler::BeginPass();
  EXPECT_EQ(MxpFrameScheduler::RequestedDelay(), 200u);
  clock.Advance(400);
  MxpFrameScheduler::BeginPass();
  EXPECT_EQ(MxpFrameScheduler::RequestedDelay(), 1600u);  // the later request, however far
  clock.Advance(1100);
  EXPECT_EQ(MxpFrameScheduler::RequestedDelay(), 500u);
  clock.Advance(500);
  MxpFrameScheduler::BeginPass();
  EXPECT_EQ(MxpFrameScheduler::RequestedDelay(), MxpFrameScheduler::kNoPassWanted);  // all served
  MxpFrameScheduler::ResetForTests();

  // A wake ends the next sleep at once; one made before a pass is the pass's.
  MxpFrameScheduler::Wake();
  const uint32_t woken = clock.TickCount();
  EXPECT_TRUE(MxpFrameScheduler::SleepUntilNextPass(MxpFrameScheduler::kNoPassWanted));
  EXPECT_EQ(clock.TickCount(), woken);
  MxpFrameScheduler::Wake();
  MxpFrameScheduler::BeginPass();
  EXPECT_FALSE(MxpFrameScheduler::SleepUntilNextPass(100));
  // The scene changing wakes the loop.
  MxpUINode::SetSceneChanged(false);
  MxpUINode::SetSceneChanged(true);
  EXPECT_TRUE(MxpFrameScheduler::SleepUntilNextPass(100));
  MxpUINode::SetSceneChanged(false);
}

TEST(FrameScheduler, ARequestFromAnotherThreadEndsALongSleep) {
  MxpFrameScheduler::ResetForTests();
  std::atomic<bool> woken{false};
  std::thread sleeper([&] { woken = MxpFrameScheduler::SleepUntilNextPass(MxpFrameScheduler::kNoPassWanted); });
  MxpFrameScheduler::RequestPassWithin(0);
  sleeper.join();
  EXPECT_TRUE(woken.load());
  MxpFrameScheduler::ResetForTests();
}

TEST(FrameScheduler, AnotherThreadsWakeAndAnUnservedLoadKeepThePassUnsettled) {
  FakeClock clock;
  ScopedClock scoped(&clock);
  MxpFrameScheduler::ResetForTests();
  MxpFrameScheduler::BeginPass();
  // The pass's own thread changing the scene is part of the pass.
  MxpFrameScheduler::Wake();
  EXPECT_FALSE(MxpFrameScheduler::WokenDuringPass());
  std::thread([] { MxpFrameScheduler::Wake(); }).join();
  EXPECT_TRUE(MxpFrameScheduler::WokenDuringPass());
  MxpFrameScheduler::BeginPass();
  EXPECT_FALSE(MxpFrameScheduler::WokenDuringPass());

  // A load is due until the pass that serves it; a plain request is no load.
  MxpFrameScheduler::RequestPassWithin(100);
  EXPECT_FALSE(MxpFrameScheduler::HasLoadDue());
  MxpFrameScheduler::RequestLoadWithin(300);
  EXPECT_TRUE(MxpFrameScheduler::HasLoadDue());
  EXPECT_EQ(MxpFrameScheduler::RequestedDelay(), 100u);
  clock.Advance(299);
  MxpFrameScheduler::BeginPass();
  EXPECT_TRUE(MxpFrameScheduler::HasLoadDue());
  EXPECT_EQ(MxpFrameScheduler::RequestedDelay(), 1u);
  clock.Advance(1);
  MxpFrameScheduler::BeginPass();
  EXPECT_FALSE(MxpFrameScheduler::HasLoadDue());
  MxpFrameScheduler::ResetForTests();
}

TEST(ModulePaths, FolderIsCutAfterTheLastSeparator) {
  struct Case {
    std::wstring path, folder;
  } cases[] = {{L"\\Windows\\VelaPanel.dll", L"\\Windows\\"},
               {L"VelaPanel.dll", L""},
               {L"\\a\\b\\", L"\\a\\b\\"},
               {L"/usr/lib/vela/libVelaPanel.so", L"/usr/lib/vela/"},
               {L"", L""}};
  for (const auto& c : cases) EXPECT_EQ(ModulePaths::FolderOf(c.path), c.folder);
  // The record's path is read within its 260 units even without a NUL.
  PanelCreateInfo info{};
  std::memset(info.bytes + PanelCreateInfo::kModulePathOffset, 'a', PanelCreateInfo::kModulePathUnits * 2);
  EXPECT_EQ(PMIntegration::ModuleFolderFromInfo(&info), L"");
  EXPECT_EQ(PMIntegration::ModuleFolderFromInfo(nullptr), L"");
}

// Paths below the module folder get exactly one separator between folder
// and name, whether the folder was given with one or not.
TEST(ModulePaths, PathsBelowTheModuleFolderHaveOneSeparator) {
  struct Case {
    std::wstring folder, name, joined;
  } cases[] = {{L"\\Program Files\\Vela\\", L"\\Resources", L"\\Program Files\\Vela\\Resources"},
               {L"\\Program Files\\Vela", L"Resources", L"\\Program Files\\Vela\\Resources"},
               {L"/usr/lib/vela/", L"\\Resources\\WVGA", L"/usr/lib/vela\\Resources\\WVGA"},
               {L"/usr/lib/vela//", L"//a.png", L"/usr/lib/vela\\a.png"},
               {L"/", L"bin", L"\\bin"},
               {L"", L"\\Resources", L"\\Resources"}};
  for (const auto& c : cases) EXPECT_EQ(ModulePaths::Join(c.folder, c.name), c.joined);

  ModulePaths* paths = ModulePaths::GetInstance();
  const std::wstring saved = paths->GetModuleFolder();
  paths->SetModuleFolder(L"/opt/vela/bin");
  EXPECT_EQ(paths->GetModuleFolder(), L"/opt/vela/bin\\");
  EXPECT_EQ(paths->GetModuleFile(L"Strings.txt"), L"/opt/vela/bin\\Strings.txt");
  paths->SetModuleFolder(L"\\Windows\\");
  EXPECT_EQ(paths->GetModuleFolder(), L"\\Windows\\");
  paths->SetModuleFolder(L"");
  EXPECT_EQ(paths->GetModuleFolder(), L"");
  paths->SetModuleFolder(saved);
}

TEST_F(PMIntegrationTest, PanelWindowSitsBetweenTheBarsAndRotationReplacesIt) {
  WindowHandle panel = CreatePanel();
  Rect r;
  ASSERT_TRUE(WindowManager::Get().GetWindowRect(panel, &r));
  EXPECT_EQ(r.top, 36);
  EXPECT_EQ(r.Height(), 800 - 36 - 52);
  EXPECT_EQ(WindowManager::Get().GetParent(panel), host);
  EXPECT_EQ(ModulePaths::GetInstance()->GetModuleFolder(), L"\\Program Files\\Vela\\");

  // The rotation watch posts 1139; its handling re-places the window.
  ScreenMetrics::Set({800, 480, 36, 52, 90, false});
  RegistryStore::Get().SetDword(RegistryRoot::LocalMachine, L"System\\GDI\\Rotation", L"Angle", 90);
  Pump();
  ASSERT_TRUE(WindowManager::Get().GetWindowRect(panel, &r));
  EXPECT_EQ(r.Width(), 800);
  EXPECT_EQ(r.Height(), 480 - 36 - 52);
}

TEST_F(PMIntegrationTest, ClassAndWindowFailuresReturnNothingAndSayWhy) {
  // A class without a name cannot be registered.
  EXPECT_EQ(pm->RegisterWindowClass(reinterpret_cast<ModuleHandle>(this), L"Title", L""), E_FAIL);
  // A window of a class nobody registered cannot be made; the system's text
  // for the error is logged as text.
  const PanelCreateInfo info = MakeInfo(L"\\Program Files\\Vela\\libVelaPanel.so");
  EXPECT_EQ(pm->CreatePanelWindow(host, &info, L"Title", L"NoSuchClass"), nullptr);
  EXPECT_EQ(pm->PanelWindow(), nullptr);
  output = GetCapturedStdout();
  CaptureStdout();
  EXPECT_NE(output.find("failed to register class , error code = 87\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Got windows error in message loop = Cannot find window class.. Now terminating UMB\n"),
            std::string::npos)
      << output;
}

TEST(MxpKeyBlock, SendsTheControlToTheNamedDeviceAndReportsFailures) {
  auto joystick = std::make_shared<SimulatedJoystick>();
  DeviceIo::Register(L"OJR1:", joystick);
  const int32_t off[2] = {0, -1};
  const size_t openBefore = DeviceIo::OpenHandles();
  CaptureStdout();
  EXPECT_EQ(MxpKeyBlock::SendDriverIoctl(nullptr, SimulatedJoystick::kControlEnable, off), E_INVALIDARG);
  EXPECT_EQ(MxpKeyBlock::SendDriverIoctl(L"OJR1:", SimulatedJoystick::kControlEnable, nullptr), E_INVALIDARG);
  EXPECT_EQ(MxpKeyBlock::SendDriverIoctl(L"OJR1:", SimulatedJoystick::kControlEnable, off), S_OK);
  EXPECT_FALSE(joystick->IsEnabled());
  EXPECT_EQ(MxpKeyBlock::SendDriverIoctl(L"NONE1:", SimulatedJoystick::kControlEnable, off), E_FAIL);
  joystick->SetFailing(true);
  EXPECT_EQ(MxpKeyBlock::SendDriverIoctl(L"OJR1:", SimulatedJoystick::kControlEnable, off), E_FAIL);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("failed to open keyboard driver"), std::string::npos) << out;
  // Each control went out with its 8 bytes, and no handle was left open.
  ASSERT_EQ(joystick->Calls().size(), 2u);
  EXPECT_EQ(joystick->Calls()[0].input.size(), 8u);
  EXPECT_EQ(DeviceIo::OpenHandles(), openBefore);
  DeviceIo::Unregister(L"OJR1:");
}

TEST_F(PMIntegrationTest, InputReachesTheQueueWithMovesDeduplicatedAndSpecialKeys) {
  WindowHandle panel = CreatePanel();
  EXPECT_EQ(pm->ForwardInput(panel, WM_KEYDOWN, VK_RETURN, 0), E_POINTER);  // no UI logic yet

  MxpUILogic::SetWindowHandle(panel);
  MxpUILogic* logic = MxpUILogic::getInstance();
  ASSERT_NE(logic, nullptr);
  pm->SetUILogicForTests(logic);
  MxpUIInputManager* input = logic->GetInputManager();
  RecordingListener listener;
  input->AddListener(&listener, 7);

  pm->WndProc(panel, WM_MOUSEMOVE, 0, MakePointLParam(10, 20));
  EXPECT_EQ(WindowManager::Get().GetCapture(), panel);  // the first move captures
  pm->WndProc(panel, WM_LBUTTONDOWN, 0, MakePointLParam(10, 20));
  pm->WndProc(panel, WM_MOUSEMOVE, 0, MakePointLParam(100, 20));
  pm->WndProc(panel, WM_MOUSEMOVE, 0, MakePointLParam(100, 20));  // same word: dropped
  pm->WndProc(panel, WM_MOUSEMOVE, 0, MakePointLParam(-3, 21));
  pm->WndProc(panel, WM_LBUTTONUP, 0, MakePointLParam(-3, 21));
  EXPECT_EQ(WindowManager::Get().GetCapture(), nullptr);
  pm->WndProc(panel, WM_KEYDOWN, VK_ESCAPE, 0);
  pm->WndProc(panel, WM_KEYUP, VK_ESCAPE, 0);
  pm->WndProc(panel, WM_KEYUP, VK_LWIN, 0);  // never forwarded
  pm->WndProc(panel, WM_CHAR, 0x10000 | L'x', 0);
  input->Update();
  EXPECT_EQ(listener.own, (std::vector<std::string>{"key 16 down", "key 16 up", "pointer 1 10,20",
                                                     "pointer 3 100,20", "pointer 3 -3,21", "pointer 2 -3,21",
                                                     "char 120"}));
  input->RemoveListener(&listener);

  // The escape key-up posted a key-up of 234 to the panel window.
  Message m;
  do {  // the soft-key bar's rebuild requests come first
    ASSERT_TRUE(WindowManager::Get().PeekMessage(&m));
  } while (m.message == kPanelMsgSoftKeyRebuild);
  EXPECT_EQ(m.message, WM_KEYUP);
  EXPECT_EQ(m.wParam, 234u);
  EXPECT_EQ(m.lParam, 0x4B455962);
  pm->SetUILogicForTests(nullptr);
}

TEST_F(PMIntegrationTest, ThreadRunsAndShutsDownInOrder) {
  WindowHandle panel = CreatePanel();
  RecordingApplication app;
  pm->SetApplication(&app);
  const uint64_t framesBefore = FrameStats::Presented();
  pm->WndProc(panel, kPanelMsgActivate, 0, 0);
  WindowManager::Get().SetFocus(panel);
  EXPECT_TRUE(app.IsActive());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return FrameStats::Presented() > framesBefore; }));
  // A second activation while the thread runs is ignored.
  pm->WndProc(panel, kPanelMsgActivate, 0, 0);
  pm->WndProc(panel, kPanelMsgDeactivate, 0, 0);
  EXPECT_TRUE(pm->IsDone());
  EXPECT_FALSE(ContactsCache::Exists());
  output = GetCapturedStdout();
  CaptureStdout();
  const auto lines = testsupport::Lines(output);
  const char* order[] = {"app InitializeComponents",   "STARTUP DONE",           "activation ignored",
                         "Deactivate start",           "PMIntegration::ThreadUpdate 1", "app PreRelease",
                         "PMIntegration::ThreadUpdate 2", "PMIntegration::ThreadUpdate 3", "app Release",
                         "PMIntegration::ThreadUpdate 4", "MxpUILogic::~MxpUILogic done",
                         "PMIntegration::ThreadUpdate 5", "PMIntegration::ThreadUpdate 6",
                         "PMIntegration::ThreadUpdate 7", "PMIntegration::ThreadUpdate 8",
                         "MxpThreadManager::ReleaseThread 7", "Deactivate done"};
  int at = 0;
  for (const char* step : order) {
    const int found = testsupport::FindLine(lines, step, at);
    ASSERT_GE(found, at) << "missing or out of order: " << step << "\n" << output;
    at = found;
  }
  // After the thread has ended a new activation is ignored too.
  pm->WndProc(panel, kPanelMsgActivate, 0, 0);
  EXPECT_FALSE(pm->HasUpdateThread());
  // The released application (which deletes itself) hears no more focus
  // changes.
  EXPECT_EQ(pm->GetApplication(), nullptr);
  app.SetActive(true);
  pm->WndProc(panel, WM_KILLFOCUS, 0, 0);
  EXPECT_TRUE(app.IsActive());
}

// A page-loading step on the priority-1 worker that is still running when
// the panel shuts down (it waits for the application's PreRelease): it ends
// before the UI logic takes down the task ring and the stretch templates it
// builds pages with.
class LoadingStep : public IBackgroundJob {
 public:
  HRESULT executeJob(bool*, BackgroundMgr::JobHelper*) override {
    running.Set();
    EXPECT_TRUE(shuttingDown.Wait(30000));
    MxpPrint("loader step end\n");
    return MXP_E_JOB_FINISHED;
  }
  void releaseJob() override {}
  plat::Event running;
  plat::Event shuttingDown;
};

// Queues its step on the page loader's worker; its PreRelease sets the
// event given, if any.
class LoadingApplication : public RecordingApplication {
 public:
  LoadingApplication(IBackgroundJob* step, plat::Event* atPreRelease) : m_step(step), m_atPreRelease(atPreRelease) {}
  void InitializeComponents() override {
    RefPtr<BackgroundMgr> loader;
    BackgroundMgrRegistry::GetInstance()->GetMgr(loader, 1);
    ASSERT_TRUE(loader);
    loader->AddJob(m_step, 0, 1);
  }
  void PreRelease() override {
    RecordingApplication::PreRelease();
    if (m_atPreRelease != nullptr) m_atPreRelease->Set();
  }

 private:
  IBackgroundJob* m_step;
  plat::Event* m_atPreRelease;
};

TEST_F(PMIntegrationTest, PageLoadingEndsBeforeTheUILogicStopsItsThreads) {
  WindowHandle panel = CreatePanel();
  LoadingStep step;
  LoadingApplication app(&step, &step.shuttingDown);
  pm->SetApplication(&app);
  pm->WndProc(panel, kPanelMsgActivate, 0, 0);
  ASSERT_TRUE(step.running.Wait(30000));
  pm->WndProc(panel, kPanelMsgDeactivate, 0, 0);
  EXPECT_TRUE(pm->IsDone());
  output = GetCapturedStdout();
  CaptureStdout();
  const auto lines = testsupport::Lines(output);
  int at = 0;
  for (const char* step : {"app PreRelease", "loader step end", "MxpUILogic::StopRunningThreads start",
                           "app Release"}) {
    const int found = testsupport::FindLine(lines, step, at);
    ASSERT_GE(found, at) << "missing or out of order: " << step << "\n" << output;
    at = found;
  }
}

namespace {
// A page-building step that outlasts the shutdown's bound (a page reading a
// hung card): it holds the UI logic, its task ring and its stretch templates
// and uses them once it goes on, after the shutdown has returned.
class StuckPageStep : public IBackgroundJob {
 public:
  HRESULT executeJob(bool*, BackgroundMgr::JobHelper*) override {
    MxpUILogic* logic = MxpUILogic::getInstance();
    MxpUITaskManager* tasks = logic->GetTaskManager();
    UITextureStretchManager* templates = logic->GetTextureStretchManager();
    running.Set();
    EXPECT_TRUE(goOn.Wait(30000));
    usedAfterShutdown = logic->GetUIEngine() != nullptr && tasks->IsEmpty() && templates->GetTemplateNames().empty();
    ended.Set();
    return MXP_E_JOB_FINISHED;
  }
  void releaseJob() override {}
  plat::Event running;
  plat::Event goOn;
  plat::Event ended;
  std::atomic<bool> usedAfterShutdown{false};
};
}  // namespace

TEST_F(PMIntegrationTest, AStepLeftRunningAtShutdownKeepsTheUIItUses) {
  BackgroundMgr::SetStopWaitForTests(300);
  WindowHandle panel = CreatePanel();
  StuckPageStep step;
  LoadingApplication app(&step, nullptr);
  pm->SetApplication(&app);
  pm->WndProc(panel, kPanelMsgActivate, 0, 0);
  ASSERT_TRUE(step.running.Wait(30000));
  const uint32_t leftBefore = MxpKeepAlive::LeftRunning();
  pm->WndProc(panel, kPanelMsgDeactivate, 0, 0);
  EXPECT_TRUE(pm->IsDone());
  EXPECT_EQ(MxpKeepAlive::LeftRunning(), leftBefore + 1);
  output = GetCapturedStdout();
  CaptureStdout();

  // The step goes on with what it held once the shutdown is over.
  step.goOn.Set();
  ASSERT_TRUE(step.ended.Wait(30000));
  EXPECT_TRUE(step.usedAfterShutdown);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return MxpKeepAlive::LeftRunning() == leftBefore; }));

  // The shutdown said so once, and released neither the application nor
  // the UI logic.
  const auto lines = testsupport::Lines(output);
  int at = 0;
  for (const char* line : {"app PreRelease", "did not end within 300 ms", "MxpUILogic::StopRunningThreads done",
                           "the application and the UI are kept to the end of the process",
                           "PMIntegration::ThreadUpdate 8"}) {
    const int found = testsupport::FindLine(lines, line, at);
    EXPECT_GE(found, at) << "missing or out of order: " << line << "\n" << output;
    at = std::max(found, 0);
  }
  EXPECT_EQ(testsupport::FindLine(lines, "did not end within", testsupport::FindLine(lines, "did not end within", 0) + 1),
            -1)
      << output;
  EXPECT_EQ(testsupport::FindLine(lines, "app Release", 0), -1) << output;
  EXPECT_EQ(testsupport::FindLine(lines, "MxpUILogic::~MxpUILogic", 0), -1) << output;
  BackgroundMgr::SetStopWaitForTests(BackgroundMgr::kStopWaitMs);
  // What the shutdown kept goes now that nothing uses it.
  MxpUILogic::ReleaseInstance();
  ContactsCache::ReleaseInstance();
  ModulePaths::Destroy();
}

TEST_F(PMIntegrationTest, FailedStartUpStillEndsTheWait) {
  // No panel window: the UI logic cannot be created and the thread gives up.
  pm->WndProc(nullptr, kPanelMsgActivate, 0, 0);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return pm->IsDone(); }));
  pm->WndProc(nullptr, kPanelMsgDeactivate, 0, 0);
  EXPECT_FALSE(pm->HasUpdateThread());
  EXPECT_FALSE(ContactsCache::Exists());
  output = GetCapturedStdout();
  CaptureStdout();
  EXPECT_NE(output.find("UI logic has not been successfully initialized!"), std::string::npos);
  EXPECT_NE(output.find("Deactivate done"), std::string::npos);
}

TEST_F(PMIntegrationTest, IdlePanelStopsDrawingAfterThreeSecondsAndDrawsOnChange) {
  FakeClock clock(0xFFFFF000u);
  ScopedClock scoped(&clock);
  WindowHandle panel = CreatePanel();
  RecordingApplication app;
  LoopStopper stopper(pm, panel);
  pm->SetApplication(&app);
  pm->WndProc(panel, kPanelMsgActivate, 0, 0);
  WindowManager::Get().SetFocus(panel);  // marks activity
  const uint32_t t0 = PMIntegration::LastActivityTick();
  // Frames come for the activity's three seconds; then nothing moves and no
  // pass was asked for, so the loop sleeps until it is woken. (A loop that
  // passed on a timer of its own would never sleep so.)
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    return clock.TickCount() - t0 >= PMIntegration::kActivityDrawMs && MxpFrameScheduler::SleepsUntilWoken();
  }));
  const uint64_t idle = FrameStats::Presented();
  const int idlePasses = app.passes.load();

  // A pass asked for is run when due, and only the time to it passes.
  const uint32_t asked = clock.TickCount();
  MxpFrameScheduler::RequestPassWithin(5000);
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] { return clock.TickCount() - asked >= 5000 && MxpFrameScheduler::SleepsUntilWoken(); }));
  EXPECT_EQ(clock.TickCount() - asked, 5000u);
  EXPECT_GT(app.passes.load(), idlePasses);
  EXPECT_EQ(FrameStats::Presented(), idle);  // nothing changed: nothing drawn

  // A change that leaves the picture as it was presents nothing; one that
  // changes it, one frame.
  MxpUINode::SetSceneChanged(true);
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] { return !MxpUINode::IsSceneChanged() && MxpFrameScheduler::SleepsUntilWoken(); }));
  EXPECT_EQ(FrameStats::Presented(), idle);
  MxpUIEngine* engine = pm->UILogic()->GetUIEngine();
  auto* square = new MxpUINodeSprite(engine, nullptr);
  square->SetSize(MxpIntToFixed(10), MxpIntToFixed(10));
  engine->GetRootNode()->AddChild(square);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return FrameStats::Presented() == idle + 1; }));
  // The driver drew (and compiled) on the render thread: it stays loaded, so
  // its thread-local blocks are not left behind for the leak checker.
  testsupport::KeepGraphicsDriversLoaded();
  ASSERT_TRUE(testsupport::WaitUntil([] { return MxpFrameScheduler::SleepsUntilWoken(); }));
  EXPECT_EQ(FrameStats::Presented(), idle + 1);

  app.SetActive(false);  // an inactive panel never draws, and changes are dropped
  const uint64_t before = FrameStats::Presented();
  MxpUINode::SetSceneChanged(true);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !MxpUINode::IsSceneChanged(); }));
  ASSERT_TRUE(testsupport::WaitUntil([] { return MxpFrameScheduler::SleepsUntilWoken(); }));
  EXPECT_EQ(FrameStats::Presented(), before);
  pm->WndProc(panel, kPanelMsgDeactivate, 0, 0);
}

// A job that holds its step until the test lets it end.
class HeldJob : public IBackgroundJob {
 public:
  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper*) override {
    running = true;
    release.Wait(30000);
    *touch = true;
    done = true;
    return MXP_E_JOB_FINISHED;
  }
  void releaseJob() override {}
  plat::Event release{true, false};
  std::atomic<bool> running{false};
  std::atomic<bool> done{false};
};

TEST_F(PMIntegrationTest, APassIsQuietOnlyOnceTheWorkThePictureWaitsForIsOver) {
  WindowHandle panel = CreatePanel();
  RecordingApplication app;
  LoopStopper stopper(pm, panel);
  pm->SetApplication(&app);
  pm->WndProc(panel, kPanelMsgActivate, 0, 0);
  WindowManager::Get().SetFocus(panel);
  // Settled to begin with: a pass asked for is quiet.
  uint64_t quiet = FrameStats::LastQuietPass();
  FrameStats::RequestPass();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return FrameStats::LastQuietPass() > quiet; }));

  // A background step under way: passes come, none of them quiet, until it
  // has ended; the pass that its end wakes is.
  HeldJob job;
  RefPtr<BackgroundMgr> worker;
  BackgroundMgrRegistry::GetInstance()->GetMgr(worker, 0);
  ASSERT_TRUE(worker);
  ASSERT_EQ(worker->AddJob(&job, 0, 0), 1);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return job.running.load(); }));
  quiet = FrameStats::LastQuietPass();
  for (int i = 0; i < 3; ++i) {
    const uint64_t begun = FrameStats::PassesBegun();
    FrameStats::RequestPass();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return FrameStats::PassesBegun() > begun; }));
  }
  EXPECT_EQ(FrameStats::LastQuietPass(), quiet);
  job.release.Set();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return FrameStats::LastQuietPass() > quiet; }));
  EXPECT_TRUE(job.done.load());

  // A row's delayed load keeps the picture unsettled until its pass.
  MxpFrameScheduler::RequestLoadWithin(3000);
  quiet = FrameStats::LastQuietPass();
  for (int i = 0; i < 2; ++i) {
    const uint64_t begun = FrameStats::PassesBegun();
    FrameStats::RequestPass();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return FrameStats::PassesBegun() > begun; }));
  }
  EXPECT_TRUE(MxpFrameScheduler::HasLoadDue());
  EXPECT_EQ(FrameStats::LastQuietPass(), quiet);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return FrameStats::LastQuietPass() > quiet; }));
  EXPECT_FALSE(MxpFrameScheduler::HasLoadDue());
  worker.Release();
  pm->WndProc(panel, kPanelMsgDeactivate, 0, 0);
}

// Runs a power control as the application does: its thread tells the UI
// logic's power watcher of a new state, and the watcher's listener hears
// the backlight on the render thread.
class PowerApplication : public RecordingApplication, public IPowerNotificationListener {
 public:
  void InitializeComponents() override {
    PowerNotificationManager* watcher = MxpUILogic::getInstance()->GetPowerNotificationManager();
    watcher->AddListener(this);
    ASSERT_EQ(m_control->Init(), S_OK);
    m_control->SetStateObserver(watcher);
    m_renderThread = std::this_thread::get_id();
  }
  void PreRelease() override { m_control->Release(); }
  void OnPowerNotification(bool backlightOn) override {
    onRenderThread = onRenderThread && std::this_thread::get_id() == m_renderThread;
    heard.push_back(backlightOn);  // read by the test once the count is reached
    told.fetch_add(1);
  }
  std::vector<bool> heard;
  std::atomic<int> told{0};
  std::atomic<bool> onRenderThread{true};

 private:
  RefPtr<MxpPowerControl> m_control{new MxpPowerControl()};
  std::thread::id m_renderThread;
};

TEST_F(PMIntegrationTest, APowerChangeReachesItsListenerWithoutAnyOtherPass) {
  FakeClock clock;
  ScopedClock scoped(&clock);
  SimulatedPower power;
  ScopedPowerService scopedPower(&power);
  power.SetPowerState(L"on", kPowerStateOn | kPowerStateBacklightOn);
  WindowHandle panel = CreatePanel();
  PowerApplication app;
  LoopStopper stopper(pm, panel);
  pm->SetApplication(&app);
  pm->WndProc(panel, kPanelMsgActivate, 0, 0);
  ASSERT_TRUE(testsupport::WaitUntil([] { return MxpFrameScheduler::SleepsUntilWoken(); }));
  const uint32_t asleep = clock.TickCount();

  power.SetPowerState(L"on", kPowerStateOn);  // the backlight goes off, the device stays on
  ASSERT_TRUE(testsupport::WaitUntil([&] { return app.told.load() == 1; }));
  power.SetPowerState(L"on", kPowerStateOn | kPowerStateBacklightOn);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return app.told.load() == 2; }));
  EXPECT_EQ(app.heard, (std::vector<bool>{false, true}));
  EXPECT_TRUE(app.onRenderThread.load());
  // Delivered by the wakes alone: the fake clock moved only by the period
  // kept after each woken pass, not to any pass that was asked for.
  ASSERT_TRUE(testsupport::WaitUntil([] { return MxpFrameScheduler::SleepsUntilWoken(); }));
  EXPECT_LT(clock.TickCount() - asleep, 2 * 1000 / PMIntegration::FrameRate(480, 800) + 1);
  pm->WndProc(panel, kPanelMsgDeactivate, 0, 0);
}
