// The settings page and its sub-page on the whole application: opened with
// the "Settings" soft key from the car pages, toggles, sub-page choices,
// dialogs and every way back to the calling page, with the values checked
// in the registry and in the GPS and night-mode objects.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Devices/DeviceIo.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Shell/ShellService.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Components/UIComponentTextInput.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Car/GPS.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "VelaPanel/Car/NightModeManager.h"
#include "VelaPanel/Dialogs/ConfirmDialogPage.h"
#include "VelaPanel/Dialogs/EditBoxPage.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Lists/PagedListControl.h"
#include "VelaPanel/Settings/SettingsListItem.h"
#include "VelaPanel/Settings/SettingsPage.h"
#include "VelaPanel/Settings/SettingsSubPage.h"
#include "VelaPanel/Settings/SettingsTriggers.h"
#include "VelaPanel/Shell/BottomTabBarPage.h"
#include "VelaSettings/VelaSettings.h"
#include "framework/shell/ShellFixture.h"
#include "support/TestSupport.h"

using namespace SettingsTrigger;

namespace {

constexpr MxpFixed F(int v) { return MxpIntToFixed(v); }
constexpr plat::RegistryRoot kLm = plat::RegistryRoot::LocalMachine;
// A point of the dimmed area left of every box on the portrait screen.
constexpr int kOutsideX = 10;
constexpr int kOutsideY = 300;

std::wstring DevicePath(const std::string& path) {
  std::wstring wide = plat::Utf8ToWide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

// A page that only records how it was entered (the page "drive-log" is
// made on first use, so the test can stand in for it).
class RecordingPage : public Page {
 public:
  explicit RecordingPage(MxpUIEngine* engine) : Page(engine) {}
  void Activate(PageParameters& parameters) override {
    entries.push_back(parameters);
    SetInputActive(true);
  }
  void Deactivate() override { SetInputActive(false); }
  std::vector<PageParameters> entries;
};

class SettingsPagesTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    m_oldData = plat::Environment::DataFolder();
    m_oldRoot = plat::Environment::DeviceRoot();
    plat::Environment::SetDataFolder(plat::Utf8ToWide(dir.Path()));
    std::filesystem::create_directories(dir.Path() + "/device");
    plat::Environment::SetDeviceRoot(DevicePath(dir.Path() + "/device"));
    PrepareDevice();
    plat::ShellService::Install(&shell);
    joystick = std::make_shared<plat::SimulatedJoystick>();
    plat::DeviceIo::Register(VelaApplication::kJoystickDevice, joystick);
    VelaSettings::Release();
    ASSERT_TRUE(StartApplication(&app));
    pages = logic->getPageManager();
    softKeys = logic->GetSoftKeyBarManager();
    RunEffects(600);
    Frame();
    settings = dynamic_cast<SettingsPage*>(pages->GetPage(L"settings"));
    sub = dynamic_cast<SettingsSubPage*>(pages->GetPage(L"subsettings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(sub, nullptr);
    driveLog = new RecordingPage(logic->GetUIEngine());
    ASSERT_TRUE(VelaApplication::SetUpPage(driveLog, L"drive-log", nullptr, false, nullptr));
    baseStates = softKeys->StateCount();
  }
  void TearDown() override {
    StopApplication(app);
    VelaApplication::SetOpticalJoystickDisabled(false);
    plat::DeviceIo::Unregister(VelaApplication::kJoystickDevice);
    plat::ShellService::Install(nullptr);
    ShellFixture::TearDown();
    plat::Environment::SetDataFolder(m_oldData);
    plat::Environment::SetDeviceRoot(m_oldRoot);
  }

  // Device files and registry values the application reads at start-up.
  virtual void PrepareDevice() {}
  void PutFile(const std::string& relative) {
    const std::filesystem::path path = dir.Path() + "/device/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }

  std::wstring Current() {
    std::wstring name;
    pages->GetCurrentPageName(&name);
    return name;
  }
  // Lets every transition end and the settings rows be made (the second
  // frame after the fade-in).
  void Settle() {
    RunEffects(600);
    Frame();
    Frame();
  }
  void PressSoftKey(int32_t key) {
    softKeys->OnCommand(key == UISoftKeyBarManager::kLeftKey ? UISoftKeyBarManager::kCommandLeft
                                                             : UISoftKeyBarManager::kCommandRight);
    logic->Update();
  }
  // From the calling page with the "Settings" soft key, settled.
  void OpenSettingsFrom(const wchar_t* pageId) {
    if (Current() != pageId) {
      ASSERT_TRUE(pages->SelectPageByName(pageId));
      Settle();
    }
    ASSERT_EQ(softKeys->TopState().rightText, L"Settings");
    PressSoftKey(UISoftKeyBarManager::kRightKey);
    ASSERT_EQ(Current(), L"settings");
    Settle();
    ASSERT_EQ(settings->GetState(), SettingsBoxPage::kStateShown);
  }

  // The rows of a box page's list (the separators between them left out).
  static std::vector<SettingsListItem*> Rows(SettingsBoxPage* page) {
    std::vector<SettingsListItem*> rows;
    PagedList* list = page->GetList();
    for (int i = 0; i < list->GetChildCount(); ++i) {
      if (auto* row = dynamic_cast<SettingsListItem*>(list->GetChildAt(i))) rows.push_back(row);
    }
    return rows;
  }
  static std::vector<std::wstring> Texts(SettingsBoxPage* page) {
    std::vector<std::wstring> texts;
    for (SettingsListItem* row : Rows(page)) texts.push_back(row->GetLabel()->GetText());
    return texts;
  }
  static SettingsListItem* RowWithId(SettingsBoxPage* page, uint32_t id) {
    for (SettingsListItem* row : Rows(page)) {
      if (row->GetId() == id) return row;
    }
    ADD_FAILURE() << "no row " << id;
    return nullptr;
  }
  // Which rows of the sub-page have the selection LED on.
  static std::vector<bool> Lit(SettingsBoxPage* page) {
    std::vector<bool> lit;
    for (SettingsListItem* row : Rows(page)) lit.push_back(row->GetSelectionOnLed()->HasFlag(MxpUINode::kFlagVisible));
    return lit;
  }

  // The window pixel at the middle of a node (after a frame placed it).
  MxpPoint Middle(MxpUINode* node) {
    Frame();
    const MxpFixed* world = node->GetWorldMatrix();
    int x = MxpFixedToInt(world[12]) + logic->GetUIEngine()->GetViewWidth() / 2;
    int y = MxpFixedToInt(world[13]) + logic->GetUIEngine()->GetViewHeight() / 2;
    if (node->GetAlignment() & MxpUINode::kAlignLeft) x += MxpFixedToInt(node->GetWidth()) / 2;
    if (node->GetAlignment() & MxpUINode::kAlignTop) y += MxpFixedToInt(node->GetHeight()) / 2;
    return {x, y};
  }
  // Apart from the tap before, so that no two make a double tap.
  void Tap(int x, int y) {
    RunEffects(500);
    logic->GetInputManager()->OnLButtonDown(x, y);
    logic->GetInputManager()->OnLButtonUp(x, y);
    logic->Update();
  }
  void TapRow(SettingsBoxPage* page, uint32_t id) {
    SettingsListItem* row = RowWithId(page, id);
    ASSERT_NE(row, nullptr);
    const MxpPoint p = Middle(row);
    Tap(p.x, p.y);
  }

  static uint32_t StoredDword(const wchar_t* name) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_TRUE(plat::RegistryStore::Get().GetDword(kLm, VelaSettings::kRegistryKey, name, &value));
    return value;
  }
  static std::wstring StoredText(const wchar_t* name) {
    std::wstring text = L"<missing>";
    plat::RegistryStore::Get().GetString(kLm, VelaSettings::kRegistryKey, name, &text);
    return text;
  }

  testsupport::TempDir dir;
  plat::RecordingShellService shell;
  std::shared_ptr<plat::SimulatedJoystick> joystick;
  VelaApplication* app = nullptr;
  UIPageManager* pages = nullptr;
  UISoftKeyBarManager* softKeys = nullptr;
  SettingsPage* settings = nullptr;
  SettingsSubPage* sub = nullptr;
  RecordingPage* driveLog = nullptr;
  size_t baseStates = 0;

 private:
  std::wstring m_oldData;
  std::wstring m_oldRoot;
};

// Two map applications in the start menu, the second one the default.
class SettingsWithMapsTest : public SettingsPagesTest {
 protected:
  void PrepareDevice() override {
    PutFile("Windows/Start Menu/Programs/Atlas.lnk");
    PutFile("Windows/Start Menu/Programs/Roadbook.lnk");
    plat::RegistryStore::Get().SetString(kLm, VelaSettings::kRegistryKey, VelaSettings::kDefaultNavigator, L"Roadbook");
  }
};

// A unit stored by hand that is neither kilometres nor miles.
class UnknownUnitSettingsTest : public SettingsPagesTest {
 protected:
  void PrepareDevice() override {
    plat::RegistryStore::Get().SetDword(kLm, VelaSettings::kRegistryKey, VelaSettings::kDistanceUnits, 4);
  }
};

class LandscapeSettingsTest : public SettingsPagesTest {
 protected:
  int ScreenWidth() const override { return 800; }
  int ScreenHeight() const override { return 480; }
};

class QvgaSettingsTest : public SettingsPagesTest {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }
};

}  // namespace

