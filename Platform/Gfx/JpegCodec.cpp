#include "Platform/Gfx/JpegCodec.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

namespace plat {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  bool warned = false;
};

[[noreturn]] void OnError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  manager->base.format_message(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// Warnings (premature end of data, corrupt data skipped) mean the pixels
// are not all the image's own: kept as the first message, the image refused.
void OnMessage(j_common_ptr info, int level) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  if (level < 0 && !manager->warned) {
    manager->warned = true;
    manager->base.format_message(info, manager->message);
  }
}

// Bytes of the coefficient buffer the library allocates for the whole
// image when it is coded in several scans (progressive or not interleaved):
// every block of every component, rounded up to whole MCUs, 64 coefficients
// of 2 bytes.
uint64_t CoefficientBytes(const jpeg_decompress_struct& info) {
  uint64_t bytes = 0;
  for (int i = 0; i < info.num_components; ++i) {
    const jpeg_component_info& c = info.comp_info[i];
    const uint64_t h = static_cast<uint64_t>(std::max(c.h_samp_factor, 1));
    const uint64_t v = static_cast<uint64_t>(std::max(c.v_samp_factor, 1));
    bytes += (c.width_in_blocks + h - 1) / h * h * ((c.height_in_blocks + v - 1) / v * v) * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

// Where the pixel (x, y) of a width x height image goes once the image is
// turned as an Exif orientation says (1 as stored; 2 mirrored; 3 turned
// half round; 4 flipped top to bottom; 5 transposed; 6 turned a quarter
// clockwise; 7 transversed; 8 turned a quarter anticlockwise).
size_t OrientedIndex(int orientation, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  uint32_t tx = x, ty = y, turnedWidth = width;
  switch (orientation) {
    case 2: tx = width - 1 - x; break;
    case 3: tx = width - 1 - x; ty = height - 1 - y; break;
    case 4: ty = height - 1 - y; break;
    case 5: tx = y; ty = x; turnedWidth = height; break;
    case 6: tx = height - 1 - y; ty = x; turnedWidth = height; break;
    case 7: tx = height - 1 - y; ty = width - 1 - x; turnedWidth = height; break;
    case 8: tx = y; ty = width - 1 - x; turnedWidth = height; break;
    default: break;
  }
  return static_cast<size_t>(ty) * turnedWidth + tx;
}

bool Transposes(int orientation) { return orientation >= 5; }

// Everything the decoder touches after setjmp lives in this object, so a
// longjmp out of the library leaves nothing in an indeterminate state.
struct Decoder {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  std::vector<uint8_t> row;
  int orientation = 1;

  bool Run(const uint8_t* data, size_t size, const DecodeOptions& options, RgbaImage* out, std::string* error) {
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    if (setjmp(errors.jump) != 0) {
      *error = std::string("unreadable JPEG image: ") + errors.message;
      out->pixels.clear();
      return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // The declared size is bounded by the format itself (the library reads
    // up to 65500 pixels a side); what the decode holds is bounded below,
    // at the scale it is decoded at, so that a camera's photo of any size
    // decodes reduced. The work of decoding every block is bounded by the
    // data: Huffman-coded data holds at least one bit for every block of a
    // component it decodes, and an image decodes only once some component
    // has been coded whole. Arithmetic-coded data may code a block in less
    // than a bit and reads as zeros past its end, so there the declared
    // size is bounded as well.
    const bool declaredInRange =
        info.image_width != 0 && info.image_height != 0 &&
        (!info.arith_code || (info.image_width <= kPngMaxSide && info.image_height <= kPngMaxSide &&
                              static_cast<uint64_t>(info.image_width) * info.image_height <= kPngMaxPixels));
    if (!declaredInRange) {
      *error = std::string(info.arith_code ? "arithmetic-coded " : "") + "JPEG image of " +
               std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
               " pixels is out of range";
      return false;
    }
    // Data too short for its blocks is a damaged image; refused here instead
    // of after the pixels were allocated: a few hundred bytes declaring
    // 8192 x 4096 pixels cost seconds and 240 MB.
    if (!info.arith_code) {
      uint64_t fewestBlocks = UINT64_MAX;
      for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& component = info.comp_info[i];
        fewestBlocks =
            std::min<uint64_t>(fewestBlocks, uint64_t{component.width_in_blocks} * component.height_in_blocks);
      }
      if (static_cast<uint64_t>(size) * 8 < fewestBlocks) {
        *error = "damaged JPEG image: " + std::to_string(size) + " bytes cannot hold " +
                 std::to_string(info.image_width) + " x " + std::to_string(info.image_height) + " pixels";
        return false;
      }
    }
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
      *error = "CMYK JPEG images are not supported";
      return false;
    }
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
      if (marker->marker != JPEG_APP0 + 1) continue;
      orientation = ExifOrientation(marker->data, marker->data_length);
      if (orientation != 1) break;
    }
    info.out_color_space = JCS_EXT_RGBA;
    ChooseScale(options);
    if (info.output_width > kPngMaxSide || info.output_height > kPngMaxSide) {
      *error = "JPEG image of " + std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
               " pixels decodes to " + std::to_string(info.output_width) + " x " +
               std::to_string(info.output_height) + ", more than " + std::to_string(kPngMaxSide) + " a side";
      return false;
    }
    // What the decode holds at once: the output, a row before it is turned,
    // and for an image coded in several scans the coefficients of the whole
    // image, which the library allocates at the start of the decompression
    // whatever the scale. Refused before any of it is allocated; the
    // library's own limit stops it from allocating more.
    const uint64_t outputPixels = uint64_t{info.output_width} * info.output_height;
    const uint64_t rowPixels = orientation != 1 ? info.output_width : 0;
    const uint64_t coefficientPixels = jpeg_has_multiple_scans(&info) ? (CoefficientBytes(info) + 3) / 4 : 0;
    if (!WithinDecodeBudget(options, outputPixels + rowPixels + coefficientPixels, info.image_width,
                            info.image_height, "JPEG", error)) {
      return false;
    }
    info.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(options.pixelBudget * 4, LONG_MAX));
    jpeg_start_decompress(&info);
    const uint32_t width = info.output_width;
    const uint32_t height = info.output_height;
    out->width = Transposes(orientation) ? height : width;
    out->height = Transposes(orientation) ? width : height;
    out->hasAlpha = false;
    out->pixels.assign(outputPixels * 4, 0);
    row.assign(rowPixels * 4, 0);
    while (info.output_scanline < height) {
      const uint32_t y = info.output_scanline;
      JSAMPROW rows[1] = {orientation == 1 ? out->pixels.data() + static_cast<size_t>(y) * width * 4 : row.data()};
      jpeg_read_scanlines(&info, rows, 1);
      if (errors.warned) break;
      if (orientation == 1) continue;
      for (uint32_t x = 0; x < width; ++x) {
        std::memcpy(out->pixels.data() + OrientedIndex(orientation, x, y, width, height) * 4, row.data() + x * 4, 4);
      }
    }
    if (!errors.warned) jpeg_finish_decompress(&info);
    if (errors.warned) {
      *error = std::string("damaged JPEG image: ") + errors.message;
      out->pixels.clear();
      return false;
    }
    return true;
  }

  // The smallest of the library's fast reduced scales whose output still
  // covers the wanted size (given for the turned image).
  void ChooseScale(const DecodeOptions& options) {
    const uint32_t coverWidth = Transposes(orientation) ? options.coverHeight : options.coverWidth;
    const uint32_t coverHeight = Transposes(orientation) ? options.coverWidth : options.coverHeight;
    info.scale_num = 1;
    if (coverWidth != 0 || coverHeight != 0) {
      for (unsigned denom : {8u, 4u, 2u}) {
        info.scale_denom = denom;
        jpeg_calc_output_dimensions(&info);
        if (info.output_width >= coverWidth && info.output_height >= coverHeight) return;
      }
    }
    info.scale_denom = 1;
    jpeg_calc_output_dimensions(&info);
  }

  ~Decoder() { jpeg_destroy_decompress(&info); }
};

