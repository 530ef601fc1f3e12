// The drive-log list and the drive-log page in the whole application: the
// fill, opening a log (roaming question, recording notice), the address and
// map downloads from the simulated map service, rename, delete, e-mail, the
// map button, and deleting all logs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Gfx/PngCodec.h"
#include "Platform/Devices/DeviceIo.h"
#include "Platform/MapService/SimulatedMapService.h"
#include "Platform/Net/ConnectionManager.h"
#include "Platform/Net/SimulatedAddressSource.h"
#include "Platform/Phone/PhoneService.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Shell/ShellService.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Net/InternetConnectionListener.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Car/AddressFetcherJob.h"
#include "VelaPanel/Car/DriveLogHeaderItem.h"
#include "VelaPanel/Car/DriveLogItem.h"
#include "VelaPanel/Car/DriveLogListItem.h"
#include "VelaPanel/Car/DriveLogListPage.h"
#include "VelaPanel/Car/DriveLogObserverRegistry.h"
#include "VelaPanel/Car/DriveLogPage.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "VelaPanel/Car/MapService.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Lists/PagedListControl.h"
#include "VelaPanel/Settings/InfoListItem.h"
#include "VelaSettings/VelaSettings.h"
#include "framework/drivelog/DriveLogTestSupport.h"
#include "framework/net/LoopbackHttpServer.h"
#include "framework/net/ScopedHttpLimits.h"
#include "framework/shell/ShellFixture.h"
#include "support/TestSupport.h"

using testsupport::LoopbackHttpServer;
using testsupport::LoopbackRequest;

