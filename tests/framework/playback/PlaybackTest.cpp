// Both playback backends driven through the media manager, playing real
// (generated) files into the fake audio sink.
#include <gtest/gtest.h>

#include "Platform/Media/MediaRuntime.h"
#include "Platform/Window/WindowManager.h"
#include "Source/Media/MxpAXItem.h"
#include "Source/Media/MxpAXPlayer.h"
#include "Source/Media/MxpDSItem.h"
#include "framework/playback/HeldSink.h"
#include "framework/playback/PlaybackSupport.h"

namespace playbacktest {
namespace {

constexpr int64_t kSecond = 10000000;  // 100 ns units

struct Backend {
  const char* name;
  const char* fileName;  // the extension picks the backend
  int32_t type;
};

const Backend kBackends[] = {
    {"Graph", "tone.wav", kMxpMediaItemDirectShow},
    {"PlayerControl", "TONE.MP3", kMxpMediaItemPlayerControl},
};

class BackendTest : public PlaybackFixture, public testing::WithParamInterface<Backend> {
 protected:
  // A tone of that length in the backend's format; skips when it cannot be
  // made or played here.
  std::string MakeFile(double seconds, const std::string& name = std::string()) {
    const std::string path = m_dir.File(name.empty() ? GetParam().fileName : name);
    if (GetParam().type == kMxpMediaItemPlayerControl) {
      const std::string why = Mp3Unavailable();
      if (!why.empty()) return std::string();
      EXPECT_TRUE(WriteMp3(path, seconds));
    } else {
      EXPECT_TRUE(WriteWave(path, seconds));
    }
    return path;
  }

  IMxpMediaItem* Create(RecordingCallback* callback, const std::string& path) {
    IMxpMediaItem* item = nullptr;
    EXPECT_EQ(Manager()->CreateItem(callback, Wide(path), &item), S_OK);
    return item;
  }
};

#define MAKE_FILE_OR_SKIP(var, seconds)                                    \
  const std::string var = MakeFile(seconds);                               \
  if (var.empty()) GTEST_SKIP() << Mp3Unavailable();                       \
  ASSERT_FALSE(HasFailure())

TEST_P(BackendTest, PlaysToTheEndAndTellsTheOwnerOnThePollingThread) {
  MAKE_FILE_OR_SKIP(path, 1.0);
  RecordingCallback callback;
  IMxpMediaItem* item = Create(&callback, path);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetType(), GetParam().type);
  EXPECT_EQ(Manager()->GetCurrentItem(), item);

  ASSERT_TRUE(SUCCEEDED(item->Play()));
  ASSERT_TRUE(PumpUntil([&] { return callback.Count(kMxpMediaNotifyEnded) > 0; }));
  // Later frames deliver nothing more.
  for (int frame = 0; frame < 5; ++frame) m_manager->ProcessEvents();
  const std::vector<Notification> notes = callback.Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].code, kMxpMediaNotifyEnded);
  EXPECT_EQ(notes[0].thread, plat::SystemThread::CurrentId());

  EXPECT_EQ(m_manager->ReleaseItem(&item), S_OK);
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(m_manager->GetCurrentItem(), nullptr);
  EXPECT_EQ(m_manager->ReleaseItem(&item), S_FALSE);
}

