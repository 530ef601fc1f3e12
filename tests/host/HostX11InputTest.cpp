#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Platform/Core/Paths.h"
#include "Platform/Gfx/PngCodec.h"
#include "support/TestSupport.h"

namespace {
const std::string kHost = std::string(VELA_BIN_DIR) + "/vela-host";

// Runs the host on the display and works its window with xdotool: a click on
// the left soft-key label (greyed: the panel has no listener), a click on the
// panel's area, two keys and a device key. Each step waits (bounded) for the host's output;
// then the host is stopped with SIGTERM. The exit status is the host's.
constexpr char kDriver[] = R"(#!/bin/sh
out="$1"; host="$2"; data="$3"
"$host" --trace-input --seconds 60 --data "$data" > "$out" 2>&1 &
pid=$!
waitfor() {
  i=0
  while ! grep -q "$1" "$out"; do
    i=$((i + 1)); [ $i -gt 400 ] && echo "driver: no '$1'" >> "$out" && return 1
    sleep 0.05
  done
}
w=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vela panel$' | head -n 1)
[ -n "$w" ] && waitfor 'STARTUP DONE' &&
  xdotool mousemove --window "$w" 120 775 click 1 &&
  xdotool mousemove --window "$w" 100 152 click 1 &&
  waitfor 'input WM_LBUTTONUP' &&
  xdotool key Escape shift+a &&
  waitfor 'input WM_KEYUP 65' &&
  xdotool key ctrl+p &&
  waitfor 'backlight held on'
kill -TERM $pid
wait $pid
)";

// Runs the host on the display until the panel has started, takes a
// picture of the whole screen and stops the host.
constexpr char kScreenDriver[] = R"(#!/bin/sh
out="$1"; host="$2"; data="$3"; shot="$4"
"$host" --seconds 60 --data "$data" > "$out" 2>&1 &
pid=$!
i=0
while ! grep -q 'STARTUP DONE' "$out"; do
  i=$((i + 1)); [ $i -gt 1200 ] && echo "driver: no start" >> "$out" && break
  sleep 0.05
done
import -window root "$shot"
kill -TERM $pid
wait $pid
)";
}  // namespace

TEST(VelaHostX11, MouseAndKeysOnTheWindowReachThePanel) {
  if (!testsupport::HasXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  testsupport::TempDir dir;
  const std::string driver = dir.File("driver.sh");
  std::ofstream(driver) << kDriver;
  ASSERT_EQ(chmod(driver.c_str(), 0755), 0);
  std::string ignored;
  const int code =
      testsupport::RunUnderXvfb(driver + " " + dir.File("out.txt") + " " + kHost + " " + dir.Path(), &ignored);
  std::ifstream file(dir.File("out.txt"));
  const std::string out((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(code, 0) << ignored << out;
  const auto lines = testsupport::Lines(out);
  // The click at (100, 152) of the window is at (100, 100) of the panel,
  // below the 52-pixel top bar; the mouse moving there without a button
  // sends nothing (a touch screen has no hover). The escape key has no
  // character but the escape control; shift+a gives the key A and the
  // character 'A'. The panel's window procedure answers the escape key's
  // release with a key-up of key 234 to itself.
  const char* order[] = {"[host] input WM_LBUTTONDOWN 100 100", "[host] input WM_LBUTTONUP 100 100",
                         "[host] input WM_KEYDOWN 27",          "[host] input WM_CHAR 27",
                         "[host] input WM_KEYUP 27",            "[host] input WM_KEYDOWN 65",
                         "[host] input WM_CHAR 65",             "[host] input WM_KEYUP 65",
                         "Deactivate done"};
  int at = 0;
  for (const char* step : order) {
    const int found = testsupport::FindLine(lines, step, at);
    ASSERT_GE(found, at) << "missing or out of order: " << step << "\n" << out;
    at = found + 1;
  }
  EXPECT_GT(testsupport::FindLine(lines, "[host] input WM_KEYUP 234"),
            testsupport::FindLine(lines, "[host] input WM_KEYUP 27"))
      << out;
  EXPECT_EQ(testsupport::FindLine(lines, "WM_MOUSEMOVE"), -1) << out;
  // Ctrl+P is the host's: external power, which makes the panel hold the
  // backlight; the key does not reach the panel.
  EXPECT_GT(testsupport::FindLine(lines, "[host] backlight held on"), testsupport::FindLine(lines, "[host] power ac on"))
      << out;
  EXPECT_EQ(testsupport::FindLine(lines, "WM_KEYDOWN 80"), -1) << out;
  // The greyed label takes no click: no soft-key command reached the panel.
  EXPECT_EQ(testsupport::FindLine(lines, "WM_COMMAND"), -1) << out;
  EXPECT_EQ(testsupport::FindLine(lines, "soft key press dropped"), -1) << out;
}

// The bars are drawn in their colours whatever the screen's depth: a 16-bit
// screen's pixels hold 5, 6 and 5 bits of red, green and blue, not the
// 24-bit colour's low bytes.
TEST(VelaHostX11, TheBarsKeepTheirColourOnScreensOfEveryDepth) {
  if (!testsupport::HasXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  if (access("/usr/bin/import", X_OK) != 0) GTEST_SKIP() << "ImageMagick's import is not installed";
  for (const char* depth : {"24", "16"}) {
    SCOPED_TRACE(std::string("depth ") + depth);
    testsupport::TempDir dir;
    const std::string driver = dir.File("driver.sh");
    std::ofstream(driver) << kScreenDriver;
    ASSERT_EQ(chmod(driver.c_str(), 0755), 0);
    std::string ignored;
    const int code = testsupport::RunUnderXvfb(
        driver + " " + dir.File("out.txt") + " " + kHost + " " + dir.Path() + " " + dir.File("screen.png"), &ignored,
        240, std::string("1024x1024x") + depth);
    std::string out;
    plat::ReadWholeFile(dir.File("out.txt"), &out);
    ASSERT_EQ(code, 0) << ignored << out;
    std::string bytes;
    ASSERT_TRUE(plat::ReadWholeFile(dir.File("screen.png"), &bytes)) << ignored << out;
    plat::RgbaImage screen;
    std::string error;
    ASSERT_TRUE(plat::DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &screen, &error))
        << error;
    ASSERT_GE(screen.width, 480u);
    ASSERT_GE(screen.height, 800u);
    // The host's 480 x 800 window at the screen's corner: the top bar's and
    // the menu bar's background, away from their texts, is the bar colour
    // 0x202830 (within what 5 or 6 bits a channel keep).
    const struct {
      uint32_t x, y;
    } points[] = {{240, 2}, {4, 26}, {100, 797}, {470, 760}};
    for (const auto& point : points) {
      const uint8_t* p = &screen.pixels[(static_cast<size_t>(point.y) * screen.width + point.x) * 4];
      EXPECT_NEAR(p[0], 0x20, 6) << point.x << "," << point.y;
      EXPECT_NEAR(p[1], 0x28, 6) << point.x << "," << point.y;
      EXPECT_NEAR(p[2], 0x30, 6) << point.x << "," << point.y;
    }
  }
}
