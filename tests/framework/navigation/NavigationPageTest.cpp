#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Bluetooth/BluetoothStack.h"
#include "Platform/Bluetooth/SimulatedBluetooth.h"
#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Gps/SimulatedGps.h"
#include "Platform/MapService/SimulatedMapService.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Shell/ShellService.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Car/AddressFetcherJob.h"
#include "VelaPanel/Car/GPS.h"
#include "VelaPanel/Car/MapService.h"
#include "VelaPanel/Car/NavigationPage.h"
#include "VelaSettings/VelaSettings.h"
#include "framework/shell/ShellFixture.h"
#include "support/TestSupport.h"

namespace {

constexpr double kKmhPerKnot = 1.852;

bool Visible(MxpUINode* node) { return node != nullptr && node->HasFlag(MxpUINode::kFlagVisible); }

// The window point in the middle of a node (left-top aligned).
MxpPoint Middle(MxpUINode* node, MxpUIEngine* engine) {
  node->ApplyTransform();
  const MxpFixed* world = node->GetWorldMatrix();
  const int32_t scale = world[10];
  MxpPoint point;
  point.x = MxpFixedToInt(world[12]) + engine->GetViewWidth() / 2 + MxpFixedToInt(MxpFixedMul(scale, node->GetWidth())) / 2;
  point.y = MxpFixedToInt(world[13]) + engine->GetViewHeight() / 2 + MxpFixedToInt(MxpFixedMul(scale, node->GetHeight())) / 2;
  return point;
}

// Records the status lines the per-frame pass asks for.
class RecordingNavigationPage : public NavigationPage {
 public:
  using NavigationPage::NavigationPage;
  using NavigationPage::UpdateTrackStatusText;
  void UpdateTrackStatusText(int32_t state, int level) override {
    shown.push_back(state);
    NavigationPage::UpdateTrackStatusText(state, level);
  }
  std::vector<int32_t> shown;

 protected:
  ~RecordingNavigationPage() override = default;
};

// A page of its own on the headless UI logic, without the application: no
// GPS, no Bluetooth, no night-mode manager.
class NavigationPageTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    VelaSettings::Release();
    page = new RecordingNavigationPage(logic->GetUIEngine());
    logic->GetUIEngine()->GetRootNode()->AddChild(page);
    page->SetFlags(MxpUINode::kFlagVisible, false);
  }
  void TearDown() override {
    page->Release();
    VelaSettings::Release();
    ShellFixture::TearDown();
  }
  // One per-frame pass of the page.
  void Pass() {
    MxpUINode* heads[MxpUINode::kLayerCount] = {};
    page->CollectDrawList(heads);
  }
  std::wstring Status() { return page->GetStatusText()->GetText(); }

  RecordingNavigationPage* page = nullptr;
};

}  // namespace

TEST(NavigationPageValues, SignalLevelsAndIcons) {
  struct Case {
    float hdop;
    int level;
    const wchar_t* icon;
  };
  const Case cases[] = {{1.0f, 3, L"gps_full.png"}, {2.0f, 3, L"gps_full.png"},  {2.01f, 2, L"gps_medium.png"},
                        {4.0f, 2, L"gps_medium.png"}, {4.01f, 1, L"gps_low.png"}, {6.0f, 1, L"gps_low.png"},
                        {6.01f, 0, L"gps_dead.png"}, {50.0f, 0, L"gps_dead.png"}};
  for (const Case& c : cases) {
    EXPECT_EQ(NavigationPage::GpsSignalLevel(c.hdop, 6.0f), c.level) << c.hdop;
    EXPECT_EQ(NavigationPage::GpsIconName(NavigationPage::GpsSignalLevel(c.hdop, 6.0f)), c.icon) << c.hdop;
  }
  EXPECT_EQ(NavigationPage::GpsIconName(4), L"");
}

TEST(NavigationPageValues, BluetoothIcons) {
  const struct {
    uint32_t status;
    const wchar_t* icon;
  } cases[] = {{0x0, L""},         {0xE, L""},           {0x1, L"bt.png"},         {0x5, L"bt.png"},
               {0x3, L"bt_music.png"}, {0x9, L"bt_car.png"}, {0xB, L"bt_car_music.png"}, {0xF, L"bt_car_music.png"}};
  for (const auto& c : cases) EXPECT_EQ(NavigationPage::BluetoothIconName(c.status), c.icon) << c.status;
}