TEST_P(BackendTest, PausesResumesSeeksAndSetsTheVolume) {
  MAKE_FILE_OR_SKIP(path, 2.0);
  RecordingCallback callback;
  const uint64_t starts = plat::MediaRuntime::PlaybackStarts();
  IMxpMediaItem* item = Create(&callback, path);
  ASSERT_NE(item, nullptr);

  ASSERT_TRUE(SUCCEEDED(item->Play()));
  ASSERT_TRUE(WaitForState(item, kMxpMediaRunning));
  // The start is counted once (a preroll is none); a pause is none, the
  // resume another (checked after it).
  ASSERT_TRUE(testsupport::WaitUntil([&] { return plat::MediaRuntime::PlaybackStarts() >= starts + 1; }));
  EXPECT_EQ(plat::MediaRuntime::PlaybackStarts(), starts + 1);
  int64_t duration = 0;
  ASSERT_EQ(item->GetDuration(&duration), S_OK);
  EXPECT_NEAR(static_cast<double>(duration), 2.0 * kSecond, 0.15 * kSecond);

  ASSERT_TRUE(SUCCEEDED(item->Pause()));
  ASSERT_TRUE(WaitForState(item, kMxpMediaPaused));
  EXPECT_EQ(plat::MediaRuntime::PlaybackStarts(), starts + 1);

  int64_t position = -1;
  if (GetParam().type == kMxpMediaItemDirectShow) {
    EXPECT_EQ(item->Pause(), E_NOINTERFACE);  // paused already
    ASSERT_EQ(item->SetPosition(15000000), S_OK);
    ASSERT_EQ(item->GetPosition(&position), S_OK);
    EXPECT_NEAR(static_cast<double>(position), 15000000.0, 0.05 * kSecond);
  } else {
    // The control seeks to whole seconds; the requested position is what
    // reads back until it plays again.
    ASSERT_EQ(item->SetPosition(15500000), S_OK);
    ASSERT_EQ(item->GetPosition(&position), S_OK);
    EXPECT_EQ(position, 15500000);
  }

  ASSERT_TRUE(SUCCEEDED(item->Play()));
  ASSERT_TRUE(WaitForState(item, kMxpMediaRunning));
  if (GetParam().type == kMxpMediaItemDirectShow) {
    EXPECT_EQ(item->Play(), E_NOINTERFACE);  // running already
  }
  EXPECT_TRUE(testsupport::WaitUntil([&] { return plat::MediaRuntime::PlaybackStarts() == starts + 2; }));
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    return SUCCEEDED(item->GetPosition(&position)) && position != 15500000;
  }));
  const int64_t seekedTo = GetParam().type == kMxpMediaItemDirectShow ? 15000000 : 10000000;
  EXPECT_GE(position, seekedTo - kSecond / 20);
  EXPECT_LE(position, duration + kSecond / 10);

  // Volume: hundredths of a decibel, each backend with its own scale.
  struct VolumeCase {
    int32_t set;
    int32_t graph;    // read back from the graph
    int32_t control;  // read back through the control's 0..100 scale
  };
  const VolumeCase volumes[] = {{-2000, -2000, -2000}, {-6300, -6300, -6300}, {-50, -50, 0}, {-10000, -10000, -10000}};
  for (const VolumeCase& c : volumes) {
    SCOPED_TRACE(c.set);
    ASSERT_EQ(item->SetVolume(c.set), S_OK);
    int32_t volume = 1;
    ASSERT_EQ(item->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, GetParam().type == kMxpMediaItemDirectShow ? c.graph : c.control);
  }

  if (GetParam().type == kMxpMediaItemDirectShow) {
    EXPECT_EQ(item->SetVideoSize(3), E_FAIL);
    EXPECT_EQ(item->SetVideoSize(0), plat::kMediaErrorNoVideo);  // audio only
    EXPECT_FALSE(static_cast<MxpDSItem*>(item)->HasVideo());
    EXPECT_EQ(static_cast<MxpDSItem*>(item)->VideoWidth(), 800);
    EXPECT_EQ(static_cast<MxpDSItem*>(item)->VideoHeight(), 480);
  } else {
    EXPECT_EQ(item->SetVideoSize(0), E_NOTIMPL);
  }
  EXPECT_EQ(callback.Count(kMxpMediaNotifyEnded), 0u);
}

