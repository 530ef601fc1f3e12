/*
 * Keeps coverage and colour in two parallel arrays indexed by y * width + x, with three colour
 * bytes per index. FillRect passes its pixels to Blend, the one place that changes them after
 * construction. Blend and the two per-pixel readers test Contains before they index.
 */
#include "Platform/Text/TextCanvas.h"

#include <algorithm>

namespace plat {

TextCanvas::TextCanvas(int32_t width, int32_t height, TextColour background)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)) {
  const size_t pixels = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  m_coverage.assign(pixels, 0);
  m_rgb.resize(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    m_rgb[i * 3] = background.r;
    m_rgb[i * 3 + 1] = background.g;
    m_rgb[i * 3 + 2] = background.b;
  }
}

uint8_t TextCanvas::CoverageAt(int32_t x, int32_t y) const {
  if (!Contains(x, y)) return 0;
  return m_coverage[static_cast<size_t>(y) * m_width + x];
}

TextColour TextCanvas::ColourAt(int32_t x, int32_t y) const {
  if (!Contains(x, y)) return {};
  const uint8_t* p = &m_rgb[(static_cast<size_t>(y) * m_width + x) * 3];
  return {p[0], p[1], p[2]};
}

void TextCanvas::Blend(int32_t x, int32_t y, uint8_t coverage, TextColour colour) {
  if (coverage == 0 || !Contains(x, y)) return;
  const size_t index = static_cast<size_t>(y) * m_width + x;
  const uint32_t src = coverage;
  const uint32_t dst = m_coverage[index];
  // Alpha and colour of src over dst, in units of 255 * 255.
  const uint32_t dstWeight = dst * (255 - src);
  // Coverage 128 over an empty pixel has dstWeight 0 and outWeight 32640, so the new colour
  // replaces the background whole and the coverage becomes 128. Over a fully covered pixel
  // outWeight is 65025, which gives 255. src is at least 1 here, so outWeight cannot be 0 in the
  // division.
  const uint32_t outWeight = src * 255 + dstWeight;
  uint8_t* p = &m_rgb[index * 3];
  const uint8_t in[3] = {colour.r, colour.g, colour.b};
  for (int c = 0; c < 3; ++c) {
    p[c] = static_cast<uint8_t>((in[c] * src * 255 + p[c] * dstWeight + outWeight / 2) / outWeight);
  }
  m_coverage[index] = static_cast<uint8_t>((outWeight + 127) / 255);
}

void TextCanvas::FillRect(int32_t x, int32_t y, int32_t width, int32_t height, TextColour colour) {
  // The 64-bit sums keep x + width from overflowing; a negative or fully clipped size leaves the
  // loops empty.
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + width, m_width);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + height, m_height);
  for (int64_t row = top; row < bottom; ++row) {
    for (int64_t col = left; col < right; ++col) {
      Blend(static_cast<int32_t>(col), static_cast<int32_t>(row), 255, colour);
    }
  }
}

}  // namespace plat
