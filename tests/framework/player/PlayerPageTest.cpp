// The player page's playback: entering without and with a playlist, play
// and pause through the buttons, the end of a track, previous and next,
// seeking by holding a button, volume, the keys, and what comes from other
// threads (Bluetooth, phone calls, the playlist's track count), played on
// the fake audio sink from generated MP3 files.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Media/IMxpMediaNotifyCallback.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "VelaPanel/Music/VolumeSlider.h"
#include "framework/playback/HeldSink.h"
#include "framework/player/PlayerPageFixture.h"
#include "support/MediaFiles.h"

namespace {

using playertest::kSecond;

class PlayerPageTest : public playertest::PlayerPageFixture {
 protected:
  // Plays the current track and waits until it runs with a known length.
  void PlayAndWait() {
    Tap(page->GetPlayButton());
    ASSERT_TRUE(FramesUntil([&] { return Playing() && page->GetTimeSlider()->GetDuration() > 0; }));
  }
  // Moves the item to a whole second and waits until it reports it.
  void MoveTo(int64_t position) {
    ASSERT_EQ(page->GetMediaItem()->SetPosition(position), S_OK);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Position() >= position && Position() < position + kSecond / 2; }));
  }
  // The player control reports a new state once it is there.
  bool Paused() {
    return FramesUntil([&] { return State() == kMxpMediaPaused; });
  }
  bool Key(uint32_t key, uint32_t type) {
    bool handled = false;
    page->OnKeyEvent(key, type, &handled);
    return handled;
  }
  // From a thread of its own, as the Bluetooth manager and the phone-state
  // monitor call.
  template <class F>
  void FromOtherThread(F&& call) {
    std::thread(std::forward<F>(call)).join();
  }
};

