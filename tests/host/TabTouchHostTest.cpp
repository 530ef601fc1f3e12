// A tap on a tab is the tab's alone: the page it brings in slides under the
// finger before the finger lifts, and the lift must not land on what the
// page shows there. The music tab tapped from the phone tab, at points
// where the player's volume bar comes in under the finger in landscape,
// leaves the volume as it was: on the screen and in the registry.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Platform/Core/Paths.h"
#include "host/HostRun.h"
#include "support/TestSupport.h"

namespace {
using hostrun::Box;
using hostrun::Region;
using hostrun::RunHost;
using hostrun::Tap;

struct Point {
  int x, y;
};

struct ScreenSet {
  const char* name;
  const char* screen;
  bool turned;  // 480 x 800 turned on its side after start
  Point musicTab, phoneTab;
  Point barLevel2;  // a tap here sets the volume to 2
  Box bar;          // the volume bar's segments
  std::vector<Point> tabTaps;  // the music tab where the bar comes in under it
};

const ScreenSet kSets[] = {
    {"Landscape800x480", "800x480", false, {60, 180}, {60, 310}, {738, 245}, {712, 100, 52, 175}, {{60, 130}, {60, 240}}},
    {"Turned480x800", "480x800", true, {60, 180}, {60, 310}, {738, 245}, {712, 100, 52, 175}, {{60, 130}, {60, 240}}},
    {"Landscape320x240", "320x240", false, {30, 90}, {30, 155}, {291, 124}, {278, 45, 28, 95}, {{30, 66}, {30, 90}}},
    {"Portrait480x800", "480x800", false, {240, 640}, {400, 640}, {153, 512}, {115, 490, 250, 45}, {{240, 640}, {170, 605}}},
    {"Portrait240x320", "240x320", false, {120, 240}, {200, 240}, {78, 185}, {55, 172, 130, 26}, {{120, 240}, {84, 215}}},
};

// Named in the test's name and messages, not dumped as bytes.
void PrintTo(const ScreenSet& set, std::ostream* out) { *out << set.name; }

std::string At(const char* verb, Point p) { return std::string(verb) + " " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n"; }

class TabTouch : public ::testing::TestWithParam<ScreenSet> {};

TEST_P(TabTouch, TheMusicTabTappedFromThePhoneTabLeavesTheVolumeAsItWas) {
  const ScreenSet& set = GetParam();
  testsupport::TempDir dir;
  const std::string settled = "wait settled 30000\n";
  std::string script = hostrun::kCarPageSettled;
  if (set.turned) script += "rotate\n" + settled;
  script += At("tap", set.musicTab) + settled + At("tap", set.barLevel2) + settled + "screenshot " +
            dir.File("low.png") + "\n";
  for (size_t i = 0; i < set.tabTaps.size(); ++i) {
    script += At("tap", set.phoneTab) + settled + At("tap", set.tabTaps[i]) + settled + "screenshot " +
              dir.File("after" + std::to_string(i) + ".png") + "\n";
  }
  script += "quit\n";
  const std::string out = RunHost(dir, script, std::string("--screen ") + set.screen);
  EXPECT_EQ(out.find("timed out"), std::string::npos) << out;

  // The player came back each time, its bar as the tap on it left it.
  std::vector<std::string> order = {"Page player selected"};
  for (size_t i = 0; i < set.tabTaps.size(); ++i) {
    order.push_back("Page phonebook selected");
    order.push_back("Page player selected");
  }
  hostrun::ExpectInOrder(out, order);
  const std::vector<uint8_t> low = Region(dir.File("low.png"), set.bar);
  ASSERT_FALSE(low.empty());
  for (size_t i = 0; i < set.tabTaps.size(); ++i) {
    EXPECT_TRUE(Region(dir.File("after" + std::to_string(i) + ".png"), set.bar) == low)
        << "the volume bar changed after the music tab at " << set.tabTaps[i].x << "," << set.tabTaps[i].y;
  }
  // And level 2 is what the registry keeps.
  std::string registry;
  ASSERT_TRUE(plat::ReadWholeFile(dir.File("registry.txt"), &registry));
  EXPECT_NE(registry.find(":CurrentVolume 4 02000000"), std::string::npos) << registry;
}

INSTANTIATE_TEST_SUITE_P(ScreenSets, TabTouch, ::testing::ValuesIn(kSets),
                         [](const ::testing::TestParamInfo<ScreenSet>& info) { return std::string(info.param.name); });

}  // namespace