namespace {

class DriveLogPagesTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    m_oldData = plat::Environment::DataFolder();
    plat::Environment::SetDataFolder(plat::Utf8ToWide(dir.Path()));
    DriveLogObserverRegistry::ResetForTesting();
    addresses.SetAddresses({plat::IpAddress::V4(127, 0, 0, 1), plat::IpAddress::V4(192, 168, 1, 5)});
    plat::ConnectionManager::Get().ResetSimulation();
    ASSERT_TRUE(service.Start());
    plat::RegistryStore::Get().SetString(plat::RegistryRoot::LocalMachine, VelaSettings::kRegistryKey,
                                         MapService::kHostValueName, plat::Utf8ToWide(service.HostAndPort()));
    joystick = std::make_shared<plat::SimulatedJoystick>();
    plat::DeviceIo::Register(VelaApplication::kJoystickDevice, joystick);
    ASSERT_TRUE(StartApplication(&app));
    pages = logic->getPageManager();
    RunEffects(300);
    list = dynamic_cast<DriveLogListPage*>(pages->GetPage(L"drive-log-list"));
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    if (app != nullptr) StopApplication(app);
    plat::DeviceIo::Unregister(VelaApplication::kJoystickDevice);
    service.Stop();
    if (InternetConnectionListener* listener = InternetConnectionListener::GetInstance()) listener->Release();
    plat::ConnectionManager::Get().ResetSimulation();
    DriveLogObserverRegistry::ResetForTesting();
    plat::Environment::SetDataFolder(m_oldData);
    ShellFixture::TearDown();
  }

  std::wstring Current() {
    std::wstring name;
    pages->GetCurrentPageName(&name);
    return name;
  }
  void Frames(uint32_t ms) {
    for (uint32_t done = 0; done < ms; done += 20) {
      RunEffects(20);
      Frame();
    }
  }
  void PressSoftKey(int32_t key) {
    logic->GetSoftKeyBarManager()->OnCommand(key == UISoftKeyBarManager::kLeftKey ? UISoftKeyBarManager::kCommandLeft
                                                                                 : UISoftKeyBarManager::kCommandRight);
    Frames(300);
  }
  // Background jobs (lookups and downloads on the map-service worker, the
  // delete-all on the general one) have run.
  void WaitForBackground() {
    for (int32_t key : {0, MapService::kWorkerKey}) {
      RefPtr<BackgroundMgr> manager;
      BackgroundMgrRegistry::GetInstance()->GetMgr(manager, key);
      ASSERT_TRUE(manager);
      ASSERT_TRUE(manager->WaitUntilIdle());
    }
  }
  // Enters the list and waits for its fill.
  void OpenList(PageParameters parameters = {}) {
    ASSERT_TRUE(pages->SelectPage(L"drive-log-list", parameters));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      Frames(20);
      return list->GetLoadState() == Page::kLoaded || list->GetList()->GetItemCount() > 0;
    }));
    // Long enough for the rows in view to read their texts.
    Frames(600);
  }
  std::vector<DriveLogListItem*> Rows() {
    std::vector<DriveLogListItem*> rows;
    PagedList* paged = list->GetList();
    for (int i = 0; i < paged->GetChildCount(); ++i) {
      if (auto* row = dynamic_cast<DriveLogListItem*>(paged->GetChildAt(i))) rows.push_back(row);
    }
    return rows;
  }
  bool ShowsNoTracks() {
    PagedList* paged = list->GetList();
    auto* info = paged->GetChildCount() == 1 ? dynamic_cast<InfoListItem*>(paged->GetChildAt(0)) : nullptr;
    return info != nullptr && info->GetLabel()->GetText() == L"No tracks";
  }
  DriveLogPage* LogPage() { return dynamic_cast<DriveLogPage*>(pages->GetPage(L"drive-log")); }
  template <class Row>
  Row* Find(bool destination = false) {
    PagedList* paged = LogPage()->GetList();
    for (int i = 0; i < paged->GetChildCount(); ++i) {
      auto* row = dynamic_cast<Row*>(paged->GetChildAt(i));
      if (row == nullptr) continue;
      if constexpr (std::is_same_v<Row, DriveLogAddressItem>) {
        if (row->IsDestination() != destination) continue;
      }
      return row;
    }
    return nullptr;
  }
  std::string LogPath(int32_t logId) const { return dir.Path() + "/logs/" + std::to_string(logId); }
  // A closed log in Munich, entries 60 s and 1 km apart.
  void MakeLog(int32_t logId, int entries = 3) {
    drivelogtest::WriteLog(dir.Path(), logId, entries, 48.1372, 11.5756, 0.002, 0.003);
  }
  // A small map.png for the log, as if downloaded before.
  void WriteMap(int32_t logId) {
    const uint8_t pixels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(plat::EncodePng(2, 2, pixels, true, &png, &error)) << error;
    ASSERT_TRUE(plat::WriteFileAtomically(LogPath(logId) + "/map.png", png.data(), png.size()));
  }
  // Opens a log that has its addresses and its map.
  DriveLogPage* OpenLogWithMap(int32_t logId) {
    MakeLog(logId);
    EXPECT_TRUE(LogfileHelper::WriteAddresses(logId, L"Main St 1", L"Harbour Rd 9"));
    WriteMap(logId);
    OpenList();
    if (Rows().empty()) return nullptr;
    list->OnButtonClicked(Rows().at(0));
    Frames(300);
    return LogPage();
  }
  // The screen turned, and the pages settled.
  void Turn(bool landscape) {
    Rotate(landscape);
    Frames(300);
  }
  // A node's rectangle in window pixels (left-top aligned nodes).
  struct Box {
    int left, top, right, bottom;
  };
  Box Bounds(MxpUINode* node) {
    node->ApplyTransform();
    const MxpFixed* world = node->GetWorldMatrix();
    MxpUIEngine* engine = logic->GetUIEngine();
    const int left = MxpFixedToInt(world[12]) + engine->GetViewWidth() / 2;
    const int top = MxpFixedToInt(world[13]) + engine->GetViewHeight() / 2;
    return {left, top, left + MxpFixedToInt(MxpFixedMul(world[10], node->GetWidth())),
            top + MxpFixedToInt(MxpFixedMul(world[10], node->GetHeight()))};
  }
  // The map lies inside the page (whose bottom is the tab bar's top in
  // portrait).
  void ExpectMapInsidePage(DriveLogPage* page, const char* where) {
    ASSERT_NE(page->GetMapImage(), nullptr) << where;
    const Box outer = Bounds(page);
    const Box map = Bounds(page->GetMapImage());
    EXPECT_GE(map.left, outer.left) << where;
    EXPECT_GE(map.top, outer.top) << where;
    EXPECT_LE(map.right, outer.right) << where;
    EXPECT_LE(map.bottom, outer.bottom) << where;
    EXPECT_GT(map.bottom - map.top, (outer.bottom - outer.top) / 2) << where;  // and is not lost
  }
  // A press and a release at a window point through the input manager.
  void TapAt(MxpUINode* node) {
    const Box box = Bounds(node);
    const int x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
    logic->GetInputManager()->OnLButtonDown(x, y);
    Frames(100);
    logic->GetInputManager()->OnLButtonUp(x, y);
    Frames(100);
  }

  testsupport::TempDir dir;
  plat::SimulatedAddressSource addresses;
  plat::ScopedAddressSource scopedAddresses{&addresses};
  plat::SimulatedMapService service;
  plat::RecordingShellService shell;
  plat::ScopedShellService scopedShell{&shell};
  std::shared_ptr<plat::SimulatedJoystick> joystick;
  VelaApplication* app = nullptr;
  UIPageManager* pages = nullptr;
  DriveLogListPage* list = nullptr;

 private:
  std::wstring m_oldData;
};

