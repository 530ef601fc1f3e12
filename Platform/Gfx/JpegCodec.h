// JPEG images through libjpeg-turbo, decoded into the same 8-bit RGBA
// pixels as PNG images (Platform/Gfx/PngCodec.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Gfx/PngCodec.h"

namespace plat {

// Whether the data begins with a JPEG signature (start-of-image marker).
bool IsJpeg(const uint8_t* data, size_t size);

// False with a message when the data is not a JPEG image that decodes
// whole: a truncated or damaged image (which the library would fill with
// grey) is refused, as are images out of the PNG size range. Grey and
// colour (YCbCr, RGB) images are read; CMYK ones are refused.
bool DecodeJpeg(const uint8_t* data, size_t size, RgbaImage* out, std::string* error);

}  // namespace plat
