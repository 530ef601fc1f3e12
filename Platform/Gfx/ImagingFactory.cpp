#include "Platform/Gfx/ImagingFactory.h"

#include <pixman.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Platform/Core/Paths.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Gfx/JpegCodec.h"

namespace plat {

HRESULT Image::GetImageInfo(ImageInfo* info) const {
  if (info == nullptr) return E_POINTER;
  info->width = m_pixels.width;
  info->height = m_pixels.height;
  info->hasAlpha = m_pixels.hasAlpha;
  return S_OK;
}

HRESULT Bitmap::LockBits(BitmapData* data) {
  if (data == nullptr) return E_POINTER;
  if (m_locked) return E_FAIL;
  m_locked = true;
  data->width = m_width;
  data->height = m_height;
  data->stride = m_stride;
  data->format = m_format;
  data->scan0 = m_bytes.data();
  return S_OK;
}

HRESULT Bitmap::UnlockBits() {
  if (!m_locked) return E_FAIL;
  m_locked = false;
  return S_OK;
}

HRESULT ImagingFactory::CreateImageFromMemory(const uint8_t* data, size_t size, std::unique_ptr<Image>* out,
                                              const DecodeOptions& options) {
  if (out == nullptr) return E_POINTER;
  RgbaImage pixels;
  std::string error;
  // The data's own signature chooses the decoder, whatever its name or a
  // declared type say.
  const bool decoded = IsJpeg(data, size) ? DecodeJpeg(data, size, &pixels, &error, options)
                                          : DecodePng(data, size, &pixels, &error, options);
  if (!decoded) {
    PlatformLog("imaging: %s\n", error.c_str());
    return E_FAIL;
  }
  out->reset(new (std::nothrow) Image(std::move(pixels)));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT ImagingFactory::CreateImageFromStream(ReadStream* stream, std::unique_ptr<Image>* out,
                                              const DecodeOptions& options) {
  if (stream == nullptr || out == nullptr) return E_POINTER;
  // Read straight into a buffer that grows by doubling with realloc, which
  // moves large blocks by remapping their pages: a camera's photo of a few
  // megabytes is copied once, from the stream, and never held twice.
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> bytes;
  size_t size = 0;
  size_t capacity = 0;
  for (;;) {
    if (size == capacity) {
      // One byte past the limit tells an image over it.
      const size_t grown = std::min<size_t>(std::max<size_t>(capacity * 2, 64 * 1024), kMaxEncodedImageBytes + 1);
      auto* larger = static_cast<uint8_t*>(std::realloc(bytes.get(), grown));
      if (larger == nullptr) return E_OUTOFMEMORY;
      static_cast<void>(bytes.release());  // realloc took the old block over
      bytes.reset(larger);
      capacity = grown;
    }
    const auto wanted = static_cast<uint32_t>(capacity - size);
    uint32_t got = 0;
    const HRESULT hr = stream->Read(bytes.get() + size, wanted, &got);
    if (FAILED(hr)) return hr;
    if (got > wanted) return E_UNEXPECTED;
    size += got;
    if (size > kMaxEncodedImageBytes) {
      PlatformLog("imaging: an encoded image larger than %u bytes is refused\n", kMaxEncodedImageBytes);
      return E_FAIL;
    }
    if (got == 0 || hr == S_FALSE) break;
  }
  return CreateImageFromMemory(bytes.get(), size, out, options);
}

HRESULT ImagingFactory::CreateImageFromFile(const std::wstring& devicePath, std::unique_ptr<Image>* out,
                                            const DecodeOptions& options) {
  if (out == nullptr) return E_POINTER;
  // Size and kind are checked before reading: a huge file, or a device or
  // pipe that never ends, is never read into memory.
  const std::string path = ToNativePath(devicePath);
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return HResultFromSystemError(kErrorFileNotFound);
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxEncodedImageBytes) {
    PlatformLog("imaging: %s is not an image file of at most %u bytes\n", path.c_str(), kMaxEncodedImageBytes);
    return E_FAIL;
  }
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return HResultFromSystemError(kErrorFileNotFound);
  if (bytes.size() > kMaxEncodedImageBytes) return E_FAIL;
  return CreateImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, options);
}

namespace {
// Rows of pixman images are whole 32-bit words.
int32_t StrideFor(uint32_t width, uint32_t bytesPerPixel) {
  return static_cast<int32_t>((width * bytesPerPixel + 3u) & ~3u);
}

uint32_t BytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rgb565:
      return 2;
    case PixelFormat::Rgb24:
      return 3;
    case PixelFormat::Argb32:
      break;
  }
  return 4;
}

pixman_format_code_t PixmanFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rgb565:
      return PIXMAN_r5g6b5;
    case PixelFormat::Rgb24:
      // pixman reads 24-bit pixels as words of the machine's byte order.
      return std::endian::native == std::endian::little ? PIXMAN_b8g8r8 : PIXMAN_r8g8b8;
    case PixelFormat::Argb32:
      break;
  }
  return PIXMAN_x8r8g8b8;
}

// Phases of the box filter's kernel between two source pixels: 2^4.
constexpr int kBoxSubsampleBits = 4;

