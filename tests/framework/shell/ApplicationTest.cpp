#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Devices/DeviceIo.h"
#include "Platform/Power/SimulatedPower.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Components/ButtonBar.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIWaitingComponent.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Power/MxpPowerControl.h"
#include "Source/Power/PowerNotificationManager.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Car/DriveLogListPage.h"
#include "VelaPanel/Car/GPS.h"
#include "VelaPanel/Car/NightModeManager.h"
#include "VelaPanel/Dialogs/ConfirmDialogPage.h"
#include "VelaPanel/Lists/LongpressIndicator.h"
#include "VelaPanel/Shell/BottomTabBarPage.h"
#include "VelaPanel/Shell/OverlayPage.h"
#include "framework/shell/ShellFixture.h"
#include "support/TestSupport.h"

namespace {

struct Answers : IConfirmDialogPageListener {
  void OnConfirmDialogAccepted() override {}
  void OnConfirmDialogDeclined() override {}
};

class StandInOverlayPage : public OverlayPage {
 public:
  using OverlayPage::OverlayPage;
  void Activate(PageParameters&) override {}
  void Deactivate() override {}
};

// The whole start-up on the test's thread, which is the render thread; the
// tab pages come from the page loader's worker while the frames run.
class ApplicationTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    joystick = std::make_shared<plat::SimulatedJoystick>();
    plat::DeviceIo::Register(VelaApplication::kJoystickDevice, joystick);
    ASSERT_TRUE(StartApplication(&app));
    pages = logic->getPageManager();
    RunEffects(300);
  }
  void TearDown() override {
    // As the render thread leaves.
    StopApplication(app);
    EXPECT_FALSE(VelaApplication::HasInstance());
    VelaApplication::SetOpticalJoystickDisabled(false);
    plat::DeviceIo::Unregister(VelaApplication::kJoystickDevice);
    ShellFixture::TearDown();
  }
  std::wstring Current() {
    std::wstring name;
    pages->GetCurrentPageName(&name);
    return name;
  }
  VelaApplication* app = nullptr;
  UIPageManager* pages = nullptr;
  std::shared_ptr<plat::SimulatedJoystick> joystick;
};

}  // namespace

// Without a UI logic the start-up stops with a log line; the application
// stays for the render thread's PreRelease and Release, which delete it.
TEST(ApplicationStartUp, WithoutAUILogicItStopsAndIsReleasedLater) {
  testing::internal::CaptureStdout();
  MxpUILogic::ResetForTests();
  VelaApplication* app = VelaApplication::GetInstance();
  app->InitializeComponents();
  EXPECT_TRUE(VelaApplication::HasInstance());
  app->PreRelease();
  app->Release();
  EXPECT_FALSE(VelaApplication::HasInstance());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("No logic page manager."), std::string::npos) << out;
}

// The application never starts the GPS itself, so its shutdown takes no
// start away: a recorder that still holds one keeps it until it stops.
using ApplicationGpsTest = ShellFixture;
TEST_F(ApplicationGpsTest, ShutdownLeavesTheGpsStartsOfItsUsers) {
  VelaApplication* app = nullptr;
  ASSERT_TRUE(StartApplication(&app));
  RefPtr<GPS> gps = app->GetGPS();
  ASSERT_TRUE(gps);
  const int32_t before = gps->GetStartCount();
  gps->StartGPS();
  StopApplication(app);
  EXPECT_EQ(gps->GetStartCount(), before + 1);
  gps->StopGPS();
  EXPECT_EQ(gps->GetStartCount(), before);
}

