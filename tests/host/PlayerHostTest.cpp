// The player driven as in a car: the car kit's remote presses that come in
// one frame or a few milliseconds apart, a call that rings as the track
// changes, tracks that cannot be played, a Play tapped after the GPS has
// recorded, and the remote's Play before the music tab was ever opened. The
// host runs headless on the fake audio sink; that the music plays is seen in
// the elapsed time, which moves (or stands) on the player page.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Platform/Media/MediaRuntime.h"
#include "host/HostRun.h"
#include "support/MediaFiles.h"
#include "support/TestSupport.h"

namespace {
using hostrun::Box;
using hostrun::kCarPageSettled;
using hostrun::Played;
using hostrun::Region;
using hostrun::RunHost;
using hostrun::Tap;
using hostrun::Wait;
using hostrun::WaitChange;
using hostrun::WaitChangeSettled;

// The player page on the 480 x 800 screen: its playlist button, its
// play/pause button, the artist and playlist labels of its display, and
// its position bar, which grows a pixel every 60 ms of a 30-second track
// (the elapsed time's text would come later on a loaded machine: texts are
// drawn by a worker of low priority).
constexpr Box kPlaylistButton = {380, 220, 60, 40};
constexpr Box kPlayButton = {215, 355, 55, 50};
constexpr Box kDisplay = {70, 14, 400, 96};
constexpr Box kBar = {0, 119, 480, 4};
// Its first pixel column, white once the bar has grown by a pixel, the
// bar's colour again when a new track shows (the growth of the playing
// track leaves it alone).
constexpr Box kBarStart = {0, 119, 1, 4};

// The music plays: the bar moves, measured from the last input or device
// action, or, with none since the last such wait, from the wait's start.
// (A track that stopped never moves it; the bound is for a slow machine.)
const std::string kMoves = "wait change 0 119 480 4 20000\n";
// The music stands: once the panel has settled (it has taken the presses:
// a new track is shown), a wait for the bar's change from then on that must
// time out after 2.5 s, in which a playing bar would have moved some 40
// times. (A track told to play and to pause a few milliseconds later may
// have moved the bar by a pixel in between.)
const std::string kStands = "wait change 0 119 480 4 100\nwait settled 30000\nwait change 0 119 480 4 2500\n";
const std::string kStandsTimedOut = "[host] wait change 0 119 480 4 2500: timed out";

// The car kit connected for audio, the music tab once the car page has
// settled, a screenshot of the player's play button (paused) as FILE, then
// Play tapped: the bar moves at once.
std::string PlayFromTheMusicTab(const std::string& pausedShot) {
  return kCarPageSettled + "bluetooth radio on\nbluetooth connect audio\n" + Tap(240, 650) +
         WaitChangeSettled(kPlaylistButton) + Wait("settled", kPlayButton) + "screenshot " + pausedShot + "\n" +
         Tap(242, 380) + kMoves;
}

// After a press that changes the track, the track it leads to plays: the
// bar goes back to the start, then moves (tracks that cannot be played,
// skipped on the way, never move it).
const std::string kNewTrackMoves = WaitChange(kBarStart) + kMoves;
// The same after two presses, where a frame drawn between them (against
// which a change is measured) may have shown the bar at the start already,
// or the track of the first one moving: the bar changes three times, each
// from the last (the track of the first press moving, the bar going back to
// the start, the new track moving it, or fewer of the first two).
const std::string kNewTrackMovesAfterTwo = WaitChange(kBar) + kMoves + kMoves;
// The short waits that only make the next wait measure from its start.
constexpr char kShortWaitTimedOut[] = "4 100: timed out";

bool HasMp3Decoder() {
  return plat::MediaRuntime::Initialize() && plat::MediaRuntime::IsElementAvailable("mpg123audiodec");
}

// A demo folder whose music is the files named (under Album/, in that order
// in Test.m3u): "good" a 30-second MP3, "noise" random bytes, "empty" an
// empty file; its first playlist chosen for a new device, as the build does
// for the demo device. Empty when made, else why not.
std::string MakeDemo(const std::string& demo, const std::vector<std::string>& kinds) {
  const std::string album = demo + "/music/Album";
  std::filesystem::create_directories(album);
  std::ofstream playlist(demo + "/music/Test.m3u");
  std::mt19937 random(11);
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string name = (i < 9 ? "0" : "") + std::to_string(i + 1) + " " + kinds[i] + ".mp3";
    const std::string path = album + "/" + name;
    if (kinds[i] == "good") {
      const std::string why = testsupport::MakeTaggedTrack(path, 30.0, "Track " + std::to_string(i + 1), "Tester");
      if (!why.empty()) return why;
    } else {
      std::string bytes(kinds[i] == "noise" ? 20000 : 0, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      std::ofstream(path, std::ios::binary) << bytes;
    }
    playlist << "Album/" << name << "\r\n";
  }
  playlist.close();
  std::string out;
  if (testsupport::RunCommand(std::string(VELA_BIN_DIR) + "/vela-demo-state '" + demo + "' 2>&1", &out) != 0) {
    return "vela-demo-state failed: " + out;
  }
  return std::string();
}

// The numbers of the tracks played, in order ("01" for "...\01 good.mp3").
std::vector<std::string> PlayedNumbers(const std::string& out) {
  std::vector<std::string> numbers;
  for (const std::string& path : Played(out)) {
    const size_t name = path.rfind('\\');
    numbers.push_back(name == std::string::npos ? path : path.substr(name + 1, 2));
  }
  return numbers;
}

size_t Count(const std::string& out, const std::string& needle) {
  size_t n = 0;
  for (size_t at = out.find(needle); at != std::string::npos; at = out.find(needle, at + 1)) ++n;
  return n;
}

// Two nexts in one frame, 5, 50 and 150 ms apart each go two tracks on and
// play; a pause in one frame with play, or 5 or 50 ms after it, pauses; a
// call that rings with next, or 30 ms after it, pauses the new track until
// the call ends (missed, or answered and ended).
TEST(VelaHostPlayer, RemotePressesAndCallsActOnWhatWasAskedLast) {
  if (!HasMp3Decoder()) GTEST_SKIP() << "no MP3 decoder in the media framework";
  testsupport::TempDir demo;
  const std::string why = MakeDemo(demo.Path(), {"good", "good", "good", "good", "good", "good"});
  if (!why.empty()) GTEST_SKIP() << why;
  testsupport::TempDir dir;
  auto shot = [&dir](const std::string& name) { return "screenshot " + dir.File(name) + "\n"; };
  std::string script = PlayFromTheMusicTab(dir.File("paused.png"));
  for (const char* gap : {"", "wait 5\n", "wait 50\n", "wait 150\n"}) {
    script += std::string("bluetooth next\n") + gap + "bluetooth next\n" + kNewTrackMovesAfterTwo;
  }
  script += "bluetooth pause\n" + WaitChangeSettled(kPlayButton);
  const char* pauseGaps[] = {"", "wait 5\n", "wait 50\n"};
  for (int i = 0; i < 3; ++i) {
    script += std::string("bluetooth play\n") + pauseGaps[i] + "bluetooth pause\n" + kStands +
              shot("pause" + std::to_string(i) + ".png");
  }
  script += "bluetooth play\n" + kMoves + "bluetooth next\nphone incoming 5550100\n" + kStands + shot("ringing.png") +
            "phone miss\n" + kMoves;
  script += "bluetooth next\nwait 30\nphone incoming 5550101\n" + kStands + shot("ringing2.png") + "phone answer\n" +
            kStands + "phone end\n" + kMoves + "quit\n";
  const std::string out = RunHost(dir, script, "--gps none --demo " + demo.Path());

  EXPECT_EQ(Count(out, kStandsTimedOut), 6u) << out;  // the six stands
  EXPECT_EQ(Count(out, "timed out"), 6u + Count(out, kShortWaitTimedOut)) << out;
  // 01, then two on at each gap (round the six; each track passed over
  // starts too), then the plays of 03 around the pauses.
  const std::vector<std::string> expected = {"01", "02", "03", "04", "05", "06", "01",
                                             "02", "03", "03", "03", "03", "03"};
  std::vector<std::string> played = PlayedNumbers(out);
  ASSERT_GE(played.size(), expected.size()) << out;
  played.resize(expected.size());
  EXPECT_EQ(played, expected) << out;
  // Each call's new track plays once the call is over. (A call that rings
  // in the frame of the next may reach the page first: the new track then
  // only starts after the call.)
  hostrun::ExpectInOrder(out, {"[host] phone miss", "Album\\04 good.mp3", "[host] phone end", "Album\\05 good.mp3"});
  EXPECT_EQ(PlayedNumbers(out).back(), "05") << out;
  for (const char* name : {"pause0.png", "pause1.png", "pause2.png", "ringing.png", "ringing2.png"}) {
    EXPECT_TRUE(Region(dir.File(name), kPlayButton) == Region(dir.File("paused.png"), kPlayButton)) << name;
  }
}

// Playlist 01 good, 02 random bytes, 03 empty, 04 good, 05 random bytes,
// 06 good: next from 01 plays 04, previous from there goes back to 01 (the
// skips go the way of the press), and two nexts 20 ms apart from 04 leave
// music playing though 05 fails only once it has been told to play: 06,
// or, when 05 failed before the second next came, the track after 06.
TEST(VelaHostPlayer, SkipsOverUnplayableTracksGoTheWayOfThePress) {
  if (!HasMp3Decoder()) GTEST_SKIP() << "no MP3 decoder in the media framework";
  testsupport::TempDir demo;
  const std::string why = MakeDemo(demo.Path(), {"good", "noise", "empty", "good", "noise", "good"});
  if (!why.empty()) GTEST_SKIP() << why;
  testsupport::TempDir dir;
  const std::string script = PlayFromTheMusicTab(dir.File("paused.png")) + "bluetooth next\n" + kNewTrackMoves +
                             "bluetooth previous\n" + kNewTrackMoves + "bluetooth next\n" + kNewTrackMoves +
                             "bluetooth next\nwait 20\nbluetooth next\n" + kNewTrackMovesAfterTwo + "quit\n";
  const std::string out = RunHost(dir, script, "--gps none --demo " + demo.Path());
  EXPECT_EQ(Count(out, "timed out"), Count(out, kShortWaitTimedOut)) << out;
  std::vector<std::string> good;
  for (const std::string& number : PlayedNumbers(out)) {
    if (number == "01" || number == "04" || number == "06") good.push_back(number);
  }
  ASSERT_GE(good.size(), 5u) << out;
  EXPECT_EQ(std::vector<std::string>(good.begin(), good.begin() + 5),
            (std::vector<std::string>{"01", "04", "01", "04", "06"}))
      << out;
  const std::string last = PlayedNumbers(out).back();
  EXPECT_TRUE(last == "06" || last == "01") << out;
}

// The demo device with the car kit: music plays, the storage card is pulled
// and the car kit's next finds every track gone, so playback stops on the
// track shown (01 again, after one round); with the card back, the car
// kit's Play plays 01, the track shown, not the one after it.
TEST(VelaHostPlayer, AfterTheCardComesBackPlayPlaysTheTrackShown) {
  if (!std::filesystem::exists(std::string(VELA_BIN_DIR) + "/demo/music/Demo Drive.m3u")) {
    GTEST_SKIP() << "the build made no demo music";
  }
  if (!HasMp3Decoder()) GTEST_SKIP() << "no MP3 decoder in the media framework";
  testsupport::TempDir dir;
  auto shot = [&dir](const std::string& name) { return "screenshot " + dir.File(name) + "\n"; };
  const std::string script = PlayFromTheMusicTab(dir.File("paused.png")) + "card out\nbluetooth next\n" + kStands +
                             shot("out.png") + "card in\nbluetooth play\n" + kMoves + shot("back.png") + "quit\n";
  const std::string out = RunHost(dir, script, "--gps none");
  EXPECT_EQ(Count(out, kStandsTimedOut), 1u) << out;
  hostrun::ExpectInOrder(out, {"[host] card out", "no track of the playlist can be played", "[host] card in",
                               "[host] bluetooth play", "01 Morning Drive.mp3"});
  const size_t play = out.rfind("[host] bluetooth play");
  ASSERT_NE(play, std::string::npos) << out;
  const std::string after = out.substr(play);
  const std::vector<std::string> played = Played(after);
  ASSERT_FALSE(played.empty()) << out;
  EXPECT_TRUE(played.front().ends_with("\\Coastal Roads\\01 Morning Drive.mp3")) << out;
  EXPECT_EQ(after.find("cannot be played"), std::string::npos) << out;
  EXPECT_EQ(after.find("Couldn't start track"), std::string::npos) << out;
  // Stopped, then playing: the play button, then the pause button.
  EXPECT_FALSE(Region(dir.File("back.png"), kPlayButton) == Region(dir.File("out.png"), kPlayButton));
}

// "wait playing" holds the script until a track starts or resumes after
// the action before it: nothing plays on the car page, nor while the track
// is paused, so those holds time out; Play, the remote's Play after a
// pause, and Next each end one.
TEST(VelaHostPlayer, AWaitForPlayingEndsWithEachStartAndOnlyThen) {
  if (!HasMp3Decoder()) GTEST_SKIP() << "no MP3 decoder in the media framework";
  testsupport::TempDir demo;
  const std::string why = MakeDemo(demo.Path(), {"good", "good"});
  if (!why.empty()) GTEST_SKIP() << why;
  testsupport::TempDir dir;
  const std::string script = kCarPageSettled + "wait playing 300\n" +
                             PlayFromTheMusicTab(dir.File("paused.png")) + "wait playing 60000\n" +
                             "bluetooth pause\n" + WaitChangeSettled(kPlayButton) + "wait playing 300\n" +
                             "bluetooth play\nwait playing 60000\nbluetooth next\nwait playing 60000\nquit\n";
  const std::string out = RunHost(dir, script, "--gps none --demo " + demo.Path());
  EXPECT_EQ(Count(out, "[host] wait playing 300: timed out"), 2u) << out;
  EXPECT_EQ(Count(out, "timed out"), 2u) << out;
  // 01, 01 again as the remote's Play resumes it, then 02.
  EXPECT_EQ(PlayedNumbers(out), (std::vector<std::string>{"01", "01", "02"})) << out;
}

// The share of the position bar played (white over the green) in a
// screenshot.
double PlayedShare(const std::string& path) {
  const std::vector<uint8_t> row = Region(path, {kBar.x, kBar.y + 1, kBar.width, 1});
  int white = 0;
  for (size_t i = 0; i + 3 < row.size(); i += 4) {
    if (row[i] > 200 && row[i + 1] > 200 && row[i + 2] > 200) ++white;
  }
  return static_cast<double>(white) / kBar.width;
}

// The GPS recorded for a while (the car page's record button, 4.5 s, the
// button again); Play on the music tab then shows the bar moving at once,
// not only at the display's next change between artist and playlist: Play
// is tapped right after one, and the first frame that shows the bar moved
// shows the track's first second or two, not the 4 s to the display's next
// change (the demo's first track lasts 5 s). The car kit's Play pressed
// before the music tab was ever opened plays too (the demo device's first
// playlist is chosen).
TEST(VelaHostPlayer, TheTimeMovesAfterARecordingAndAfterTheRemotesFirstPlay) {
  if (!std::filesystem::exists(std::string(VELA_BIN_DIR) + "/demo/music/Demo Drive.m3u")) {
    GTEST_SKIP() << "the build made no demo music";
  }
  if (!HasMp3Decoder()) GTEST_SKIP() << "no MP3 decoder in the media framework";
  {
    testsupport::TempDir dir;
    const std::string recorded = kCarPageSettled + Tap(70, 510) + "wait 4500\n" + Tap(70, 510) +
                                 "wait settled 30000\n" + Tap(240, 650) + WaitChangeSettled(kPlaylistButton) +
                                 WaitChangeSettled(kDisplay) + Tap(242, 380) + kMoves + "screenshot " +
                                 dir.File("moved.png") + "\nquit\n";
    const std::string out = RunHost(dir, recorded);
    EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
    EXPECT_FALSE(Played(out).empty()) << out;
    const double share = PlayedShare(dir.File("moved.png"));
    EXPECT_GT(share, 0.0) << out;
    EXPECT_LT(share, 0.5) << out;
  }
  {
    testsupport::TempDir dir;
    const std::string remote = kCarPageSettled + "bluetooth radio on\nbluetooth connect audio\nbluetooth play\n" +
                               "wait settled 30000\n" + Tap(240, 650) + WaitChangeSettled(kPlaylistButton) +
                               WaitChange(kBar) + kMoves + "quit\n";
    const std::string out = RunHost(dir, remote, "--gps none");
    EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
    const std::vector<std::string> played = Played(out);
    ASSERT_FALSE(played.empty()) << out;
    EXPECT_TRUE(played.front().ends_with("\\Coastal Roads\\01 Morning Drive.mp3")) << out;
  }
}

}  // namespace