TEST_F(DriveLogPagesTest, WithoutLogsTheListShowsNoTracks) {
  OpenList();
  EXPECT_TRUE(ShowsNoTracks());
  EXPECT_EQ(pages->GetPage(L"drive-log"), nullptr);
}

// Opening a log looks its two ends up and fetches no map; opening the map
// view fetches the map under the waiting indicator and shows it alone.
TEST_F(DriveLogPagesTest, OpeningALogFetchesItsAddressesAndTheMapViewItsMap) {
  MakeLog(1700001000);
  MakeLog(1700003000);
  MakeLog(1700002000);
  OpenList();
  std::vector<DriveLogListItem*> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->GetLogId(), 1700003000);
  EXPECT_EQ(rows[2]->GetLogId(), 1700001000);

  list->OnButtonClicked(rows[0]);
  EXPECT_EQ(Current(), L"drive-log");
  DriveLogPage* page = LogPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetLogId(), 1700003000);
  EXPECT_TRUE(page->AreDownloadsAllowed());
  WaitForBackground();
  Frames(300);
  EXPECT_EQ(service.RequestCount(), 2u);
  EXPECT_EQ(Find<DriveLogAddressItem>(false)->GetAddress(), L"Kestrelgasse 4, 80331 M\u00FCnchen");
  EXPECT_FALSE(Find<DriveLogAddressItem>(true)->GetAddress().empty());
  EXPECT_EQ(Find<DriveLogStatsItem>()->FormatDuration(), L"Duration: 00:02:00");
  EXPECT_EQ(page->GetMapImage(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(LogPath(1700003000) + "/map.png"));

  page->ToggleMapView();
  EXPECT_TRUE(page->IsMapShown());
  EXPECT_TRUE(page->IsMapDownloading());
  EXPECT_TRUE(app->IsLoading());
  EXPECT_FALSE(page->GetList()->HasFlag(MxpUINode::kFlagVisible));
  WaitForBackground();
  Frames(100);
  EXPECT_EQ(service.RequestCount(), 3u);
  ASSERT_NE(page->GetMapImage(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(LogPath(1700003000) + "/map.png"));
  EXPECT_TRUE(page->IsMapShown());
  EXPECT_FALSE(page->IsMapDownloading());
  EXPECT_FALSE(app->IsLoading());

  // Another tap brings the rows back.
  page->ToggleMapView();
  EXPECT_FALSE(page->IsMapShown());
  EXPECT_TRUE(page->GetList()->HasFlag(MxpUINode::kFlagVisible));

  // Back: the list keeps its rows; the log opened again shows its map under
  // the rows and fetches nothing.
  page->OnButtonClicked(page->GetButton(DriveLogPage::kBack));
  Frames(300);
  EXPECT_EQ(Current(), L"drive-log-list");
  EXPECT_EQ(Rows(), rows);
  list->OnButtonClicked(rows[0]);
  WaitForBackground();
  Frames(300);
  EXPECT_EQ(service.RequestCount(), 3u);
  EXPECT_NE(page->GetMapImage(), nullptr);
  EXPECT_FALSE(page->IsMapShown());
}

// A map the service cannot give: the map view waits for the download and
// then shows the list again.
TEST_F(DriveLogPagesTest, AMapThatCannotBeHadShowsTheListAgain) {
  MakeLog(1700001000);
  ASSERT_TRUE(LogfileHelper::WriteAddresses(1700001000, L"Main St 1", L"Harbour Rd 9"));
  OpenList();
  list->OnButtonClicked(Rows().at(0));
  Frames(300);
  DriveLogPage* page = LogPage();
  service.Stop();
  page->ToggleMapView();
  EXPECT_TRUE(page->IsMapShown());
  EXPECT_TRUE(app->IsLoading());
  WaitForBackground();
  Frames(100);
  EXPECT_FALSE(page->IsMapShown());
  EXPECT_FALSE(page->IsMapDownloading());
  EXPECT_FALSE(app->IsLoading());
  EXPECT_EQ(page->GetMapImage(), nullptr);
  EXPECT_TRUE(page->GetList()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_NE(Output().find("no map for log 1700001000 could be had"), std::string::npos);
}

TEST_F(DriveLogPagesTest, WhileRoamingTheUserDecidesOnDownloads) {
  MakeLog(1700001000);
  plat::RegistryStore::Get().SetDword(plat::RegistryRoot::LocalMachine, plat::kPhoneStatePath,
                                      plat::kPhoneStatusValue, plat::kPhoneStatusRoaming);
  OpenList();
  list->OnButtonClicked(Rows().at(0));
  Frames(300);
  EXPECT_EQ(Current(), L"confirm-dialog");
  EXPECT_EQ(list->GetDialogMode(), DriveLogListPage::kRoamingQuestion);
  PressSoftKey(UISoftKeyBarManager::kRightKey);  // "No"
  EXPECT_EQ(Current(), L"drive-log");
  EXPECT_FALSE(LogPage()->AreDownloadsAllowed());
  EXPECT_EQ(list->GetDialogMode(), DriveLogListPage::kNoDialog);
  WaitForBackground();
  EXPECT_EQ(service.RequestCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(LogPath(1700001000) + "/addresses.txt"));
  // Nor does the map view fetch anything: the list stays.
  LogPage()->ToggleMapView();
  EXPECT_FALSE(LogPage()->IsMapShown());
  EXPECT_FALSE(LogPage()->IsMapDownloading());

  LogPage()->OnButtonClicked(LogPage()->GetButton(DriveLogPage::kBack));
  Frames(300);
  list->OnButtonClicked(Rows().at(0));
  Frames(300);
  PressSoftKey(UISoftKeyBarManager::kLeftKey);  // "Yes"
  EXPECT_EQ(Current(), L"drive-log");
  EXPECT_TRUE(LogPage()->AreDownloadsAllowed());
}

TEST_F(DriveLogPagesTest, ALogBeingRecordedOnlyShowsTheNotice) {
  ::mkdir((dir.Path() + "/logs").c_str(), 0755);
  ASSERT_EQ(::mkdir(LogPath(1700001000).c_str(), 0755), 0);
  const LogFileHandle recording = LogfileHelper::CreateLogFile(LogfileHelper::GetLogFolder(1700001000));
  ASSERT_NE(recording, kInvalidLogFile);
  OpenList();
  list->OnButtonClicked(Rows().at(0));
  Frames(300);
  EXPECT_EQ(Current(), L"confirm-dialog");
  const UISoftKeyBarManager::SoftKeyState keys = logic->GetSoftKeyBarManager()->TopState();
  EXPECT_EQ(keys.leftText, L"");
  EXPECT_EQ(keys.rightText, L"OK");
  PressSoftKey(UISoftKeyBarManager::kRightKey);
  EXPECT_EQ(Current(), L"drive-log-list");
  EXPECT_EQ(list->GetDialogMode(), DriveLogListPage::kNoDialog);
  EXPECT_EQ(pages->GetPage(L"drive-log"), nullptr);
  LogfileHelper::CloseLogFile(recording);
}

TEST_F(DriveLogPagesTest, AFolderWithoutTrackOpensAndCanBeDeleted) {
  // Power was cut after the folder was made, before log.dat was: no logger
  // will ever close it, so it must not claim to be recorded.
  ::mkdir((dir.Path() + "/logs").c_str(), 0755);
  ASSERT_EQ(::mkdir(LogPath(1700001000).c_str(), 0755), 0);
  OpenList();
  list->OnButtonClicked(Rows().at(0));
  Frames(300);
  ASSERT_EQ(Current(), L"drive-log");
  LogPage()->OnButtonClicked(LogPage()->GetButton(DriveLogPage::kTrash));
  Frames(300);
  PressSoftKey(UISoftKeyBarManager::kLeftKey);  // "Yes"
  Frames(600);
  EXPECT_EQ(Current(), L"drive-log-list");
  EXPECT_FALSE(std::filesystem::exists(LogPath(1700001000)));
  EXPECT_TRUE(ShowsNoTracks());
}

TEST_F(DriveLogPagesTest, DeletingTheLastLogLeavesNoTracks) {
  MakeLog(1700001000);
  OpenList();
  list->OnButtonClicked(Rows().at(0));
  Frames(300);
  DriveLogPage* page = LogPage();
  page->OnButtonClicked(page->GetButton(DriveLogPage::kTrash));
  Frames(300);
  EXPECT_EQ(Current(), L"confirm-dialog");
  PressSoftKey(UISoftKeyBarManager::kLeftKey);  // "Yes"
  EXPECT_EQ(Current(), L"drive-log-list");
  EXPECT_FALSE(std::filesystem::exists(LogPath(1700001000)));
  EXPECT_TRUE(ShowsNoTracks());
  EXPECT_FALSE(page->HasFlag(MxpUINode::kFlagVisible));
}

// The map lies inside the page in both orientations; the arrows show only
// with the list (turning the screen over the map brings none back), and a
// tap on an arrow, even one that cannot move the list, never opens the map.
TEST_F(DriveLogPagesTest, TheMapFitsThePageAndTheArrowsShowOnlyWithTheList) {
  DriveLogPage* page = OpenLogWithMap(1700001000);
  ASSERT_NE(page, nullptr);
  ExpectMapInsidePage(page, "portrait");
  Turn(true);
  ExpectMapInsidePage(page, "landscape");

  // In landscape the rows do not fit: the arrows show, the upper one dimmed.
  PagedListControl* arrows = page->GetArrowControl();
  ASSERT_TRUE(arrows->HasFlag(MxpUINode::kFlagVisible));
  ASSERT_EQ(arrows->GetUpButton()->GetAlpha(), PagedListControl::kDimmedAlpha);
  TapAt(arrows->GetUpButton());
  EXPECT_FALSE(page->IsMapShown());

  page->ToggleMapView();
  ASSERT_TRUE(page->IsMapShown());
  EXPECT_FALSE(arrows->HasFlag(MxpUINode::kFlagVisible));
  Turn(false);
  EXPECT_FALSE(arrows->HasFlag(MxpUINode::kFlagVisible));
  ExpectMapInsidePage(page, "portrait, map alone");
  Turn(true);
  EXPECT_FALSE(arrows->HasFlag(MxpUINode::kFlagVisible));
  page->ToggleMapView();
  EXPECT_TRUE(arrows->HasFlag(MxpUINode::kFlagVisible));
}

TEST_F(DriveLogPagesTest, RenameMailAndTheMapButton) {
  MakeLog(1700001000);
  ASSERT_TRUE(LogfileHelper::WriteAddresses(1700001000, L"Main St 1", L"Harbour Rd 9"));
  VelaSettings::GetInstance()->SetEmail(L"driver@example.org");
  OpenList();
  list->OnButtonClicked(Rows().at(0));
  Frames(300);
  DriveLogPage* page = LogPage();

  page->OnButtonClicked(page->GetButton(DriveLogPage::kRename));
  Frames(300);
  EXPECT_EQ(Current(), L"edit-box");
  page->OnEditBoxAccepted(L"Harbour run");
  Frames(300);
  EXPECT_EQ(Current(), L"drive-log");
  std::wstring name;
  LogfileHelper::ReadName(1700001000, name);
  EXPECT_EQ(name, L"Harbour run");
  EXPECT_EQ(Find<DriveLogHeaderItem>()->GetText()->GetText(), L"Harbour run");

  page->OnButtonClicked(page->GetButton(DriveLogPage::kMail));
  ASSERT_EQ(shell.Mails().size(), 1u);
  const plat::MailMessage mail = shell.Mails()[0];
  EXPECT_EQ(mail.to, L"driver@example.org");
  EXPECT_EQ(mail.subject, L"Harbour run");
  std::wstring start;
  std::wstring end;
  LogfileHelper::FormatLogTime(1700001000, start);
  LogfileHelper::FormatLogTime(1700001120, end);
  EXPECT_EQ(mail.body, L"Departure:\r\nMain St 1\r\n" + start + L"\r\n\r\nDestination:\r\nHarbour Rd 9\r\n" + end +
                           L"\r\n\r\nDuration: 00:02:00\r\nDistance: 2.00 km\r\nAvg. Speed: 60.00 km/h\r\n");

  page->OnButtonClicked(page->GetButton(DriveLogPage::kMap));
  ASSERT_EQ(shell.Opened().size(), 1u);
  EXPECT_EQ(shell.Opened()[0].rfind(plat::Utf8ToWide("http://" + service.HostAndPort() + "/staticmap?"), 0), 0u);

  // Back on the list, the row read before the rename shows the new name.
  page->OnButtonClicked(page->GetButton(DriveLogPage::kBack));
  Frames(600);
  EXPECT_EQ(Rows().at(0)->GetTitle()->GetText(), L"Harbour run");
}

TEST_F(DriveLogPagesTest, DeleteAllEmptiesTheFolderAndThenTheList) {
  MakeLog(1700001000);
  MakeLog(1700002000);
  OpenList();
  ASSERT_EQ(Rows().size(), 2u);
  ASSERT_TRUE(pages->SelectPageByName(L"navigation"));
  Frames(300);
  OpenList({{L"reloadpage", L""}, {L"deleteallitems", L""}});
  WaitForBackground();
  Frames(300);
  EXPECT_FALSE(std::filesystem::exists(LogPath(1700001000)));
  EXPECT_FALSE(std::filesystem::exists(LogPath(1700002000)));
  EXPECT_FALSE(list->IsDeleteAllRunning());
  EXPECT_TRUE(ShowsNoTracks());
  EXPECT_EQ(app->GetLoadingActivityCount(), 0);
}

namespace {
// Holds the general worker until the shutdown stops it (its manager then
// refuses new jobs).
class UntilStopped : public IBackgroundJob {
 public:
  explicit UntilStopped(BackgroundMgr* manager) : m_manager(manager) {}
  HRESULT executeJob(bool*, BackgroundMgr::JobHelper*) override {
    entered.Set();
    testsupport::WaitUntil([this] {
      if (m_manager->AddJob(&m_probe, 0, 0x7FFFFFFF) == 0) return true;
      m_manager->RemoveJob(&m_probe);
      return false;
    });
    return MXP_E_JOB_FINISHED;
  }
  void releaseJob() override {}
  plat::Event entered{true, false};

 private:
  struct Probe : IBackgroundJob {
    HRESULT executeJob(bool*, BackgroundMgr::JobHelper*) override { return MXP_E_JOB_FINISHED; }
    void releaseJob() override {}
  };
  BackgroundMgr* m_manager;
  Probe m_probe;
};
}  // namespace

// A deletion of all logs still queued when the panel shuts down goes with
// the list page: the general manager's end, after the page, tells no page.
TEST_F(DriveLogPagesTest, ADeleteAllStillQueuedAtShutdownGoesWithThePage) {
  MakeLog(1700001000);
  OpenList();
  RefPtr<BackgroundMgr> general;
  BackgroundMgrRegistry::GetInstance()->GetMgr(general, 0);
  ASSERT_TRUE(general);
  UntilStopped ahead(general.Get());
  general->AddJob(&ahead, 0, 0);
  ASSERT_TRUE(ahead.entered.Wait(10000));
  ASSERT_TRUE(pages->SelectPageByName(L"navigation"));
  Frames(300);
  ASSERT_TRUE(pages->SelectPage(L"drive-log-list", {{L"deleteallitems", L""}}));
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    Frames(20);
    return list->IsDeleteAllRunning();
  }));
  StopApplication(app);
  app = nullptr;
  MxpUILogic::ResetForTests();  // the pages go
  EXPECT_EQ(general->JobCount(), 0u);
  general.Release();
  EXPECT_TRUE(std::filesystem::exists(LogPath(1700001000)));  // it never ran
}