// Scales src into dst; the edges are repeated so that the border does not
// fade towards transparent black. Made smaller on either side, each target
// pixel is the average of the source pixels its footprint covers, weighted
// by how much of each it covers (a box filter over box-shaped pixels), so
// that detail finer than a target pixel (1-pixel stripes) averages out
// instead of aliasing as point samples would. On a side made larger the
// same kernel, one pixel wide, is a linear interpolation.
bool Scale(pixman_image_t* src, uint32_t srcWidth, uint32_t srcHeight, pixman_image_t* dst, uint32_t width,
           uint32_t height) {
  const auto scaleX = static_cast<pixman_fixed_t>((static_cast<int64_t>(srcWidth) << 16) / width);
  const auto scaleY = static_cast<pixman_fixed_t>((static_cast<int64_t>(srcHeight) << 16) / height);
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform, scaleX, scaleY);
  if (!pixman_image_set_transform(src, &transform)) return false;
  if (srcWidth == width && srcHeight == height) {
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  } else if (scaleX <= pixman_fixed_1 && scaleY <= pixman_fixed_1) {
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  } else {
    int count = 0;
    pixman_fixed_t* kernel = pixman_filter_create_separable_convolution(
        &count, std::max(scaleX, pixman_fixed_1), std::max(scaleY, pixman_fixed_1), PIXMAN_KERNEL_BOX,
        PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, kBoxSubsampleBits, kBoxSubsampleBits);
    if (kernel == nullptr) return false;
    const bool set = pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, kernel, count);
    std::free(kernel);
    if (!set) return false;
  }
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, static_cast<int32_t>(width),
                           static_cast<int32_t>(height));
  return true;
}
}  // namespace

HRESULT ImagingFactory::CreateBitmapFromImage(const Image& image, uint32_t width, uint32_t height,
                                              PixelFormat format, std::unique_ptr<Bitmap>* out) {
  if (out == nullptr) return E_POINTER;
  const RgbaImage& src = image.Pixels();
  if (width == 0 || height == 0 || src.width == 0 || src.height == 0) return E_INVALIDARG;
  if (width > kPngMaxSide || height > kPngMaxSide) return E_INVALIDARG;

  // Colour: the RGBA bytes read in place as x8b8g8r8 words (alpha ignored;
  // pixman only reads a source). Alpha: a separate a8 plane scaled the same
  // way.
  const int32_t srcStride = StrideFor(src.width, 4);
  pixman_image_t* srcColour = pixman_image_create_bits(
      PIXMAN_x8b8g8r8, static_cast<int>(src.width), static_cast<int>(src.height),
      reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(src.pixels.data())), srcStride);
  if (srcColour == nullptr) return E_OUTOFMEMORY;

  const uint32_t bpp = BytesPerPixel(format);
  const int32_t stride = StrideFor(width, bpp);
  std::vector<uint8_t> bytes;
  try {
    bytes.assign(static_cast<size_t>(stride) * height, 0);
  } catch (const std::bad_alloc&) {
    pixman_image_unref(srcColour);
    return E_OUTOFMEMORY;
  }
  HRESULT hr = S_OK;
  pixman_image_t* dst = pixman_image_create_bits(PixmanFormat(format), static_cast<int>(width), static_cast<int>(height),
                                                 reinterpret_cast<uint32_t*>(bytes.data()), stride);
  if (dst == nullptr || !Scale(srcColour, src.width, src.height, dst, width, height)) hr = E_FAIL;
  if (dst != nullptr) pixman_image_unref(dst);
  pixman_image_unref(srcColour);
  if (FAILED(hr)) return hr;

  if (format == PixelFormat::Argb32) {
    // Alpha goes into the fourth byte of each pixel.
    const int32_t alphaStride = StrideFor(src.width, 1);
    std::vector<uint8_t> alpha(static_cast<size_t>(alphaStride) * src.height, 0xFF);
    for (uint32_t y = 0; y < src.height; ++y) {
      for (uint32_t x = 0; x < src.width; ++x) {
        alpha[static_cast<size_t>(y) * alphaStride + x] = src.pixels[(static_cast<size_t>(y) * src.width + x) * 4 + 3];
      }
    }
    const int32_t scaledStride = StrideFor(width, 1);
    std::vector<uint8_t> scaled(static_cast<size_t>(scaledStride) * height, 0);
    pixman_image_t* srcAlpha =
        pixman_image_create_bits(PIXMAN_a8, static_cast<int>(src.width), static_cast<int>(src.height),
                                 reinterpret_cast<uint32_t*>(alpha.data()), alphaStride);
    pixman_image_t* dstAlpha = pixman_image_create_bits(PIXMAN_a8, static_cast<int>(width), static_cast<int>(height),
                                                        reinterpret_cast<uint32_t*>(scaled.data()), scaledStride);
    if (srcAlpha == nullptr || dstAlpha == nullptr || !Scale(srcAlpha, src.width, src.height, dstAlpha, width, height)) {
      hr = E_FAIL;
    }
    if (srcAlpha != nullptr) pixman_image_unref(srcAlpha);
    if (dstAlpha != nullptr) pixman_image_unref(dstAlpha);
    if (FAILED(hr)) return hr;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        bytes[static_cast<size_t>(y) * stride + x * 4 + 3] = scaled[static_cast<size_t>(y) * scaledStride + x];
      }
    }
  }
  out->reset(new (std::nothrow) Bitmap(width, height, format, stride, std::move(bytes)));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace plat
