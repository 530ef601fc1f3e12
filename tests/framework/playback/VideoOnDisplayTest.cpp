// The graph item's picture on a display: vela-host runs the panel under
// Xvfb, and this test's process (started again inside the same display)
// plays a generated video through its own media manager into the host's
// window, as the panel's item would. The screenshot is taken from the X
// server, so it shows what a user sees: the host's bars, the panel and the
// picture over it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <utility>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Gfx/PngCodec.h"
#include "Platform/Gfx/X11/X11Connection.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Source/Media/MxpDSItem.h"
#include "framework/playback/PlaybackSupport.h"
#include "framework/playback/ScreenCapture.h"

namespace playbacktest {
namespace {

const std::string kHost = std::string(VELA_BIN_DIR) + "/vela-host";
// Set for the run inside the display: the host's X11 window, the video and
// where the screenshot goes.
constexpr char kScreenWindowVariable[] = "VELA_TEST_SCREEN_WINDOW";
constexpr char kClipVariable[] = "VELA_TEST_CLIP";
constexpr char kShotVariable[] = "VELA_TEST_SHOT";

// Starts the host, waits for its window and its panel, runs this test again
// inside the display, stops the host. The exit status is the inner run's.
constexpr char kDriver[] = R"(#!/bin/sh
out="$1"; host="$2"; data="$3"; self="$4"; clip="$5"; shot="$6"
"$host" --seconds 120 --gps none --data "$data" > "$out.host" 2>&1 &
pid=$!
w=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vela panel$' | head -n 1)
i=0
while [ -n "$w" ] && ! grep -q 'STARTUP DONE' "$out.host"; do
  i=$((i + 1)); [ $i -gt 600 ] && break
  sleep 0.05
done
status=1
if [ -n "$w" ]; then
  VELA_TEST_SCREEN_WINDOW="$w" VELA_TEST_CLIP="$clip" VELA_TEST_SHOT="$shot" \
    "$self" --gtest_filter='VideoOnDisplay.*' > "$out" 2>&1
  status=$?
else
  echo "driver: no host window" > "$out"
fi
kill -TERM $pid
wait $pid
exit $status
)";

// Distinct colours in a rectangle of the capture (a few per row sampled).
size_t Colours(const std::vector<uint8_t>& rgba, int width, const plat::Rect& area) {
  std::set<uint32_t> colours;
  for (int y = area.top; y < area.bottom; y += 7) {
    for (int x = area.left; x < area.right; x += 5) {
      const size_t at = (static_cast<size_t>(y) * width + x) * 4;
      colours.insert((rgba[at] << 16) | (rgba[at + 1] << 8) | rgba[at + 2]);
    }
  }
  return colours.size();
}

uint32_t Pixel(const std::vector<uint8_t>& rgba, int width, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * width + x) * 4;
  return (rgba[at] << 16) | (rgba[at + 1] << 8) | rgba[at + 2];
}

// The first and the last column of a row whose pixel has a colour bar's
// saturation (the panel has none on that row); -1 when none has.
std::pair<int, int> BarSpan(const std::vector<uint8_t>& rgba, int width, int y) {
  std::pair<int, int> span{-1, -1};
  for (int x = 0; x < width; ++x) {
    const size_t at = (static_cast<size_t>(y) * width + x) * 4;
    const int high = std::max({rgba[at], rgba[at + 1], rgba[at + 2]});
    const int low = std::min({rgba[at], rgba[at + 1], rgba[at + 2]});
    if (high >= 190 && high - low >= 150) {
      if (span.first < 0) span.first = x;
      span.second = x;
    }
  }
  return span;
}