TEST(PlayerPageTime, FormatsMinutesSecondsAndHours) {
  const struct {
    int64_t time;
    const wchar_t* text;
  } cases[] = {
      {0, L"00:00"},
      {59 * kSecond + kSecond * 9 / 10, L"00:59"},
      {61 * kSecond, L"01:01"},
      {3599 * kSecond, L"59:59"},
      {3600 * kSecond, L"1:00:00"},
      {(10 * 3600 + 5 * 60 + 7) * kSecond, L"10:05:07"},
      {(25 * 3600 + 61) * kSecond, L"1:01:01"},  // hours modulo 24
      {-5 * kSecond, L"00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(PlayerPage::FormatTime(c.time), c.text) << c.time;
}

TEST_F(PlayerPageTest, WithoutAPlaylistItShowsDashesAndSwitchesTheJoystick) {
  MakePage();
  Enter();
  EXPECT_EQ(page->GetMediaItem(), nullptr);
  for (UIComponentText* label : {page->GetArtistLabel(), page->GetTitleLabel(), page->GetTrackNumberLabel(),
                                 page->GetNightArtistLabel(), page->GetNightTitleLabel()}) {
    EXPECT_EQ(Text(label), L"-");
  }
  EXPECT_EQ(Text(page->GetPlaylistLabel()), L"");
  EXPECT_EQ(Text(page->GetElapsedLabel()), L"00:00");
  EXPECT_EQ(Text(page->GetTotalLabel()), L"00:00");
  EXPECT_EQ(page->StartItem(true), 0);
  Tap(page->GetPlayButton());
  EXPECT_TRUE(Shown(page->GetPlayButton()));
  EXPECT_FALSE(Shown(page->GetPauseButton()));
  EXPECT_FALSE(page->IsKeepAwakeRegistered());

  // Off while the page is shown, on again when it is left.
  EXPECT_FALSE(joystick->IsEnabled());
  EXPECT_TRUE(VelaApplication::IsOpticalJoystickDisabled());
  ASSERT_TRUE(pages->SelectPageByName(L"navigation"));
  Run(300);
  EXPECT_TRUE(joystick->IsEnabled());
  EXPECT_FALSE(VelaApplication::IsOpticalJoystickDisabled());
  EXPECT_FALSE(Shown(page));

  // A joystick that cannot be switched is logged.
  joystick->SetFailing(true);
  Enter();
  EXPECT_NE(Output().find("Could not Disable optical joystick. Error 0x"), std::string::npos);
}

TEST_F(PlayerPageTest, TransitionKindsFollowTheOtherPage) {
  MakePage();
  const struct {
    const wchar_t* from;
    const wchar_t* to;
    int kind;
  } cases[] = {
      {L"player", L"settings", Page::kFadeOut},         {L"player", L"navigation", Page::kSlideOutRight},
      {L"player", L"phonebook", Page::kSlideOutLeft},   {L"player", L"player-playlist", Page::kSlideOutLeft},
      {L"settings", L"player", Page::kFadeIn},          {L"navigation", L"player", Page::kSlideInFromRight},
      {L"drive-log-list", L"player", Page::kSlideInFromRight}, {L"drive-log", L"player", Page::kSlideInFromRight},
      {L"phonebook", L"player", Page::kSlideInFromLeft}, {L"", L"player", Page::kSlideInFromLeft},
  };
  for (const auto& c : cases) EXPECT_EQ(page->GetTransitionType(c.from, c.to), c.kind) << c.from << " " << c.to;
}

TEST_F(PlayerPageTest, PlaysPausesAndFollowsThePlaylist) {
  // The first track is long enough not to end before the pause, at any
  // speed; it is moved near its end to see the next one follow.
  MakePlaylist({30.5, 2.0, 2.0});
  MakePage();
  Enter();
  // The first entry shows the state's track, paused.
  EXPECT_EQ(TrackName(), L"a");
  EXPECT_EQ(Text(page->GetTitleLabel()), L"a");
  EXPECT_EQ(Text(page->GetNightTitleLabel()), L"a");
  EXPECT_EQ(Text(page->GetArtistLabel()), L"Unknown artist");
  EXPECT_EQ(Text(page->GetPlaylistLabel()), L"Drive");
  EXPECT_EQ(Text(page->GetTrackNumberLabel()), L"01/03");
  ASSERT_NE(page->GetMediaItem(), nullptr);
  EXPECT_NE(State(), kMxpMediaRunning);
  EXPECT_TRUE(Shown(page->GetPlayButton()));
  // The stored volume (7 at first) goes to the item.
  int32_t volume = 0;
  ASSERT_EQ(page->GetMediaItem()->GetVolume(&volume), S_OK);
  EXPECT_NEAR(volume, 7 * 714 - 10000, 10);  // as the player control rounds it

  PlayAndWait();
  EXPECT_TRUE(page->IsKeepAwakeRegistered());
  EXPECT_TRUE(page->KeepAwake());
  // The length the player reads from the open file (30.5 s) replaces the
  // metadata's estimate.
  ASSERT_TRUE(FramesUntil([&] { return Text(page->GetTotalLabel()) == L"00:30"; }));
  ASSERT_TRUE(FramesUntil([&] { return page->GetTimeSlider()->GetPosition() > kSecond / 2; }));

  Tap(page->GetPauseButton());
  EXPECT_TRUE(Paused());
  EXPECT_TRUE(Shown(page->GetPlayButton()));
  EXPECT_FALSE(page->IsKeepAwakeRegistered());
  EXPECT_FALSE(page->KeepAwake());

  // At the end of a track the next one plays. From the change on, the times
  // are the new track's: its length from the metadata until the player
  // knows it (the slider's length and the label change together).
  MoveTo(29 * kSecond);
  PlayAndWait();
  ASSERT_TRUE(FramesUntil([&] { return TrackName() == L"b"; }));
  EXPECT_EQ(Text(page->GetElapsedLabel()), L"00:00");
  EXPECT_EQ(Text(page->GetTotalLabel()), L"00:02");  // not the last track's
  ASSERT_TRUE(FramesUntil([&] { return TrackName() == L"b" && Playing(); }));
  EXPECT_EQ(Text(page->GetTrackNumberLabel()), L"02/03");
  EXPECT_EQ(Text(page->GetTotalLabel()), L"00:02");
  EXPECT_TRUE(page->IsKeepAwakeRegistered());

  // The volume bar sets the item's volume and the setting.
  page->GetVolumeSlider()->SetLevel(14);
  ASSERT_EQ(page->GetMediaItem()->GetVolume(&volume), S_OK);
  EXPECT_NEAR(volume, -4, 10);
  EXPECT_EQ(VelaSettings::GetInstance()->GetCurrentVolume(), 14);

  // A track that stops on an error is left for the next one.
  page->OnMediaNotify(kMxpMediaNotifyError, static_cast<uint32_t>(E_FAIL));
  ASSERT_TRUE(FramesUntil([&] { return TrackName() == L"c" && Playing(); }));
  EXPECT_TRUE(page->IsKeepAwakeRegistered());
  EXPECT_NE(Output().find("b.mp3 cannot be played (0x80004005); the next track is played"), std::string::npos);
}

// "Previous" goes back a track within the first five whole seconds (5.5 s
// included) and otherwise back to the start of the track; a playing track
// goes on playing, a paused one stays paused. The positions that decide are
// those of a paused item, which stay put (the player control behind MP3
// files seeks to whole seconds and reports the position it was given until
// it plays); a playing track moves on in real time.
TEST_F(PlayerPageTest, PreviousRestartsATrackAfterFiveSeconds) {
  MakePlaylist({8.0, 8.0});
  MakePage();
  Enter();
  page->NextTrack();
  ASSERT_EQ(TrackName(), L"b");
  PlayAndWait();
  page->PreviousTrack();  // seconds before the fifth
  EXPECT_EQ(TrackName(), L"a");
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));  // playing it was, playing it stays

  page->NextTrack();
  ASSERT_EQ(TrackName(), L"b");
  ASSERT_TRUE(FramesUntil([&] { return Playing() && Position() > 0; }));
  Tap(page->GetPauseButton());
  ASSERT_TRUE(Paused());
  ASSERT_EQ(page->GetMediaItem()->SetPosition(5 * kSecond + kSecond / 2), S_OK);
  ASSERT_EQ(Position(), 5 * kSecond + kSecond / 2);
  page->PreviousTrack();
  EXPECT_EQ(TrackName(), L"a");
  EXPECT_NE(State(), kMxpMediaRunning);

  page->NextTrack();
  ASSERT_EQ(TrackName(), L"b");
  PlayAndWait();
  Tap(page->GetPauseButton());
  ASSERT_TRUE(Paused());
  MoveTo(6 * kSecond);
  page->PreviousTrack();
  EXPECT_EQ(TrackName(), L"b");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Position() >= 0 && Position() < kSecond / 2; }));
  EXPECT_EQ(Text(page->GetElapsedLabel()), L"00:00");
  EXPECT_EQ(State(), kMxpMediaPaused);  // paused it was, paused it stays
}

