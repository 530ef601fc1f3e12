#include "Platform/Gfx/PngCodec.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "Platform/Core/Paths.h"

namespace plat {

bool DecodePng(const uint8_t* data, size_t size, RgbaImage* out, std::string* error) {
  if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    *error = "not a PNG image";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    *error = std::string("unreadable PNG image: ") + image.message;
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > kPngMaxSide || image.height > kPngMaxSide ||
      static_cast<uint64_t>(image.width) * image.height > kPngMaxPixels) {
    *error = "PNG image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
             " pixels is out of range";
    png_image_free(&image);
    return false;
  }
  out->width = image.width;
  out->height = image.height;
  out->hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = PNG_FORMAT_RGBA;
  out->pixels.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr)) {
    *error = std::string("corrupt PNG image: ") + image.message;
    png_image_free(&image);
    out->pixels.clear();
    return false;
  }
  return true;
}

bool EncodePng(uint32_t width, uint32_t height, const uint8_t* rgba, bool opaque, std::vector<uint8_t>* out,
               std::string* error) {
  if (rgba == nullptr || width == 0 || height == 0 || width > kPngMaxSide || height > kPngMaxSide) {
    *error = "no pixels to write";
    return false;
  }
  std::vector<uint8_t> rgb;
  const void* pixels = rgba;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  if (opaque) {
    rgb.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    pixels = rgb.data();
    image.format = PNG_FORMAT_RGB;
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr)) {
    *error = std::string("cannot encode PNG: ") + image.message;
    return false;
  }
  out->resize(size);
  if (!png_image_write_to_memory(&image, out->data(), &size, 0, pixels, 0, nullptr)) {
    *error = std::string("cannot encode PNG: ") + image.message;
    return false;
  }
  out->resize(size);
  return true;
}

bool WritePngFile(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba, bool opaque,
                  std::string* error) {
  std::vector<uint8_t> bytes;
  if (!EncodePng(width, height, rgba, opaque, &bytes, error)) return false;
  if (!WriteFileAtomically(path, bytes.data(), bytes.size())) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace plat