TEST(NavigationPageValues, DisplayTextsAreCutNotRounded) {
  EXPECT_EQ(NavigationPage::DistanceText(99.96), L"99.9");
  EXPECT_EQ(NavigationPage::DistanceText(29.96), L"29.9");
  EXPECT_EQ(NavigationPage::DistanceText(0.3), L"0.3");
  EXPECT_EQ(NavigationPage::DistanceText(100.4), L"100");
  EXPECT_EQ(NavigationPage::DistanceText(1234.9), L"1234");
  EXPECT_TRUE(NavigationPage::SameDistanceText(100.1, 100.9));
  EXPECT_TRUE(NavigationPage::SameDistanceText(12.31, 12.39));
  EXPECT_FALSE(NavigationPage::SameDistanceText(12.39, 12.4));
  EXPECT_FALSE(NavigationPage::SameDistanceText(99.99, 100.0));
  EXPECT_EQ(NavigationPage::SpeedInteger(57.98f), 57);
  EXPECT_EQ(NavigationPage::SpeedTenths(57.98f), 9);
  EXPECT_EQ(NavigationPage::SpeedTenths(0.3f), 3);
  EXPECT_EQ(NavigationPage::ElapsedText(25 * 3600 + 61), L"01:01:01");
  EXPECT_EQ(NavigationPage::ElapsedText(0), L"00:00:00");
  EXPECT_EQ(NavigationPage::AverageText(48.27f), L"48.2");
}

TEST_F(NavigationPageTest, TransitionKinds) {
  struct Case {
    const wchar_t* from;
    const wchar_t* to;
    int kind;
  };
  const Case cases[] = {{L"confirm-dialog", L"navigation", Page::kFadeInLate},
                        {L"settings", L"navigation", Page::kFadeInLate},
                        {L"player", L"navigation", Page::kSlideInFromLeft},
                        {L"navigation", L"settings", Page::kFadeOut},
                        {L"navigation", L"drive-log-list", Page::kSlideOutLeft},
                        {L"navigation", L"edit-box", Page::kSlideOutLeft}};
  for (const Case& c : cases) EXPECT_EQ(page->GetTransitionType(c.from, c.to), c.kind) << c.from << " " << c.to;
}

// States queued between two passes are shown in order; a state equal to the
// one shown is skipped unless a state 1 came before it in the same pass.
TEST_F(NavigationPageTest, QueuedLoggerStatesAreShownInOrderWithoutRepeats) {
  Pass();
  page->LoggerStateChanged(2, 1);
  page->LoggerStateChanged(3, 2);
  page->LoggerStateChanged(3, 3);
  Pass();
  EXPECT_EQ(page->shown, (std::vector<int32_t>{2, 3}));
  page->shown.clear();
  page->LoggerStateChanged(3, 5);
  Pass();
  EXPECT_TRUE(page->shown.empty());
  page->LoggerStateChanged(1, 3);
  page->LoggerStateChanged(3, 1);
  Pass();
  EXPECT_EQ(page->shown, (std::vector<int32_t>{1, 3}));
  // A hidden page leaves the queue for later.
  page->shown.clear();
  page->ClearFlags(MxpUINode::kFlagVisible, false);
  page->LoggerStateChanged(2, 1);
  Pass();
  EXPECT_TRUE(page->shown.empty());
  page->SetFlags(MxpUINode::kFlagVisible, false);
  Pass();
  EXPECT_EQ(page->shown, (std::vector<int32_t>{2}));
  EXPECT_EQ(Status(), L"Determining current location");
}

TEST_F(NavigationPageTest, StatusLineFollowsStateAutoTrackAndSignal) {
  struct Case {
    bool autoTrack;
    int32_t state;
    int level;
    const wchar_t* text;
  };
  const Case cases[] = {{false, 0, 3, L"Press to start recording"},   {true, 0, 3, L"Determining current location"},
                        {false, 1, 3, L"Press to start recording"},   {true, 1, 1, L"Waiting for movement..."},
                        {true, 1, 0, L"Determining current location"}, {false, 2, 3, L"Determining current location"},
                        {true, 2, 2, L"Waiting for movement..."}};
  for (const Case& c : cases) {
    VelaSettings::GetInstance()->SetAutoTrack(c.autoTrack);
    page->UpdateTrackStatusText(c.state, c.level);
    EXPECT_EQ(Status(), c.text) << c.autoTrack << " " << c.state << " " << c.level;
  }
  // Recording without a log id to show: the line is emptied.
  page->UpdateTrackStatusText(3, 3);
  EXPECT_EQ(Status(), L"");
  EXPECT_NE(Output().find("Failed to get start timestamp for log"), std::string::npos);
}