// A hold longer than half a second seeks: 0.15 s of track per 20 ms step,
// 0.3 s after 50 steps, never past 0.3 s before the end; the item moves on
// release and plays on only when it played before. A shorter tap skips.
TEST_F(PlayerPageTest, HoldingForwardSeeksAndATapSkips) {
  // Long enough that the track, which plays on in real time after the first
  // seek, is still playing when a slow machine gets to the pause.
  MakePlaylist({120.0, 2.0});
  MakePage();
  Enter();
  PlayAndWait();
  TimeSlider* slider = page->GetTimeSlider();
  const MxpPoint forward = Inside(page->GetForwardButton());
  Press(forward);
  Run(400);
  EXPECT_FALSE(page->IsSeeking());
  ASSERT_TRUE(FramesUntil([&] { return page->IsSeeking(); }));
  std::vector<int64_t> steps;
  int64_t last = slider->GetPosition();
  for (int i = 0; i < 60; ++i) {
    Run(20);
    steps.push_back(slider->GetPosition() - last);
    last = slider->GetPosition();
  }
  for (int i = 0; i < 50; ++i) EXPECT_EQ(steps[i], PlayerPage::kSeekStep) << i;
  for (int i = 50; i < 60; ++i) EXPECT_EQ(steps[i], 2 * PlayerPage::kSeekStep) << i;
  EXPECT_EQ(Text(page->GetElapsedLabel()), PlayerPage::FormatTime(last));
  // Paused while the bar moves (the player reports it once it is there; no
  // frame runs meanwhile).
  EXPECT_TRUE(testsupport::WaitUntil([&] { return State() == kMxpMediaPaused; }));
  Lift(forward);
  EXPECT_FALSE(page->IsSeeking());
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
  EXPECT_GE(Position(), last / kSecond * kSecond);  // whole seconds
  EXPECT_EQ(TrackName(), L"a");

  // Held to the end it stops 0.3 s before it.
  Tap(page->GetPauseButton());
  ASSERT_TRUE(Paused());
  Press(forward);
  Run(600);
  ASSERT_TRUE(page->IsSeeking());
  Run(6000);  // some 150 s of track at the growing speeds
  EXPECT_EQ(slider->GetPosition(), slider->GetDuration() - PlayerPage::kSeekEndMargin);
  Lift(forward);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Position() > slider->GetDuration() - 2 * kSecond; }));
  Run(100);
  EXPECT_EQ(State(), kMxpMediaPaused);  // paused before, paused after

  // A tap goes to the next track, which stays paused as this one was.
  Tap(page->GetForwardButton());
  EXPECT_EQ(TrackName(), L"b");
  EXPECT_NE(State(), kMxpMediaRunning);
  // Rewinding from the start stays at 0.
  const MxpPoint rewind = Inside(page->GetRewindButton());
  Press(rewind);
  Run(1000);
  EXPECT_TRUE(page->IsSeeking());
  EXPECT_EQ(slider->GetPosition(), 0);
  Lift(rewind);
  EXPECT_EQ(TrackName(), L"b");
  // A press that slides off the button is no tap.
  Press(rewind);
  logic->GetInputManager()->OnMouseMove(rewind.x, rewind.y + 300);
  Frame();
  Lift({rewind.x, rewind.y + 300});
  EXPECT_EQ(TrackName(), L"b");
}

// On a loaded panel a quick tap's release may be handled in a frame over
// half a second after its press: it is still a tap by the touch's own
// times, and skips without seeking.
TEST_F(PlayerPageTest, AQuickTapHandledInSlowFramesStillSkips) {
  MakePlaylist({30.0, 30.0});
  MakePage();
  Enter();
  PlayAndWait();
  const MxpPoint forward = Inside(page->GetForwardButton());
  Press(forward);
  Clock().Advance(50);
  logic->GetInputManager()->OnLButtonUp(forward.x, forward.y);
  Clock().Advance(700);
  Frame();
  EXPECT_FALSE(page->IsSeeking());
  EXPECT_EQ(TrackName(), L"b");
}

// A track whose item cannot be made (a damaged file) is said in the log and
// left for the next one when music is to play: at once while playing, at
// the play button while paused. Shown paused it is the track shown, with no
// times. A playlist of nothing playable stops after one round.
TEST_F(PlayerPageTest, ATrackThatCannotBePlayedIsSkippedWhenMusicIsToPlay) {
  ASSERT_TRUE(playbacktest::WriteBytes(m_dir.Path() + "/device/Music/a2.m4a", std::string(20000, '\x5a')));
  MakePlaylist({30.0, 30.0});
  MakePage();
  Enter();
  PlayAndWait();
  page->NextTrack();
  ASSERT_TRUE(FramesUntil([&] { return TrackName() == L"b" && Playing(); }));
  EXPECT_EQ(Text(page->GetTrackNumberLabel()), L"03/03");
  EXPECT_NE(Output().find("a2.m4a cannot be played (0x80040265); the next track is played"), std::string::npos);

  Tap(page->GetPauseButton());
  ASSERT_TRUE(Paused());
  page->PreviousTrack();
  EXPECT_EQ(TrackName(), L"a2");
  // Found out as its item is made, or (a busy machine) soon after.
  EXPECT_TRUE(FramesUntil([&] { return page->GetMediaItem() == nullptr; }));
  EXPECT_EQ(Text(page->GetTitleLabel()), L"a2");
  EXPECT_EQ(Text(page->GetTrackNumberLabel()), L"02/03");
  EXPECT_EQ(Text(page->GetElapsedLabel()), L"00:00");
  EXPECT_EQ(Text(page->GetTotalLabel()), L"00:00");
  EXPECT_TRUE(Shown(page->GetPlayButton()));
  Run(200);
  EXPECT_EQ(TrackName(), L"a2");  // paused, nothing moves on
  Tap(page->GetPlayButton());
  ASSERT_TRUE(FramesUntil([&] { return TrackName() == L"b" && Playing(); }));
}

