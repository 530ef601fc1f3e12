#include "Platform/Gfx/PngCodec.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Platform/Core/Paths.h"

namespace plat {

namespace {

uint32_t Be32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

// What the chunks of a PNG image hold, as far as the data goes.
struct ChunkScan {
  // Every chunk before the image data lies within the data. The library
  // reads those chunks before it decodes, taking a chunk's declared length
  // as it stands and allocating that much first, so a few bytes declaring a
  // chunk of hundreds of megabytes cost that memory and seconds; such data
  // can never decode (the read runs past its end) and is refused first.
  bool headerChunksFit = false;
  // The bytes of image data present (the IDAT chunks, each cut at the end
  // of the data).
  uint64_t imageDataBytes = 0;
};

ChunkScan ScanChunks(const uint8_t* data, size_t size) {
  ChunkScan scan;
  size_t position = 8;  // past the signature
  while (size - position >= 8) {
    const uint32_t length = Be32(data + position);
    const bool imageData = std::memcmp(data + position + 4, "IDAT", 4) == 0;
    if (imageData) {
      scan.headerChunksFit = true;
      scan.imageDataBytes += std::min<uint64_t>(length, size - position - 8);
    } else if (std::memcmp(data + position + 4, "IEND", 4) == 0) {
      break;
    }
    // The chunk's data and its CRC.
    if (size - position - 8 < 4 || length > size - position - 12) break;
    position += 12 + static_cast<size_t>(length);
  }
  return scan;
}

// The fewest bytes of image data that can hold the header's pixels: deflate
// codes at most 258 bytes in two bits (a ratio of 1032 to 1), and every
// pixel has bits in the filtered rows. 0 when the header cannot be read.
uint64_t LeastImageDataBytes(const uint8_t* data, size_t size) {
  // Signature, then the IHDR chunk: length, type, width, height, bit depth,
  // colour type.
  if (size < 8 + 8 + 10 || std::memcmp(data + 12, "IHDR", 4) != 0) return 0;
  const uint64_t width = Be32(data + 16);
  const uint64_t height = Be32(data + 20);
  const uint32_t depth = data[24];
  uint32_t channels = 0;
  switch (data[25]) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette
    case 4: channels = 2; break;  // grey and alpha
    case 6: channels = 4; break;  // RGBA
    default: return 0;
  }
  if (width > kPngMaxSide || height > kPngMaxSide) return 0;
  return width * height * channels * depth / 8 / 1032;
}

}  // namespace

bool WithinDecodeBudget(const DecodeOptions& options, uint64_t pixels, uint32_t width, uint32_t height,
                        const char* kind, std::string* error) {
  if (pixels > options.pixelBudget) {
    *error = std::string(kind) + " image of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels needs " + std::to_string(pixels) + " pixels of memory, over the decode budget of " +
             std::to_string(options.pixelBudget);
    return false;
  }
  if (options.peakPixels != nullptr) *options.peakPixels = std::max(*options.peakPixels, pixels);
  return true;
}

bool DecodePng(const uint8_t* data, size_t size, RgbaImage* out, std::string* error, const DecodeOptions& options) {
  if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    *error = "not a PNG image";
    return false;
  }
  const ChunkScan chunks = ScanChunks(data, size);
  if (!chunks.headerChunksFit) {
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
  // The image data can only be checked against the header while it is
  // decoded, into the whole image: data too short to hold the pixels the
  // header declares is refused before that is allocated.
  const uint64_t least = LeastImageDataBytes(data, size);
  if (chunks.imageDataBytes < least) {
    *error = "corrupt PNG image: " + std::to_string(chunks.imageDataBytes) + " bytes of image data cannot hold " +
             std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels";
    png_image_free(&image);
    return false;
  }
  if (!WithinDecodeBudget(options, static_cast<uint64_t>(image.width) * image.height, image.width, image.height,
                          "PNG", error)) {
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