// With AutoTrack on the stop button closes the track and arms a new
// recorder: it stays, and the start button does nothing.
TEST_F(NavigationPageTest, AutoTrackKeepsTheStopButtonAndSwitchingItOffOffersTheStartButton) {
  EXPECT_EQ(Status(), L"Press to start recording");
  EXPECT_TRUE(Visible(page->GetStartButton()));
  EXPECT_FALSE(Visible(page->GetStopButton()));

  VelaSettings::GetInstance()->SetAutoTrack(true);
  EXPECT_TRUE(page->HasAutoLogger());
  EXPECT_TRUE(Visible(page->GetStopButton()));
  EXPECT_FALSE(Visible(page->GetStartButton()));
  EXPECT_FALSE(page->GetStartButton()->IsFocusable());
  page->OnButtonClicked(page->GetStopButton());
  EXPECT_TRUE(page->HasAutoLogger());
  EXPECT_TRUE(Visible(page->GetStopButton()));
  page->OnButtonClicked(page->GetStartButton());
  EXPECT_FALSE(page->HasManualLogger());

  VelaSettings::GetInstance()->SetAutoTrack(false);
  EXPECT_FALSE(page->HasAutoLogger());
  EXPECT_TRUE(Visible(page->GetStartButton()));
  EXPECT_EQ(Status(), L"Press to start recording");

  // Without a GPS nothing records by hand: the start button stays.
  page->OnButtonClicked(page->GetStartButton());
  EXPECT_FALSE(page->HasManualLogger());
  EXPECT_TRUE(Visible(page->GetStartButton()));
  EXPECT_FALSE(Visible(page->GetStopButton()));
}

// A page that is gone is no longer told of settings changes.
TEST_F(NavigationPageTest, AReleasedPageLeavesTheSettings) {
  NavigationPage* other = new NavigationPage(logic->GetUIEngine());
  other->Release();
  VelaSettings::GetInstance()->SetAutoTrack(true);
  EXPECT_TRUE(page->HasAutoLogger());
}

TEST_F(NavigationPageTest, DayAndNightWidgetSetsPerOrientation) {
  // Portrait by day.
  EXPECT_TRUE(Visible(page->GetBackground(false)));
  EXPECT_FALSE(Visible(page->GetBackground(true)));
  EXPECT_TRUE(Visible(page->GetSpeedPanel(false)));
  EXPECT_FALSE(Visible(page->GetSpeedPanel(true)));
  EXPECT_TRUE(Visible(page->GetDaySpeedInteger()));
  EXPECT_FALSE(Visible(page->GetNightSpeedInteger()));
  EXPECT_TRUE(Visible(page->GetNavigationButton()));

  page->OnOrientationChanged(true);
  EXPECT_FALSE(Visible(page->GetBackground(false)));
  EXPECT_TRUE(Visible(page->GetBackground(true)));
  EXPECT_FALSE(Visible(page->GetSpeedPanel(false)));
  EXPECT_TRUE(Visible(page->GetSpeedPanel(true)));

  page->OnNightModeChanged(true);
  RunEffects(40);
  ASSERT_TRUE(page->IsNightMode());
  for (bool landscape : {false, true}) {
    EXPECT_FALSE(Visible(page->GetBackground(landscape)));
    EXPECT_FALSE(Visible(page->GetSpeedPanel(landscape)));
  }
  EXPECT_FALSE(Visible(page->GetDaySpeedInteger()));
  EXPECT_TRUE(Visible(page->GetNightSpeedInteger()));
  EXPECT_FALSE(Visible(page->GetNavigationButton()));
  EXPECT_TRUE(Visible(page->GetStartButton()));
  EXPECT_TRUE(Visible(page->GetStatusText()));
  // The record controls move to their night place.
  const NavigationLayout::Point night = page->GetLayout().nightRecordButtons.landscape;
  EXPECT_EQ(page->GetStartButton()->GetPosition().x,
            MxpIntToFixed(night.X(MxpFixedToInt(page->GetWidth()))));

  page->OnNightModeChanged(false);
  RunEffects(40);
  page->OnOrientationChanged(false);
  EXPECT_TRUE(Visible(page->GetBackground(false)));
  EXPECT_TRUE(Visible(page->GetNavigationButton()));
  EXPECT_FALSE(Visible(page->GetNightSpeedInteger()));
}

// The page entered at night hides the buttons' labels with the buttons; a
// night that ends while the page is shown (the night-mode job, a press on
// the display) shows them again with the buttons, in either orientation.
TEST_F(NavigationPageTest, TheButtonLabelsComeBackWhenTheNightEndsOnThePage) {
  page->OnNightModeChanged(true);
  RunEffects(40);
  page->OnShowTransitionStep(1, nullptr);
  page->OnShowTransitionStep(2, nullptr);
  for (UIComponentText* label : {page->GetNavigationLabel(), page->GetHistoryLabel()}) EXPECT_FALSE(Visible(label));
  page->OnOrientationChanged(true);
  page->OnNightModeChanged(false);
  RunEffects(40);
  page->OnOrientationChanged(false);
  EXPECT_TRUE(Visible(page->GetNavigationButton()));
  for (UIComponentText* label : {page->GetNavigationLabel(), page->GetHistoryLabel()}) {
    EXPECT_TRUE(Visible(label));
    EXPECT_FALSE(label->GetText().empty());
  }
}