TEST_F(PlayerPageTest, APlaylistWithNothingPlayableStopsAfterOneRound) {
  for (const char* name : {"x.m4a", "y.m4a", "z.m4a"}) {
    ASSERT_TRUE(playbacktest::WriteBytes(m_dir.Path() + "/device/Music/" + name, std::string(20000, '\x5a')));
  }
  MakePlaylist({});
  MakePage();
  Enter();
  ASSERT_EQ(TrackName(), L"x");
  Tap(page->GetPlayButton());
  ASSERT_TRUE(FramesUntil([&] { return Output().find("no track of the playlist can be played") != std::string::npos; }));
  Run(500);
  // One round: x, y and z were each tried once; z is shown, stopped.
  EXPECT_EQ(TrackName(), L"z");
  EXPECT_EQ(page->GetMediaItem(), nullptr);
  EXPECT_TRUE(Shown(page->GetPlayButton()));
  EXPECT_FALSE(page->IsKeepAwakeRegistered());
  // Each try ends with the way on (a track found out while shown paused
  // says so too, without a way on).
  const std::string out = Output();
  size_t tried = 0;
  for (const std::string& line : testsupport::Lines(out)) {
    if (line.find("cannot be played (") != std::string::npos && line.find("); ") != std::string::npos) ++tried;
  }
  EXPECT_EQ(tried, 3u) << out;
}

// A track whose Play fails is counted and skipped once, though the item
// also reports the error that made it fail: with an audio output that
// refuses to start, each track of the playlist is tried once in the round.
TEST_F(PlayerPageTest, ATrackWhosePlayFailsIsSkippedOnce) {
  // AAC in MP4, played by the media graph, whose Play reports the failure.
  for (const char* name : {"x.m4a", "y.m4a", "z.m4a"}) {
    const std::string why = testsupport::MakeTaggedTrack(m_dir.Path() + "/device/Music/" + name, 3.0, std::string(name, 1), "A");
    if (!why.empty()) GTEST_SKIP() << why;
  }
  plat::MediaRuntime::SetAudioSinkName("fakesink state-error=paused-to-playing");
  MakePlaylist({});
  MakePage();
  Enter();
  ASSERT_EQ(TrackName(), L"x");
  ASSERT_NE(page->GetMediaItem(), nullptr);
  Tap(page->GetPlayButton());
  ASSERT_TRUE(FramesUntil([&] { return Output().find("no track of the playlist can be played") != std::string::npos; }));
  Run(1000);
  const std::string out = Output();
  std::vector<std::string> tried;
  for (size_t at = out.find("Track "); at != std::string::npos; at = out.find("Track ", at + 1)) {
    const size_t end = out.find(" cannot be played", at);
    if (end == std::string::npos || out.find('\n', at) < end) continue;
    tried.push_back(out.substr(out.rfind('\\', end) + 1, end - out.rfind('\\', end) - 1));
  }
  EXPECT_EQ(tried, (std::vector<std::string>{"x.m4a", "y.m4a", "z.m4a"})) << out;
  EXPECT_EQ(TrackName(), L"z");
  EXPECT_TRUE(Shown(page->GetPlayButton()));
  EXPECT_FALSE(page->IsKeepAwakeRegistered());

  // The output works again: Play plays z, the track shown, opened afresh
  // (its item whose Play failed is not asked again).
  plat::MediaRuntime::SetAudioSinkName("fakesink");
  Tap(page->GetPlayButton());
  ASSERT_TRUE(FramesUntil([&] { return Playing(); })) << Output();
  EXPECT_EQ(TrackName(), L"z");
}

// The storage card pulled while music plays: next finds every track gone,
// one round, and playback stops on the track shown. Once the card is back,
// the car kit's Play plays that track, opened afresh, not the one after it.
TEST_F(PlayerPageTest, AfterTheCardComesBackPlayPlaysTheTrackShown) {
  MakePlaylist({30.0, 30.0, 30.0});
  MakePage();
  Enter();
  PlayAndWait();
  const std::string card = m_dir.Path() + "/device/Music";
  std::filesystem::rename(card, card + ".out");
  FromOtherThread([&] { page->OnBluetoothCommand(PlayerPage::kCommandForward); });
  ASSERT_TRUE(FramesUntil([&] { return Output().find("no track of the playlist can be played") != std::string::npos; }));
  Run(500);
  ASSERT_EQ(TrackName(), L"a");  // b, c and a each tried once
  EXPECT_TRUE(Shown(page->GetPlayButton()));

  std::filesystem::rename(card + ".out", card);
  const size_t before = Output().size();
  FromOtherThread([&] { page->OnBluetoothCommand(PlayerPage::kCommandPlay); });
  ASSERT_TRUE(FramesUntil([&] { return Playing(); })) << Output();
  EXPECT_EQ(TrackName(), L"a");
  Run(500);
  EXPECT_EQ(TrackName(), L"a");
  const std::string after = Output().substr(before);
  EXPECT_EQ(after.find("cannot be played"), std::string::npos) << after;
  EXPECT_EQ(after.find("Couldn't start track"), std::string::npos) << after;
}

