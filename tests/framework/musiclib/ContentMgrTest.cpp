#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Phone/PhoneService.h"
#include "Platform/Storage/ChangeNotifier.h"
#include "Platform/Storage/FileChange.h"
#include "Platform/Storage/SimulatedStorageCard.h"
#include "Source/Runtime/MxpKeepAlive.h"
#include "VelaPanel/Music/ContentUtils.h"
#include "VelaPanel/Music/MusicState.h"
#include "VelaPanel/Music/PlaylistCache.h"
#include "VelaPanel/Music/VelaContentMgr.h"
#include "framework/musiclib/MusicLibTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::wstring>;
using musiclibtest::EventRecorder;
using testsupport::WaitUntil;

class ContentMgrTest : public musiclibtest::MusicLibTest {
 protected:
  RefPtr<PlaylistDataItem> Folder(const std::wstring& devicePath) {
    return PlaylistItemRegistry::GetItem(L"f", On(devicePath), PlaylistDataItem::kKindFolder);
  }
  RefPtr<PlaylistDataItem> Root() {
    return RefPtr<PlaylistDataItem>(new PlaylistDataItem(L"Play from folder", L"\\", PlaylistDataItem::kKindBrowseRoot));
  }
  static Names NamesOf(const VelaContentMgr::ItemList& items) {
    Names names;
    for (const auto& item : items) names.push_back(item->GetName());
    return names;
  }
};

TEST_F(ContentMgrTest, BrowseRootListsTheBrowseFolders) {
  fs::create_directories(Native("Storage Card"));
  fs::create_directories(Native("Media/Rock"));
  fs::create_directories(Native("Audio Books"));
  Put("Audio Books/ch1.mp3");
  Put("Audio Books/ch2.m4b");
  Put("notes.txt");
  // Forward slashes, missing backslashes, spaces around; the same folder in
  // other letters; a folder that is not there; an empty entry ends the list.
  SetRoots({L" Media/Rock ", L"\\audio books", L"/AUDIO BOOKS/", L"\\Missing\\", L"   ", L"Media\\Rock\\"});

  EventRecorder events;
  VelaContentMgr mgr(m_mgr.Get());
  mgr.Init();
  EXPECT_EQ(mgr.GetBrowseFolders(),
            (Names{On(L"\\Storage Card\\"), On(L"\\Media\\Rock\\"), On(L"\\audio books\\")}));
  EXPECT_EQ(mgr.GetSearchFolders(), (Names{On(L"\\My Documents\\My Music"), On(L"\\MUSIC"), On(L"\\PLAYLISTS"),
                                           On(L"\\Storage Card")}));
  mgr.AddListener(&events);
  VelaContentMgr::ItemList out;
  const RefPtr<PlaylistDataItem> root = Root();
  mgr.BrowseFolder(out, root);
  // Sorted by path, each named by its last component.
  EXPECT_EQ(NamesOf(out), (Names{L"Rock", L"Storage Card", L"audio books"}));
  for (const auto& item : out) EXPECT_EQ(item->GetKind(), PlaylistDataItem::kKindFolder);

  // The counts of the listed folders and of the root (the device's root)
  // arrive from the count job.
  RunJobs();
  EXPECT_EQ(out[2]->GetTrackCount(), 2);
  EXPECT_TRUE(out[2]->IsTrackCountFinal());
  EXPECT_EQ(out[0]->GetTrackCount(), 0);
  EXPECT_TRUE(out[0]->IsTrackCountFinal());
  EXPECT_TRUE(root->IsTrackCountFinal());
  EXPECT_EQ(events.Count(kContentEventScanFinished), 0u);
  mgr.RemoveListener(&events);
}