TEST_P(BackendTest, OutsideMessagesReachTheOwnerAndTheControlReloadsAfterLosingTheAudio) {
  MAKE_FILE_OR_SKIP(path, 2.0);
  RecordingCallback callback;
  IMxpMediaItem* item = Create(&callback, path);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(SUCCEEDED(item->Play()));
  ASSERT_TRUE(WaitForState(item, kMxpMediaRunning));
  int64_t position = 0;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return SUCCEEDED(item->GetPosition(&position)) && position > 11000000; }));

  const plat::WindowHandle window = MxpEventWindow::GetInstance()->GetWindow();
  ASSERT_NE(window, nullptr);
  plat::WindowManager::Get().PostMessage(window, WM_MXP_RESUME_PLAYBACK, 0, 7);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return callback.Count(kMxpMediaNotifyResume) == 1; }));
  plat::WindowManager::Get().PostMessage(window, kMxpConcurrenceManagerMessage, 0, 0);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return callback.Count(kMxpMediaNotifyAudioTaken) == 1; }));
  for (const Notification& note : callback.Notes()) {
    EXPECT_EQ(note.thread, MxpEventWindow::GetInstance()->GetThreadId());
    if (note.code == kMxpMediaNotifyResume) {
      EXPECT_EQ(note.parameter, 7u);
    }
  }

  if (GetParam().type == kMxpMediaItemPlayerControl) {
    // The control gave the audio away: the next Play opens the file again
    // at the saved position (whole seconds) and volume.
    auto* control = static_cast<MxpAXItem*>(item);
    EXPECT_FALSE(control->IsPushed());
    ASSERT_TRUE(SUCCEEDED(item->Play()));
    EXPECT_TRUE(control->IsPushed());
    // Running means the control reported playing: positions are its own
    // again, from the second the file was reopened at.
    ASSERT_TRUE(WaitForState(item, kMxpMediaRunning));
    int64_t resumed = 0;
    ASSERT_EQ(item->GetPosition(&resumed), S_OK);
    EXPECT_GE(resumed, kSecond - kSecond / 20);
    EXPECT_LT(resumed, 2 * kSecond);
  }
}

TEST_P(BackendTest, APlayingPositionOnlyMovesForward) {
  MAKE_FILE_OR_SKIP(path, 2.0);
  RecordingCallback callback;
  IMxpMediaItem* item = Create(&callback, path);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(SUCCEEDED(item->Play()));
  ASSERT_TRUE(WaitForState(item, kMxpMediaRunning));
  // Read as often as the test can, across the player's fresh readings of
  // the position (one a second at least).
  int64_t last = -1;
  int backwards = 0;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    int64_t position = 0;
    if (FAILED(item->GetPosition(&position))) return false;
    if (position < last) ++backwards;
    last = position;
    return position > 15000000;
  }));
  EXPECT_EQ(backwards, 0);
}

TEST_P(BackendTest, ReleasingTheManagerWhilePlayingStopsEverything) {
  MAKE_FILE_OR_SKIP(path, 2.0);
  const int threadsBefore = MxpAXPlayer::RunningThreads();
  RecordingCallback callback;
  IMxpMediaItem* item = Create(&callback, path);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(MxpAXPlayer::RunningThreads(), threadsBefore + 1);
  ASSERT_TRUE(SUCCEEDED(item->Play()));
  ASSERT_TRUE(WaitForState(item, kMxpMediaRunning));

  MxpEventWindow* events = MxpEventWindow::GetInstance();
  EXPECT_EQ(events->GetCallbackCount(kMxpMediaEventMessage), 1u);
  EXPECT_EQ(m_manager->Release(), S_OK);
  m_manager = nullptr;
  EXPECT_EQ(MxpAXPlayer::RunningThreads(), threadsBefore);
  EXPECT_EQ(events->GetCallbackCount(kMxpMediaEventMessage), 0u);
  EXPECT_EQ(events->GetCallbackCount(WM_MXP_RESUME_PLAYBACK), 0u);
  EXPECT_TRUE(callback.Notes().empty());
}