// From "navigation" the box grows only once the calling page has had its
// 250 ms, to 435 x 482 for five rows in portrait; the rows come on the
// second frame after it is full size, and "Close" takes the right key.
TEST_F(SettingsPagesTest, FromNavigationTheBoxGrowsLateAndTheRowsFollowIt) {
  PressSoftKey(UISoftKeyBarManager::kRightKey);
  ASSERT_EQ(Current(), L"settings");
  EXPECT_EQ(settings->GetCallingPageId(), L"navigation");
  RunEffects(240);
  EXPECT_EQ(settings->GetPortraitFrame(), nullptr);  // not started yet
  RunEffects(140);
  MxpUIComponentImage* frame = settings->GetPortraitFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_GT(frame->GetScale(), 0);
  EXPECT_LT(frame->GetScale(), kMxpFixedOne);
  EXPECT_EQ(settings->GetDimSprite()->GetAlpha(), MxpFixedMul(SettingsBoxPage::kDimAlpha, frame->GetScale()));
  EXPECT_EQ(frame->GetWidth(), F(435));
  EXPECT_EQ(frame->GetHeight(), F(482));
  EXPECT_EQ(settings->GetLandscapeFrame()->GetHeight(), F(306));
  EXPECT_FALSE(settings->GetLandscapeFrame()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(softKeys->StateCount(), baseStates);

  RunEffects(200);
  EXPECT_EQ(settings->GetState(), SettingsBoxPage::kStateShown);
  EXPECT_EQ(frame->GetScale(), kMxpFixedOne);
  EXPECT_EQ(settings->GetDimSprite()->GetAlpha(), SettingsBoxPage::kDimAlpha);
  ASSERT_EQ(softKeys->StateCount(), baseStates + 1);
  EXPECT_EQ(softKeys->TopState().rightText, L"Close");
  EXPECT_EQ(softKeys->TopState().rightListener, static_cast<ISoftKeyBarListener*>(settings));
  Frame();
  EXPECT_TRUE(Rows(settings).empty());
  Frame();
  EXPECT_EQ(Texts(settings), (std::vector<std::wstring>{L"Auto track", L"Auto stop", L"Display units",
                                                        L"Map application", L"Night mode"}));
  // Five rows and four lines between them.
  EXPECT_EQ(settings->GetList()->GetChildCount(), 9);
  EXPECT_EQ(settings->GetList()->GetWidth(), F(399));
  EXPECT_EQ(settings->GetList()->GetHeight(), F(446));
  EXPECT_EQ(settings->GetListControl()->GetPosition().x, F(9000));
  SettingsListItem* autoTrack = RowWithId(settings, kAutoTrack);
  EXPECT_TRUE(autoTrack->IsToggle());
  EXPECT_FALSE(autoTrack->GetState());
  EXPECT_EQ(autoTrack->GetOffText()->GetText(), L"off");
}

// The calling page picks the rows; a page without settings gets an empty box.
TEST_F(SettingsPagesTest, TheCallingPagePicksTheRows) {
  OpenSettingsFrom(L"drive-log-list");
  EXPECT_EQ(Texts(settings), (std::vector<std::wstring>{L"Delete all tracks", L"Night mode"}));
  PressSoftKey(UISoftKeyBarManager::kRightKey);
  Settle();
  OpenSettingsFrom(L"drive-log");
  EXPECT_EQ(Texts(settings), (std::vector<std::wstring>{L"Set email address", L"Legal Notice", L"Night mode"}));
  EXPECT_EQ(settings->GetPortraitFrame()->GetHeight(), F(3 * 88 + 42));

  for (const wchar_t* id : {L"player", L"player-playlist", L"phonebook", L"phonesearch", L"contact"}) {
    EXPECT_EQ(settings->GetSettingsItemCount(id), 1) << plat::WideToUtf8(id);
  }
  EXPECT_EQ(settings->GetSettingsItemCount(L"tab_bar"), 0);
  EXPECT_NE(Output().find("Page ID not found in GetSettingsItemCount.\n"), std::string::npos);
}

// Switching auto track on writes at once; switching it off asks first and
// writes only on "OK". Either answer lands on the calling page with the
// soft keys as they were.
TEST_F(SettingsPagesTest, AutoTrackOnWritesAtOnceAndOffAsksFirst) {
  OpenSettingsFrom(L"navigation");
  TapRow(settings, kAutoTrack);
  EXPECT_EQ(StoredDword(VelaSettings::kAutoTrack), 1u);
  EXPECT_TRUE(RowWithId(settings, kAutoTrack)->GetToggleOnLed()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(Current(), L"settings");

  for (const bool accept : {false, true}) {
    if (accept) OpenSettingsFrom(L"navigation");
    ASSERT_TRUE(RowWithId(settings, kAutoTrack)->GetState());
    TapRow(settings, kAutoTrack);
    // The value waits for the answer (the rows went with the settings page).
    ASSERT_EQ(Current(), L"confirm-dialog");
    EXPECT_EQ(StoredDword(VelaSettings::kAutoTrack), 1u);
    auto* dialog = dynamic_cast<ConfirmDialogPage*>(pages->GetPage(L"confirm-dialog"));
    EXPECT_EQ(dialog->GetTextComponent()->GetText(),
              L"Changing auto track setting will stop the current tracking. Continue?");
    Settle();
    EXPECT_EQ(softKeys->TopState().leftText, L"OK");
    PressSoftKey(accept ? UISoftKeyBarManager::kLeftKey : UISoftKeyBarManager::kRightKey);
    EXPECT_EQ(Current(), L"navigation");
    EXPECT_EQ(StoredDword(VelaSettings::kAutoTrack), accept ? 0u : 1u);
    EXPECT_EQ(settings->GetPendingConfirm(), SettingsPage::kConfirmNone);
    Settle();
    EXPECT_EQ(softKeys->StateCount(), baseStates);
    EXPECT_EQ(softKeys->TopState().rightText, L"Settings");
  }
  OpenSettingsFrom(L"navigation");
  EXPECT_FALSE(RowWithId(settings, kAutoTrack)->GetState());
  EXPECT_FALSE(settings->GetAutoTrackCopy());
}

TEST_F(SettingsPagesTest, NightModeGoesToTheStoreAndTheNightModeManager) {
  OpenSettingsFrom(L"drive-log-list");
  ASSERT_FALSE(app->GetNightModeManager()->IsEnabled());
  TapRow(settings, kNightMode);
  EXPECT_EQ(StoredDword(VelaSettings::kNightPanel), 1u);
  EXPECT_TRUE(app->GetNightModeManager()->IsEnabled());
  EXPECT_TRUE(settings->GetNightModeCopy());
  TapRow(settings, kNightMode);
  EXPECT_EQ(StoredDword(VelaSettings::kNightPanel), 0u);
  EXPECT_FALSE(app->GetNightModeManager()->IsEnabled());
  EXPECT_EQ(Current(), L"settings");
}

// "miles" is written, told to the GPS object and lands on the calling page,
// not on the settings page; the next opening lights "miles".
TEST_F(SettingsPagesTest, DisplayUnitsChoiceReachesStoreAndGpsAndEndsOnTheCallingPage) {
  OpenSettingsFrom(L"navigation");
  TapRow(settings, kDisplayUnits);
  ASSERT_EQ(Current(), L"subsettings");
  EXPECT_EQ(sub->GetTriggerId(), kDisplayUnits);
  Settle();
  EXPECT_EQ(Texts(sub), (std::vector<std::wstring>{L"km", L"miles"}));
  EXPECT_EQ(Lit(sub), (std::vector<bool>{true, false}));
  // The sub-page keeps the settings page's soft keys.
  EXPECT_EQ(softKeys->StateCount(), baseStates + 1);
  EXPECT_EQ(sub->GetPortraitFrame()->GetHeight(), F(2 * 88 + 42));

  TapRow(sub, kMiles);
  EXPECT_EQ(Current(), L"navigation");
  EXPECT_EQ(StoredDword(VelaSettings::kDistanceUnits), 1u);
  EXPECT_EQ(app->GetGPS()->GetSettings().DistanceUnits, 1u);
  Settle();
  EXPECT_EQ(softKeys->StateCount(), baseStates);
  EXPECT_EQ(sub->GetTransitionListener(), nullptr);

  OpenSettingsFrom(L"navigation");
  TapRow(settings, kDisplayUnits);
  Settle();
  EXPECT_EQ(Lit(sub), (std::vector<bool>{false, true}));
}

// The GPS (and with it the loggers) and the sub-page agree on kilometres.
TEST_F(UnknownUnitSettingsTest, AnUnknownStoredUnitIsKilometresEverywhere) {
  EXPECT_EQ(app->GetGPS()->GetSettings().DistanceUnits, 0u);
  EXPECT_EQ(StoredDword(VelaSettings::kDistanceUnits), 0u);
  OpenSettingsFrom(L"navigation");
  TapRow(settings, kDisplayUnits);
  Settle();
  EXPECT_EQ(Lit(sub), (std::vector<bool>{true, false}));
}

// Five auto-stop rows in a box for three: the arrows page them. The
// default 5 minutes is lit; 10 minutes is stored as 600000 ms.
TEST_F(SettingsPagesTest, AutoStopChoicesPageInAThreeRowBoxAndStoreMilliseconds) {
  OpenSettingsFrom(L"navigation");
  TapRow(settings, kAutoStop);
  Settle();
  std::wstring min;
  MxpStringTable::GetInstance()->GetString(min, SettingsSubPage::kMinutesText);
  EXPECT_EQ(Texts(sub), (std::vector<std::wstring>{L"1 " + min, L"3 " + min, L"5 " + min, L"10 " + min, L"15 " + min}));
  EXPECT_EQ(Lit(sub), (std::vector<bool>{false, false, true, false, false}));
  EXPECT_EQ(sub->GetPortraitFrame()->GetHeight(), F(306));
  PagedListControl* control = sub->GetListControl();
  EXPECT_TRUE(control->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(control->GetPosition().x, F(200));
  EXPECT_EQ(sub->GetList()->GetCurrentPage(), 0);
  const MxpPoint down = Middle(control->GetDownButton());
  Tap(down.x, down.y);
  EXPECT_GT(sub->GetList()->GetCurrentPage(), 0);
  EXPECT_EQ(Current(), L"subsettings");  // a tap on the arrows is not outside

  Settle();
  TapRow(sub, 0x7B063);
  EXPECT_EQ(Current(), L"navigation");
  EXPECT_EQ(StoredDword(VelaSettings::kStopTimeoutMs), 600000u);

  // A time-out of no listed length lights no row.
  VelaSettings::GetInstance()->SetStopTimeoutMs(120000);
  Settle();
  OpenSettingsFrom(L"navigation");
  TapRow(settings, kAutoStop);
  Settle();
  EXPECT_EQ(Lit(sub), std::vector<bool>(5, false));
}

// Without a map application the row opens nothing; the log says why and
// where they are looked for.
TEST_F(SettingsPagesTest, MapApplicationWithoutAnyDoesNothingButSaySo) {
  OpenSettingsFrom(L"navigation");
  const size_t before = Output().size();
  TapRow(settings, kMapApplication);
  EXPECT_EQ(Current(), L"settings");
  EXPECT_EQ(settings->GetState(), SettingsBoxPage::kStateShown);
  const size_t said = Output().find("no map application found", before);
  ASSERT_NE(said, std::string::npos) << Output().substr(before);
  EXPECT_NE(Output().find("/Windows/Start Menu/Programs", said), std::string::npos) << Output().substr(said);
}

TEST_F(SettingsWithMapsTest, MapApplicationListsTheFoundOnesAndStoresTheChosenName) {
  OpenSettingsFrom(L"navigation");
  TapRow(settings, kMapApplication);
  ASSERT_EQ(Current(), L"subsettings");
  Settle();
  EXPECT_EQ(Texts(sub), (std::vector<std::wstring>{L"Atlas", L"Roadbook"}));
  EXPECT_EQ(Lit(sub), (std::vector<bool>{false, true}));
  TapRow(sub, kNavigatorChoice);  // the first row with the id: "Atlas"
  EXPECT_EQ(Current(), L"navigation");
  EXPECT_EQ(StoredText(VelaSettings::kDefaultNavigator), L"Atlas");
  EXPECT_EQ(VelaSettings::GetInstance()->GetDefaultNavigator().name, L"Atlas");
}

// "Close" ends on the calling page from the settings page and from the
// sub-page; a tap outside the sub-page's box goes back to the settings
// page, which keeps its calling page and its one soft-key state; a tap
// outside the settings box closes it.
TEST_F(SettingsPagesTest, EveryWayOutEndsOnTheCallingPage) {
  OpenSettingsFrom(L"drive-log-list");
  PressSoftKey(UISoftKeyBarManager::kRightKey);
  EXPECT_EQ(Current(), L"drive-log-list");
  Settle();
  EXPECT_EQ(softKeys->StateCount(), baseStates);
  EXPECT_FALSE(settings->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(settings->GetPortraitFrame(), nullptr);

  OpenSettingsFrom(L"navigation");
  TapRow(settings, kAutoStop);
  Settle();
  Tap(kOutsideX, kOutsideY);
  EXPECT_EQ(Current(), L"settings");
  Settle();
  EXPECT_EQ(settings->GetCallingPageId(), L"navigation");
  EXPECT_EQ(softKeys->StateCount(), baseStates + 1);
  EXPECT_EQ(Texts(settings).size(), 5u);

  TapRow(settings, kDisplayUnits);
  Settle();
  PressSoftKey(UISoftKeyBarManager::kRightKey);
  EXPECT_EQ(Current(), L"navigation");
  Settle();
  EXPECT_EQ(softKeys->StateCount(), baseStates);
  EXPECT_EQ(StoredDword(VelaSettings::kDistanceUnits), 0u);

  OpenSettingsFrom(L"navigation");
  Tap(kOutsideX, kOutsideY);
  EXPECT_EQ(Current(), L"navigation");
  Settle();
  EXPECT_EQ(softKeys->StateCount(), baseStates);
  EXPECT_EQ(softKeys->TopState().rightText, L"Settings");
}

// Taps while the box fades are swallowed; entered again while it fades
// out, the page follows the newer enter and keeps one soft-key state.
TEST_F(SettingsPagesTest, AnInterruptedFadeFollowsTheNewerCall) {
  OpenSettingsFrom(L"drive-log-list");
  PressSoftKey(UISoftKeyBarManager::kRightKey);
  RunEffects(100);
  EXPECT_EQ(settings->GetState(), SettingsBoxPage::kStateFadingOut);
  // "Close" still holds the key while the box fades: the application's
  // "Settings" key press as it comes from the calling page.
  app->OnSoftKey(UISoftKeyBarManager::kRightKey);
  ASSERT_EQ(Current(), L"settings");
  Settle();
  EXPECT_EQ(settings->GetState(), SettingsBoxPage::kStateShown);
  EXPECT_TRUE(settings->HasFlag(MxpUINode::kFlagVisible));
  ASSERT_NE(settings->GetPortraitFrame(), nullptr);
  EXPECT_EQ(settings->GetPortraitFrame()->GetScale(), kMxpFixedOne);
  EXPECT_EQ(Texts(settings).size(), 2u);
  EXPECT_EQ(softKeys->StateCount(), baseStates + 1);
  PressSoftKey(UISoftKeyBarManager::kRightKey);
  Settle();
  EXPECT_EQ(softKeys->StateCount(), baseStates);
}

// Landscape: three rows' box with the arrows beside it; a tap on the arrows
// pages the list and does not close the box.
TEST_F(LandscapeSettingsTest, LandscapePagesTheNavigationRowsWithTheArrows) {
  OpenSettingsFrom(L"navigation");
  MxpUIComponentImage* frame = settings->GetLandscapeFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(settings->GetPortraitFrame()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(frame->GetHeight(), F(306));
  PagedListControl* control = settings->GetListControl();
  // Right of the box, below the car page's speed panel.
  EXPECT_EQ(control->GetPosition().x, F(650));
  EXPECT_EQ(control->GetPosition().y, F(143));
  EXPECT_TRUE(control->HasFlag(MxpUINode::kFlagVisible));
  const MxpPoint down = Middle(control->GetDownButton());
  Tap(down.x, down.y);
  EXPECT_EQ(Current(), L"settings");
  EXPECT_GT(settings->GetList()->GetCurrentPage(), 0);
}

// "Delete all tracks" asks, then enters "drive-log-list" with
// "deleteallitems" and "reloadpage", which deletes every log. The calling
// page keeps its own transition listener.
TEST_F(SettingsPagesTest, DeleteAllTracksAsksAndHandsTheDeletionToTheDriveLogList) {
  for (const int32_t logId : {1700000000, 1700003600}) {
    std::filesystem::create_directories(dir.Path() + "/logs/" + std::to_string(logId));
    const LogFileHandle file = LogfileHelper::CreateLogFile(LogfileHelper::GetLogFolder(logId));
    ASSERT_NE(file, kInvalidLogFile);
    EXPECT_EQ(LogfileHelper::WriteHeader(file), S_OK);
    EXPECT_EQ(LogfileHelper::WriteEntry(file, 48.1, 11.5, 0.0, static_cast<uint32_t>(logId)), S_OK);
    EXPECT_TRUE(LogfileHelper::CloseLogFile(file));
  }
  auto* list = dynamic_cast<Page*>(pages->GetPage(L"drive-log-list"));
  ASSERT_NE(list, nullptr);
  IPageTransitionEventListener* listListener = list->GetTransitionListener();

  OpenSettingsFrom(L"drive-log-list");
  TapRow(settings, kDeleteAllTracks);
  ASSERT_EQ(Current(), L"confirm-dialog");
  auto* dialog = dynamic_cast<ConfirmDialogPage*>(pages->GetPage(L"confirm-dialog"));
  EXPECT_EQ(dialog->GetTextComponent()->GetText(), L"Are you sure that you want to delete all tracks?");
  EXPECT_EQ(settings->GetPendingConfirm(), SettingsPage::kConfirmDeleteAllTracks);
  Settle();
  PressSoftKey(UISoftKeyBarManager::kLeftKey);
  EXPECT_EQ(Current(), L"drive-log-list");
  EXPECT_EQ(list->GetTransitionListener(), listListener);
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    RunEffects(20);
    Frame();
    return !std::filesystem::exists(dir.Path() + "/logs/1700000000") &&
           !std::filesystem::exists(dir.Path() + "/logs/1700003600");
  }));
  Settle();
  EXPECT_EQ(softKeys->StateCount(), baseStates);
  EXPECT_EQ(dialog->GetTransitionListener(), nullptr);
}

// The e-mail address: the edit box shows the stored one and the typed one
// is stored; the page lands on "drive-log".
TEST_F(SettingsPagesTest, TheEditBoxStoresTheTypedEmailAddress) {
  VelaSettings::GetInstance()->SetEmail(L"old@example.org");
  OpenSettingsFrom(L"drive-log");
  TapRow(settings, kEmailAddress);
  ASSERT_EQ(Current(), L"edit-box");
  Settle();
  auto* edit = dynamic_cast<EditBoxPage*>(pages->GetPage(L"edit-box"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetInput()->GetText(), L"old@example.org");
  for (wchar_t c : std::wstring(L"me@example.net")) logic->GetInputManager()->OnChar(static_cast<uint32_t>(c));
  logic->Update();
  PressSoftKey(UISoftKeyBarManager::kLeftKey);
  EXPECT_EQ(Current(), L"drive-log");
  EXPECT_EQ(StoredText(VelaSettings::kEmail), L"me@example.net");
  Settle();
  EXPECT_EQ(softKeys->StateCount(), baseStates);
  // Entered to open the settings, and again from the edit box.
  EXPECT_EQ(driveLog->entries.size(), 2u);
}

// The legal notice opens the map service's terms page through the shell
// and lands on the calling page with one soft-key state taken off; a
// refused request is logged and lands there as well.
TEST_F(SettingsPagesTest, TheLegalNoticeOpensTheTermsPage) {
  plat::RegistryStore::Get().SetString(kLm, VelaSettings::kRegistryKey, L"MapServiceHost", L"127.0.0.1:8123");
  for (const bool works : {true, false}) {
    shell.result = works;
    OpenSettingsFrom(L"drive-log");
    TapRow(settings, kLegalNotice);
    EXPECT_EQ(Current(), L"drive-log");
    Settle();
    EXPECT_EQ(softKeys->StateCount(), baseStates);
    EXPECT_EQ(settings->GetTransitionListener(), nullptr);
  }
  EXPECT_EQ(shell.Opened(), (std::vector<std::wstring>(2, L"http://127.0.0.1:8123/terms")));
  EXPECT_NE(Output().find("ShellExecuteEx failed\n"), std::string::npos);
}

TEST_F(SettingsPagesTest, AnUnknownTriggerIdGivesAnEmptyBox) {
  OpenSettingsFrom(L"navigation");
  ASSERT_TRUE(pages->SelectPage(L"subsettings", {{L"settingsTriggerId", L"seven"}}));
  Settle();
  EXPECT_EQ(sub->GetTriggerId(), 0u);
  EXPECT_TRUE(Rows(sub).empty());
  EXPECT_EQ(sub->GetPortraitFrame()->GetHeight(), F(42));
  EXPECT_NE(Output().find("Trigger ID not found in GetSettingsItemCount.\n"), std::string::npos);
}

// On 320 x 240 the boxes take the small screen's sizes: the settings box
// holds three rows in landscape and the arrows stand beside it.
TEST_F(QvgaSettingsTest, TheSmallScreenHasItsOwnBox) {
  EXPECT_TRUE(settings->IsQvga());
  OpenSettingsFrom(L"navigation");
  MxpUIComponentImage* frame = settings->GetLandscapeFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(frame->GetWidth(), F(204));
  EXPECT_EQ(frame->GetHeight(), F(3 * 44 + 21));
  // Upright, the three rows that fit above the tab bar with the arrows.
  EXPECT_EQ(settings->GetPortraitFrame()->GetHeight(), F(3 * 43 + 16));
  EXPECT_EQ(settings->GetListControl()->GetPosition().x, F(270));
  EXPECT_EQ(Rows(settings).size(), 5u);
  EXPECT_EQ(Rows(settings)[0]->GetWidth(), F(204));
  // The rows reach 14 pixels past the list: a tap there, on the toggle's
  // "off", still switches auto track on.
  const MxpPoint row = Middle(RowWithId(settings, kAutoTrack));
  Tap(row.x + 90, row.y);
  EXPECT_EQ(StoredDword(VelaSettings::kAutoTrack), 1u);
}

// Turned to portrait before the settings open: rows and boxes keep the
// small screen's sizes (the device's set); the settings box and the
// sub-page's box each hold the three rows that fit above the tab bar with
// their arrows above and below the box, and the arrows reach the last of
// their five rows.
TEST_F(QvgaSettingsTest, TurnedToPortraitEveryRowIsReachedByArrowsAboveTheTabBar) {
  Rotate(false);
  OpenSettingsFrom(L"navigation");
  EXPECT_TRUE(settings->IsQvga());
  EXPECT_EQ(settings->GetPortraitFrame()->GetHeight(), F(3 * 43 + 16));
  ASSERT_EQ(Rows(settings).size(), 5u);
  for (SettingsListItem* row : Rows(settings)) EXPECT_EQ(row->GetWidth(), F(204));

  auto expectPagedAboveTheBar = [&](SettingsBoxPage* page) {
    PagedList* list = page->GetList();
    ASSERT_GT(list->GetLastPage(), 0);
    PagedListControl* control = page->GetListControl();
    ASSERT_TRUE(control->HasFlag(MxpUINode::kFlagVisible));
    MxpUIComponentImage* frame = page->GetPortraitFrame();
    const MxpFixed boxTop = frame->GetPosition().y - frame->GetHeight() / 2;
    const MxpUIPosition at = control->GetPosition();
    EXPECT_GE(at.y + control->GetUpButton()->GetHeight(), boxTop);
    EXPECT_LE(at.y + control->GetUpButton()->GetHeight(), boxTop + F(SettingsBoxPage::kArrowTuck));
    EXPECT_GE(at.x, 0);
    EXPECT_GE(at.y, 0);
    EXPECT_LE(at.x + control->GetWidth(), page->GetWidth());
    // The tab bar's 56 pixels at the page's bottom stay clear of the arrows
    // and of the box.
    EXPECT_LE(at.y + control->GetHeight(), page->GetHeight() - F(56));
    EXPECT_LE(boxTop + frame->GetHeight(), page->GetHeight() - F(56));
    const MxpPoint down = Middle(control->GetDownButton());
    for (int i = 0; i < 5 && list->GetCurrentPage() < list->GetLastPage(); ++i) Tap(down.x, down.y);
    EXPECT_EQ(list->GetCurrentPage(), list->GetLastPage());
  };
  expectPagedAboveTheBar(settings);
  EXPECT_EQ(Current(), L"settings");  // the arrows are not outside the box
  // The last row, paged to, is whole in the box and takes its tap.
  TapRow(settings, kNightMode);
  EXPECT_EQ(StoredDword(VelaSettings::kNightPanel), 1u);

  const MxpPoint up = Middle(settings->GetListControl()->GetUpButton());
  for (int i = 0; i < 5 && settings->GetList()->GetCurrentPage() > 0; ++i) Tap(up.x, up.y);
  TapRow(settings, kAutoStop);
  Settle();
  ASSERT_EQ(Current(), L"subsettings");
  ASSERT_EQ(Rows(sub).size(), 5u);
  expectPagedAboveTheBar(sub);
  EXPECT_EQ(Current(), L"subsettings");
}

// A confirm dialog first made after the small screen turned to portrait
// takes the small sizes, and its box leaves dimmed screen to tap: a tap
// there declines.
TEST_F(QvgaSettingsTest, AConfirmDialogMadeAfterTheTurnFitsThePortraitScreen) {
  Rotate(false);
  struct Answers : IConfirmDialogPageListener {
    void OnConfirmDialogAccepted() override { ++accepted; }
    void OnConfirmDialogDeclined() override { ++declined; }
    int accepted = 0;
    int declined = 0;
  } answers;
  app->ShowConfirmDialog(&answers, {{L"text", L"Are you sure that you want to delete all tracks?"},
                                    {L"lsk", L"OK"},
                                    {L"rsk", L"Cancel"}});
  Settle();
  auto* dialog = dynamic_cast<ConfirmDialogPage*>(pages->GetPage(L"confirm-dialog"));
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->GetState(), DialogPage::kStateShown);
  EXPECT_TRUE(dialog->IsQvga());
  EXPECT_EQ(dialog->GetWidth(), F(240));
  EXPECT_LE(dialog->GetBox()->GetWidth(), dialog->GetWidth());
  EXPECT_FALSE(dialog->GetTextComponent()->IsTruncated());
  const MxpPoint box = Middle(dialog->GetBox());
  Tap(box.x, box.y - MxpFixedToInt(dialog->GetBox()->GetHeight()) / 2 - 10);
  EXPECT_EQ(answers.declined, 1);
  EXPECT_EQ(answers.accepted, 0);
}

// The screen turned while the box is open shows the box of the other
// orientation at its full size, in both directions, on both box pages.
TEST_F(SettingsPagesTest, TurningTheScreenWhileTheBoxIsOpenShowsTheOtherBoxWhole) {
  OpenSettingsFrom(L"navigation");
  TapRow(settings, kAutoStop);
  Settle();
  for (SettingsBoxPage* page : {static_cast<SettingsBoxPage*>(sub), static_cast<SettingsBoxPage*>(settings)}) {
    if (page == settings) {
      Tap(kOutsideX, kOutsideY);
      ASSERT_EQ(Current(), L"settings");
      Settle();
    }
    for (const bool landscape : {true, false}) {
      Rotate(landscape);
      MxpUIComponentImage* shown = landscape ? page->GetLandscapeFrame() : page->GetPortraitFrame();
      ASSERT_NE(shown, nullptr);
      EXPECT_TRUE(shown->HasFlag(MxpUINode::kFlagVisible)) << landscape;
      EXPECT_EQ(shown->GetScale(), kMxpFixedOne) << landscape;
      EXPECT_FALSE(Rows(page).empty());
    }
  }
}

// A second answer on the way back (a double "Close" while the sub-page
// fades out, Enter in the edit box after its answer) leaves the calling
// page its own transition listener: the tabs come back when its
// transitions end, and one soft-key state is taken off.
TEST_F(SettingsPagesTest, ASecondAnswerOnTheWayBackKeepsTheCallingPagesListener) {
  auto* navigation = dynamic_cast<Page*>(pages->GetPage(L"navigation"));
  ASSERT_NE(navigation, nullptr);
  IPageTransitionEventListener* tabBar = navigation->GetTransitionListener();
  ASSERT_NE(tabBar, nullptr);
  OpenSettingsFrom(L"navigation");
  TapRow(settings, kDisplayUnits);
  Settle();
  PressSoftKey(UISoftKeyBarManager::kRightKey);
  RunEffects(40);
  PressSoftKey(UISoftKeyBarManager::kRightKey);
  EXPECT_EQ(Current(), L"navigation");
  Settle();
  EXPECT_EQ(navigation->GetTransitionListener(), tabBar);
  EXPECT_EQ(softKeys->StateCount(), baseStates);

  driveLog->SetTransitionListener(tabBar);
  OpenSettingsFrom(L"drive-log");
  TapRow(settings, kEmailAddress);
  Settle();
  auto* edit = dynamic_cast<EditBoxPage*>(pages->GetPage(L"edit-box"));
  ASSERT_NE(edit, nullptr);
  logic->GetInputManager()->OnChar(L'x');
  logic->Update();
  for (int press = 0; press < 2; ++press) {
    logic->GetInputManager()->OnChar(L'\r');
    logic->Update();
    RunEffects(40);
  }
  EXPECT_EQ(Current(), L"drive-log");
  Settle();
  EXPECT_EQ(driveLog->GetTransitionListener(), tabBar);
  EXPECT_EQ(softKeys->StateCount(), baseStates);
}

// An arrow held while the box is closed (the "Close" key under the finger)
// ends with the box: opened again, the list stands on its first row and
// the first tap on an arrow pages it.
TEST_F(LandscapeSettingsTest, AnArrowHeldWhileTheBoxClosesDoesNotStepLater) {
  OpenSettingsFrom(L"navigation");
  PagedListControl* control = settings->GetListControl();
  const MxpPoint down = Middle(control->GetDownButton());
  logic->GetInputManager()->OnLButtonDown(down.x, down.y);
  logic->Update();
  RunEffects(500);
  Frame();
  PressSoftKey(UISoftKeyBarManager::kRightKey);
  Settle();
  logic->GetInputManager()->OnLButtonUp(down.x, down.y);
  logic->Update();
  OpenSettingsFrom(L"navigation");
  for (int i = 0; i < 20; ++i) {
    RunEffects(100);
    Frame();
  }
  EXPECT_EQ(settings->GetList()->GetCurrentPage(), 0);
  Tap(down.x, down.y);
  Frame();
  EXPECT_GT(settings->GetList()->GetCurrentPage(), 0);
}

// "Cancel", "Cancel", "OK" pressed within one frame on the auto-track
// question: each press is taken in order, so the first "Cancel" answers and
// the later presses find the dialog gone.
TEST_F(SettingsPagesTest, SoftKeyPressesOfOneFrameAreTakenInOrder) {
  OpenSettingsFrom(L"navigation");
  TapRow(settings, kAutoTrack);
  ASSERT_EQ(StoredDword(VelaSettings::kAutoTrack), 1u);
  TapRow(settings, kAutoTrack);
  ASSERT_EQ(Current(), L"confirm-dialog");
  Settle();
  softKeys->OnCommand(UISoftKeyBarManager::kCommandRight);
  softKeys->OnCommand(UISoftKeyBarManager::kCommandRight);
  softKeys->OnCommand(UISoftKeyBarManager::kCommandLeft);
  logic->Update();
  EXPECT_EQ(Current(), L"navigation");
  EXPECT_EQ(StoredDword(VelaSettings::kAutoTrack), 1u);
  Settle();
  EXPECT_EQ(softKeys->StateCount(), baseStates);
  EXPECT_EQ(softKeys->TopState().rightText, L"Settings");
}

namespace {
// Records the pointer events that get past everything registered after it.
struct BelowListener : IMxpUIInputListener {
  void OnKeyEvent(uint32_t, uint32_t, bool*) override {}
  void OnPointerEvent(uint32_t type, const MxpPoint*, uint32_t, bool*) override { types.push_back(type); }
  void OnCharEvent(uint16_t, bool*) override {}
  bool IsActive() override { return true; }
  std::vector<uint32_t> types;
};
}  // namespace

// The sub-page stands over the pages below it: a tap on an arrow that takes
// nothing (the down arrow on the last page of rows) stops at the page as
// any other tap does, while the arrows still take their own taps.
TEST_F(SettingsPagesTest, TapsTheArrowsLeaveStopAtTheBox) {
  BelowListener below;
  MxpUIInputManager* input = logic->GetInputManager();
  input->AddListener(&below, MxpUIInputManager::kMaskPointer);
  OpenSettingsFrom(L"navigation");
  TapRow(settings, kAutoStop);
  Settle();
  PagedList* list = sub->GetList();
  PagedListControl* control = sub->GetListControl();
  ASSERT_TRUE(control->HasFlag(MxpUINode::kFlagVisible));
  const MxpPoint down = Middle(control->GetDownButton());
  for (int i = 0; i < 5 && list->GetCurrentPage() < list->GetLastPage(); ++i) Tap(down.x, down.y);
  ASSERT_EQ(list->GetCurrentPage(), list->GetLastPage());
  ASSERT_FALSE(control->GetDownButton()->IsFocusable());
  Tap(down.x, down.y);
  EXPECT_EQ(list->GetCurrentPage(), list->GetLastPage());
  EXPECT_EQ(Current(), L"subsettings");
  const MxpPoint up = Middle(control->GetUpButton());
  Tap(up.x, up.y);
  EXPECT_LT(list->GetCurrentPage(), list->GetLastPage());
  EXPECT_TRUE(below.types.empty());
  input->RemoveListener(&below);
}

// The sub-page left for a tab page by another way than its own (the tab bar
// over it) gives the soft keys back: the "Close" state goes with it, the
// music tab blanks the keys, and back on the car tab "Settings" opens the
// settings again.
TEST_F(QvgaSettingsTest, TheSubPageLeftForATabGivesTheSoftKeysBack) {
  Rotate(false);
  OpenSettingsFrom(L"navigation");
  TapRow(settings, kAutoStop);
  Settle();
  ASSERT_EQ(Current(), L"subsettings");
  ASSERT_EQ(softKeys->TopState().rightText, L"Close");
  BottomTabBarPage* tabBar = app->GetTabBar();
  ASSERT_NE(tabBar, nullptr);
  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kMusicTab, BottomTabBarPage::kCarTab);
  Settle();
  EXPECT_EQ(Current(), L"player");
  EXPECT_EQ(softKeys->StateCount(), baseStates + 1);
  EXPECT_EQ(softKeys->TopState().rightText, L"");
  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kCarTab, BottomTabBarPage::kMusicTab);
  Settle();
  ASSERT_EQ(Current(), L"navigation");
  EXPECT_EQ(softKeys->StateCount(), baseStates);
  OpenSettingsFrom(L"navigation");
  EXPECT_EQ(softKeys->TopState().rightText, L"Close");

  // The same from the car tab itself, the calling page.
  TapRow(settings, kDisplayUnits);
  Settle();
  ASSERT_EQ(Current(), L"subsettings");
  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kCarTab, BottomTabBarPage::kCarTab);
  Settle();
  EXPECT_EQ(Current(), L"navigation");
  EXPECT_EQ(softKeys->StateCount(), baseStates);
  EXPECT_EQ(softKeys->TopState().rightText, L"Settings");
  EXPECT_EQ(sub->GetTransitionListener(), nullptr);
}

