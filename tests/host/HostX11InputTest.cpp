#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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