// Next (or previous) while a track that cannot be played is being skipped
// plays the track it goes to, and playback stays on for the tracks after.
TEST_F(PlayerPageTest, SkippingOnWhileAnUnplayableTrackIsSkippedKeepsPlaying) {
  ASSERT_TRUE(playbacktest::WriteBytes(m_dir.Path() + "/device/Music/a2.m4a", std::string(20000, '\x5a')));
  MakePlaylist({30.0, 30.0, 30.0});
  MakePage();
  Enter();
  PlayAndWait();
  page->NextTrack();  // a2 cannot be played: its skip is queued
  ASSERT_EQ(TrackName(), L"a2");
  page->NextTrack();  // before the skip runs
  EXPECT_EQ(TrackName(), L"b");
  ASSERT_TRUE(FramesUntil([&] { return TrackName() == L"b" && Playing(); }));
  Run(200);
  EXPECT_EQ(TrackName(), L"b");  // the skip queued for a2 does not move on from b
  page->NextTrack();
  ASSERT_TRUE(FramesUntil([&] { return TrackName() == L"c" && Playing(); }));
  page->PreviousTrack();
  ASSERT_TRUE(FramesUntil([&] { return TrackName() == L"b" && Playing(); }));

  // Paused, a skip that was asked for long ago does not start playback.
  Tap(page->GetPauseButton());
  ASSERT_TRUE(Paused());
  page->PreviousTrack();
  page->PreviousTrack();
  ASSERT_EQ(TrackName(), L"a");
  page->NextTrack();
  ASSERT_EQ(TrackName(), L"a2");
  page->NextTrack();
  EXPECT_EQ(TrackName(), L"b");
  Run(500);
  EXPECT_NE(State(), kMxpMediaRunning);
}

// A skip over tracks that cannot be played goes the way of the press that
// led to them, so "previous" reaches the track before them. A track of
// random bytes fails only once it has been told to play; "next" right after
// it still plays what it goes to.
TEST_F(PlayerPageTest, ASkipOverUnplayableTracksGoesTheWayOfThePress) {
  std::mt19937 bytes(7);
  std::string noise(20000, '\0');
  for (char& c : noise) c = static_cast<char>(bytes());
  ASSERT_TRUE(playbacktest::WriteBytes(m_dir.Path() + "/device/Music/a2.mp3", noise));
  ASSERT_TRUE(playbacktest::WriteBytes(m_dir.Path() + "/device/Music/a3.mp3", ""));
  MakePlaylist({30.0, 30.0});  // a, a2, a3, b
  MakePage();
  Enter();
  PlayAndWait();
  page->NextTrack();
  ASSERT_TRUE(FramesUntil([&] { return TrackName() == L"b" && Playing(); }));
  page->PreviousTrack();
  ASSERT_TRUE(FramesUntil([&] { return TrackName() == L"a" && Playing(); }));

  // Next twice in one frame: a2 is told to play, then left for a3, which
  // is told to play in turn and fails; its skip goes on to b.
  page->NextTrack();
  ASSERT_EQ(TrackName(), L"a2");
  page->NextTrack();
  ASSERT_TRUE(FramesUntil([&] { return TrackName() == L"b" && Playing(); }));
}

// Commands that come while a track starts (the item reports that it runs
// some 50 to 100 ms after it was told to) follow what the user asked last:
// the car kit's presses that arrive in one frame, and a call that rings as
// the track changes.
TEST_F(PlayerPageTest, CommandsWhileATrackStartsFollowWhatWasAskedLast) {
  MakePlaylist({30.0, 30.0, 30.0, 30.0, 30.0});
  MakePage();
  Enter();
  PlayAndWait();
  auto remote = [&](std::initializer_list<uint32_t> commands) {
    FromOtherThread([&] {
      for (uint32_t command : commands) page->OnBluetoothCommand(command);
    });
    Run(20);
  };
  const uint32_t next = PlayerPage::kCommandForward;
  const uint32_t play = PlayerPage::kCommandPlay;
  const uint32_t pause = PlayerPage::kCommandPause;
  const struct {
    std::initializer_list<uint32_t> commands;
    const wchar_t* track;
    bool playing;
  } cases[] = {
      {{next, next}, L"c", true},
      {{next, next, next}, L"a", true},  // c, d, e, then round to a
      {{next, pause}, L"b", false},
      {{play, pause}, L"b", false},
      {{play, pause, play}, L"b", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<uint32_t>(c.commands)));
    remote(c.commands);
    EXPECT_EQ(TrackName(), c.track);
    if (c.playing) {
      ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
    } else {
      ASSERT_TRUE(Paused());
      EXPECT_TRUE(Shown(page->GetPlayButton()));
    }
  }

  // A call that rings as the track changes pauses the new one until it
  // ends: after next, and after the end of a track.
  const std::function<void()> changes[] = {
      [&] { page->OnBluetoothCommand(next); },
      [&] { page->OnMediaNotify(kMxpMediaNotifyEnded, 0); },
  };
  for (const auto& change : changes) {
    ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
    const std::wstring before = TrackName();
    change();
    FromOtherThread([&] { page->OnIncomingCall(); });
    Run(20);
    EXPECT_NE(TrackName(), before);
    EXPECT_TRUE(page->IsPausedForCall());
    ASSERT_TRUE(Paused());
    FromOtherThread([&] { page->OnCallEnded(); });
    Run(20);
    ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
  }
}

