// Image decoding for the render engine: an encoded image (PNG or JPEG, told
// apart by the data's signature) from a stream or a file becomes an image
// whose size and alpha can be asked, and from which bitmaps of any size are
// made in 16-bit RGB 565 or 32-bit ARGB.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Result.h"
#include "Platform/Gfx/PngCodec.h"

namespace plat {

// A readable byte stream. Read answers S_OK with *bytesRead < size at the end.
class ReadStream {
 public:
  virtual HRESULT Read(void* buffer, uint32_t size, uint32_t* bytesRead) = 0;

 protected:
  virtual ~ReadStream() = default;
};

// Encoded images larger than this are refused.
constexpr uint32_t kMaxEncodedImageBytes = 32u * 1024 * 1024;

enum class PixelFormat {
  Rgb565,  // 2 bytes a pixel, native-endian 16-bit words
  Rgb24,   // 3 bytes a pixel: R, G, B in memory, as GL_RGB with GL_UNSIGNED_BYTE takes them
  Argb32,  // 4 bytes a pixel: B, G, R, A in memory
};

struct ImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  bool hasAlpha = false;  // the pixel format carries alpha
};

class Image {
 public:
  explicit Image(RgbaImage pixels) : m_pixels(std::move(pixels)) {}
  HRESULT GetImageInfo(ImageInfo* info) const;
  const RgbaImage& Pixels() const { return m_pixels; }

 private:
  RgbaImage m_pixels;
};

struct BitmapData {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t stride = 0;  // bytes from one row to the next; negative for bottom-up rows
  const uint8_t* scan0 = nullptr;
  PixelFormat format = PixelFormat::Rgb565;
};

class Bitmap {
 public:
  Bitmap(uint32_t width, uint32_t height, PixelFormat format, int32_t stride, std::vector<uint8_t> bytes)
      : m_width(width), m_height(height), m_format(format), m_stride(stride), m_bytes(std::move(bytes)) {}
  // The whole bitmap for reading; E_FAIL while it is locked already.
  HRESULT LockBits(BitmapData* data);
  HRESULT UnlockBits();

 private:
  uint32_t m_width;
  uint32_t m_height;
  PixelFormat m_format;
  int32_t m_stride;
  std::vector<uint8_t> m_bytes;
  bool m_locked = false;
};

class ImagingFactory {
 public:
  // Reads the stream to its end and decodes it. The options give the size
  // the image is wanted at (a JPEG image may then decode smaller than its
  // own size, never smaller than that) and the decode's memory budget.
  HRESULT CreateImageFromStream(ReadStream* stream, std::unique_ptr<Image>* out, const DecodeOptions& options = {});
  // A device path (backslashes allowed, case-insensitive fallback).
  HRESULT CreateImageFromFile(const std::wstring& devicePath, std::unique_ptr<Image>* out,
                              const DecodeOptions& options = {});
  HRESULT CreateImageFromMemory(const uint8_t* data, size_t size, std::unique_ptr<Image>* out,
                                const DecodeOptions& options = {});
  // The image scaled to width x height in the given format, edges
  // repeated: each pixel made smaller is the average of the pixels it
  // covers (a box filter), a pixel made larger is interpolated (bilinear).
  // Colour is scaled without regard to alpha.
  HRESULT CreateBitmapFromImage(const Image& image, uint32_t width, uint32_t height, PixelFormat format,
                                std::unique_ptr<Bitmap>* out);
};

}  // namespace plat
