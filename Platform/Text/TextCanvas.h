// An image that text is drawn into: an 8-bit coverage value and an RGB colour
// per pixel, rows top-down. Drawing blends the new coverage over what is
// there, so overlapping glyphs and a shadow under the text combine as they
// would on screen. Everything outside the image is clipped.
#pragma once

#include <cstdint>
#include <vector>

namespace plat {

struct TextColour {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

class TextCanvas {
 public:
  // Sides below 0 count as 0. Every pixel starts uncovered with `background`
  // as its colour (what filtering mixes in at the edges of glyphs).
  TextCanvas(int32_t width, int32_t height, TextColour background = {});

  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  bool Contains(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

  // 0 outside the image.
  uint8_t CoverageAt(int32_t x, int32_t y) const;
  TextColour ColourAt(int32_t x, int32_t y) const;
  // Width x height bytes, rows top-down.
  const std::vector<uint8_t>& Coverage() const { return m_coverage; }

  // Lays `coverage` of `colour` over the pixel (source over).
  void Blend(int32_t x, int32_t y, uint8_t coverage, TextColour colour);
  // Covers a rectangle fully with `colour`.
  void FillRect(int32_t x, int32_t y, int32_t width, int32_t height, TextColour colour);

 private:
  int32_t m_width;
  int32_t m_height;
  std::vector<uint8_t> m_coverage;
  std::vector<uint8_t> m_rgb;  // 3 bytes a pixel
};

}  // namespace plat
