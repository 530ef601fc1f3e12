#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Sync.h"
#include "VelaPanel/Music/IContentEventDispatcher.h"
#include "VelaPanel/Music/PlaylistCache.h"
#include "framework/musiclib/MusicLibTestSupport.h"

namespace {

namespace fs = std::filesystem;
using musiclibtest::EventRecorder;

struct Shown {
  std::wstring name;
  int32_t count;
  bool operator==(const Shown&) const = default;
};
using ShownList = std::vector<Shown>;

// The list a page would show at each kContentEventPlaylistsReady.
class ListRecorder : public IContentEventListener {
 public:
  void OnContentEvent(int32_t event, void* data) override {
    if (event != kContentEventPlaylistsReady || cache == nullptr) return;
    std::vector<RefPtr<PlaylistDataItem>> items;
    cache->GetList(items);
    ShownList shown;
    for (const auto& item : items) shown.push_back({item->GetName(), item->GetTrackCount()});
    lists.push_back(shown);
  }
  PlaylistCache* cache = nullptr;
  std::vector<ShownList> lists;
};

class PlaylistCacheTest : public musiclibtest::MusicLibTest {
 protected:
  // The cache as the content manager sets it up, with a recorder on its
  // dispatcher.
  std::unique_ptr<PlaylistCache> MakeCache() {
    auto cache = std::make_unique<PlaylistCache>(L"pls_cache", m_mgr.Get());
    cache->SetEventDispatcher(&m_dispatcher);
    cache->SetFolders({On(L"\\PLAYLISTS"), On(L"\\Storage Card")});
    m_recorder.cache = cache.get();
    m_recorder.lists.clear();
    return cache;
  }
  void SetUp() override {
    MusicLibTest::SetUp();
    m_dispatcher.AddListener(&m_recorder);
  }
  void TearDown() override {
    m_dispatcher.RemoveListener(&m_recorder);
    MusicLibTest::TearDown();
  }
  std::string CacheFile() const { return DataPath() + "/settings/pls_cache"; }

  IContentEventDispatcher m_dispatcher;
  ListRecorder m_recorder;
};

TEST_F(PlaylistCacheTest, BuiltSavedReloadedAndRebuilt) {
  Put("MUSIC/a.mp3");
  Put("MUSIC/b.mp3");
  Put("PLAYLISTS/zeta.m3u", "..\\MUSIC\\a.mp3\r\n..\\MUSIC\\b.mp3\r\n");
  Put("PLAYLISTS/Alpha.pls", "[playlist]\nFile1=..\\MUSIC\\b.mp3\n");
  Put("Storage Card/deep/mid.m3u", "\\MUSIC\\a.mp3\n");
  Put("PLAYLISTS/dead.m3u", "gone.mp3\nnotes.txt\n");  // nothing playable: left out

  {
    auto cache = MakeCache();
    cache->StartUpdate();
    EXPECT_TRUE(cache->IsRunning());
    RunJobs();
    EXPECT_FALSE(cache->IsRunning());
    // No cache file yet: an empty list first, then the playlists found.
    const ShownList found{{L"Alpha", 1}, {L"mid", 1}, {L"zeta", 2}};
    EXPECT_EQ(m_recorder.lists, (std::vector<ShownList>{{}, found}));
    ASSERT_TRUE(musictest::Exists(CacheFile()));
  }

  // A restart: the saved list shows at once, counted but not final, then
  // the search runs again.
  PlaylistItemRegistry::Clear();
  auto cache = MakeCache();
  cache->StartUpdate();
  m_mgr->RunUntilIdle(nullptr, 1);
  ASSERT_EQ(m_recorder.lists.size(), 1u);
  EXPECT_EQ(m_recorder.lists[0], (ShownList{{L"Alpha", 1}, {L"mid", 1}, {L"zeta", 2}}));
  std::vector<RefPtr<PlaylistDataItem>> items;
  cache->GetList(items);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_FALSE(items[2]->IsTrackCountFinal());
  EXPECT_EQ(items[2]->GetKind(), PlaylistDataItem::kKindPlaylist);
  EXPECT_EQ(items[2]->GetPath(), On(L"\\PLAYLISTS\\zeta.m3u"));
  RunJobs();
  ASSERT_EQ(m_recorder.lists.size(), 2u);

  // A change: a track goes, a playlist comes. With a list in hand the run
  // starts at the search, and the list is replaced only when it completes.
  fs::remove(Native("MUSIC/b.mp3"));
  Put("PLAYLISTS/new.m3u", "..\\MUSIC\\a.mp3\n");
  m_recorder.lists.clear();
  cache->StartUpdate();
  EXPECT_EQ(cache->GetStep(), PlaylistCache::kStepSearch);
  m_mgr->RunUntilIdle(nullptr, 2);
  items.clear();
  cache->GetList(items);
  EXPECT_EQ(items.size(), 3u);  // the old list while the run counts
  RunJobs();
  EXPECT_EQ(m_recorder.lists, (std::vector<ShownList>{{{L"mid", 1}, {L"new", 1}, {L"zeta", 1}}}));

  // And it was saved: a reload gives the same.
  cache->LoadCache();
  items.clear();
  cache->GetList(items);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1]->GetName(), L"new");
}