// A start that takes long (an audio output that opens slowly, as on a busy
// machine) keeps no caller waiting and is no failure: the item is made and
// told to play while the output's start is held, answers with the state it
// goes to, reports no error, and plays to its end once the output is there.
TEST_P(BackendTest, AStartHeldUpKeepsNoCallerWaitingAndStillPlays) {
  MAKE_FILE_OR_SKIP(path, 1.0);
  HeldSink held;
  plat::MediaRuntime::SetAudioSinkName(HeldSink::kSinkSetting);
  RecordingCallback callback;
  IMxpMediaItem* item = Create(&callback, path);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(SUCCEEDED(item->Play()));
  ASSERT_TRUE(HeldSink::WaitUntilHolding());
  int32_t state = -1;
  EXPECT_NE(item->GetState(&state), S_OK);  // under way
  // A track still starting is at its start with no length yet: no error.
  const std::string before = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  int64_t position = -1;
  EXPECT_EQ(item->GetPosition(&position), S_OK);
  EXPECT_EQ(position, 0);
  int64_t duration = -1;
  EXPECT_EQ(item->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 0);
  const std::string log = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << before << log;
  EXPECT_EQ(item->SetVolume(-2000), S_OK);
  for (int frame = 0; frame < 5; ++frame) m_manager->ProcessEvents();
  // Every call above was answered while the start waited.
  EXPECT_TRUE(HeldSink::IsHolding());
  held.LetGo();
  ASSERT_TRUE(PumpUntil([&] { return callback.Count(kMxpMediaNotifyEnded) > 0; }));
  EXPECT_EQ(callback.Count(kMxpMediaNotifyError), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendTest, testing::ValuesIn(kBackends),
                         [](const testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

// Files that cannot be played give an error and never an end or a hang.
TEST_F(PlaybackFixture, UnplayableFilesFailOrReportAnErrorOnThePollingThread) {
  const std::string garbage(6000, '\x5A');
  ASSERT_TRUE(WriteBytes(m_dir.File("noise.wav"), garbage));
  ASSERT_TRUE(WriteBytes(m_dir.File("noise.mp3"), garbage));

  // The graph finds out while the item is made (no item), or, when its
  // preroll outlasts that wait (a busy machine), soon after: an error
  // notification on the polling thread.
  struct GraphCase {
    const char* name;
    HRESULT result;
  };
  const GraphCase graphCases[] = {
      {"missing.wav", HResultFromSystemError(plat::kErrorFileNotFound)},
      {"noise.wav", plat::kMediaErrorUnsupportedStream},
  };
  for (const GraphCase& c : graphCases) {
    SCOPED_TRACE(c.name);
    RecordingCallback callback;
    IMxpMediaItem* item = reinterpret_cast<IMxpMediaItem*>(0x1);
    const HRESULT made = Manager()->CreateItem(&callback, Wide(m_dir.File(c.name)), &item);
    if (FAILED(made)) {
      EXPECT_EQ(made, c.result);
      EXPECT_EQ(item, reinterpret_cast<IMxpMediaItem*>(0x1));  // not written
      EXPECT_EQ(m_manager->GetCurrentItem(), nullptr);
      continue;
    }
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return callback.Count(kMxpMediaNotifyError) > 0; }));
    const std::vector<Notification> notes = callback.Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(static_cast<HRESULT>(notes[0].parameter), c.result);
    EXPECT_EQ(notes[0].thread, plat::SystemThread::CurrentId());
    EXPECT_EQ(m_manager->ReleaseItem(&item), S_OK);
  }

  // The control finds out while it opens the file: an error notification.
  for (const char* name : {"missing.mp3", "noise.mp3"}) {
    SCOPED_TRACE(name);
    RecordingCallback callback;
    IMxpMediaItem* item = nullptr;
    ASSERT_EQ(Manager()->CreateItem(&callback, Wide(m_dir.File(name)), &item), S_OK);
    ASSERT_TRUE(SUCCEEDED(item->Play()));
    ASSERT_TRUE(PumpUntil([&] { return callback.Count(kMxpMediaNotifyError) > 0; }));
    const std::vector<Notification> notes = callback.Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(FAILED(static_cast<HRESULT>(notes[0].parameter)));
    EXPECT_EQ(notes[0].thread, plat::SystemThread::CurrentId());
    EXPECT_EQ(State(item), kMxpMediaStopped);
    EXPECT_EQ(m_manager->ReleaseItem(&item), S_OK);
  }
}

