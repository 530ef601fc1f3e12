#include "Platform/Gfx/PngCodec.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "Platform/Core/Paths.h"

namespace plat {

namespace {

// Whether every chunk before the image data lies within the data. The
// library reads those chunks before it decodes, taking a chunk's declared
// length as it stands and allocating that much first, so a few bytes
// declaring a chunk of hundreds of megabytes cost that memory and seconds;
// such data can never decode (the read runs past its end) and is refused
// first. What follows the first IDAT chunk is left to the library, which
// stops reading once it has the pixels.
bool ChunksBeforeImageDataFit(const uint8_t* data, size_t size) {
  size_t position = 8;  // past the signature
  while (size - position >= 8) {
    if (std::memcmp(data + position + 4, "IDAT", 4) == 0) return true;
    const uint32_t length = (uint32_t{data[position]} << 24) | (uint32_t{data[position + 1]} << 16) |
                            (uint32_t{data[position + 2]} << 8) | uint32_t{data[position + 3]};
    // The chunk's data and its CRC.
    if (size - position - 8 < 4 || length > size - position - 12) return false;
    position += 12 + static_cast<size_t>(length);
  }
  return false;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, RgbaImage* out, std::string* error) {
  if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    *error = "not a PNG image";
    return false;
  }
  if (!ChunksBeforeImageDataFit(data, size)) {
    *error = "corrupt PNG image: the data ends inside a chunk before the pixels";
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
