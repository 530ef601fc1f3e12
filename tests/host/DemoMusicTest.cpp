// The music a new device holds, played as a user would: vela-host on a fresh
// data folder on a display of its own (Xvfb), the music tab, the playlist button and the first
// playlist clicked with xdotool, each click after the log line that says the
// panel is ready for it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Platform/Core/Paths.h"
#include "support/MediaFiles.h"
#include "support/TestSupport.h"

namespace {
const std::string kHost = std::string(VELA_BIN_DIR) + "/vela-host";

// Arguments: the output file, the host, its data folder, the line that
// ends the run, then further host arguments. The panel's window is 36
// pixels below the host window's top (the top bar).
constexpr char kDriver[] = R"(#!/bin/sh
out="$1"; host="$2"; data="$3"; last="$4"; shift 4
"$host" --seconds 120 --gps none --data "$data" "$@" > "$out" 2>&1 &
pid=$!
waitfor() {
  i=0
  while ! grep -q "$1" "$out"; do
    i=$((i + 1)); [ $i -gt 1200 ] && echo "driver: no '$1'" >> "$out" && return 1
    sleep 0.05
  done
}
# A press that comes before the panel has handled the last release is
# dropped, and the tabs take none while a page slides (the car page at the
# start): each click is made again, two seconds apart, until the line that
# shows its effect is there.
press() {
  n=0
  while [ $n -lt 30 ]; do
    xdotool mousemove --window "$w" "$1" "$2" click 1
    i=0
    while [ $i -lt 40 ]; do
      grep -q "$3" "$out" && return 0
      i=$((i + 1)); sleep 0.05
    done
    n=$((n + 1))
  done
  echo "driver: no '$3' after clicks at $1 $2" >> "$out"
  return 1
}
w=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vela panel$' | head -n 1)
[ -n "$w" ] && waitfor 'DelayedPageLoad::executeJob PlayerPage' &&
  press 240 686 'Page player selected' &&
  press 393 286 'Page player-playlist selected' &&
  waitfor 'Listed [1-9][0-9]* playlists' &&
  press 200 221 'Playing ' &&
  waitfor "$last"
kill -TERM $pid
wait $pid
)";

class DemoMusicTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HasXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  }

  // Runs the driver under Xvfb; the host's output.
  std::string Run(const std::string& last, const std::string& hostArguments) {
    const std::string driver = m_dir.File("driver.sh");
    std::ofstream(driver) << kDriver;
    EXPECT_EQ(chmod(driver.c_str(), 0755), 0);
    std::string ignored;
    const int code = testsupport::RunUnderXvfb(driver + " " + m_dir.File("out.txt") + " " + kHost + " " +
                                                   m_dir.File("data") + " '" + last + "' " + hostArguments,
                                               &ignored);
    std::string out;
    plat::ReadWholeFile(m_dir.File("out.txt"), &out);
    EXPECT_EQ(code, 0) << ignored << out;
    return out;
  }

  testsupport::TempDir m_dir;
};

// The demo content the build made: its playlists are listed on the first
// start and play from the device's storage card.
TEST_F(DemoMusicTest, ANewDeviceListsTheDemoPlaylistsAndPlaysThem) {
  const std::string out = Run("Playing ", "");
  EXPECT_NE(out.find("Listed 2 playlists"), std::string::npos) << out;
  const size_t playing = out.find("Playing ");
  ASSERT_NE(playing, std::string::npos) << out;
  EXPECT_NE(out.find("\\Storage Card\\Music\\", playing), std::string::npos) << out;
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::exists(m_dir.File("data/device/Storage Card/Music/Demo Drive.m3u"), ec));
}

// A device whose music is one file of each kind a user's encoders make, in
// one playlist: the MP3, the M4A and the WMA play to their ends in turn; the
// WAVE is not audio by the suffix table, so the playlist's tracks leave it
// out.
TEST_F(DemoMusicTest, EachListedFormatPlaysToItsEndInAHostRun) {
  const std::string music = m_dir.File("demo/music");
  std::filesystem::create_directories(music);
  for (const char* name : {"tone.mp3", "tone.m4a", "tone.wma", "tone.wav"}) {
    ASSERT_EQ(testsupport::MakeTaggedTrack(music + "/" + name, 0.7, "Chord", "Tester"), "");
  }
  std::ofstream(music + "/Formats.m3u") << "tone.mp3\r\ntone.m4a\r\ntone.wma\r\ntone.wav\r\n";

  const std::string out = Run("End of media .*tone.wma", "--demo " + m_dir.File("demo"));
  const auto lines = testsupport::Lines(out);
  int at = 0;
  for (const char* name : {"tone.mp3", "tone.m4a", "tone.wma"}) {
    for (const char* what : {"Playing ", "End of media "}) {
      const int found = testsupport::FindLine(lines, std::string(what) + "\\", at);
      ASSERT_GE(found, 0) << what << name << "\n" << out;
      EXPECT_NE(lines[found].find(std::string("\\Storage Card\\Music\\") + name), std::string::npos)
          << lines[found] << "\n"
          << out;
      at = found + 1;
    }
  }
  EXPECT_EQ(out.find("tone.wav"), std::string::npos) << out;
  EXPECT_EQ(out.find("cannot be played"), std::string::npos) << out;
}

}  // namespace
