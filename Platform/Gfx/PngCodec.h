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

// What a decode may hold in memory at once, in pixels of 4 bytes: its output
// and, for a JPEG coded in several scans, the coefficients of the whole
// image. 16 M pixels are 64 MB.
constexpr uint64_t kDecodePixelBudget = 16ull * 1024 * 1024;

struct DecodeOptions {
  // The size the image is wanted at. A JPEG image is decoded at the smallest
  // of its reduced scales (1/8, 1/4, 1/2) that still covers it on both
  // sides; 0 x 0 decodes every image at its own size.
  uint32_t coverWidth = 0;
  uint32_t coverHeight = 0;
  // A decode that would hold more is refused before it allocates.
  uint64_t pixelBudget = kDecodePixelBudget;
  // When given, set to what the decode held at most, in the same pixels.
  uint64_t* peakPixels = nullptr;
};

// Charges a decode's memory against its budget before it is allocated:
// false with a message when `pixels` exceed it; else the peak is noted.
bool WithinDecodeBudget(const DecodeOptions& options, uint64_t pixels, uint32_t width, uint32_t height,
                        const char* kind, std::string* error);

// False with a message when the data is not a PNG image that can be decoded
// within the budget. PNG images are always decoded at their own size.
bool DecodePng(const uint8_t* data, size_t size, RgbaImage* out, std::string* error,
               const DecodeOptions& options = {});

// Encodes top-down RGBA rows. Opaque drops the alpha channel (RGB file).
bool EncodePng(uint32_t width, uint32_t height, const uint8_t* rgba, bool opaque, std::vector<uint8_t>* out,
               std::string* error);
// Encodes and replaces the file atomically.
bool WritePngFile(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba, bool opaque,
                  std::string* error);

}  // namespace plat