TEST_F(ContentMgrTest, FolderScanAndTrackCountsArriveAsEvents) {
  Put("MUSIC/top.mp3");
  Put("MUSIC/beta/1.mp3");
  Put("MUSIC/beta/2.wma");
  Put("MUSIC/beta/.hidden.mp3");
  Put("MUSIC/beta/cover.jpg");
  Put("MUSIC/beta/sub/deeper.mp3");
  fs::create_directories(Native("MUSIC/Alpha"));
  Put("MUSIC/gamma/x.mp3");
  Put("MUSIC/Files only/a.mp3");
  fs::create_directories(Native("MUSIC/Empty"));

  EventRecorder events;
  VelaContentMgr mgr(m_mgr.Get());
  mgr.AddListener(&events);
  VelaContentMgr::ItemList out;
  const RefPtr<PlaylistDataItem> music = Folder(L"\\MUSIC\\");
  mgr.BrowseFolder(out, music);
  EXPECT_TRUE(out.empty());  // the sub-folders arrive with the event
  RunJobs();

  // Sorted without regard to case, named by their own names.
  ASSERT_EQ(events.Scans().size(), 1u);
  EXPECT_EQ(events.Scans()[0], (Names{L"Alpha", L"beta", L"Empty", L"Files only", L"gamma"}));
  const RefPtr<PlaylistDataItem> beta = PlaylistItemRegistry::GetItem(L"", On(L"\\MUSIC\\beta\\"), 0);
  EXPECT_EQ(beta->GetName(), L"beta");
  // Hidden files, other files and sub-folders are not counted.
  EXPECT_EQ(beta->GetTrackCount(), 2);
  EXPECT_TRUE(beta->IsTrackCountFinal());
  EXPECT_EQ(PlaylistItemRegistry::GetItem(L"", On(L"\\MUSIC\\Empty\\"), 0)->GetTrackCount(), 0);
  // The browsed folder's own count comes from the count job BrowseFolder
  // started.
  EXPECT_EQ(music->GetTrackCount(), 1);
  EXPECT_TRUE(music->IsTrackCountFinal());

  // A folder with files but no sub-folders: an empty list is announced.
  events.Clear();
  mgr.BrowseFolder(out, Folder(L"\\MUSIC\\Files only\\"));
  RunJobs();
  ASSERT_EQ(events.Scans().size(), 1u);
  EXPECT_TRUE(events.Scans()[0].empty());

  // An empty folder and one that is not there end the scan without an event.
  events.Clear();
  mgr.BrowseFolder(out, Folder(L"\\MUSIC\\Empty\\"));
  RunJobs();
  mgr.BrowseFolder(out, Folder(L"\\MUSIC\\Gone\\"));
  RunJobs();
  EXPECT_EQ(events.Count(kContentEventScanFinished), 0u);
  EXPECT_EQ(m_mgr->JobCount(), 0u);
  mgr.RemoveListener(&events);
}

TEST_F(ContentMgrTest, CancelledScanTellsNothingMore) {
  for (int i = 0; i < 6; ++i) fs::create_directories(Native("MUSIC/d" + std::to_string(i)));
  // Every slice ends after one entry.
  musiclibtest::SteppingClock clock(VelaContentMgr::kSliceMs);
  plat::ScopedClock scoped(&clock);
  EventRecorder events;
  VelaContentMgr mgr(m_mgr.Get());
  mgr.AddListener(&events);
  VelaContentMgr::ItemList out;
  mgr.BrowseFolder(out, Folder(L"\\MUSIC\\"));
  EXPECT_EQ(m_mgr->RunUntilIdle(nullptr, 3), 3u);
  EXPECT_EQ(m_mgr->JobCount(), 2u);
  mgr.CancelJobs();
  EXPECT_EQ(m_mgr->JobCount(), 0u);
  EXPECT_EQ(RunJobs(), 0u);
  EXPECT_TRUE(events.Events().empty());
  mgr.RemoveListener(&events);
}

// A listener of the content-changed event that browses (as the playlist page
// does) cancels a scan whose slice is trying to announce its result at that
// moment: the slice must give way instead of waiting for the dispatcher.
class BrowseOnChange : public IContentEventListener {
 public:
  BrowseOnChange(VelaContentMgr* mgr, BackgroundMgr* jobs, RefPtr<PlaylistDataItem> folder)
      : m_mgr(mgr), m_jobs(jobs), m_folder(folder) {}
  ~BrowseOnChange() override {
    if (m_worker.joinable()) m_worker.join();
  }
  void OnContentEvent(int32_t event, void* data) override {
    if (event != kContentEventContentChanged) return;
    VelaContentMgr::ItemList out;
    m_mgr->BrowseFolder(out, m_folder);
    // Another thread runs the first slices of the scan and the count while
    // this thread holds the dispatcher.
    m_worker = std::thread([this] {
      m_jobs->RunUntilIdle(nullptr, 2);
      m_done = true;
    });
    sliceReturned = WaitUntil([this] { return m_done.load(); }, 5000);
    // (Were the slice stuck, cancelling would wait for it for ever.)
    if (sliceReturned) m_mgr->CancelJobs();
  }
  void Join() {
    if (m_worker.joinable()) m_worker.join();
  }
  bool sliceReturned = false;

