// How pages look in the host's screenshots on each of the four screens: a
// page that the screen turned under while it slid in looks as it does at
// rest, and a settings box keeps clear of the tab bar. Pictures are compared
// pixel by pixel with a tolerance, never with stored images.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/HostRun.h"
#include "support/TestSupport.h"

namespace {
using hostrun::Box;
using hostrun::kCarPageSettled;
using hostrun::Region;
using hostrun::RunHost;
using hostrun::Tap;
using hostrun::WaitChange;

// A screen as the device starts: its panel (the screen less the bars) as
// started and turned, and the places of the car and music tabs as started.
struct Screen {
  const char* name;
  bool portrait;
  int width, height;              // the panel as started
  int turnedWidth, turnedHeight;  // and turned
  int tabBar;                     // its height in portrait, its width sideways
  int carX, carY, musicX, musicY;
};

const Screen kScreens[] = {
    {"480x800", true, 480, 696, 800, 376, 112, 80, 640, 240, 640},
    {"800x480", false, 800, 376, 480, 696, 138, 69, 60, 69, 190},
    {"320x240", false, 320, 188, 240, 268, 57, 28, 30, 28, 98},
    {"240x320", true, 240, 268, 320, 188, 56, 40, 240, 120, 240},
};

// The page beside the tab bar, as started.
Box PageArea(const Screen& s) {
  return s.portrait ? Box{0, 0, s.width, s.height - s.tabBar} : Box{s.tabBar, 0, s.width - s.tabBar, s.height};
}

// A panel below its top eighth (where the display's clock stands).
Box BelowTheClock(int width, int height) { return {0, height / 8, width, height - height / 8}; }

// Pixels whose colour differs by more than `tolerance` in a channel.
int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
  EXPECT_EQ(a.size(), b.size());
  int differing = 0;
  for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) {
      if (std::abs(a[i + c] - b[i + c]) > tolerance) {
        ++differing;
        break;
      }
    }
  }
  return differing;
}

// Pixels with a channel above `level`.
int Brighter(const std::vector<uint8_t>& pixels, int level) {
  int brighter = 0;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    if (pixels[i] > level || pixels[i + 1] > level || pixels[i + 2] > level) ++brighter;
  }
  return brighter;
}

std::string Shot(const testsupport::TempDir& dir, const std::string& name) {
  return "screenshot " + dir.File(name) + "\n";
}
}  // namespace

// Music tab, car tab, and the screen turned as soon as the car page has
// begun to slide in, then back once it is at rest: in each orientation the
// car page looks as it does at rest there (its record panel's frame was left
// at the slide's alpha in the orientation the turn left, darker or missing
// until the page slid in again there). Below the display's clock line, whose
// minute may turn meanwhile.
TEST(VelaHostPages, ACarPageTurnedDuringItsSlideLooksAsAtRest) {
  for (const Screen& s : kScreens) {
    SCOPED_TRACE(s.name);
    testsupport::TempDir dir;
    const std::string script = kCarPageSettled + Shot(dir, "rest.png") + "rotate\nwait settled 30000\n" +
                               Shot(dir, "rest-turned.png") + "rotate\nwait settled 30000\n" +
                               Tap(s.musicX, s.musicY) + "wait settled 30000\n" + Tap(s.carX, s.carY) +
                               WaitChange(PageArea(s)) + "rotate\nwait settled 30000\n" + Shot(dir, "turned.png") +
                               "rotate\nwait settled 30000\n" + Shot(dir, "back.png") + "quit\n";
    const std::string out = RunHost(dir, script, "--screen " + std::string(s.name));
    EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
    const Box asStarted = BelowTheClock(s.width, s.height);
    const Box turned = BelowTheClock(s.turnedWidth, s.turnedHeight);
    // A turn at rest draws the same picture again, pixel for pixel; a
    // panel's frame left half drawn differs in tens of thousands, by as
    // little as 2 where the turn came late in the slide.
    EXPECT_LE(Differing(Region(dir.File("rest.png"), asStarted), Region(dir.File("back.png"), asStarted), 1),
              asStarted.width * asStarted.height / 200);
    EXPECT_LE(Differing(Region(dir.File("rest-turned.png"), turned), Region(dir.File("turned.png"), turned), 1),
              turned.width * turned.height / 200);
  }
}

// The car page's settings on a small upright screen, as started and as
// turned upright: the five rows' box stands with its arrows above the tab
// bar, which shows dimmed as the rest of the page does, and its rows page
// with the down arrow.
TEST(VelaHostPages, TheSmallUprightSettingsBoxKeepsClearOfTheTabBar) {
  for (const char* screen : {"240x320", "320x240"}) {
    SCOPED_TRACE(screen);
    testsupport::TempDir dir;
    const bool turn = std::string(screen) == "320x240";
    // The box of three rows in the 212 pixels above the bar, its down arrow
    // just below it, centred across.
    const Box bar = {0, 212, 240, 56};
    const Box box = {20, 40, 200, 130};
    const std::string script = kCarPageSettled + (turn ? "rotate\nwait settled 30000\n" : "") +
                               Shot(dir, "car.png") + "softkey 2\nwait settled 30000\n" +
                               Shot(dir, "settings.png") + Tap(120, 192) + WaitChange(box) +
                               "wait settled 30000\n" + Shot(dir, "paged.png") + "quit\n";
    const std::string out = RunHost(dir, script, "--screen " + std::string(screen));
    EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
    // The bar shows under the dim (70 % black: its white icons at 72 of 255)
    // and under nothing else: none of the box's rim and row texts there.
    EXPECT_GT(Brighter(Region(dir.File("car.png"), bar), 90), 500);
    EXPECT_LE(Brighter(Region(dir.File("settings.png"), bar), 90), bar.width * bar.height / 200);
    EXPECT_LE(Brighter(Region(dir.File("paged.png"), bar), 90), bar.width * bar.height / 200);
    // The settings are still shown, their rows moved on.
    EXPECT_GT(Differing(Region(dir.File("settings.png"), box), Region(dir.File("paged.png"), box), 24), 500);
  }
}