// On the user's home My Music is ~/Music, which "\MUSIC" also reaches (its
// letters without regard to case): a playlist file is listed, and saved,
// once however many search folders reach it, and by the path of the first.
TEST_F(PlaylistCacheTest, AFileReachedThroughTwoSearchFoldersIsListedOnce) {
  Put("Music/a.mp3");
  Put("Music/road.m3u", "a.mp3\n");
  Put("Music/Inner/deep.m3u", "..\\a.mp3\n");
  Put("PLAYLISTS/p.m3u", "..\\Music\\a.mp3\n");
  // Two files whose names differ only in case are two playlists (this file
  // system keeps case), whatever order the folder lists them in.
  Put("Music/b.mp3");
  Put("Music/c.mp3");
  Put("PLAYLISTS/Clash.m3u", "..\\Music\\a.mp3\n..\\Music\\b.mp3\n");
  Put("PLAYLISTS/clash.m3u", "..\\Music\\a.mp3\n..\\Music\\b.mp3\n..\\Music\\c.mp3\n");
  fs::create_directories(Native("Links"));
  fs::create_directory_symlink(Native("Music"), Native("Links/Music"));
  fs::create_symlink(Native("Music/road.m3u"), Native("PLAYLISTS/road link.m3u"));

  auto cache = MakeCache();
  // The same folder in other letters, through a link, and inside another.
  cache->SetFolders({On(L"\\Music"), On(L"\\MUSIC"), On(L"\\Music\\Inner"), On(L"\\Links"), On(L"\\PLAYLISTS")});
  cache->StartUpdate();
  RunJobs();
  const ShownList once{{L"Clash", 2}, {L"clash", 3}, {L"deep", 1}, {L"p", 1}, {L"road", 1}};
  EXPECT_EQ(m_recorder.lists.back(), once);
  std::vector<RefPtr<PlaylistDataItem>> items;
  cache->GetList(items);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0]->GetPath(), On(L"\\PLAYLISTS\\Clash.m3u"));
  EXPECT_EQ(items[1]->GetPath(), On(L"\\PLAYLISTS\\clash.m3u"));
  EXPECT_EQ(items[4]->GetPath(), On(L"\\Music\\road.m3u"));

  // The cache file holds each once too.
  cache->LoadCache();
  items.clear();
  cache->GetList(items);
  EXPECT_EQ(items.size(), 5u);
}

TEST_F(PlaylistCacheTest, ForeignOrDamagedCacheFileIsReadSafely) {
  Put("PLAYLISTS/p.m3u", "a.mp3\n");
  Put("PLAYLISTS/a.mp3");
  auto record = [](const std::string& name, int32_t count, int32_t kind) {
    std::string bytes;
    auto le32 = [&bytes](uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    };
    le32(static_cast<uint32_t>(name.size()));
    bytes += name;
    le32(static_cast<uint32_t>(name.size()));
    bytes += name;
    le32(static_cast<uint32_t>(count));
    le32(static_cast<uint32_t>(kind));
    return bytes;
  };
  auto header = [](uint32_t version, uint32_t count) {
    std::string bytes;
    for (uint32_t v : {version, count}) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    }
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    size_t listed;
  };
  const Case cases[] = {
      {"another version", header(0xCE02, 1) + record("old", 3, 0), 0},
      {"too short for a header", std::string("\x03\xCE", 2), 0},
      {"a count far beyond the records", header(0xCE03, 0x7FFFFFFF) + record("one", 1, 0), 1},
      {"a length beyond the file", header(0xCE03, 2) + record("ok", 1, 0) + std::string("\xFF\xFF\xFF\x7F", 4), 1},
      {"a folder record", header(0xCE03, 2) + record("dir", 1, 1) + record("pl", 1, 0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    musictest::WriteBytes(DataPath() + "/settings/pls_cache", c.bytes);
    auto cache = MakeCache();
    cache->StartUpdate();
    m_mgr->RunUntilIdle(nullptr, 1);
    ASSERT_EQ(m_recorder.lists.size(), 1u);
    EXPECT_EQ(m_recorder.lists[0].size(), c.listed);
    RunJobs();
    EXPECT_EQ(m_recorder.lists.back(), (ShownList{{L"p", 1}}));
  }
}

// Holds the job's step inside its event until released.
class Gate : public IContentEventListener {
 public:
  void OnContentEvent(int32_t event, void* data) override {
    entered.Set();
    release.Wait(10000);
  }
  plat::Event entered{true, false};
  plat::Event release{true, false};
};

TEST_F(PlaylistCacheTest, RestartsFromTwoThreadsQueueOneJob) {
  auto cache = MakeCache();
  Gate gate;
  m_dispatcher.AddListener(&gate);
  cache->StartUpdate();
  std::thread worker([&] { m_mgr->RunUntilIdle(nullptr, 1); });
  ASSERT_TRUE(gate.entered.Wait(10000));
  // Two restarts while the step runs: each waits for it.
  std::thread first([&] { cache->StartUpdate(); });
  std::thread second([&] { cache->StartUpdate(); });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return m_mgr->RemoversWaiting() >= 1; }));
  // The second restart waits for the first as a whole, so no second remover
  // shows up here.
  testsupport::WaitUntil([&] { return m_mgr->RemoversWaiting() >= 2; }, 300);
  gate.release.Set();
  first.join();
  second.join();
  worker.join();
  m_dispatcher.RemoveListener(&gate);
  EXPECT_EQ(m_mgr->JobCount(), 1u);
  RunJobs();
  EXPECT_EQ(m_mgr->JobCount(), 0u);
  EXPECT_FALSE(cache->IsRunning());
}

TEST_F(PlaylistCacheTest, DestroyedWhileQueuedLeavesNoJob) {
  {
    auto cache = MakeCache();
    cache->StartUpdate();
    m_mgr->RunUntilIdle(nullptr, 1);
    EXPECT_EQ(m_mgr->JobCount(), 1u);
  }
  EXPECT_EQ(m_mgr->JobCount(), 0u);
  EXPECT_EQ(RunJobs(), 0u);
}

}  // namespace