// Each layout of the page fits the measured texts to their text again: the
// status line is as high as its lines, the distance value and the speed
// digits as wide as their text.
TEST_F(NavigationPageTest, LaidOutTextsTakeTheSizeOfTheirText) {
  for (bool night : {false, true}) {
    page->OnNightModeChanged(night);
    RunEffects(40);
    for (bool landscape : {false, true}) {
      SCOPED_TRACE(testing::Message() << (night ? "night " : "day ") << (landscape ? "landscape" : "portrait"));
      page->OnOrientationChanged(landscape);
      UIComponentText* status = page->GetStatusText();
      std::set<int32_t> lines;
      for (const TextPiece& piece : status->GetPieces()) lines.insert(piece.y);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(status->GetHeight(), MxpIntToFixed(static_cast<int32_t>(lines.size()) * status->GetFontHeight()));
      for (UIComponentText* text : {page->GetDistanceValue(), page->GetDaySpeedInteger(), page->GetDaySpeedTenths(),
                                    page->GetNightSpeedInteger()}) {
        EXPECT_GT(text->GetTextWidth(), 0);
        EXPECT_EQ(text->GetWidth(), text->GetTextWidth());
      }
    }
  }
}

namespace {

// The status line's lines, each the text of its pieces.
std::vector<std::wstring> StatusLines(UIComponentText* status) {
  std::vector<std::wstring> lines;
  int32_t y = -1;
  for (const TextPiece& piece : status->GetPieces()) {
    if (lines.empty() || piece.y != y) lines.emplace_back();
    y = piece.y;
    lines.back() += status->GetText().substr(piece.start, piece.count);
  }
  return lines;
}

class NavigationPageQvgaTest : public NavigationPageTest {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }
};

}  // namespace

// The status line's texts wrap at word boundaries: no line is left holding
// only the dots of "Waiting for movement...".
TEST_F(NavigationPageQvgaTest, StatusLinesWrapAtWords) {
  VelaSettings::GetInstance()->SetAutoTrack(true);
  for (bool landscape : {true, false}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    page->OnOrientationChanged(landscape);
    page->UpdateTrackStatusText(1, 2);
    ASSERT_EQ(Status(), L"Waiting for movement...");
    for (const std::wstring& line : StatusLines(page->GetStatusText())) {
      EXPECT_NE(line.find_first_not_of(L". "), std::wstring::npos) << plat::WideToUtf8(line);
    }
    EXPECT_FALSE(page->GetStatusText()->IsTruncated());
  }
}

TEST_F(NavigationPageTest, NavigationButtonLabelMovesWhileHeld) {
  const NavigationLayout& l = page->GetLayout();
  UIComponentText* label = page->GetNavigationLabel();
  EXPECT_EQ(label->GetPosition().x, MxpIntToFixed(l.buttonLabelRest.x));
  page->OnButtonDown(page->GetNavigationButton());
  EXPECT_EQ(label->GetPosition().x, MxpIntToFixed(l.buttonLabelRest.x + 2));
  EXPECT_EQ(label->GetPosition().y, MxpIntToFixed(l.buttonLabelRest.y + 2));
  page->OnButtonLeave(page->GetNavigationButton());
  EXPECT_EQ(label->GetPosition().y, MxpIntToFixed(l.buttonLabelRest.y));
  // The record buttons move no label.
  page->OnButtonDown(page->GetStartButton());
  EXPECT_EQ(label->GetPosition().y, MxpIntToFixed(l.buttonLabelRest.y));
}

TEST_F(NavigationPageTest, TheMapApplicationStartsThroughTheShell) {
  plat::RecordingShellService shell;
  plat::ScopedShellService scoped(&shell);
  // None configured: nothing starts, no error, and the log says why and
  // where map applications are looked for.
  VelaSettings::GetInstance()->SetDefaultNavigator(NavigatorInfo{});
  const size_t before = Output().size();
  page->OnButtonClicked(page->GetNavigationButton());
  EXPECT_TRUE(shell.Opened().empty());
  EXPECT_EQ(Output().find("[FB ERROR]", before), std::string::npos);
  const size_t said = Output().find("[FB INFO]", before);
  ASSERT_NE(said, std::string::npos) << Output().substr(before);
  const std::string line = Output().substr(said, Output().find('\n', said) - said);
  EXPECT_NE(line.find("no map application found"), std::string::npos) << line;
  EXPECT_NE(line.find("/Program Files/Gokivo/Gokivo.exe"), std::string::npos) << line;
  EXPECT_NE(line.find("/Windows/Start Menu/Programs"), std::string::npos) << line;
  EXPECT_EQ(page->LaunchNavigator(), 0);

  VelaSettings::GetInstance()->SetDefaultNavigator(
      NavigatorInfo{NavigatorInfo::kKindProgramFiles, L"Maps", L"\\Program Files\\Maps\\Maps.exe"});
  EXPECT_EQ(page->LaunchNavigator(), 1);
  ASSERT_EQ(shell.Opened().size(), 1u);
  EXPECT_EQ(shell.Opened()[0], L"\\Program Files\\Maps\\Maps.exe");
  shell.result = false;
  EXPECT_EQ(page->LaunchNavigator(), 0);
  EXPECT_NE(Output().find("Can not launch app"), std::string::npos);
}