// Inside the display: shows the video at its own size, centred, pauses on
// a frame and checks where the picture is; then as the 375 x 375 square,
// which is the screenshot.
class VideoOnDisplay : public PlaybackFixture {
 protected:
  void Run(const char* screenWindow) {
    ASSERT_NE(plat::X11Connection::Open(), nullptr);
    const uint64_t host = std::strtoull(screenWindow, nullptr, 10);
    plat::X11Connection::SetScreenWindow(host);
    plat::ScreenState screen = plat::ScreenMetrics::Get();
    screen.width = 480;  // the host's default screen
    screen.height = 800;
    plat::ScreenMetrics::Set(screen);

    RecordingCallback callback;
    IMxpMediaItem* item = nullptr;
    ASSERT_EQ(Manager()->CreateItem(&callback, Wide(std::getenv(kClipVariable)), &item), S_OK);
    // The video's size comes with the end of the preroll, which a slow
    // machine may finish after the item was made.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return static_cast<MxpDSItem*>(item)->HasVideo(); }));
    ASSERT_EQ(item->SetVideoSize(1), S_OK);  // 320 x 240 at (80, 280)
    ASSERT_TRUE(SUCCEEDED(item->Play()));
    int64_t position = 0;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return SUCCEEDED(item->GetPosition(&position)) && position > 5000000; }));
    ASSERT_TRUE(SUCCEEDED(item->Pause()));
    ASSERT_TRUE(WaitForState(item, kMxpMediaPaused));

    // The sink draws on its own connection: each check waits for its frame.
    int width = 0;
    int height = 0;
    std::vector<uint8_t> shot;
    const auto showsPicture = [&](const plat::Rect& area) {
      return CaptureWindow(host, &shot, &width, &height) && width == 480 && height == 800 &&
             Colours(shot, width, area) >= 6;
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return showsPicture({88, 288, 392, 512}); }));
    // The bars are within the picture's columns.
    const std::pair<int, int> native = BarSpan(shot, width, 400);
    EXPECT_GE(native.first, 80);
    EXPECT_LT(native.second, 400);
    ASSERT_GT(native.second - native.first, 100);

    // 375 x 375 at (52, 212) while paused: the frame is drawn again, scaled
    // by 375 / 320 with its aspect kept (black bands above and below).
    ASSERT_EQ(item->SetVideoSize(2), S_OK);
    const auto scale = [&] {
      const std::pair<int, int> bars = BarSpan(shot, width, 400);
      return static_cast<double>(bars.second - bars.first) / (native.second - native.first);
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      return showsPicture({60, 270, 420, 530}) && Colours(shot, width, {60, 216, 420, 254}) == 1 &&
             Pixel(shot, width, 240, 230) == 0 && scale() > 1.1;
    }));
    EXPECT_NEAR(scale(), 375.0 / 320.0, 0.05);
    const std::pair<int, int> square = BarSpan(shot, width, 400);
    EXPECT_GE(square.first, 52);
    EXPECT_LT(square.second, 52 + 375);
    ASSERT_TRUE(plat::WritePngFile(std::getenv(kShotVariable), static_cast<uint32_t>(width),
                                   static_cast<uint32_t>(height), shot.data(), true, nullptr));
    EXPECT_EQ(m_manager->ReleaseItem(&item), S_OK);
    // The pipeline and its X11 window go on the media worker: the connection
    // is closed after them, as the host closes it after the panel's end.
    EXPECT_TRUE(plat::MediaWorker::WaitForPosted(5000));
    plat::X11Connection::Close();
  }
};

TEST_F(VideoOnDisplay, ThePictureShowsOverThePanelInTheHostWindow) {
  if (const char* window = std::getenv(kScreenWindowVariable)) {
    Run(window);
    return;
  }
  if (!testsupport::HasXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  const std::string clip = m_dir.File("clip.mp4");
  ASSERT_EQ(MakeVideo(clip, 3.0, 320, 240), "");
  const std::string driver = m_dir.File("driver.sh");
  std::ofstream(driver) << kDriver;
  ASSERT_EQ(chmod(driver.c_str(), 0755), 0);
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // Kept beside the build for a look at it.
  const std::string shot = std::string(VELA_BIN_DIR) + "/../video-on-display.png";
  std::remove(shot.c_str());
  std::string output;
  const int code = testsupport::RunUnderXvfb(driver + " " + m_dir.File("out.txt") + " " + kHost + " " + m_dir.Path() +
                                                 " " + self + " " + clip + " " + shot,
                                             &output);
  std::string inner;
  plat::ReadWholeFile(m_dir.File("out.txt"), &inner);
  std::string host;
  plat::ReadWholeFile(m_dir.File("out.txt.host"), &host);
  ASSERT_EQ(code, 0) << output << inner << host;
  EXPECT_NE(inner.find("[  PASSED  ] 1 test"), std::string::npos) << inner;
  std::string png;
  EXPECT_TRUE(plat::ReadWholeFile(shot, &png));
}

}  // namespace
}  // namespace playbacktest
