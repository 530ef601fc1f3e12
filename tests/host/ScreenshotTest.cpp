#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Platform/Core/Paths.h"
#include "Platform/Gfx/PngCodec.h"
#include "support/TestSupport.h"

namespace {
const std::string kHost = std::string(VELA_BIN_DIR) + "/vela-host";

// The number after "frames drawn: ", or -1.
long FramesDrawn(const std::string& out) {
  const size_t at = out.rfind("frames drawn: ");
  return at == std::string::npos ? -1 : std::stol(out.substr(at + 14));
}

// Decodes a screenshot; checks it is opaque and of the given size.
plat::RgbaImage ExpectScreenshot(const std::string& path, uint32_t width, uint32_t height) {
  std::string bytes;
  plat::RgbaImage image;
  EXPECT_TRUE(plat::ReadWholeFile(path, &bytes)) << path;
  std::string error;
  EXPECT_TRUE(plat::DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image, &error))
      << error;
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
  EXPECT_FALSE(image.hasAlpha);
  return image;
}

bool Black(const plat::RgbaImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
  return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

// The panel draws up to the surface's edges: wherever the page shows next to
// the last column or the top row, they carry its pixels too.
void ExpectEdgesDrawn(const plat::RgbaImage& image) {
  ASSERT_GE(image.width, 2u);
  ASSERT_GE(image.height, 2u);
  uint32_t drawnRows = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    if (Black(image, image.width - 2, y)) continue;
    ++drawnRows;
    EXPECT_FALSE(Black(image, image.width - 1, y)) << "last column, row " << y;
  }
  EXPECT_GT(drawnRows, image.height / 2);
  for (uint32_t x = 0; x < image.width; ++x) {
    if (!Black(image, x, 1)) {
      EXPECT_FALSE(Black(image, x, 0)) << "top row, column " << x;
    }
  }
}
}  // namespace

TEST(VelaHostScreenshot, HeadlessRunWritesTheLastFrameAtExitAndOnRequest) {
  testsupport::TempDir dir;
  // Asked for at once, before the panel has drawn: written with the first frame.
  std::ofstream(dir.File("script.txt")) << "screenshot " << dir.File("first.png") << "\n";
  std::string out;
  const int code = testsupport::RunCommand(kHost + " --headless --frames 3 --seconds 120 --data " + dir.Path() +
                                               " --script " + dir.File("script.txt") + " --screenshot " +
                                               dir.File("shot.png") + " 2>&1",
                                           &out);
  ASSERT_EQ(code, 0) << out;
  // Three frames, or fewer where the panel came to rest sooner.
  if (out.find("[host] the panel is at rest after") == std::string::npos) {
    EXPECT_GE(FramesDrawn(out), 3) << out;
  }
  // 480 x 800 less the top bar and the menu bar (52 each).
  ExpectEdgesDrawn(ExpectScreenshot(dir.File("shot.png"), 480, 696));
  ExpectScreenshot(dir.File("first.png"), 480, 696);

  // The QVGA device's bars (18 above, 34 below) leave the 320 x 188 and
  // 240 x 268 the panel's layout is made for, turned or not. A screenshot
  // asked for right after the turn is of the turned screen, also when the
  // script quits before that frame is drawn.
  std::ofstream(dir.File("qvga.txt")) << "wait frame\nscreenshot " << dir.File("wide.png") << "\nrotate\n"
                                      << "screenshot " << dir.File("tall.png") << "\nquit\n";
  ASSERT_EQ(testsupport::RunCommand(kHost + " --headless --screen 320x240 --seconds 120 --data " + dir.Path() +
                                        " --script " + dir.File("qvga.txt") + " 2>&1",
                                    &out),
            0)
      << out;
  ExpectScreenshot(dir.File("wide.png"), 320, 188);
  ExpectScreenshot(dir.File("tall.png"), 240, 268);

  // Nothing drawn at all: a clear message and a failed exit.
  const int none = testsupport::RunCommand(kHost + " --headless --frames 0 --data " + dir.Path() +
                                               " --screenshot " + dir.File("none.png") + " 2>&1",
                                           &out);
  EXPECT_NE(none, 0);
  EXPECT_NE(out.find("no frame has been drawn yet"), std::string::npos) << out;
}