// The car kit's Play before the music tab was ever opened plays the music
// state's track; opening the tab then shows it playing.
TEST_F(PlayerPageTest, TheRemotesPlayBeforeThePageWasShownPlays) {
  MakePlaylist({30.0, 30.0});
  MakePage();
  FromOtherThread([&] { page->OnBluetoothCommand(PlayerPage::kCommandPlay); });
  Run(20);
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
  EXPECT_EQ(TrackName(), L"a");
  Enter();
  EXPECT_TRUE(Playing());
  EXPECT_EQ(Text(page->GetTitleLabel()), L"a");
  EXPECT_EQ(Text(page->GetTrackNumberLabel()), L"01/02");
}

// A track whose start takes long (its audio output opens slowly, as on a
// busy machine) keeps no frame waiting and is neither called unplayable nor
// skipped: the page shows it starting, and it plays once the output is there.
TEST_F(PlayerPageTest, ATrackSlowToStartKeepsNoFrameWaitingAndIsNotSkipped) {
  MakePlaylist({30.0, 30.0});
  playbacktest::HeldSink held;
  plat::MediaRuntime::SetAudioSinkName(playbacktest::HeldSink::kSinkSetting);
  MakePage();
  Enter();
  Tap(page->GetPlayButton());
  ASSERT_TRUE(playbacktest::HeldSink::WaitUntilHolding());
  Run(100);
  // Those frames were drawn while the start waited.
  EXPECT_TRUE(playbacktest::HeldSink::IsHolding());
  EXPECT_EQ(TrackName(), L"a");
  EXPECT_TRUE(Shown(page->GetPauseButton()));
  held.LetGo();
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
  EXPECT_EQ(TrackName(), L"a");
  const std::string out = Output();
  EXPECT_EQ(out.find("Couldn't start track"), std::string::npos) << out;
  EXPECT_EQ(out.find("cannot be played"), std::string::npos) << out;
}

// The length of a track not played yet is its metadata's (the player
// control opens the file only when it plays); a seek made before the first
// play is where it starts.
TEST_F(PlayerPageTest, ATrackNotPlayedYetShowsItsLengthAndStartsWhereItWasMoved) {
  MakePlaylist({8.0});
  MakePage();
  Enter();
  ASSERT_NE(page->GetMediaItem(), nullptr);
  const MxpMetaData numbers = page->GetCurrentTrack()->GetMetaDataNumbers();
  ASSERT_GE(numbers.duration, 7u);
  EXPECT_EQ(page->GetTimeSlider()->GetDuration(), numbers.duration * kSecond);
  EXPECT_EQ(Text(page->GetTotalLabel()), PlayerPage::FormatTime(numbers.duration * kSecond));

  page->OnTimeSliderChanged(page->GetTimeSlider(), 5 * kSecond);
  EXPECT_EQ(Position(), 5 * kSecond);
  Tap(page->GetPlayButton());
  ASSERT_TRUE(FramesUntil([&] { return Playing() && Position() >= 5 * kSecond && Position() < 7 * kSecond; }));
  EXPECT_EQ(Output().find("Set position failed"), std::string::npos);
}

// A hold that starts near the end, at the slow first speeds, stops at 0.3 s
// before the end too and stays there: the bar never reaches the end, and a
// release there neither ends the paused track nor starts the next one.
TEST_F(PlayerPageTest, ASeekNearTheEndStopsShortOfIt) {
  MakePlaylist({12.0, 12.0});
  MakePage();
  Enter();
  PlayAndWait();
  Tap(page->GetPauseButton());
  ASSERT_TRUE(Paused());
  TimeSlider* slider = page->GetTimeSlider();
  const int64_t stop = slider->GetDuration() - PlayerPage::kSeekEndMargin;
  slider->SetPosition(slider->GetDuration() - 2 * kSecond);
  const MxpPoint forward = Inside(page->GetForwardButton());
  Press(forward);
  ASSERT_TRUE(FramesUntil([&] { return page->IsSeeking(); }));
  for (int i = 0; i < 100; ++i) {  // the first two speeds
    Run(20);
    ASSERT_LE(slider->GetPosition(), stop) << i;
  }
  EXPECT_EQ(slider->GetPosition(), stop);
  Lift(forward);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Position() >= stop / kSecond * kSecond; }));
  Run(500);
  EXPECT_EQ(TrackName(), L"a");
  EXPECT_EQ(State(), kMxpMediaPaused);
}

// While a hold seeks, the bar moves by the seek's steps alone, also when the
// item still runs (a pause that has not come through yet).
TEST_F(PlayerPageTest, ARunningItemDoesNotMoveTheBarOfASeek) {
  MakePlaylist({30.0});
  MakePage();
  Enter();
  PlayAndWait();
  const MxpPoint forward = Inside(page->GetForwardButton());
  Press(forward);
  ASSERT_TRUE(FramesUntil([&] { return page->IsSeeking(); }));
  ASSERT_EQ(page->GetMediaItem()->Play(), S_OK);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return State() == kMxpMediaRunning; }));
  TimeSlider* slider = page->GetTimeSlider();
  for (int i = 0; i < 5; ++i) {
    const int64_t before = slider->GetPosition();
    Run(20);
    EXPECT_EQ(slider->GetPosition() - before, PlayerPage::kSeekStep) << i;
  }
  const int64_t target = slider->GetPosition();
  Lift(forward);
  ASSERT_TRUE(FramesUntil([&] { return Playing() && Position() >= target / kSecond * kSecond; }));
}

