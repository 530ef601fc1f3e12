// The host's `wait settled` holds a script until what the input before it
// started is on screen: a page that fades in after a delay, the rows the
// workers fill and the texts they draw. A screenshot taken right after the
// wait is the picture a person sees two seconds later.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Gfx/PngCodec.h"
#include "support/TestSupport.h"

namespace {
const std::string kHost = std::string(VELA_BIN_DIR) + "/vela-host";

struct Box {
  int x, y, width, height;
};

plat::RgbaImage Read(const std::string& path) {
  std::string bytes;
  plat::RgbaImage image;
  std::string error;
  EXPECT_TRUE(plat::ReadWholeFile(path, &bytes)) << path;
  EXPECT_TRUE(plat::DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image, &error))
      << path << " " << error;
  return image;
}

// Pixels that differ between two screenshots within the boxes.
int Differing(const std::string& first, const std::string& second, const std::vector<Box>& boxes) {
  const plat::RgbaImage a = Read(first);
  const plat::RgbaImage b = Read(second);
  if (a.width != b.width || a.height != b.height || a.width == 0) return -1;
  int count = 0;
  for (const Box& box : boxes) {
    for (int y = box.y; y < box.y + box.height && y < static_cast<int>(a.height); ++y) {
      for (int x = box.x; x < box.x + box.width && x < static_cast<int>(a.width); ++x) {
        const size_t at = (static_cast<size_t>(y) * a.width + static_cast<size_t>(x)) * 4;
        if (a.pixels[at] != b.pixels[at] || a.pixels[at + 1] != b.pixels[at + 1] ||
            a.pixels[at + 2] != b.pixels[at + 2]) {
          ++count;
        }
      }
    }
  }
  return count;
}

// The panel but the car page's clock, which may turn its minute.
const Box kClock = {300, 0, 180, 60};
const std::vector<Box> kAllButTheClock = {{0, kClock.height, 480, 696 - kClock.height},
                                          {0, 0, kClock.x, kClock.height}};

// Runs the script headless to its end; none of its waits timed out.
void RunScript(const testsupport::TempDir& dir, const std::string& script) {
  std::ofstream(dir.File("script.txt")) << script;
  std::string out;
  const int code = testsupport::RunCommand("VELA_AUDIO_SINK=fakesink " + kHost + " --headless --seconds 300 --data " +
                                               dir.Path() + " --script " + dir.File("script.txt") + " 2>&1",
                                           &out);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
}
}  // namespace

// 480 x 800: the panel is 480 x 696. The settings page is selected by the
// right soft key and fades in after the car page has faded out; the call
// log's rows read their records half a second after they show, and their
// texts are drawn on a worker.
TEST(VelaHostSettled, AScreenshotAfterASettledWaitIsThePictureThatStays) {
  testsupport::TempDir dir;
  const std::string shot = dir.File("");
  ASSERT_NO_FATAL_FAILURE(RunScript(dir, "wait frame\nwait settled 30000\n"
                                         "softkey 2\nwait settled 30000\n"
                                         "screenshot " + shot + "settings1.png\nwait 2000\n"
                                         "screenshot " + shot + "settings2.png\n"
                                         "softkey 2\nwait settled 30000\n"
                                         "tap 400 640\nwait settled 30000\n"
                                         "screenshot " + shot + "calls1.png\nwait 2000\n"
                                         "screenshot " + shot + "calls2.png\nquit\n"));
  // The settings box over the dimmed car page, whole.
  EXPECT_EQ(Differing(shot + "settings1.png", shot + "settings2.png", kAllButTheClock), 0);
  // The call log's icons and names, row by row (the lower line of a row
  // takes turns between the time and the number).
  std::vector<Box> names;
  for (int row = 0; row < 6; ++row) names.push_back({0, row * 97, 350, 48});
  EXPECT_EQ(Differing(shot + "calls1.png", shot + "calls2.png", names), 0);
}

// The car page's record button, 4.5 s of the demo drive, the button again:
// the recording's time and the GPS signal go with the next refresh of the
// displays, which comes within half a second. A settled wait after the stop
// covers that refresh: the picture it gives is the one that stays.
TEST(VelaHostSettled, AScreenshotAfterARecordingsStopShowsItsDisplaysCleared) {
  testsupport::TempDir dir;
  const std::string shot = dir.File("");
  ASSERT_NO_FATAL_FAILURE(RunScript(dir, "wait frame\nwait settled 30000\n"
                                         "tap 70 510\nwait 4500\ntap 70 510\nwait settled 30000\n"
                                         "screenshot " + shot + "stopped1.png\nwait 2000\n"
                                         "screenshot " + shot + "stopped2.png\nquit\n"));
  EXPECT_EQ(Differing(shot + "stopped1.png", shot + "stopped2.png", kAllButTheClock), 0);
}