TEST_F(ApplicationTest, StartsOnTheCarTabWithTheSettingsKey) {
  ASSERT_NE(app->GetTabBar(), nullptr);
  EXPECT_EQ(app->GetTabBar()->GetTabBar()->GetSelectedId(), BottomTabBarPage::kCarTab);
  const UISoftKeyBarManager::SoftKeyState keys = logic->GetSoftKeyBarManager()->TopState();
  EXPECT_EQ(keys.rightText, L"Settings");
  EXPECT_EQ(keys.rightListener, app);
  for (const wchar_t* id : {L"tab_bar", L"loading", L"settings", L"subsettings", L"drive-log-list", L"player",
                            L"player-playlist", L"phonesearch", L"contact"}) {
    EXPECT_NE(pages->GetPage(id), nullptr);
  }
  EXPECT_TRUE(app->GetRoundedOverlay()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(app->GetBackground(true, false)->HasFlag(MxpUINode::kFlagVisible));
  ASSERT_NE(app->GetLongpressIndicator(), nullptr);
  EXPECT_EQ(app->GetLongpressIndicator()->GetParent(), logic->GetUIEngine()->GetRootNode());
}

// Pages whose registration fails are released at once, before the managers
// they listen to: they leave no listener behind in the night-mode manager
// or the page manager, which go on telling the others.
TEST_F(ApplicationTest, APageReleasedBeforeItsManagerLeavesNoListener) {
  NightModeManager* night = app->GetNightModeManager();
  ASSERT_NE(night, nullptr);
  const size_t nightListeners = night->GetListenerCount();
  const size_t pageListeners = pages->GetPageChangeListenerCount();
  MxpUIEngine* engine = logic->GetUIEngine();
  auto* overlay = new StandInOverlayPage(engine);
  auto* list = new DriveLogListPage(engine);
  EXPECT_EQ(night->GetListenerCount(), nightListeners + 1);
  EXPECT_EQ(pages->GetPageChangeListenerCount(), pageListeners + 1);
  // Both names are taken.
  EXPECT_FALSE(VelaApplication::SetUpPage(overlay, L"navigation", nullptr, false, nullptr));
  EXPECT_FALSE(VelaApplication::SetUpPage(list, L"drive-log-list", nullptr, false, nullptr));
  EXPECT_EQ(night->GetListenerCount(), nightListeners);
  EXPECT_EQ(pages->GetPageChangeListenerCount(), pageListeners);
  night->ForceDayMode();
  ASSERT_TRUE(pages->SelectPageByName(L"player"));
  RunEffects(300);
  EXPECT_EQ(Current(), L"player");
}

// The key reads "Settings" only on the car pages: a press that reaches the
// application on another page was made for a car page that has gone since
// (a second press while the first opened settings, or a tab chosen in
// between), and is dropped with an info line, never an error.
TEST_F(ApplicationTest, TheSettingsKeyOpensSettingsOnlyFromTheCarPages) {
  for (const wchar_t* id : {L"player", L"phonebook"}) {
    ASSERT_TRUE(pages->SelectPageByName(id));
    app->OnSoftKey(UISoftKeyBarManager::kRightKey);
    EXPECT_EQ(Current(), id);
  }
  ASSERT_TRUE(pages->SelectPageByName(L"drive-log-list"));
  app->OnSoftKey(UISoftKeyBarManager::kRightKey);
  EXPECT_EQ(Current(), L"settings");
  app->OnSoftKey(UISoftKeyBarManager::kRightKey);
  EXPECT_EQ(Current(), L"settings");
  const std::string out = Output();
  EXPECT_NE(out.find("The 'settings' soft key press is dropped: the car page it was pressed on has gone (player is shown)"),
            std::string::npos);
  EXPECT_NE(out.find("has gone (settings is shown)"), std::string::npos);
  EXPECT_EQ(out.find("[FB ERROR](VelaApplication.cpp"), std::string::npos) << out;
}

TEST_F(ApplicationTest, TheWaitingIndicatorShowsWhileAnyLoadingActivityRuns) {
  UIWaitingComponent* indicator = app->GetWaitingIndicator();
  ASSERT_NE(indicator, nullptr);
  app->BeginLoadingActivity(true);
  app->BeginLoadingActivity(false);
  app->EndLoadingActivity(true);
  EXPECT_TRUE(indicator->IsShown());
  EXPECT_TRUE(app->IsLoading());
  app->EndLoadingActivity(true);
  EXPECT_FALSE(indicator->IsShown());
  // An unmatched end is logged and counted, not clamped.
  app->EndLoadingActivity(false);
  EXPECT_EQ(app->GetLoadingActivityCount(), -1);
  EXPECT_NE(Output().find("m_iNumberOfLoadingActivities <= 0"), std::string::npos);
  app->BeginLoadingActivity(false);
  EXPECT_FALSE(indicator->IsShown());
  // A page job's thread: the indicator changes at the next effect step, on
  // this (the render) thread.
  std::thread([&] {
    app->BeginLoadingActivity(false);
    app->BeginLoadingActivity(false);
  }).join();
  EXPECT_FALSE(indicator->IsShown());
  RunEffects(40);
  EXPECT_TRUE(indicator->IsShown());
}

// A page that switched the joystick off gets it back on while the panel is
// inactive, and off again when the panel is active again.
TEST_F(ApplicationTest, TheJoystickIsOnWhileInactiveAndOffAgainOnReturn) {
  VelaApplication::EnableOpticalJoystick(false);
  VelaApplication::SetOpticalJoystickDisabled(true);
  app->SetActive(false);
  EXPECT_TRUE(joystick->IsEnabled());
  EXPECT_FALSE(VelaApplication::IsOpticalJoystickDisabled());
  app->SetActive(true);
  EXPECT_FALSE(joystick->IsEnabled());
  EXPECT_TRUE(VelaApplication::IsOpticalJoystickDisabled());
  // Without a page that disabled it, activation leaves it on.
  VelaApplication::SetOpticalJoystickDisabled(false);
  app->SetActive(false);
  app->SetActive(true);
  EXPECT_TRUE(joystick->IsEnabled());
}

TEST_F(ApplicationTest, ASecondConfirmDialogReusesThePageWithTheNewListener) {
  Answers first;
  Answers second;
  app->ShowConfirmDialog(&first, {{L"text", L"Delete all tracks?"}});
  auto* dialog = dynamic_cast<ConfirmDialogPage*>(pages->GetPage(L"confirm-dialog"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Current(), L"confirm-dialog");
  EXPECT_EQ(dialog->GetConfirmDialogPageListener(), &first);
  ASSERT_TRUE(pages->SelectPageByName(L"navigation"));
  RunEffects(300);  // the dialog forgets its listener when it has gone
  app->ShowConfirmDialog(&second, {{L"text", L"Stop tracking?"}});
  EXPECT_EQ(pages->GetPage(L"confirm-dialog"), dialog);
  EXPECT_EQ(dialog->GetConfirmDialogPageListener(), &second);
  EXPECT_EQ(Current(), L"confirm-dialog");
  EXPECT_EQ(Output().find("Taking over the confirm dialog listener"), std::string::npos);
}

TEST_F(ApplicationTest, LandscapeHidesTheRoundedOverlayAndThePortraitBackground) {
  app->OnOrientationChanged(true);
  EXPECT_FALSE(app->GetRoundedOverlay()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(app->GetBackground(false, false)->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(app->GetBackground(false, true)->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_TRUE(app->GetBackground(true, true)->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(app->GetBackground(true, true)->GetPosition().x, MxpIntToFixed(0));
  app->OnOrientationChanged(false);
  EXPECT_TRUE(app->GetRoundedOverlay()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(app->GetBackground(false, true)->GetPosition().x, MxpIntToFixed(0));
}

// Night mode on the player page: the screen goes black over 250 ms, the dark
// background is in place at 275 ms, black is held 50 ms and fades back over
// 250 ms. On the phone tab the switch comes at the next step, without a fade.
TEST_F(ApplicationTest, NightModeSwitchesBehindAFadeOnlyWhileAnOverlayPageIsShown) {
  auto* player = dynamic_cast<OverlayPage*>(pages->GetPage(L"player"));
  ASSERT_NE(player, nullptr);
  MxpUINodeSprite* black = app->GetTopLayerSprite();
  ASSERT_TRUE(pages->SelectPageByName(L"player"));
  RunEffects(300);
  ASSERT_EQ(player->GetShownBackground(), OverlayPage::kPortraitDay);

  player->OnNightModeChanged(true);
  RunEffects(260);
  EXPECT_TRUE(black->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_GT(black->GetAlpha(), kMxpFixedOne * 9 / 10);
  EXPECT_EQ(player->GetShownBackground(), OverlayPage::kPortraitDay);
  RunEffects(40);
  EXPECT_EQ(player->GetShownBackground(), OverlayPage::kPortraitNight);
  EXPECT_TRUE(player->IsNightMode());
  EXPECT_EQ(black->GetAlpha(), kMxpFixedOne);  // held
  RunEffects(300);
  EXPECT_FALSE(black->HasFlag(MxpUINode::kFlagVisible));

  ASSERT_TRUE(pages->SelectPageByName(L"phonebook"));
  RunEffects(300);
  player->OnNightModeChanged(false);
  RunEffects(40);
  EXPECT_FALSE(player->IsNightMode());
  EXPECT_FALSE(black->HasFlag(MxpUINode::kFlagVisible));
}

// A page released while its night switch waits behind the delay is left
// alone by the switch effect: no step reaches the freed page and no fade
// starts for it.
TEST_F(ApplicationTest, AReleasedOverlayPageIsNotSteppedByItsPendingNightSwitch) {
  ASSERT_EQ(Current(), L"navigation");
  MxpUINodeSprite* black = app->GetTopLayerSprite();
  auto* overlay = new StandInOverlayPage(logic->GetUIEngine());
  overlay->OnNightModeChanged(true);
  overlay->Release();
  RunEffects(100);
  EXPECT_FALSE(black->HasFlag(MxpUINode::kFlagVisible));
  RunEffects(300);  // past the switch
  EXPECT_FALSE(black->HasFlag(MxpUINode::kFlagVisible));
}

// A portrait hide between two overlay pages leaves the display empty until
// the page shows again, whatever the orientation does meanwhile.
TEST_F(ApplicationTest, AnOverlayPageKeepsItsBackgroundsHiddenUntilItShowsAgain) {
  auto* navigation = dynamic_cast<OverlayPage*>(pages->GetPage(L"navigation"));
  ASSERT_NE(navigation, nullptr);
  ASSERT_TRUE(pages->SelectPageByName(L"player"));
  RunEffects(300);
  EXPECT_EQ(navigation->GetShownBackground(), OverlayPage::kAllHidden);
  navigation->OnOrientationChanged(true);
  EXPECT_EQ(navigation->GetShownBackground(), OverlayPage::kAllHidden);
  navigation->OnOrientationChanged(false);
  ASSERT_TRUE(pages->SelectPageByName(L"navigation"));
  RunEffects(300);
  EXPECT_EQ(navigation->GetShownBackground(), OverlayPage::kPortraitDay);
}

namespace {

// External power is plugged in while the power control starts, after the
// battery watcher already listens.
class PowerDuringStart : public plat::SimulatedPower {
 public:
  bool GetIdleTimeout(plat::IdleTimeout which, uint32_t* seconds, uint32_t* error) override {
    if (!plugged.exchange(true)) SetAcPower(true);
    return plat::SimulatedPower::GetIdleTimeout(which, seconds, error);
  }
  std::atomic<bool> plugged{false};
};

class ApplicationPowerTest : public ApplicationTest {
 protected:
  ApplicationPowerTest() { power.SetAcPower(false); }
  ~ApplicationPowerTest() override {
    plat::RegistryStore::Get().DeleteValue(plat::RegistryRoot::LocalMachine, plat::kBatteryStatePath,
                                           plat::kBatteryStateValue);
  }
  PowerDuringStart power;
  plat::ScopedPowerService scopedPower{&power};
};

}  // namespace

// The application makes the UI logic's power watcher the power control's
// state observer: the backlight going off and on reaches the watcher's
// listeners through the power thread's word, the only way the watcher hears.
TEST_F(ApplicationPowerTest, BacklightChangesReachThePowerWatchersListeners) {
  struct Recorder : IPowerNotificationListener {
    void OnPowerNotification(bool on) override { heard.push_back(on); }
    std::vector<bool> heard;
  };
  static Recorder recorder;  // the watcher keeps it until it goes
  recorder.heard.clear();
  logic->GetPowerNotificationManager()->AddListener(&recorder);
  power.SetPowerState(L"on", plat::kPowerStateOn);
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    logic->Update();
    return !recorder.heard.empty();
  }));
  power.SetPowerState(L"on", plat::kPowerStateOn | plat::kPowerStateBacklightOn);
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    logic->Update();
    return recorder.heard.size() == 2;
  }));
  EXPECT_EQ(recorder.heard, (std::vector<bool>{false, true}));
}

// Power that arrives while the application starts holds the backlight once:
// taking it away lets the backlight go.
TEST_F(ApplicationPowerTest, PowerPluggedInDuringStartUpHoldsTheBacklightOnce) {
  ASSERT_TRUE(power.plugged.load());
  MxpPowerControl* control = app->GetPowerControl();
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(control->HoldsBacklight());
  EXPECT_EQ(power.HeldRequirements(L"BKL1:"), 1u);
  for (bool on : {false, true, true, false}) {
    SCOPED_TRACE(on ? "plugged in" : "unplugged");
    power.SetAcPower(on);
    EXPECT_EQ(control->HoldsBacklight(), on);
    EXPECT_EQ(power.HeldRequirements(L"BKL1:"), on ? 1u : 0u);
  }
}
