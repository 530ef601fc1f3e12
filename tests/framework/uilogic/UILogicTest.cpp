#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/Power/SimulatedPower.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Platform/Window/WindowManager.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Media/MxpMediaManager.h"
#include "Source/Power/PowerNotificationManager.h"
#include "Source/Runtime/MxpThreadManager.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUITimerEffect.h"
#include "Source/UI/IUIPage.h"
#include "Source/UI/ISoftKeyBarListener.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "framework/input/RecordingListener.h"
#include "support/TestSupport.h"

using namespace plat;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {
LRESULT Proc(WindowHandle w, uint32_t m, WPARAM wp, LPARAM lp) { return WindowManager::Get().DefWindowProc(w, m, wp, lp); }

std::vector<std::string> g_log;
// Set while a test checks that the media manager is polled after the others.
MxpMediaManager* g_media = nullptr;
// Poll count taken just before the checked Update; Note compares against it to tell whether the
// media manager has had its turn.
unsigned g_pollsBefore = 0;

// Adds a suffix once the media poll count has moved. If the count was 4 before the Update and is 5
// when the page hook runs, the entry becomes "page after media" and the comparison with the
// expected list fails.
void Note(const std::string& what) {
  g_log.push_back(what + (g_media != nullptr && g_media->PollCount() != g_pollsBefore ? " after media" : ""));
}

class LoggingPage : public IUIPage {
 public:
  explicit LoggingPage(std::wstring name) : m_name(std::move(name)) {}
  std::wstring GetPageName() const override { return m_name; }
  void Activate(PageParameters&) override {}
  void Deactivate() override {}
  void Update() override { Note("page"); }
  void RemoveFromParent() override {}

 private:
  std::wstring m_name;
};

class LoggingSoftKeys : public ISoftKeyBarListener {
 public:
  void OnSoftKey(int32_t key) override { Note("softkey " + std::to_string(key)); }
};

class EffectLogger {
 public:
  void OnEffect(int event, MxpUIEffect*) {
    // Other effect events are left out, so that the log holds timer ticks only.
    if (event == IMxpUIEffectCallback::kEventUpdate) Note("effect");
  }
};

class UILogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Output is held back during the test; TearDown must collect it, and prints it only when the
    // test failed.
    CaptureStdout();
    g_log.clear();
    // The logic goes before the window manager is reset, since it may still hold a window handle
    // from an earlier test.
    MxpUILogic::ResetForTests();
    BackgroundMgrRegistry::Release();
    WindowManager& wm = WindowManager::Get();
    wm.ResetForTests();
    RegistryStore::Get().Clear();
    ScreenMetrics::Set({160, 120, 0, 0, 0, false});
    wm.RegisterClass(L"LogicTestWindow", nullptr, &Proc, 0);
    host = wm.CreateWindow(0, L"LogicTestWindow", L"host", WS_VISIBLE, 0, 0, 160, 120, nullptr, nullptr);
    panel = wm.CreateWindow(0, L"LogicTestWindow", L"panel", WS_CHILD | WS_VISIBLE, 0, 0, 160, 120, host, nullptr);
  }
  void TearDown() override {
    // Drops the singleton here too, so no test leaves its logic to the next one.
    MxpUILogic::ResetForTests();
    BackgroundMgrRegistry::Release();
    testsupport::KeepGraphicsDriversLoaded();
    const std::string out = GetCapturedStdout();
    if (HasFailure()) std::printf("%s", out.c_str());
  }
  WindowHandle host = nullptr;
  WindowHandle panel = nullptr;
};
}  // namespace

TEST_F(UILogicTest, NeedsAWindowAndKeepsTheFirstHandle) {
  EXPECT_EQ(MxpUILogic::getInstance(), nullptr);  // no window yet: nothing is created
  MxpUILogic::SetWindowHandle(panel);
  MxpUILogic::SetWindowHandle(host);  // ignored
  EXPECT_EQ(MxpUILogic::GetWindowHandle(), panel);
  MxpUILogic* logic = MxpUILogic::getInstance();
  ASSERT_NE(logic, nullptr);
  EXPECT_EQ(MxpUILogic::getInstance(), logic);
  EXPECT_NE(logic->GetUIEngine(), nullptr);
  EXPECT_NE(logic->GetInputManager(), nullptr);
  EXPECT_NE(logic->GetEffectManager(), nullptr);
  EXPECT_NE(logic->GetTaskManager(), nullptr);
  EXPECT_NE(logic->GetTextTaskManager(), nullptr);
  EXPECT_NE(logic->getPageManager(), nullptr);
  // The soft key bar manager is a singleton of its own, so a listener set on it can outlast the
  // test that set it.
  EXPECT_EQ(logic->GetSoftKeyBarManager(), UISoftKeyBarManager::GetInstance());
  EXPECT_NE(logic->GetTextureStretchManager(), nullptr);
  EXPECT_NE(logic->GetComponentFactory(), nullptr);
  logic->StopRunningThreads();
  // After the threads are stopped these getters return null, so callers must not use pointers they
  // fetched earlier.
  EXPECT_EQ(logic->GetTaskManager(), nullptr);
  EXPECT_EQ(logic->GetTextTaskManager(), nullptr);
  EXPECT_EQ(logic->GetTextureStretchManager(), nullptr);
}

