// PNG files through libpng: decoding into 8-bit RGBA and writing RGBA or
// opaque RGB pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  bool hasAlpha = false;        // the file carries an alpha channel or transparency
  std::vector<uint8_t> pixels;  // rows top-down, R G B A bytes, straight alpha
};

// Images larger than this on a side, or in total, are refused.
constexpr uint32_t kPngMaxSide = 8192;
constexpr uint64_t kPngMaxPixels = 32ull * 1024 * 1024;

// False with a message when the data is not a PNG image that can be decoded.
bool DecodePng(const uint8_t* data, size_t size, RgbaImage* out, std::string* error);

// Encodes top-down RGBA rows. Opaque drops the alpha channel (RGB file).
bool EncodePng(uint32_t width, uint32_t height, const uint8_t* rgba, bool opaque, std::vector<uint8_t>* out,
               std::string* error);
// Encodes and replaces the file atomically.
bool WritePngFile(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba, bool opaque,
                  std::string* error);

}  // namespace plat