// A page the settings page listens to keeps hearing its own listener
// meanwhile and gets it back: "Close" taken while a tab page is current
// leaves that page to the tab bar.
TEST_F(SettingsPagesTest, ListeningToAPageKeepsItsOwnListener) {
  auto* player = dynamic_cast<Page*>(pages->GetPage(L"player"));
  ASSERT_NE(player, nullptr);
  IPageTransitionEventListener* tabBar = player->GetTransitionListener();
  ASSERT_NE(tabBar, nullptr);
  OpenSettingsFrom(L"navigation");
  ASSERT_TRUE(pages->SelectPageByName(L"player"));
  Settle();
  softKeys->PushState();  // stands for a "Close" state left on the bar
  settings->OnSoftKey(UISoftKeyBarManager::kRightKey);
  EXPECT_EQ(Current(), L"navigation");
  EXPECT_EQ(player->GetTransitionListener(), static_cast<IPageTransitionEventListener*>(settings));
  Settle();
  EXPECT_EQ(player->GetTransitionListener(), tabBar);
  softKeys->PopState();
}

// The screen turned while the box grows: it ends whole in the new
// orientation, at its place, with the rows in its frame.
TEST_F(SettingsPagesTest, TurningTheScreenWhileTheBoxGrowsEndsWithTheOtherBoxWhole) {
  PressSoftKey(UISoftKeyBarManager::kRightKey);
  ASSERT_EQ(Current(), L"settings");
  RunEffects(350);  // from "navigation" the box starts 250 ms late
  ASSERT_EQ(settings->GetState(), SettingsBoxPage::kStateFadingIn);
  Rotate(true);
  Settle();
  ASSERT_EQ(settings->GetState(), SettingsBoxPage::kStateShown);
  MxpUIComponentImage* frame = settings->GetLandscapeFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(settings->GetPortraitFrame()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(frame->GetScale(), kMxpFixedOne);
  EXPECT_EQ(settings->GetPosition().x, settings->BaseX());
  EXPECT_EQ(settings->GetPosition().y, settings->BaseY());
  EXPECT_EQ(settings->GetList()->GetHeight(), frame->GetHeight() - settings->GetBoxLayout().insetHeight);
  EXPECT_EQ(Rows(settings).size(), 5u);
}