 private:
  VelaContentMgr* m_mgr;
  BackgroundMgr* m_jobs;
  RefPtr<PlaylistDataItem> m_folder;
  std::thread m_worker;
  std::atomic<bool> m_done{false};
};

TEST_F(ContentMgrTest, ScanGivesWayToABusyDispatcher) {
  fs::create_directories(Native("MUSIC/a"));
  EventRecorder events;
  VelaContentMgr mgr(m_mgr.Get());
  BrowseOnChange browser(&mgr, m_mgr.Get(), Folder(L"\\MUSIC\\"));
  mgr.AddListener(&browser);
  mgr.AddListener(&events);
  // Delivered as the event window delivers it, without the playlist cache's
  // restart (whose job would take the worker's turn).
  mgr.FireEvent(kContentEventContentChanged, nullptr);
  browser.Join();
  mgr.RemoveListener(&browser);
  ASSERT_TRUE(browser.sliceReturned);
  EXPECT_EQ(m_mgr->JobCount(), 0u);
  EXPECT_EQ(events.Count(kContentEventScanFinished), 0u);

  // Without a competing event the result is announced once.
  VelaContentMgr::ItemList out;
  mgr.BrowseFolder(out, Folder(L"\\MUSIC\\"));
  RunJobs();
  EXPECT_EQ(events.Scans(), (std::vector<Names>{{L"a"}}));
  mgr.RemoveListener(&events);
}

TEST_F(ContentMgrTest, DestroyedWithQueuedJobsLeavesNoneBehind) {
  fs::create_directories(Native("MUSIC/a"));
  Put("PLAYLISTS/p.m3u", "a.mp3\n");
  {
    VelaContentMgr mgr(m_mgr.Get());
    mgr.Init();
    VelaContentMgr::ItemList out;
    mgr.BrowseFolder(out, Folder(L"\\MUSIC\\"));
    ASSERT_EQ(mgr.GetMusicState()->SetPlaylist(Folder(L"\\MUSIC\\a\\")), S_OK);
    EXPECT_EQ(m_mgr->JobCount(), 4u);  // scan, count, playlist cache, the music state's track list
  }
  EXPECT_EQ(m_mgr->JobCount(), 0u);
  EXPECT_EQ(RunJobs(), 0u);
}

// Holds the slice that announces a scan's result until the test lets it go.
class HoldingListener : public IContentEventListener {
 public:
  void OnContentEvent(int32_t event, void*) override {
    if (event != kContentEventScanFinished) return;
    entered.Set();
    release.Wait(30000);
  }
  plat::Event entered{true, false};
  plat::Event release{true, false};
};

// A scan slice that outlasts the shutdown's bound (a slow card) is left
// running: cancelling says so, and the job is kept, not deleted under the
// slice, which goes on with it once the card answers.
TEST_F(ContentMgrTest, AScanSliceLeftRunningAtShutdownKeepsItsJob) {
  fs::create_directories(Native("MUSIC/a"));
  BackgroundMgr::SetStopWaitForTests(300);
  RefPtr<BackgroundMgr> worker(new BackgroundMgr(0));
  ASSERT_TRUE(worker->HasThread());
  HoldingListener holding;
  auto* mgr = new VelaContentMgr(worker.Get());
  mgr->AddListener(&holding);
  VelaContentMgr::ItemList out;
  mgr->BrowseFolder(out, Folder(L"\\MUSIC\\"));
  ASSERT_TRUE(holding.entered.Wait(10000));
  const uint32_t leftBefore = MxpKeepAlive::LeftRunning();

  worker->BeginShutdown();
  EXPECT_FALSE(mgr->CancelJobs());
  EXPECT_EQ(MxpKeepAlive::LeftRunning(), leftBefore + 1);
  EXPECT_TRUE(mgr->CancelJobs());  // nothing of its own is left to cancel
  EXPECT_EQ(CountLogged("did not end within 300 ms"), 1u);

  // The slice goes on with its job (and counts the folder it found).
  holding.release.Set();
  EXPECT_TRUE(WaitUntil([&] { return MxpKeepAlive::LeftRunning() == leftBefore; }));
  EXPECT_EQ(CountLogged("did not end within 300 ms"), 1u);
  mgr->RemoveListener(&holding);
  delete mgr;
  worker.Release();
  BackgroundMgr::SetStopWaitForTests(BackgroundMgr::kStopWaitMs);
}