TEST_F(PlaybackFixture, AnErrorWhileTheGraphPlaysIsDeliveredOnceAndStopsIt) {
  ASSERT_TRUE(WriteWave(m_dir.File("tone.wav"), 2.0));
  RecordingCallback callback;
  IMxpMediaItem* item = nullptr;
  ASSERT_EQ(Manager()->CreateItem(&callback, Wide(m_dir.File("tone.wav")), &item), S_OK);
  ASSERT_TRUE(SUCCEEDED(item->Play()));
  ASSERT_TRUE(WaitForState(item, kMxpMediaRunning));

  const HRESULT decodeError = plat::kMediaErrorUnsupportedStream;
  plat::MediaGraph* graph = static_cast<MxpDSItem*>(item)->GetGraph();
  graph->InjectErrorForTests(decodeError);
  graph->InjectErrorForTests(E_FAIL);  // a second error of the same failure adds nothing
  ASSERT_TRUE(PumpUntil([&] { return callback.Count(kMxpMediaNotifyError) > 0; }));
  for (int frame = 0; frame < 5; ++frame) m_manager->ProcessEvents();
  const std::vector<Notification> notes = callback.Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(static_cast<HRESULT>(notes[0].parameter), decodeError);
  EXPECT_EQ(State(item), kMxpMediaStopped);

  // Playing again starts the graph over.
  ASSERT_TRUE(SUCCEEDED(item->Play()));
  ASSERT_TRUE(WaitForState(item, kMxpMediaRunning));
}

// An end of media reported while the next track is being made is no news
// for the next track.
TEST_F(PlaybackFixture, AnEndReportedBeforeTheItemWasReplacedDoesNotEndTheNewItem) {
  const std::string why = Mp3Unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(WriteMp3(m_dir.File("one.mp3"), 1.0));
  ASSERT_TRUE(WriteMp3(m_dir.File("two.mp3"), 1.0));

  // Told when the media message has reached the event window (after the
  // manager, which registered first).
  struct Arrivals : IMxpEventWindowListener {
    std::atomic<int> count{0};
    void OnEvent(uint32_t, uint32_t) override { count.fetch_add(1); }
  } arrivals;
  RecordingCallback first;
  RecordingCallback second;
  IMxpMediaItem* item = nullptr;
  ASSERT_EQ(Manager()->CreateItem(&first, Wide(m_dir.File("one.mp3")), &item), S_OK);
  MxpEventWindow* events = MxpEventWindow::GetInstance();
  ASSERT_EQ(events->SetMessageCallback(kMxpMediaEventMessage, &arrivals, 0), S_OK);
  ASSERT_TRUE(SUCCEEDED(item->Play()));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return arrivals.count.load() > 0; }));

  // The frame that would deliver it comes after the next track was made.
  ASSERT_EQ(m_manager->CreateItem(&second, Wide(m_dir.File("two.mp3")), &item), S_OK);
  for (int frame = 0; frame < 5; ++frame) m_manager->ProcessEvents();
  EXPECT_EQ(second.Count(kMxpMediaNotifyEnded), 0u);
  ASSERT_EQ(first.Notes().size(), 1u);
  EXPECT_EQ(first.Notes()[0].code, kMxpMediaNotifyReplaced);

  // Its own end is delivered.
  ASSERT_TRUE(SUCCEEDED(item->Play()));
  ASSERT_TRUE(PumpUntil([&] { return second.Count(kMxpMediaNotifyEnded) > 0; }));
  EXPECT_EQ(second.Notes().size(), 1u);
  EXPECT_EQ(events->RemoveMessageCallback(kMxpMediaEventMessage, &arrivals), S_OK);
}

}  // namespace
}  // namespace playbacktest