uint16_t Read16(const uint8_t* p, bool bigEndian) {
  return bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t Read32(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                   : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

}  // namespace

bool IsJpeg(const uint8_t* data, size_t size) {
  return data != nullptr && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool DecodeJpeg(const uint8_t* data, size_t size, RgbaImage* out, std::string* error,
                const DecodeOptions& options) {
  if (!IsJpeg(data, size)) {
    *error = "not a JPEG image";
    return false;
  }
  Decoder decoder;
  return decoder.Run(data, size, options, out, error);
}

int ExifOrientation(const uint8_t* data, size_t size) {
  // "Exif" and two zero bytes, then a TIFF header: the byte order ("II" or
  // "MM"), 42, and where the first image directory begins.
  constexpr size_t kTiff = 6;
  if (data == nullptr || size < kTiff + 8 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
  const uint8_t* tiff = data + kTiff;
  const size_t tiffSize = size - kTiff;
  bool bigEndian;
  if (std::memcmp(tiff, "MM", 2) == 0) {
    bigEndian = true;
  } else if (std::memcmp(tiff, "II", 2) == 0) {
    bigEndian = false;
  } else {
    return 1;
  }
  if (Read16(tiff + 2, bigEndian) != 42) return 1;
  const uint32_t directory = Read32(tiff + 4, bigEndian);
  if (directory > tiffSize - 2) return 1;
  const uint32_t entries = Read16(tiff + directory, bigEndian);
  // Each entry: tag, type, count (2, 2, 4 bytes), then the value itself
  // when it fits in 4 bytes. The orientation is one SHORT.
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t entry = directory + 2 + static_cast<size_t>(i) * 12;
    if (entry + 12 > tiffSize) return 1;
    const uint8_t* e = tiff + entry;
    if (Read16(e, bigEndian) != 0x0112) continue;
    if (Read16(e + 2, bigEndian) != 3 || Read32(e + 4, bigEndian) != 1) return 1;
    const uint16_t value = Read16(e + 8, bigEndian);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

}  // namespace plat