// An idle panel draws only when something changes (a few frames a minute
// on the car page): a --frames count it does not reach ends the run once
// the script is over and the panel is at rest, not at the end of --seconds;
// a script that waits keeps the run going to its end.
TEST(VelaHostScreenshot, FramesEndsTheRunAtRestOnceTheScriptIsOver) {
  testsupport::TempDir dir;
  const std::string run = kHost + " --headless --frames 100000 --seconds 90 --data " + dir.Path();
  std::string out;
  ASSERT_EQ(testsupport::RunCommand(run + " --screenshot " + dir.File("shot.png") + " 2>&1", &out), 0) << out;
  const auto lines = testsupport::Lines(out);
  const int rest = testsupport::FindLine(lines, "[host] the panel is at rest after ", 0);
  ASSERT_GE(rest, 0) << out;
  EXPECT_NE(lines[static_cast<size_t>(rest)].find(" of --frames 100000"), std::string::npos) << out;
  EXPECT_GE(FramesDrawn(out), 1) << out;
  EXPECT_LT(FramesDrawn(out), 100000) << out;
  ExpectScreenshot(dir.File("shot.png"), 480, 696);

  std::ofstream(dir.File("script.txt")) << "wait frame\nwait settled 30000\nwait 1500\nscreenshot "
                                        << dir.File("late.png") << "\n";
  ASSERT_EQ(testsupport::RunCommand(run + " --script " + dir.File("script.txt") + " 2>&1", &out), 0) << out;
  const auto scripted = testsupport::Lines(out);
  const int shot = testsupport::FindLine(scripted, "[host] screenshot " + dir.File("late.png"), 0);
  ASSERT_GE(shot, 0) << out;
  EXPECT_GT(testsupport::FindLine(scripted, "[host] the panel is at rest after ", shot), shot) << out;
  ExpectScreenshot(dir.File("late.png"), 480, 696);
}

// A QVGA device started upright is the same device as one started sideways
// and turned: the same 240 x 268 picture below the display's clock line.
TEST(VelaHostScreenshot, AQvgaDeviceStartedUprightLooksAsOneTurnedUpright) {
  testsupport::TempDir dir;
  // Each screenshot once the panel has settled (a turn that interrupts a
  // page's slide is not what this compares).
  const std::string settle = "wait frame\nwait settled 60000\nwait 1500\n";
  std::ofstream(dir.File("upright.txt")) << settle << "screenshot " << dir.File("upright.png") << "\nquit\n";
  std::ofstream(dir.File("turned.txt")) << settle << "rotate\n"
                                        << settle << "screenshot " << dir.File("turned.png") << "\nquit\n";
  std::string out;
  for (const char* run : {"upright", "turned"}) {
    const std::string screen = std::string(run) == "upright" ? "240x320" : "320x240";
    ASSERT_EQ(testsupport::RunCommand(kHost + " --headless --screen " + screen + " --seconds 120 --data " +
                                          dir.Path() + "/" + run + " --script " + dir.File(std::string(run) + ".txt") +
                                          " 2>&1",
                                      &out),
              0)
        << out;
  }
  const plat::RgbaImage upright = ExpectScreenshot(dir.File("upright.png"), 240, 268);
  const plat::RgbaImage turned = ExpectScreenshot(dir.File("turned.png"), 240, 268);
  ASSERT_EQ(upright.pixels.size(), turned.pixels.size());
  uint32_t differing = 0;
  for (uint32_t y = 20; y < 268; ++y) {
    for (uint32_t x = 0; x < 240; ++x) {
      const uint8_t* a = &upright.pixels[(static_cast<size_t>(y) * 240 + x) * 4];
      const uint8_t* b = &turned.pixels[(static_cast<size_t>(y) * 240 + x) * 4];
      for (int c = 0; c < 3; ++c) {
        if (std::abs(a[c] - b[c]) > 24) {
          ++differing;
          break;
        }
      }
    }
  }
  EXPECT_LT(differing, 240u * 248u / 100u) << "pixels that differ";
}

TEST(VelaHostScreenshot, ShowsThePanelInAnX11WindowUnderXvfb) {
  if (!testsupport::HasXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  testsupport::TempDir dir;
  // Rotated to 800 x 480 once the panel draws: the panel's window and
  // surface follow.
  std::ofstream(dir.File("script.txt")) << "wait frame\nrotate\nscreenshot " << dir.File("rotated.png")
                                        << "\nquit\n";
  std::string out;
  const int code = testsupport::RunUnderXvfb(kHost + " --seconds 120 --data " + dir.Path() + " --script " +
                                                 dir.File("script.txt") + " --screenshot " + dir.File("end.png"),
                                             &out);
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("[host] showing the panel on display"), std::string::npos) << out;
  EXPECT_GE(FramesDrawn(out), 1) << out;
  ExpectScreenshot(dir.File("rotated.png"), 800, 376);
  ExpectScreenshot(dir.File("end.png"), 800, 376);
}
