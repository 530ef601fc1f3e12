// The music a new device holds, played as a user would: vela-host on a fresh
// data folder on a display of its own (Xvfb), the music tab, the playlist
// button and the first playlist clicked with xdotool. Each click is made
// once, when the panel is ready for it, and its effect is waited for however
// long it takes: a click made again could be taken twice by a slow panel.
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
// pixels below the host window's top (the top bar). The host's script tells
// when the panel is ready for the next click: it writes a screenshot named
// for the click once the picture has come to rest (the car page after the
// start, the player page after the music tab, the playlists after the
// playlist button). A tab takes no press while a page slides, and a press
// that comes before the panel has handled the last release is dropped:
// clicked at rest, each is taken.
constexpr char kDriver[] = R"sh(#!/bin/sh
out="$1"; host="$2"; data="$3"; last="$4"; shift 4
marks="$(dirname "$out")"
cat > "$marks/script.txt" <<SCRIPT
wait frame
wait settled 60000
screenshot $marks/ready-1.png
wait change 380 220 60 40 60000
wait settled 60000
screenshot $marks/ready-2.png
wait change 0 150 480 80 60000
wait settled 60000
screenshot $marks/ready-3.png
SCRIPT
"$host" --seconds 150 --gps none --data "$data" --script "$marks/script.txt" "$@" > "$out" 2>&1 &
pid=$!
waitfor() {
  i=0
  while ! grep -q "$1" "$out"; do
    i=$((i + 1)); [ $i -gt 2400 ] && echo "driver: no '$1'" >> "$out" && return 1
    sleep 0.05
  done
}
click() {
  xdotool mousemove --window "$w" "$1" "$2" click 1
}
w=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vela panel$' | head -n 1)
[ -n "$w" ] && waitfor 'DelayedPageLoad::executeJob PlayerPage' && waitfor 'screenshot .*ready-1.png (' &&
  click 240 686 && waitfor 'Page player selected' && waitfor 'screenshot .*ready-2.png (' &&
  click 393 286 && waitfor 'Page player-playlist selected' && waitfor 'Listed [1-9][0-9]* playlists' &&
  waitfor 'screenshot .*ready-3.png (' &&
  click 200 221 && waitfor 'Playing ' &&
  waitfor "$last"
kill -TERM $pid
wait $pid
)sh";

class DemoMusicTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HasXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  }

  // Runs the driver under Xvfb, with the environment settings given; the
  // host's output.
  std::string Run(const std::string& last, const std::string& hostArguments, const std::string& environment = "") {
    const std::string driver = m_dir.File("driver.sh");
    std::ofstream(driver) << kDriver;
    EXPECT_EQ(chmod(driver.c_str(), 0755), 0);
    std::string ignored;
    const int code = testsupport::RunUnderXvfb("env " + environment + " " + driver + " " + m_dir.File("out.txt") +
                                                   " " + kHost + " " + m_dir.File("data") + " '" + last + "' " +
                                                   hostArguments,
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
// out. Each track plays in the playlist's order and none is called
// unplayable: with the media framework's registry as it is, and with a new
// one, whose making (the first start scans every plugin) may take longer
// than the first track's start would wait.
TEST_F(DemoMusicTest, EachListedFormatPlaysToItsEndInAHostRun) {
  const std::string music = m_dir.File("demo/music");
  std::filesystem::create_directories(music);
  for (const char* name : {"tone.mp3", "tone.m4a", "tone.wma", "tone.wav"}) {
    ASSERT_EQ(testsupport::MakeTaggedTrack(music + "/" + name, 0.7, "Chord", "Tester"), "");
  }
  std::ofstream(music + "/Formats.m3u") << "tone.mp3\r\ntone.m4a\r\ntone.wma\r\ntone.wav\r\n";

  for (const bool newRegistry : {false, true}) {
    SCOPED_TRACE(newRegistry ? "a new media registry" : "the media registry as it is");
    std::error_code ec;
    std::filesystem::remove_all(m_dir.File("data"), ec);
    const std::string environment = newRegistry ? "GST_REGISTRY=" + m_dir.File("registry.bin") : "";
    const std::string out = Run("End of media .*tone.wma", "--demo " + m_dir.File("demo"), environment);
    if (newRegistry) {
      EXPECT_TRUE(std::filesystem::exists(m_dir.File("registry.bin"), ec)) << out;
    }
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
    EXPECT_EQ(out.find("Failed to process job"), std::string::npos) << out;
  }
}

}  // namespace