namespace {

// The whole application on a simulated GPS receiver and the simulated map
// service, with the drive logs in a temporary data folder.
class NavigationAppTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    m_oldData = plat::Environment::DataFolder();
    plat::Environment::SetDataFolder(plat::Utf8ToWide(dir.Path()));
    // Recorded tracks look their addresses up there.
    ASSERT_TRUE(service.Start());
    plat::RegistryStore::Get().SetString(plat::RegistryRoot::LocalMachine, VelaSettings::kRegistryKey,
                                         MapService::kHostValueName, plat::Utf8ToWide(service.HostAndPort()));
    VelaSettings::Release();
    receiverScope = new plat::ScopedGpsReceiver(&receiver);
    ASSERT_TRUE(StartApplication(&app));
    pages = logic->getPageManager();
    RunEffects(300);
    page = dynamic_cast<NavigationPage*>(pages->GetPage(L"navigation"));
    ASSERT_NE(page, nullptr);
  }
  void TearDown() override {
    StopApplication(app);
    delete receiverScope;
    VelaSettings::Release();
    plat::RegistryStore::Get().DeleteValue(plat::RegistryRoot::LocalMachine, VelaSettings::kRegistryKey,
                                           MapService::kHostValueName);
    service.Stop();
    plat::Environment::SetDataFolder(m_oldData);
    ShellFixture::TearDown();
  }
  std::wstring Current() {
    std::wstring name;
    pages->GetCurrentPageName(&name);
    return name;
  }
  // Publishes a fix and waits until the GPS thread has told its listeners.
  void Deliver(double latitude, double longitude, float speedKmh, float hdop) {
    RefPtr<GPS> gps = app->GetGPS();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return receiver.OpenSessions() > 0; }));
    const uint32_t before = gps->GetUpdateCount();
    receiver.InjectFix(plat::GpsFix(latitude, longitude, static_cast<float>(speedKmh / kKmhPerKnot), hdop));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return gps->GetUpdateCount() > before; }));
  }
  // The next per-frame pass refreshes the displays.
  void RefreshFrame() {
    RunEffects(NavigationPage::kRefreshMs);
    Frame();
  }
  // Waits until no address lookup of a log in the logs folder is queued or
  // running: a lookup writes the log's addresses.txt when it ends.
  void WaitForAddressLookups() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path() + "/logs", error)) {
      const int32_t logId = static_cast<int32_t>(std::strtol(entry.path().filename().c_str(), nullptr, 10));
      ASSERT_TRUE(testsupport::WaitUntil([&] { return !AddressFetcherJob::IsPending(logId); })) << logId;
    }
  }
  void Tap(MxpUINode* node) {
    const MxpPoint point = Middle(node, logic->GetUIEngine());
    logic->GetInputManager()->OnLButtonDown(point.x, point.y);
    Frame();
    RunEffects(100);
    logic->GetInputManager()->OnLButtonUp(point.x, point.y);
    Frame();
  }

  testsupport::TempDir dir;
  plat::SimulatedMapService service;
  plat::SimulatedGps receiver;
  plat::ScopedGpsReceiver* receiverScope = nullptr;
  VelaApplication* app = nullptr;
  UIPageManager* pages = nullptr;
  NavigationPage* page = nullptr;

 private:
  std::wstring m_oldData;
};

}  // namespace