TEST_F(PlayerPageTest, KeysPlayPauseAndSkipOncePerPress) {
  MakePlaylist({30.0, 30.0, 30.0});
  MakePage();
  Enter();
  EXPECT_TRUE(Key(PlayerPage::kKeyCentre, MxpUIInputManager::kKeyDown));
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
  EXPECT_FALSE(Key(PlayerPage::kKeyCentre, MxpUIInputManager::kKeyDown));  // held: repeats do nothing
  EXPECT_FALSE(Key(PlayerPage::kKeyCentre, MxpUIInputManager::kKeyUp));
  EXPECT_TRUE(Key(PlayerPage::kKeyCentre, MxpUIInputManager::kKeyDown));
  EXPECT_TRUE(Paused());
  Key(PlayerPage::kKeyCentre, MxpUIInputManager::kKeyUp);

  EXPECT_TRUE(Key(PlayerPage::kKeyRight, MxpUIInputManager::kKeyDown));
  EXPECT_FALSE(Key(PlayerPage::kKeyRight, MxpUIInputManager::kKeyDown));
  EXPECT_EQ(TrackName(), L"b");
  Key(PlayerPage::kKeyRight, MxpUIInputManager::kKeyUp);
  EXPECT_TRUE(Key(PlayerPage::kKeyRight, MxpUIInputManager::kKeyDown));
  EXPECT_EQ(TrackName(), L"c");
  EXPECT_TRUE(Key(PlayerPage::kKeyLeft, MxpUIInputManager::kKeyDown));
  EXPECT_EQ(TrackName(), L"b");
  // Other keys, and keys handled already, are left alone.
  EXPECT_FALSE(Key(1, MxpUIInputManager::kKeyDown));
  bool handled = true;
  page->OnKeyEvent(PlayerPage::kKeyLeft, MxpUIInputManager::kKeyDown, &handled);
  EXPECT_EQ(TrackName(), L"b");
}

// Bluetooth commands and link loss, and phone calls, arrive on other
// threads; they act at the next effect tick on the render thread.
TEST_F(PlayerPageTest, RemoteCommandsAndCallsActOnTheRenderThread) {
  MakePlaylist({30.0, 30.0});
  MakePage();
  Enter();
  FromOtherThread([&] { page->OnBluetoothCommand(PlayerPage::kCommandPlay); });
  EXPECT_NE(State(), kMxpMediaRunning);  // not yet
  Run(20);
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));

  const struct {
    uint32_t command;
    bool playing;
    const wchar_t* track;
  } commands[] = {
      {PlayerPage::kCommandPause, false, L"a"}, {PlayerPage::kCommandPlay, true, L"a"},
      {PlayerPage::kCommandStop, false, L"a"},  {6, false, L"a"},
      {7, false, L"a"},                          {PlayerPage::kCommandForward, false, L"b"},
      {PlayerPage::kCommandBackward, false, L"a"}, {PlayerPage::kCommandPlay, true, L"a"},
      {PlayerPage::kCommandForward, true, L"b"},
  };
  for (const auto& c : commands) {
    FromOtherThread([&] { page->OnBluetoothCommand(c.command); });
    Run(20);
    if (c.playing) {
      ASSERT_TRUE(FramesUntil([&] { return Playing(); })) << c.command;
    } else {
      EXPECT_TRUE(FramesUntil([&] { return State() != kMxpMediaRunning; })) << c.command;
    }
    EXPECT_EQ(TrackName(), c.track) << c.command;
  }

  // Gaining the A2DP link does nothing, losing it pauses.
  FromOtherThread([&] { page->OnStatusChanged(0x1, 0x3); });
  Run(20);
  EXPECT_EQ(State(), kMxpMediaRunning);
  FromOtherThread([&] { page->OnStatusChanged(0x3, 0x1); });
  Run(20);
  EXPECT_TRUE(Paused());

  // A call while paused leaves the music paused after it.
  FromOtherThread([&] { page->OnOutgoingCall(); });
  Run(20);
  EXPECT_FALSE(page->IsPausedForCall());
  FromOtherThread([&] { page->OnCallEnded(); });
  Run(300);
  EXPECT_EQ(State(), kMxpMediaPaused);

  // A call while playing pauses until it ends (a second call keeps it so);
  // a missed call ends such a pause as well.
  PlayAndWait();
  FromOtherThread([&] { page->OnIncomingCall(); });
  Run(20);
  EXPECT_TRUE(page->IsPausedForCall());
  EXPECT_TRUE(Paused());
  FromOtherThread([&] { page->OnIncomingCall(); });
  Run(20);
  EXPECT_TRUE(page->IsPausedForCall());
  FromOtherThread([&] { page->OnCallEnded(); });
  Run(20);
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
  EXPECT_FALSE(page->IsPausedForCall());
  FromOtherThread([&] { page->OnIncomingCall(); });
  Run(20);
  EXPECT_TRUE(Paused());
  FromOtherThread([&] { page->OnMissedCall(); });
  Run(20);
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
}

