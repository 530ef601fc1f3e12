#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Platform/Window/WindowManager.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Media/MxpMediaManager.h"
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

class LoggingPage : public IUIPage {
 public:
  explicit LoggingPage(std::wstring name) : m_name(std::move(name)) {}
  std::wstring GetPageName() const override { return m_name; }
  void Activate(PageParameters&) override {}
  void Deactivate() override {}
  void Update() override { g_log.push_back("page"); }
  void RemoveFromParent() override {}

 private:
  std::wstring m_name;
};

class LoggingSoftKeys : public ISoftKeyBarListener {
 public:
  void OnSoftKey(int32_t key) override { g_log.push_back("softkey " + std::to_string(key)); }
};

class EffectLogger {
 public:
  void OnEffect(int, MxpUIEffect*) { g_log.push_back("effect"); }
};

class UILogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureStdout();
    g_log.clear();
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
  EXPECT_EQ(logic->GetSoftKeyBarManager(), UISoftKeyBarManager::GetInstance());
  EXPECT_NE(logic->GetTextureStretchManager(), nullptr);
  EXPECT_NE(logic->GetComponentFactory(), nullptr);
  logic->StopRunningThreads();
  EXPECT_EQ(logic->GetTaskManager(), nullptr);
  EXPECT_EQ(logic->GetTextTaskManager(), nullptr);
  EXPECT_EQ(logic->GetTextureStretchManager(), nullptr);
}

TEST_F(UILogicTest, UpdateRunsInputEffectsPageSoftKeysAndMediaInOrder) {
  FakeClock clock;
  ScopedClock scoped(&clock);
  MxpUILogic::SetWindowHandle(panel);
  MxpUILogic* logic = MxpUILogic::getInstance();
  ASSERT_NE(logic, nullptr);
  logic->Update();  // nothing registered yet: runs without a page or a media manager

  struct InputLogger : RecordingListener {
    void OnKeyEvent(uint32_t, uint32_t, bool*) override { g_log.push_back("input"); }
  } input;
  logic->GetInputManager()->AddListener(&input, MxpUIInputManager::kMaskKeys);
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
  MxpMediaManager* media = logic->GetMediaManager();
  ASSERT_NE(media, nullptr);

  logic->GetInputManager()->OnKeyDown(VK_RETURN, false);
  bar->OnCommand(UISoftKeyBarManager::kCommandLeft);
  clock.Advance(40);
  g_log.clear();
  const unsigned polls = media->PollCount();
  logic->Update();
  ASSERT_GE(g_log.size(), 4u);
  EXPECT_EQ(g_log.front(), "input");
  EXPECT_EQ(g_log[1], "effect");
  const auto page0 = std::find(g_log.begin(), g_log.end(), "page");
  const auto soft0 = std::find(g_log.begin(), g_log.end(), "softkey 0");
  ASSERT_NE(page0, g_log.end());
  ASSERT_NE(soft0, g_log.end());
  EXPECT_LT(page0, soft0);
  EXPECT_EQ(media->PollCount(), polls + 1);
  timer->Stop();
  bar->SetListener(0, nullptr);
  logic->GetInputManager()->RemoveListener(&input);
}

TEST_F(UILogicTest, MediaManagerCreationIsRetriedAfterAFailure) {
  MxpUILogic::SetWindowHandle(panel);
  MxpUILogic* logic = MxpUILogic::getInstance();
  ASSERT_NE(logic, nullptr);
  MxpMediaManager::FailNextCreate(E_OUTOFMEMORY);
  EXPECT_EQ(logic->GetMediaManager(), nullptr);
  MxpMediaManager* media = logic->GetMediaManager();
  EXPECT_NE(media, nullptr);
  EXPECT_EQ(logic->GetMediaManager(), media);
}

TEST_F(UILogicTest, FailedStartUpLeavesNoThreadAndCanBeRetried) {
  MxpUILogic::SetWindowHandle(panel);
  const size_t threadsBefore = MxpThreadManager::GetInstance()->ThreadCount();
  // The task ring's worker starts; the text background manager's does not.
  SystemThread::FailNextStart(11, 1);
  EXPECT_EQ(MxpUILogic::getInstance(), nullptr);
  EXPECT_EQ(MxpThreadManager::GetInstance()->ThreadCount(), threadsBefore);
  MxpUILogic* logic = MxpUILogic::getInstance();  // the next call tries again
  ASSERT_NE(logic, nullptr);
  EXPECT_NE(logic->GetTextTaskManager(), nullptr);
}