// A tap on the record button starts GPS and a recording: the live speed and
// signal level show, the first fix opens a drive log, the status line tells
// the start time, and the stop button closes the log in the data folder.
TEST_F(NavigationAppTest, RecordingShowsTheLiveSpeedAndLeavesADriveLog) {
  EXPECT_EQ(page->GetStatusText()->GetText(), L"Press to start recording");
  Tap(page->GetStartButton());
  ASSERT_TRUE(page->HasManualLogger());
  EXPECT_TRUE(Visible(page->GetStopButton()));
  RefreshFrame();
  EXPECT_EQ(page->GetStatusText()->GetText(), L"Determining current location");

  Deliver(48.137, 11.575, 57.98f, 1.5f);
  RefreshFrame();
  EXPECT_EQ(page->GetDaySpeedInteger()->GetText(), L"57.");
  EXPECT_EQ(page->GetDaySpeedTenths()->GetText(), L"9");
  EXPECT_EQ(page->GetNightSpeedInteger()->GetText(), L"57.");
  EXPECT_EQ(page->GetCachedLevel(), 3);
  EXPECT_EQ(page->GetStatusText()->GetText().rfind(L"Recording track<br><font color=\"#ffffff\">", 0), 0u)
      << plat::WideToUtf8(page->GetStatusText()->GetText());

  // About 1.1 km north.
  Deliver(48.147, 11.575, 80.0f, 1.5f);
  RefreshFrame();
  EXPECT_EQ(page->GetDistanceValue()->GetText(), L"1.1");
  EXPECT_EQ(page->GetDaySpeedInteger()->GetText(), L"80.");

  Tap(page->GetStopButton());
  EXPECT_FALSE(page->HasManualLogger());
  RefreshFrame();
  EXPECT_EQ(page->GetStatusText()->GetText(), L"Press to start recording");
  // Nobody runs GPS any more: its last fix is not shown as live.
  EXPECT_EQ(page->GetDaySpeedInteger()->GetText(), L"0.");
  EXPECT_EQ(page->GetCachedLevel(), 0);
  std::vector<std::filesystem::path> logs;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path() + "/logs")) logs.push_back(entry.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(logs[0] / "log.dat"), 8u + 2 * 40u);
}

// The stop's refresh comes within the refresh period, not at once: until it
// has shown no time and no signal the picture is not at rest, so a settled
// wait (and a screenshot after it) sees the recording's end.
TEST_F(NavigationAppTest, ThePictureRestsOnlyOnceAStoppedRecordingsDisplaysAreCleared) {
  Tap(page->GetStartButton());
  Deliver(48.137, 11.575, 57.98f, 1.5f);
  RunEffects(4000);
  RefreshFrame();
  ASSERT_NE(page->GetElapsedText()->GetText(), L"00:00:00");
  ASSERT_EQ(page->GetCachedLevel(), 3);

  Tap(page->GetStopButton());
  ASSERT_FALSE(page->HasManualLogger());
  ASSERT_TRUE(WaitSettled());
  EXPECT_EQ(page->GetElapsedText()->GetText(), L"00:00:00");
  EXPECT_EQ(page->GetCachedLevel(), 0);
  EXPECT_EQ(page->GetDaySpeedInteger()->GetText(), L"0.");
  EXPECT_EQ(page->GetStatusText()->GetText(), L"Press to start recording");
}

// A recording by hand gives way to the automatic recorder.
TEST_F(NavigationAppTest, SwitchingAutoTrackOnEndsARecordingByHand) {
  Tap(page->GetStartButton());
  ASSERT_TRUE(page->HasManualLogger());
  EXPECT_TRUE(Visible(page->GetStopButton()));
  VelaSettings::GetInstance()->SetAutoTrack(true);
  EXPECT_FALSE(page->HasManualLogger());
  EXPECT_TRUE(page->HasAutoLogger());
  EXPECT_TRUE(Visible(page->GetStopButton()));
  VelaSettings::GetInstance()->SetAutoTrack(false);
}