TEST_F(UILogicTest, UpdateRunsInputEffectsPowerPageSoftKeysAndMediaInOrder) {
  FakeClock clock;
  ScopedClock scoped(&clock);
  SimulatedPower power;
  ScopedPowerService scopedPower(&power);
  // The backlight starts lit so that switching it off later is a real change for the power
  // listener.
  power.SetPowerState(L"on", kPowerStateOn | kPowerStateBacklightOn);
  MxpUILogic::SetWindowHandle(panel);
  MxpUILogic* logic = MxpUILogic::getInstance();
  ASSERT_NE(logic, nullptr);
  logic->Update();  // nothing registered yet: runs without a page or a media manager

  struct InputLogger : RecordingListener {
    void OnKeyEvent(uint32_t, uint32_t, bool*) override { Note("input"); }
  } input;
  struct PowerLogger : IPowerNotificationListener {
    void OnPowerNotification(bool) override { Note("power"); }
  } powerLogger;
  logic->GetInputManager()->AddListener(&input, MxpUIInputManager::kMaskKeys);
  logic->GetPowerNotificationManager()->AddListener(&powerLogger);
  EffectLogger effectLogger;
  MxpUITimerEffect* timer = nullptr;
  ASSERT_EQ(logic->GetEffectManager()->CreateTimerEffect(
                new MxpUIEffectCallback<EffectLogger>(&effectLogger, &EffectLogger::OnEffect), 20, 0, &timer),
            S_OK);
  LoggingPage page(L"test");
  ASSERT_TRUE(logic->getPageManager()->RegisterPage(&page));
  ASSERT_TRUE(logic->getPageManager()->SelectPageByName(L"test"));
  LoggingSoftKeys softKeys;
  UISoftKeyBarManager* bar = logic->GetSoftKeyBarManager();
  bar->SetListener(0, &softKeys);
  // The media manager is created on this first request; the Update calls from here on poll it.
  MxpMediaManager* media = logic->GetMediaManager();
  ASSERT_NE(media, nullptr);
  logic->Update();  // takes the power listener in

  // This event and the ones below are raised before the log is cleared, yet are expected in it:
  // they wait and are delivered by the next Update.
  logic->GetInputManager()->OnKeyDown(VK_RETURN, false);
  power.SetPowerState(L"on", kPowerStateOn);  // the backlight goes off
  logic->GetPowerNotificationManager()->OnSystemPowerStateChanged();  // as the power thread tells it
  // The left command reaches the listener as key 0, which gives the "softkey 0" entry.
  bar->OnCommand(UISoftKeyBarManager::kCommandLeft);
  clock.Advance(40);
  // Clears what the earlier Update calls logged, such as "page", so that the list holds one pass
  // only.
  g_log.clear();
  // Switches on the media check in Note for this one Update; it is reset right after, so no stale
  // pointer is read later.
  g_media = media;
  g_pollsBefore = media->PollCount();
  logic->Update();
  g_media = nullptr;
  // The timer fires once in the two 20 ms ticks; the media manager is
  // polled last (no stand-in saw it polled), once.
  EXPECT_EQ(g_log, (std::vector<std::string>{"input", "effect", "power", "page", "softkey 0"}));
  EXPECT_EQ(media->PollCount(), g_pollsBefore + 1);
  // The timer, soft key bar and input manager still refer to objects on this stack frame, while
  // the logic lives on until TearDown, so they are detached first.
  timer->Stop();
  bar->SetListener(0, nullptr);
  logic->GetInputManager()->RemoveListener(&input);
}

TEST_F(UILogicTest, MediaManagerCreationIsRetriedAfterAFailure) {
  MxpUILogic::SetWindowHandle(panel);
  MxpUILogic* logic = MxpUILogic::getInstance();
  ASSERT_NE(logic, nullptr);
  // Arms a single failure: the first request returns null, the second creates the manager and the
  // third returns that same one, so success is remembered but failure is not.
  MxpMediaManager::FailNextCreate(E_OUTOFMEMORY);
  EXPECT_EQ(logic->GetMediaManager(), nullptr);
  MxpMediaManager* media = logic->GetMediaManager();
  EXPECT_NE(media, nullptr);
  EXPECT_EQ(logic->GetMediaManager(), media);
}

TEST_F(UILogicTest, FailedStartUpLeavesNoThreadAndCanBeRetried) {
  MxpUILogic::SetWindowHandle(panel);
  // Counted before the first start attempt, so that the worker that does start can be told from
  // threads already there.
  const size_t threadsBefore = MxpThreadManager::GetInstance()->ThreadCount();
  // The task ring's worker starts; the text background manager's does not.
  SystemThread::FailNextStart(11, 1);
  EXPECT_EQ(MxpUILogic::getInstance(), nullptr);
  // The worker that had started must be gone again; if it were left behind, the count would be one
  // higher.
  EXPECT_EQ(MxpThreadManager::GetInstance()->ThreadCount(), threadsBefore);
  MxpUILogic* logic = MxpUILogic::getInstance();  // the next call tries again
  ASSERT_NE(logic, nullptr);
  // This is the part whose thread failed before, so its presence shows that the retry got past
  // that step.
  EXPECT_NE(logic->GetTextTaskManager(), nullptr);
}