TEST_F(DriveLogPagesTest, ATimestampThatIsNoNumberKeepsTheLogShown) {
  MakeLog(1700001000);
  OpenList();
  list->OnButtonClicked(Rows().at(0));
  Frames(300);
  ASSERT_TRUE(pages->SelectPageByName(L"navigation"));
  Frames(300);
  ASSERT_TRUE(pages->SelectPage(L"drive-log", {{L"timestamp", L"yesterday"}, {L"allowdownload", L"0"}}));
  Frames(300);
  EXPECT_EQ(LogPage()->GetLogId(), 1700001000);
  EXPECT_NE(Output().find("could not convert (yesterday) to a number"), std::string::npos);
}

TEST_F(DriveLogPagesTest, ATrackWhoseClockWentBackShowsNoDuration) {
  // The clock was set back an hour during the recording.
  const int32_t logId = 1700003600;
  ASSERT_EQ(::mkdir((dir.Path() + "/logs").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(LogPath(logId).c_str(), 0755), 0);
  const LogFileHandle file = LogfileHelper::CreateLogFile(LogfileHelper::GetLogFolder(logId));
  ASSERT_NE(file, kInvalidLogFile);
  ASSERT_EQ(LogfileHelper::WriteHeader(file), S_OK);
  ASSERT_EQ(LogfileHelper::WriteEntry(file, 48.1, 11.5, 0.0, static_cast<uint32_t>(logId)), S_OK);
  ASSERT_EQ(LogfileHelper::WriteEntry(file, 48.2, 11.5, 11.1, static_cast<uint32_t>(logId - 3600)), S_OK);
  ASSERT_TRUE(LogfileHelper::CloseLogFile(file));
  OpenList();
  list->OnButtonClicked(Rows().at(0));
  Frames(300);
  auto* stats = Find<DriveLogStatsItem>();
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->FormatDuration(), L"Duration: 00:00:00");
  EXPECT_EQ(stats->FormatSpeed(), L"Avg. Speed:  km/h");
}