// A recording whose log cannot be made (the logs folder is a file: the
// start fails; every log folder name is taken: the first fix fails) records
// nothing: the start button comes back, and one tap records once the way is
// free.
TEST_F(NavigationAppTest, ARecordingThatCannotStartLeavesTheStartButton) {
  const std::string logs = dir.Path() + "/logs";
  struct Case {
    const char* what;
    std::function<void()> block;
    bool failsAtFix;
  };
  const Case cases[] = {
      {"a file in the logs folder's place", [&] { std::ofstream(logs) << "in the way"; }, false},
      {"every log folder name taken",
       [&] {
         // The names of this second and the next few, however the clock moves meanwhile.
         for (int i = 0; i < 7; ++i) std::filesystem::create_directories(logs + "/" + std::to_string(clock.UnixTime() + i));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.block();
    Tap(page->GetStartButton());
    if (c.failsAtFix) Deliver(48.137, 11.575, 50.0f, 1.5f);
    RefreshFrame();
    EXPECT_FALSE(page->HasManualLogger());
    EXPECT_TRUE(Visible(page->GetStartButton()));
    EXPECT_FALSE(Visible(page->GetStopButton()));
    EXPECT_EQ(page->GetStatusText()->GetText(), L"Press to start recording");

    std::filesystem::remove_all(logs);
    Tap(page->GetStartButton());
    ASSERT_TRUE(page->HasManualLogger());
    Deliver(48.137, 11.575, 50.0f, 1.5f);
    RefreshFrame();
    EXPECT_TRUE(Visible(page->GetStopButton()));
    EXPECT_EQ(page->GetStatusText()->GetText().rfind(L"Recording track", 0), 0u)
        << plat::WideToUtf8(page->GetStatusText()->GetText());
    Tap(page->GetStopButton());
    ASSERT_FALSE(page->HasManualLogger());
    // The track's address lookups write into its folder until they end.
    WaitForAddressLookups();
    std::filesystem::remove_all(logs);
  }
}

namespace {

// The application on the large (false) or the small (true) screen.
class NavigationScreenTest : public NavigationAppTest, public testing::WithParamInterface<bool> {
 protected:
  int ScreenWidth() const override { return GetParam() ? 320 : 480; }
  int ScreenHeight() const override { return GetParam() ? 240 : 800; }
  void SetUp() override {
    // A start time among the widest: two-digit month, day and hour.
    clock.SetUnixTimeMs(1797159420000LL);  // 12/13/2026 10:57 AM
    NavigationAppTest::SetUp();
  }
};

}  // namespace

// The recording's start time stays on one line, whole, in both orientations
// of both screen sets.
TEST_P(NavigationScreenTest, TheRecordingNameFitsOnOneLine) {
  Tap(page->GetStartButton());
  ASSERT_TRUE(page->HasManualLogger());
  Deliver(48.137, 11.575, 50.0f, 1.5f);
  RefreshFrame();
  UIComponentText* status = page->GetStatusText();
  const std::wstring text = status->GetText();
  const std::wstring open = L"<font color=\"#ffffff\">";
  const size_t start = text.find(open);
  ASSERT_NE(start, std::wstring::npos) << plat::WideToUtf8(text);
  const size_t nameStart = start + open.size();
  const size_t nameEnd = text.find(L"</font>", nameStart);
  ASSERT_EQ(text.substr(nameStart, nameEnd - nameStart), L"12/13/2026_10:57AM");
  for (bool landscape : {false, true, false}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    Rotate(landscape);
    RefreshFrame();
    std::set<int32_t> nameLines;
    std::wstring shown;
    for (const TextPiece& piece : status->GetPieces()) {
      if (piece.start + piece.count <= nameStart || piece.start >= nameEnd) continue;
      nameLines.insert(piece.y);
      shown += text.substr(piece.start, piece.count);
    }
    EXPECT_EQ(nameLines.size(), 1u);
    EXPECT_EQ(shown, L"12/13/2026_10:57AM");
    EXPECT_FALSE(status->IsTruncated());
    EXPECT_GE(status->GetFontHeight(), page->GetLayout().statusTextHeight * 5 / 8);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, NavigationScreenTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Qvga" : "Wvga"; });

// A track recorded by hand gets its departure and destination addresses
// from the map service once it is closed, without the drive-log page.
TEST_F(NavigationAppTest, ARecordedTrackGetsItsAddressesFromTheMapService) {
  Tap(page->GetStartButton());
  ASSERT_TRUE(page->HasManualLogger());
  // The demo drive's first and last points.
  Deliver(48.13720, 11.57560, 50.0f, 1.5f);
  clock.Advance(60000);
  Deliver(48.13447, 11.59742, 50.0f, 1.5f);
  Tap(page->GetStopButton());
  ASSERT_FALSE(page->HasManualLogger());

  std::vector<std::filesystem::path> logs;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path() + "/logs")) logs.push_back(entry.path());
  ASSERT_EQ(logs.size(), 1u);
  const std::string want =
      "Kestrelgasse 4, 80331 M\xC3\xBCnchen\nSch\xC3\xA4" "fflerhof 18, 81667 M\xC3\xBCnchen\n";
  std::string addresses;
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    return plat::ReadWholeFile((logs[0] / "addresses.txt").string(), &addresses) && addresses == want;
  })) << addresses;
}

// At night a press on free space brings the day display back; a press on
// the record button does not.
TEST_F(NavigationAppTest, APressOnFreeSpaceAtNightForcesDay) {
  page->OnNightModeChanged(true);
  RunEffects(700);
  ASSERT_TRUE(page->IsNightMode());

  bool handled = false;
  MxpPoint button = Middle(page->GetStartButton(), logic->GetUIEngine());
  page->OnPointerEvent(MxpUIInputManager::kPointerPress, &button, 0, &handled);
  EXPECT_FALSE(handled);
  RunEffects(700);
  EXPECT_TRUE(page->IsNightMode());

  MxpPoint free = Middle(page, logic->GetUIEngine());
  free.y -= MxpFixedToInt(page->GetHeight()) / 4;
  page->OnPointerEvent(MxpUIInputManager::kPointerPress, &free, 0, &handled);
  EXPECT_TRUE(handled);
  RunEffects(700);
  EXPECT_FALSE(page->IsNightMode());
  EXPECT_TRUE(Visible(page->GetDaySpeedInteger()));

  // By day the press goes on to the widgets.
  handled = false;
  page->OnPointerEvent(MxpUIInputManager::kPointerPress, &free, 0, &handled);
  EXPECT_FALSE(handled);
}

