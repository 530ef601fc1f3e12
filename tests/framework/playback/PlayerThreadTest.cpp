// The media player's thread and its one-slot job queue.
#include <gtest/gtest.h>

#include <thread>

#include "Platform/Core/Sync.h"
#include "Source/Media/MxpAXPlayer.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "framework/playback/PlaybackSupport.h"

namespace playbacktest {
namespace {

class PlayerThreadTest : public PlaybackFixture {
 protected:
  void TearDown() override {
    MxpAXPlayer::SetStopTimeoutForTests(0);
    MxpAXPlayer::HoldNextJobForTests(nullptr, nullptr);
    PlaybackFixture::TearDown();
  }
};

TEST_F(PlayerThreadTest, JobsRunOnThePlayerThreadUntilItStops) {
  const int threadsBefore = MxpAXPlayer::RunningThreads();
  MxpAXPlayer* player = nullptr;
  ASSERT_EQ(MxpAXPlayer::Create(&player), S_OK);
  ASSERT_EQ(player->StartThread(), S_OK);
  EXPECT_EQ(MxpAXPlayer::RunningThreads(), threadsBefore + 1);

  EXPECT_EQ(player->PostJob(nullptr), E_POINTER);
  // With nothing open the control is stopped; its volume scale is 0..100.
  struct Case {
    uint32_t type;
    int64_t value;
    HRESULT result;
    int64_t out;
  };
  const Case cases[] = {
      {AXJob_GetState, 5, S_OK, kMxpMediaStopped},
      {AXJob_SetVolume, -6300, S_OK, -6300},
      {AXJob_GetVolume, 0, S_OK, -6300},
      {AXJob_SetVolume, -10000, S_OK, -10000},
      {AXJob_GetVolume, 1, S_OK, -10000},
      {AXJob_SetVideoSize, 0, E_NOTIMPL, 0},
      {AXJob_GetDuration, 0, E_FAIL, 0},  // no media open
      {AXJob_Play, 0, S_FALSE, 0},        // nothing to play: the file must be pushed again
      {77, 3, S_OK, 3},                   // unknown type: logged, nothing done
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    AXJob job;
    job.type = c.type;
    job.value = c.value;
    EXPECT_EQ(player->PostJob(&job), c.result);
    if (SUCCEEDED(c.result)) {
      EXPECT_EQ(job.value, c.out);
    }
  }

  // Reads without a hand-off give what the jobs give.
  for (uint32_t type : {AXJob_GetState, AXJob_GetPosition, AXJob_GetDuration}) {
    SCOPED_TRACE(type);
    AXJob job;
    job.type = type;
    const HRESULT posted = player->PostJob(&job);
    int64_t value = -7;
    EXPECT_EQ(player->ReadPublished(type, &value), posted);
    EXPECT_EQ(value, SUCCEEDED(posted) ? job.value : -7);
  }
  EXPECT_EQ(player->ReadPublished(AXJob_GetState, nullptr), E_POINTER);

  player->Release();
  EXPECT_EQ(MxpAXPlayer::RunningThreads(), threadsBefore);
}

TEST_F(PlayerThreadTest, AThreadThatDoesNotStopInTimeIsLeftToFinishAndKeepsThePlayer) {
  const int threadsBefore = MxpAXPlayer::RunningThreads();
  MxpAXPlayer* player = nullptr;
  ASSERT_EQ(MxpAXPlayer::Create(&player), S_OK);
  ASSERT_EQ(player->StartThread(), S_OK);

  plat::Event holding(true, false);
  plat::Event release(true, false);
  MxpAXPlayer::HoldNextJobForTests(&holding, &release);
  MxpAXPlayer::SetStopTimeoutForTests(50);
  HRESULT posted = E_UNEXPECTED;
  int64_t volume = 0;
  std::thread poster([&] {
    AXJob job;
    job.type = AXJob_GetVolume;
    posted = player->PostJob(&job);
    volume = job.value;
  });
  ASSERT_TRUE(holding.Wait(10000));

  player->Release();  // gives up waiting; the thread is not killed
  EXPECT_EQ(MxpAXPlayer::RunningThreads(), threadsBefore + 1);
  release.Set();
  poster.join();
  EXPECT_EQ(posted, S_OK);  // the job its poster waited for still ran
  EXPECT_EQ(volume, 0);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return MxpAXPlayer::RunningThreads() == threadsBefore; }));
  const std::string log = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  EXPECT_NE(testsupport::FindLine(testsupport::Lines(log), "AXPlayer failed to shutdown thread in time!"), -1);
  if (HasFailure()) std::printf("%s", log.c_str());
}

// An idle frame loop sleeps until it is woken: the state a page waits for
// (the item runs, it is paused) wakes it when the player publishes it, some
// time after the item was told to change.
TEST_F(PlayerThreadTest, APublishedStateChangeWakesTheFrameLoop) {
  const std::string mp3 = Mp3Unavailable();
  if (!mp3.empty()) GTEST_SKIP() << mp3;
  const std::string path = m_dir.File("tone.mp3");
  ASSERT_TRUE(WriteMp3(path, 10.0));
  RecordingCallback callback;
  IMxpMediaItem* item = nullptr;
  ASSERT_EQ(Manager()->CreateItem(&callback, Wide(path), &item), S_OK);
  MxpFrameScheduler::ResetForTests();
  auto sleepsUntilWokenTill = [&](int32_t state) {
    for (int sleeps = 0; State(item) != state; ++sleeps) {
      // Nothing but a wake ends the sleep before its bound.
      if (sleeps == 50 || !MxpFrameScheduler::SleepUntilNextPass(10000)) return false;
    }
    return true;
  };
  ASSERT_EQ(item->Play(), S_OK);
  EXPECT_TRUE(sleepsUntilWokenTill(kMxpMediaRunning));
  ASSERT_EQ(item->Pause(), S_OK);
  EXPECT_TRUE(sleepsUntilWokenTill(kMxpMediaPaused));
  MxpFrameScheduler::ResetForTests();
}

}  // namespace
}  // namespace playbacktest