// While a track plays, its time and its bar change together once a second:
// the page asks for its next pass at the time's next second, not at each
// pixel the bar grows (a frame each), and the new time's picture is there in
// the pass that sets it, not a frame later from the text worker.
TEST_F(PlayerPageTest, ThePlayingTimeAndBarChangeInOneFrameASecond) {
  MakePlaylist({30.0});
  MakePage();
  Enter();
  PlayAndWait();
  UIComponentText* elapsed = page->GetElapsedLabel();
  for (int second = 0; second < 2; ++second) {
    SCOPED_TRACE(second);
    const std::wstring before = Text(elapsed);
    const MxpUITexture* picture = elapsed->GetSprite()->GetTexture(0);
    ASSERT_TRUE(FramesUntil([&] { return Text(elapsed) != before; }));
    EXPECT_NE(elapsed->GetSprite()->GetTexture(0), picture);
    // The next pass asked for is the one at the time's next second, never
    // sooner, as one for each pixel the bar grows would be (the display's
    // change between artist and playlist made now, 5 s away).
    MxpFrameScheduler::ResetForTests();
    Clock().Advance(PlayerPage::kDisplayModeMs + 1);
    Frame();
    const int64_t position = page->GetTimeSlider()->GetPosition();
    const int64_t untilNextSecondMs =
        (PlayerPage::kTimeUnitsPerSecond - position % PlayerPage::kTimeUnitsPerSecond) / 10000;
    EXPECT_GE(static_cast<int64_t>(MxpFrameScheduler::RequestedDelay()), untilNextSecondMs);
  }
}

// The track-number label follows the playlist's count while the page is
// entered, after a plain re-entry too; a new playlist restarts playback.
TEST_F(PlayerPageTest, TrackCountAndANewPlaylist) {
  MakePlaylist({30.0, 30.0});
  MakePage();
  Enter();
  RefPtr<PlaylistDataItem> playlist = music->GetPlaylist();
  ASSERT_TRUE(playlist);
  const size_t others = playlist->GetListenerCount() - 1;  // the page is one
  std::thread([&] { playlist->SetTrackCount(7, true); }).join();
  EXPECT_EQ(Text(page->GetTrackNumberLabel()), L"01/02");
  Run(20);
  EXPECT_EQ(Text(page->GetTrackNumberLabel()), L"01/07");
  ASSERT_TRUE(pages->SelectPageByName(L"navigation"));
  Run(300);
  EXPECT_EQ(playlist->GetListenerCount(), others);
  Enter();
  std::thread([&] { playlist->SetTrackCount(9, true); }).join();
  Run(20);
  EXPECT_EQ(Text(page->GetTrackNumberLabel()), L"01/09");

  PlayAndWait();
  page->NextTrack();
  ASSERT_TRUE(FramesUntil([&] { return Playing() && Position() > kSecond / 2; }));
  std::filesystem::create_directories(m_dir.Path() + "/device/Other");
  ASSERT_TRUE(playbacktest::WriteMp3(m_dir.Path() + "/device/Other/x.mp3", 30.0));
  const auto switched = std::chrono::steady_clock::now();
  ASSERT_EQ(music->SetPlaylist(RefPtr<PlaylistDataItem>(new PlaylistDataItem(
                L"Other", Device(m_dir.Path() + "/device/Other/"), PlaylistDataItem::kKindFolder))),
            S_OK);
  ASSERT_TRUE(pages->SelectPageByName(L"navigation"));
  Run(300);
  EXPECT_EQ(State(), kMxpMediaRunning);  // playback goes on while the page is hidden
  Enter({{L"new-playlist", L""}});
  EXPECT_EQ(TrackName(), L"x");
  EXPECT_EQ(Text(page->GetPlaylistLabel()), L"Other");
  EXPECT_EQ(Text(page->GetTrackNumberLabel()), L"01/01");
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
  // From the new track's start: never further in than the time since the
  // switch, however slowly the frames came.
  const int64_t position = Position();
  const auto since = std::chrono::steady_clock::now() - switched;
  EXPECT_LE(position, std::chrono::duration_cast<std::chrono::microseconds>(since).count() * (kSecond / 1000000));
  EXPECT_EQ(playlist->GetListenerCount(), others);
}

TEST_F(PlayerPageTest, ShuffleAndPlaylistButtons) {
  MakePlaylist({30.0, 30.0});
  MakePage();
  ASSERT_TRUE(VelaApplication::SetUpPage(new playertest::OtherPage(engine), L"player-playlist", nullptr, false,
                                         nullptr));
  Enter();
  EXPECT_TRUE(Shown(page->GetShuffleLampOff()));
  EXPECT_FALSE(Shown(page->GetShuffleLampOn()));
  const MxpPoint lamp = {MxpFixedToInt(page->GetShuffleLampOn()->GetPosition().x),
                         MxpFixedToInt(page->GetShuffleLampOn()->GetPosition().y)};
  const MxpPoint shuffle = Inside(page->GetShuffleButton());
  Press(shuffle);
  // Held: both lamps move with the button's face.
  EXPECT_EQ(MxpFixedToInt(page->GetShuffleLampOn()->GetPosition().x), lamp.x + 2);
  EXPECT_EQ(MxpFixedToInt(page->GetShuffleLampOff()->GetPosition().y), lamp.y + 2);
  Lift(shuffle);
  EXPECT_EQ(MxpFixedToInt(page->GetShuffleLampOn()->GetPosition().x), lamp.x);
  EXPECT_TRUE(page->GetShuffle());
  EXPECT_TRUE(VelaSettings::GetInstance()->GetShuffle());
  EXPECT_TRUE(music->GetShuffle());
  EXPECT_TRUE(Shown(page->GetShuffleLampOn()));
  EXPECT_FALSE(Shown(page->GetShuffleLampOff()));

  Tap(page->GetPlaylistButton());
  std::wstring current;
  pages->GetCurrentPageName(&current);
  EXPECT_EQ(current, L"player-playlist");
}

}  // namespace