namespace {

constexpr plat::BluetoothAddress kHeadset = 0x00A0C6112233ull;
constexpr plat::BluetoothAddress kPhone = 0x001122334455ull;

// The application with a Bluetooth stack of the test's own.
class NavigationBluetoothTest : public NavigationAppTest {
 protected:
  void TearDown() override {
    NavigationAppTest::TearDown();
    plat::RegistryStore& registry = plat::RegistryStore::Get();
    registry.DeleteValue(plat::RegistryRoot::LocalMachine, plat::kBluetoothStatePath, plat::kBluetoothStateValue);
    registry.DeleteKey(plat::RegistryRoot::LocalMachine, L"Software\\Microsoft\\Bluetooth");
  }
  // The Bluetooth state and default devices as the next frame shows them.
  void Devices(uint32_t stateWord, plat::BluetoothAddress a2dp, plat::BluetoothAddress gateway) {
    bluetooth.SetDefaultDevice(plat::SimulatedBluetooth::DefaultDevice::A2dp, a2dp, a2dp != 0 ? L"Headset" : L"");
    bluetooth.SetDefaultDevice(plat::SimulatedBluetooth::DefaultDevice::AudioGateway, gateway,
                               gateway != 0 ? L"Phone" : L"");
    bluetooth.SetStateWord(stateWord);
    Frame();
  }

  plat::SimulatedBluetooth bluetooth;
  plat::ScopedBluetoothStack scopedBluetooth{&bluetooth};
};

}  // namespace

// The info area shows the default devices' names (info mode 1 or 2) or the
// distance (mode 0) by the links that are up, beside the Bluetooth icon; 30 s
// after the page was first shown a track with a distance takes the area back.
TEST_F(NavigationBluetoothTest, InfoModesFollowTheDevicesAndGiveWayToTheDistance) {
  const uint32_t on = plat::kBluetoothStateRadioOn, music = plat::kBluetoothStateA2dpConnected,
                 handsFree = plat::kBluetoothStateHandsFreeControl;
  const struct {
    const char* what;
    uint32_t word;
    plat::BluetoothAddress a2dp, gateway;
    int mode;
    const wchar_t* first;
    const wchar_t* second;
    bool icon;
  } cases[] = {
      {"off", 0, kHeadset, kPhone, 0, L"", L"", false},
      {"on, no device", on, 0, 0, 0, L"", L"", true},
      {"music device linked", on | music, kHeadset, 0, 1, L"", L"Headset", true},
      {"music device not linked", on, kHeadset, 0, 0, L"", L"", true},
      {"hands-free phone", on | handsFree, 0, kPhone, 1, L"", L"Phone", true},
      {"both, different devices", on | music | handsFree, kHeadset, kPhone, 2, L"Headset", L"Phone", true},
      {"both, one device (its name is the one last given)", on | music | handsFree, kPhone, kPhone, 1, L"",
       L"Phone", true},
      {"music not linked, same device as the phone", on | handsFree, kPhone, kPhone, 0, L"", L"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Devices(c.word, c.a2dp, c.gateway);
    EXPECT_EQ(page->GetInfoMode(), c.mode);
    if (c.mode == 2) {
      EXPECT_EQ(page->GetFirstName()->GetText(), c.first);
    }
    if (c.mode != 0) {
      EXPECT_EQ(page->GetSecondName()->GetText(), c.second);
    }
    EXPECT_EQ(Visible(page->GetFirstName()), c.mode == 2);
    EXPECT_EQ(Visible(page->GetSecondName()), c.mode != 0);
    EXPECT_EQ(Visible(page->GetDistanceValue()), c.mode == 0);
    EXPECT_EQ(Visible(page->GetBluetoothIcon()), c.icon);
  }

  // A track with a distance, more than 30 s after the first showing: the
  // names give way to the distance for good.
  Devices(on | music | handsFree, kHeadset, kPhone);
  ASSERT_EQ(page->GetInfoMode(), 2);
  Tap(page->GetStartButton());
  Deliver(48.137, 11.575, 50.0f, 1.5f);
  Deliver(48.147, 11.575, 50.0f, 1.5f);
  RefreshFrame();
  EXPECT_EQ(page->GetInfoMode(), 2) << "the page was first shown less than 30 s ago";
  clock.Advance(NavigationPage::kDeviceNamesMs);
  RefreshFrame();
  EXPECT_EQ(page->GetInfoMode(), 0);
  EXPECT_TRUE(Visible(page->GetDistanceValue()));
  Devices(on | music, kHeadset, 0);
  EXPECT_EQ(page->GetInfoMode(), 0);
  Tap(page->GetStopButton());
}