// The first entry of the track fails its check: the page and the address
// lookup take the first good entry as the start.
TEST_F(DriveLogPagesTest, ATrackWhoseFirstEntryIsDamagedShowsItsDurationAndAddresses) {
  MakeLog(1700001000, 4);
  {
    std::fstream file(LogPath(1700001000) + "/log.dat", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(8 + 36);  // the check word of entry 0
    file.put('\x5A');
  }
  OpenList();
  list->OnButtonClicked(Rows().at(0));
  WaitForBackground();
  Frames(300);
  EXPECT_EQ(Find<DriveLogStatsItem>()->FormatDuration(), L"Duration: 00:02:00");
  EXPECT_EQ(Find<DriveLogStatsItem>()->FormatDistance(), L"Distance: 3.00 km");  // as recorded
  EXPECT_EQ(service.RequestCount(), 2u);
  EXPECT_FALSE(Find<DriveLogAddressItem>(false)->GetAddress().empty());
  EXPECT_FALSE(Find<DriveLogAddressItem>(true)->GetAddress().empty());
}

// A map.png damaged on disk is no map: it is removed (logged), the rows
// stay, and the map view fetches it again.
TEST_F(DriveLogPagesTest, AMapDamagedOnDiskIsRemovedAndFetchedAgain) {
  std::vector<uint8_t> png;
  std::string error;
  const uint8_t pixels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
  ASSERT_TRUE(plat::EncodePng(2, 2, pixels, true, &png, &error)) << error;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut in half", std::string(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
      {"signature and junk", std::string(png.begin(), png.begin() + 8) + std::string(200, 'j')},
  };
  int32_t logId = 1700001000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++logId;
    MakeLog(logId);
    ASSERT_TRUE(LogfileHelper::WriteAddresses(logId, L"Main St 1", L"Harbour Rd 9"));
    ASSERT_TRUE(plat::WriteFileAtomically(LogPath(logId) + "/map.png", c.bytes.data(), c.bytes.size()));
    OpenList();
    list->OnButtonClicked(Rows().at(0));
    Frames(300);
    DriveLogPage* page = LogPage();
    ASSERT_EQ(page->GetLogId(), logId);
    EXPECT_EQ(page->GetMapImage(), nullptr);
    EXPECT_EQ(page->GetOverlaySprite(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(LogPath(logId) + "/map.png"));
    EXPECT_TRUE(page->GetList()->HasFlag(MxpUINode::kFlagVisible));
    const uint32_t requests = service.RequestCount();

    page->ToggleMapView();
    EXPECT_TRUE(page->IsMapDownloading());
    WaitForBackground();
    Frames(100);
    EXPECT_EQ(service.RequestCount(), requests + 1);
    ASSERT_NE(page->GetMapImage(), nullptr);
    EXPECT_NE(page->GetMapImage()->GetTexture(), nullptr);
    EXPECT_TRUE(page->IsMapShown());
    page->OnButtonClicked(page->GetButton(DriveLogPage::kBack));
    Frames(300);
    ASSERT_TRUE(pages->SelectPageByName(L"navigation"));
    Frames(300);
  }
  EXPECT_NE(Output().find("map.png of log 1700001001 cannot be loaded; it is removed"), std::string::npos);
}

