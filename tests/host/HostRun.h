// What the host tests that drive vela-host headless by a script share: the
// script's words for waits and taps, the run itself, and reading its log and
// screenshots.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Gfx/PngCodec.h"
#include "support/TestSupport.h"

namespace hostrun {

inline const std::string kHost = std::string(VELA_BIN_DIR) + "/vela-host";

// A rectangle of the panel window, in its pixels.
struct Box {
  int x, y, width, height;
};

inline std::string Wait(const char* what, const Box& box) {
  return std::string("wait ") + what + " " + std::to_string(box.x) + " " + std::to_string(box.y) + " " +
         std::to_string(box.width) + " " + std::to_string(box.height) + " 30000\n";
}
inline std::string WaitChange(const Box& box) { return Wait("change", box); }
// Until the box has changed and then come to rest.
inline std::string WaitChangeSettled(const Box& box) { return Wait("change", box) + Wait("settled", box); }

inline std::string Tap(int x, int y) { return "tap " + std::to_string(x) + " " + std::to_string(y) + "\n"; }
// The first frame, then the car page come and at rest. Waiting for the
// car page's corner to change from the loading page would wait for ever on
// a loaded machine, where the first frame drawn may be the car page itself.
inline const std::string kCarPageSettled = "wait frame\nwait settled 30000\n";

// A tap once the box has changed and the whole picture has come to rest: a
// page that slides or fades in takes its taps only where it ends up, and a
// list level's rows may come after its header.
inline std::string TapAfter(const Box& changed, int x, int y) {
  return WaitChange(changed) + "wait settled 30000\n" + Tap(x, y);
}

// Runs the host headless on the script, with more host arguments and
// environment settings; the output, with the exit code checked.
inline std::string RunHost(const testsupport::TempDir& dir, const std::string& script,
                           const std::string& arguments = "", const std::string& environment = "") {
  std::ofstream(dir.File("script.txt")) << script;
  std::string out;
  const int code = testsupport::RunCommand(environment + " VELA_AUDIO_SINK=fakesink " + kHost +
                                               " --headless --seconds 300 --data " + dir.Path() + " --script " +
                                               dir.File("script.txt") + " " + arguments + " 2>&1",
                                           &out);
  EXPECT_EQ(code, 0) << out;
  return out;
}

inline void ExpectInOrder(const std::string& out, const std::vector<std::string>& needles) {
  const auto lines = testsupport::Lines(out);
  int at = 0;
  for (const std::string& needle : needles) {
    const int found = testsupport::FindLine(lines, needle, at);
    ASSERT_GE(found, at) << "missing or out of order: " << needle << "\n" << out;
    at = found + 1;
  }
}

// The tracks the player started, in order.
inline std::vector<std::string> Played(const std::string& out) {
  std::vector<std::string> played;
  for (const std::string& line : testsupport::Lines(out)) {
    const size_t at = line.find("Playing ");
    if (at != std::string::npos) played.push_back(line.substr(at + 8));
  }
  return played;
}

// The RGBA pixels of a box of a screenshot.
inline std::vector<uint8_t> Region(const std::string& path, const Box& box) {
  std::string bytes;
  plat::RgbaImage image;
  std::string error;
  if (!plat::ReadWholeFile(path, &bytes) ||
      !plat::DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image, &error)) {
    ADD_FAILURE() << "cannot read " << path << " " << error;
    return {};
  }
  std::vector<uint8_t> pixels;
  for (int y = box.y; y < box.y + box.height && y < static_cast<int>(image.height); ++y) {
    const size_t row = (static_cast<size_t>(y) * image.width + static_cast<size_t>(box.x)) * 4;
    pixels.insert(pixels.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(row),
                  image.pixels.begin() + static_cast<std::ptrdiff_t>(row + static_cast<size_t>(box.width) * 4));
  }
  return pixels;
}

}  // namespace hostrun
