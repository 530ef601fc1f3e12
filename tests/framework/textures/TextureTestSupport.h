// Helpers of the texture tests: the log captured for a scope (printed when
// the test failed), PNG fixtures and device paths.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Gfx/PngCodec.h"

namespace texturetest {

// Captures standard output from construction; the first Text() ends the
// capture (one capture at a time).
class LogCapture {
 public:
  LogCapture() { testing::internal::CaptureStdout(); }
  ~LogCapture() {
    const std::string text = Text();
    if (testing::Test::HasFailure()) std::printf("%s", text.c_str());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::string& Text() {
    if (!m_taken) {
      m_text = testing::internal::GetCapturedStdout();
      m_taken = true;
    }
    return m_text;
  }
  bool Contains(const std::string& needle) { return Text().find(needle) != std::string::npos; }
  size_t Count(const std::string& needle) {
    size_t count = 0;
    for (size_t at = Text().find(needle); at != std::string::npos; at = Text().find(needle, at + 1)) ++count;
    return count;
  }

 private:
  bool m_taken = false;
  std::string m_text;
};

struct Rgba {
  uint8_t r, g, b, a;
};

// A PNG of width x height whose pixel (x, y) is colour(x, y).
template <typename Colour>
std::vector<uint8_t> EncodeImage(uint32_t width, uint32_t height, Colour colour, bool opaque = false) {
  std::vector<uint8_t> rgba;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Rgba c = colour(x, y);
      rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    }
  }
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_TRUE(plat::EncodePng(width, height, rgba.data(), opaque, &png, &error)) << error;
  return png;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

// Device form of a test path: backslashes, as the panel stores paths.
inline std::wstring DevicePath(const std::string& path) {
  std::wstring wide(path.begin(), path.end());
  for (auto& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

}  // namespace texturetest