TEST_F(ContentMgrTest, StorageCardAndFileChangesRestartTheLibrary) {
  const std::string contents = m_dir.Path() + "/sdcard";
  musictest::WriteBytes(contents + "/MUSIC/song.mp3", "x");
  fs::create_directories(Native("MUSIC"));
  EventRecorder events;
  VelaContentMgr mgr(m_mgr.Get());
  mgr.Init();
  RunJobs();
  ASSERT_FALSE(mgr.GetPlaylistCache()->IsRunning());
  mgr.AddListener(&events);

  plat::SimulatedStorageCard& card = plat::SimulatedStorageCard::Instance();
  ASSERT_TRUE(card.Insert(contents));
  struct CardOut {
    ~CardOut() {
      if (plat::SimulatedStorageCard::Instance().IsInserted()) plat::SimulatedStorageCard::Instance().Remove();
    }
  } cardOut;
  ASSERT_TRUE(WaitUntil([&] { return events.Count(kContentEventContentChanged) >= 1; }));
  EXPECT_TRUE(mgr.GetPlaylistCache()->IsRunning());
  RunJobs();

  // A playlist written to the card is noticed, and found by the cache.
  const size_t before = events.Count(kContentEventContentChanged);
  musictest::WriteBytes(contents + "/list.m3u", "MUSIC\\song.mp3\n");
  ASSERT_TRUE(WaitUntil([&] { return events.Count(kContentEventContentChanged) > before; }));
  ASSERT_TRUE(WaitUntil([&] {
    RunJobs();
    VelaContentMgr::ItemList lists;
    mgr.GetPlaylists(lists);
    return lists.size() == 1 && lists[0]->GetName() == L"list" && lists[0]->GetTrackCount() == 1;
  }));

  // A file added to a watched device folder is noticed.
  const size_t beforeFile = events.Count(kContentEventContentChanged);
  Put("MUSIC/new.mp3");
  ASSERT_TRUE(WaitUntil([&] { return events.Count(kContentEventContentChanged) > beforeFile; }));

  const size_t beforeRemove = events.Count(kContentEventContentChanged);
  ASSERT_TRUE(card.Remove());
  ASSERT_TRUE(WaitUntil([&] { return events.Count(kContentEventContentChanged) > beforeRemove; }));
  ASSERT_TRUE(WaitUntil([&] {
    RunJobs();
    VelaContentMgr::ItemList lists;
    mgr.GetPlaylists(lists);
    return lists.empty();
  }));
  mgr.RemoveListener(&events);
}

// Each folder tree the library shows is watched once, however many of its
// folders reach it: a change in it restarts the library once.
TEST_F(ContentMgrTest, EachFolderTreeIsWatchedOnce) {
  fs::create_directories(Native("My Documents/My Music"));
  fs::create_directories(Native("Storage Card/MUSIC"));
  // "\PLAYLISTS" is My Music through a link, "\MUSIC" a folder of the card.
  fs::create_directory_symlink(Native("My Documents/My Music"), Native("PLAYLISTS"));
  fs::create_directory_symlink(Native("Storage Card/MUSIC"), Native("MUSIC"));
  const size_t before = plat::ChangeNotifier::Get().RegistrationCount();
  VelaContentMgr mgr(m_mgr.Get());
  mgr.Init();
  // The card's events, My Music and the card.
  EXPECT_EQ(plat::ChangeNotifier::Get().RegistrationCount() - before, 3u);
}

