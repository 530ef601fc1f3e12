#include "Platform/Gfx/JpegCodec.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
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

// Everything the decoder touches after setjmp lives in this object, so a
// longjmp out of the library leaves nothing in an indeterminate state.
struct Decoder {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  std::vector<uint8_t> row;

  bool Run(const uint8_t* data, size_t size, RgbaImage* out, std::string* error) {
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    if (setjmp(errors.jump) != 0) {
      *error = std::string("unreadable JPEG image: ") + errors.message;
      return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kPngMaxSide ||
        info.image_height > kPngMaxSide ||
        static_cast<uint64_t>(info.image_width) * info.image_height > kPngMaxPixels) {
      *error = "JPEG image of " + std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
               " pixels is out of range";
      return false;
    }
    // Huffman-coded data holds at least one bit for every block of a
    // component it decodes, and an image decodes only once some component
    // has been coded whole. Data too short for that is a damaged image;
    // refused here instead of after the pixels (and, when progressive, the
    // coefficients of the whole image) were allocated: a few hundred bytes
    // declaring 8192 x 4096 pixels cost seconds and 240 MB.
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
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    out->width = info.output_width;
    out->height = info.output_height;
    out->hasAlpha = false;
    const size_t stride = static_cast<size_t>(out->width) * 4;
    out->pixels.assign(stride * out->height, 0);
    while (info.output_scanline < info.output_height) {
      JSAMPROW rows[1] = {out->pixels.data() + stride * info.output_scanline};
      jpeg_read_scanlines(&info, rows, 1);
      if (errors.warned) break;
    }
    if (!errors.warned) jpeg_finish_decompress(&info);
    if (errors.warned) {
      *error = std::string("damaged JPEG image: ") + errors.message;
      out->pixels.clear();
      return false;
    }
    return true;
  }

  ~Decoder() { jpeg_destroy_decompress(&info); }
};

}  // namespace

bool IsJpeg(const uint8_t* data, size_t size) {
  return data != nullptr && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool DecodeJpeg(const uint8_t* data, size_t size, RgbaImage* out, std::string* error) {
  if (!IsJpeg(data, size)) {
    *error = "not a JPEG image";
    return false;
  }
  Decoder decoder;
  return decoder.Run(data, size, out, error);
}

}  // namespace plat
