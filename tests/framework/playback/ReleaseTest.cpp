// What a track holds while it plays (its pipeline, the pipeline's bus and
// the socket pair behind it, the framework's streaming threads) is given back
// when the track is released: tracks started one after another, as Next
// starts them, and a released media manager leave the process with the open
// files and the threads it had before.
#include <dirent.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "Source/Media/MxpDSItem.h"
#include "framework/playback/PlaybackSupport.h"

namespace playbacktest {
namespace {

int EntriesOf(const char* folder) {
  int count = 0;
  if (DIR* dir = ::opendir(folder)) {
    while (struct dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(dir);
  }
  return count;
}

struct Held {
  int files;
  int threads;
};

// The listing's own descriptor is not counted.
Held HeldNow() { return {EntriesOf("/proc/self/fd") - 1, EntriesOf("/proc/self/task")}; }

// Stopping a pipeline joins its streaming threads, and freeing it closes its
// bus; the framework's pool may still be ending a thread it let go, so the
// count is waited for until it is down to the one before (bounded).
::testing::AssertionResult GivenBack(const Held& before) {
  Held now{};
  const bool back = testsupport::WaitUntil(
      [&] {
        now = HeldNow();
        return now.files <= before.files && now.threads <= before.threads;
      },
      20000);
  if (back) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "open files " << now.files << " (before " << before.files << "), threads "
                                       << now.threads << " (before " << before.threads << ")";
}

struct Backend {
  const char* name;
  const char* extension;  // the extension picks the backend
  int32_t type;
};

void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

const Backend kBackends[] = {
    {"GraphM4a", ".m4a", kMxpMediaItemDirectShow},
    {"PlayerControlMp3", ".mp3", kMxpMediaItemPlayerControl},
    {"PlayerControlWma", ".wma", kMxpMediaItemPlayerControl},
};

class ReleaseTest : public PlaybackFixture, public testing::WithParamInterface<Backend> {
 protected:
  void SetUp() override {
    PlaybackFixture::SetUp();
    if (IsSkipped()) return;
    const std::string extension = GetParam().extension;
    for (const char* name : {"one", "two"}) {
      const std::string path = m_dir.File(name + extension);
      ASSERT_EQ(MakeTaggedTrack(path, 3.0, name, "Tester"), "");
      m_tracks.push_back(path);
    }
    // Noise under a track's name: the framework finds no stream in it.
    m_damaged = m_dir.File("damaged" + extension);
    ASSERT_TRUE(WriteBytes(m_damaged, std::string(6000, '\x5A')));
  }

  // Makes the track the current item, as Next does (the item that played is
  // replaced), and waits until it plays; a damaged track until its failure
  // is known (the graph fails the item, the control reports an error).
  // Null for a damaged track.
  IMxpMediaItem* Start(const std::string& path) {
    RecordingCallback& callback = m_callbacks.emplace_back();
    IMxpMediaItem* item = nullptr;
    const HRESULT created = Manager()->CreateItem(&callback, Wide(path), &item);
    if (path == m_damaged) {
      if (GetParam().type == kMxpMediaItemDirectShow) {
        EXPECT_TRUE(FAILED(created));
        return nullptr;
      }
      EXPECT_EQ(created, S_OK);
      EXPECT_TRUE(item != nullptr && SUCCEEDED(item->Play()));
      EXPECT_TRUE(PumpUntil([&] { return callback.Count(kMxpMediaNotifyError) > 0; }));
      return nullptr;
    }
    EXPECT_EQ(created, S_OK);
    if (item == nullptr) return nullptr;
    EXPECT_EQ(item->GetType(), GetParam().type);
    EXPECT_TRUE(SUCCEEDED(item->Play()));
    EXPECT_TRUE(WaitForState(item, kMxpMediaRunning));
    return item;
  }

  void ReleaseCurrent() {
    IMxpMediaItem* item = m_manager->GetCurrentItem();
    if (item != nullptr) {
      EXPECT_EQ(m_manager->ReleaseItem(&item), S_OK);
    }
  }

  std::vector<std::string> m_tracks;
  std::string m_damaged;
  std::deque<RecordingCallback> m_callbacks;  // the manager tells a replaced item's owner
};

TEST_P(ReleaseTest, TracksStartedOneAfterAnotherGiveBackWhatEachHeld) {
  ASSERT_NE(Start(m_tracks[0]), nullptr);
  ReleaseCurrent();
  const Held afterFirst = HeldNow();

  const std::string sequence[] = {m_tracks[1], m_tracks[0], m_damaged, m_tracks[1],
                                  m_tracks[0], m_damaged,   m_tracks[1], m_tracks[0]};
  for (const std::string& path : sequence) {
    SCOPED_TRACE(path);
    Start(path);
    ASSERT_FALSE(HasFailure());
  }
  ReleaseCurrent();
  EXPECT_TRUE(GivenBack(afterFirst));
}

TEST_P(ReleaseTest, AReleasedManagerGivesBackItsPlayerAndItsTrack) {
  // The first manager loads what the media framework keeps for the process.
  ASSERT_NE(Start(m_tracks[0]), nullptr);
  ASSERT_EQ(m_manager->Release(), S_OK);
  m_manager = nullptr;
  const Held afterFirst = HeldNow();

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NE(Start(m_tracks[round % 2]), nullptr);
    // Released while the track plays.
    ASSERT_EQ(m_manager->Release(), S_OK);
    m_manager = nullptr;
  }
  EXPECT_TRUE(GivenBack(afterFirst));
}

// Nothing of a released graph's pipeline stays alive: not the pipeline, its
// bus or an element of it (sound alone, and a video with its picture).
TEST_F(PlaybackFixture, AReleasedGraphLeavesNothingOfItsPipelineAlive) {
  ASSERT_EQ(MakeTaggedTrack(m_dir.File("song.m4a"), 2.0, "Song", "Tester"), "");
  ASSERT_EQ(MakeVideo(m_dir.File("clip.mp4"), 2.0, 160, 120), "");
  for (const char* name : {"song.m4a", "clip.mp4"}) {
    SCOPED_TRACE(name);
    RecordingCallback callback;
    IMxpMediaItem* item = nullptr;
    ASSERT_EQ(Manager()->CreateItem(&callback, Wide(m_dir.File(name)), &item), S_OK);
    ASSERT_EQ(item->GetType(), kMxpMediaItemDirectShow);
    ASSERT_TRUE(SUCCEEDED(item->Play()));
    ASSERT_TRUE(WaitForState(item, kMxpMediaRunning));
    const std::function<int()> alive = static_cast<MxpDSItem*>(item)->GetGraph()->WatchPipelineForTests();
    ASSERT_GT(alive(), 10);  // the pipeline, its bus, source, decoders, sinks
    ASSERT_EQ(m_manager->ReleaseItem(&item), S_OK);
    // Stopping joins the streaming threads; a pool thread may still be
    // letting go of what it held.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return alive() == 0; }, 20000)) << alive() << " still alive";
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ReleaseTest, testing::ValuesIn(kBackends),
                         [](const testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace playbacktest