// The card's folder going away and coming back, as a card pulled out and
// put in again or a stick unmounted and mounted, with nothing to tell the
// panel but the folder itself: the library empties and fills again.
TEST_F(ContentMgrTest, ACardFolderThatGoesAndComesBackEmptiesAndRefillsTheLibrary) {
  Put("Storage Card/Music/a.mp3");
  Put("Storage Card/road.m3u", "Music\\a.mp3\n");
  VelaContentMgr mgr(m_mgr.Get());
  mgr.Init();
  RunJobs();
  auto playlists = [&] {
    RunJobs();
    VelaContentMgr::ItemList lists;
    mgr.GetPlaylists(lists);
    return NamesOf(lists);
  };
  ASSERT_EQ(playlists(), Names{L"road"});
  musiclibtest::ChangesHeard changes;

  const std::string away = m_dir.Path() + "/pulled out";
  fs::rename(Native("Storage Card"), away);
  ASSERT_TRUE(changes.WaitFor(plat::kFileChangeDriveRemoved));
  EXPECT_EQ(playlists(), Names{});

  changes.Clear();
  fs::rename(away, Native("Storage Card"));
  ASSERT_TRUE(changes.WaitFor(plat::kFileChangeDriveAdded));
  EXPECT_EQ(changes.Heard() & plat::kFileChangeDriveRemoved, 0u);
  EXPECT_EQ(playlists(), Names{L"road"});
}

}  // namespace

namespace {

// A phone whose call-log calls each wait a moment for another call to be
// inside the log at the same time, and note when one is: two calls that
// are not serialised meet.
class MeetingPhone : public plat::PhoneService {
 public:
  static constexpr uint32_t kRecords = 4;

  uint32_t OpenCallLog(plat::CallLogHandle* handle) override {
    Visit visit(*this);
    *handle = static_cast<plat::CallLogHandle>(++opened);
    return 0;
  }
  uint32_t SeekCallLog(plat::CallLogHandle, uint32_t kind, uint32_t index, uint32_t* reached) override {
    Visit visit(*this);
    position = kind == plat::kCallLogSeekEnd ? kRecords - index : index;
    *reached = position;
    return 0;
  }
  uint32_t ReadCallLogRecord(plat::CallLogHandle, plat::CallLogRecord* record) override {
    Visit visit(*this);
    record->number = L"555 010" + std::to_wstring(position++);
    return 0;
  }
  uint32_t CloseCallLog(plat::CallLogHandle) override {
    ++closed;
    return 0;
  }
  uint32_t MakeCall(const std::wstring&) override { return 0; }

  std::atomic<int> opened{0};
  std::atomic<int> closed{0};
  std::atomic<bool> met{false};

 private:
  struct Visit {
    explicit Visit(MeetingPhone& phone) : phone(phone) {
      std::unique_lock<std::mutex> lock(phone.mutex);
      if (++phone.inside > 1) phone.met = true;
      phone.changed.notify_all();
      phone.changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return phone.inside > 1; });
    }
    ~Visit() {
      std::lock_guard<std::mutex> lock(phone.mutex);
      --phone.inside;
    }
    MeetingPhone& phone;
  };

  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  std::atomic<uint32_t> position{0};
};

}  // namespace

// The phone-book page reads the call log from the UI task thread and from
// the render thread: the content manager serialises the calls itself, so
// the log is opened once and each read returns the record asked for.
TEST_F(ContentMgrTest, CallLogCallsFromTwoThreadsTakeTurns) {
  MeetingPhone phone;
  plat::ScopedPhoneService scoped(&phone);
  {
    VelaContentMgr mgr(m_mgr.Get());
    std::atomic<int> ready{0};
    std::wstring numbers[2];
    uint32_t counts[2] = {};
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        mgr.OpenCallLog();
        counts[i] = mgr.GetCallLogCount();
        RefPtr<CallLogDataItem> item = mgr.GetCallLogItem(i + 1);
        if (item) numbers[i] = item->GetNumber();
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(phone.met.load());
    EXPECT_EQ(phone.opened.load(), 1);
    EXPECT_EQ(counts[0], MeetingPhone::kRecords);
    EXPECT_EQ(counts[1], MeetingPhone::kRecords);
    EXPECT_EQ(numbers[0], L"555 0101");
    EXPECT_EQ(numbers[1], L"555 0102");
  }
  EXPECT_EQ(phone.closed.load(), 1);
}