// A map service that accepts and never answers: every visit of a log
// without addresses and every opening of its map view adds no job while
// one of the log's is pending, so that a later download does not queue
// behind a pile of them.
TEST_F(DriveLogPagesTest, VisitsQueueOneAddressJobAndOneMapDownloadPerLog) {
  // The requests wait until the service goes, however slow the visits.
  testsupport::ScopedHttpLimits limits({15000, 600000, 1, 600});
  auto silent = std::make_unique<LoopbackHttpServer>(
      [](const LoopbackRequest&) { return LoopbackHttpServer::Reply{"", true}; }, 120000);
  ASSERT_TRUE(silent->Started());
  plat::RegistryStore::Get().SetString(plat::RegistryRoot::LocalMachine, VelaSettings::kRegistryKey,
                                       MapService::kHostValueName,
                                       plat::Utf8ToWide("127.0.0.1:" + std::to_string(silent->Port())));
  RefPtr<BackgroundMgr> mapWorker;
  BackgroundMgrRegistry::GetInstance()->GetMgr(mapWorker, MapService::kWorkerKey);
  ASSERT_TRUE(mapWorker);
  MakeLog(1700001000);
  OpenList();
  for (int visit = 0; visit < 4; ++visit) {
    list->OnButtonClicked(Rows().at(0));
    Frames(300);
    LogPage()->OnButtonClicked(LogPage()->GetButton(DriveLogPage::kBack));
    Frames(300);
  }
  EXPECT_TRUE(testsupport::WaitUntil([&] { return silent->RequestCount() == 1; }));
  EXPECT_EQ(mapWorker->JobCount(), 1u);
  EXPECT_TRUE(AddressFetcherJob::IsPending(1700001000));

  // The map view, left and opened again: one download, waited for again.
  for (int visit = 0; visit < 2; ++visit) {
    list->OnButtonClicked(Rows().at(0));
    Frames(300);
    LogPage()->ToggleMapView();
    EXPECT_TRUE(LogPage()->IsMapDownloading());
    EXPECT_EQ(mapWorker->JobCount(), 2u);
    LogPage()->OnButtonClicked(LogPage()->GetButton(DriveLogPage::kBack));
    Frames(300);
  }
  list->OnButtonClicked(Rows().at(0));
  Frames(300);
  LogPage()->ToggleMapView();
  EXPECT_EQ(mapWorker->JobCount(), 2u);

  // The service goes: the jobs end, nothing is written, the list shows again.
  silent.reset();
  WaitForBackground();
  Frames(100);
  EXPECT_FALSE(AddressFetcherJob::IsPending(1700001000));
  EXPECT_FALSE(LogPage()->IsMapShown());
  EXPECT_FALSE(LogPage()->IsMapDownloading());
  EXPECT_FALSE(std::filesystem::exists(LogPath(1700001000) + "/map.png"));
  EXPECT_FALSE(std::filesystem::exists(LogPath(1700001000) + "/addresses.txt"));
}

}  // namespace

namespace {

class DriveLogPagesQvgaTest : public DriveLogPagesTest {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }
};

}  // namespace

// The small screen's page is 212 px tall in portrait: the map still fits
// it, above the tab bar.
TEST_F(DriveLogPagesQvgaTest, TheMapFitsThePageInBothOrientations) {
  DriveLogPage* page = OpenLogWithMap(1700001000);
  ASSERT_NE(page, nullptr);
  ExpectMapInsidePage(page, "landscape");
  Turn(false);
  ExpectMapInsidePage(page, "portrait");
  page->ToggleMapView();
  EXPECT_TRUE(page->IsMapShown());
  ExpectMapInsidePage(page, "portrait, map alone");
}
