// PNG and JPEG decoding in the platform imaging layer, as the render engine
// makes a texture: the image from a stream (the signature chooses the
// decoder), its size and alpha, then 16-bit bitmaps (and 32-bit ones for an
// image with alpha) at its own size and at a small scaled one; then the
// image decoded for a small wanted size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Platform/Gfx/ImagingFactory.h"
#include "Source/Media/IStream.h"
#include "Source/Media/MxpStreamFactory.h"
#include "Source/Media/MxpStreamReader.h"

namespace {

void MakeBitmap(plat::ImagingFactory& imaging, const plat::Image& image, uint32_t width, uint32_t height,
                plat::PixelFormat format) {
  std::unique_ptr<plat::Bitmap> bitmap;
  if (FAILED(imaging.CreateBitmapFromImage(image, width, height, format, &bitmap))) return;
  plat::BitmapData data;
  if (FAILED(bitmap->LockBits(&data))) __builtin_trap();
  if (data.width != width || data.height != height || data.scan0 == nullptr) __builtin_trap();
  // Reads the first and the last byte of the pixels, as the upload does.
  const size_t pixelBytes = format == plat::PixelFormat::Rgb565 ? 2 : format == plat::PixelFormat::Rgb24 ? 3 : 4;
  if (data.stride > 0) {
    volatile uint8_t sink = data.scan0[0];
    sink = data.scan0[static_cast<size_t>(data.stride) * (height - 1) + pixelBytes * width - 1];
    (void)sink;
  }
  bitmap->UnlockBits();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kEmpty = 0;
  IStream* stream = nullptr;
  if (FAILED(MxpStreamFactory::CreateMemoryStream(size > 0 ? data : &kEmpty, static_cast<uint32_t>(size), &stream,
                                                  false)) ||
      stream == nullptr) {
    return 0;
  }
  plat::ImagingFactory imaging;
  std::unique_ptr<plat::Image> image;
  HRESULT hr;
  {
    MxpStreamReader reader(stream);
    hr = imaging.CreateImageFromStream(&reader, &image);
  }
  stream->Release();
  if (FAILED(hr)) return 0;
  if (image == nullptr) __builtin_trap();
  plat::ImageInfo info;
  if (FAILED(image->GetImageInfo(&info)) || info.width == 0 || info.height == 0) __builtin_trap();

  // Textures are at most the screen's size.
  const uint32_t width = std::min(info.width, 1024u);
  const uint32_t height = std::min(info.height, 1024u);
  MakeBitmap(imaging, *image, width, height, plat::PixelFormat::Rgb24);
  MakeBitmap(imaging, *image, 7, 5, plat::PixelFormat::Rgb24);
  MakeBitmap(imaging, *image, 5, 3, plat::PixelFormat::Rgb565);
  if (info.hasAlpha) {
    MakeBitmap(imaging, *image, width, height, plat::PixelFormat::Argb32);
    MakeBitmap(imaging, *image, 3, 9, plat::PixelFormat::Argb32);
  }

  // Wanted small, as a contact's picture is: a JPEG decodes reduced.
  plat::DecodeOptions small;
  small.coverWidth = 7;
  small.coverHeight = 5;
  std::unique_ptr<plat::Image> reduced;
  if (SUCCEEDED(imaging.CreateImageFromMemory(data, size, &reduced, small))) {
    MakeBitmap(imaging, *reduced, 7, 5, plat::PixelFormat::Rgb565);
  }
  return 0;
}
