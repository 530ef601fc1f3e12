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
// whole within the budget: a truncated or damaged image (which the library
// would fill with grey) is refused. The image is decoded at the reduced
// scale the options allow, and the budget and the PNG side limit apply to
// what is decoded, so an image of any size the format allows decodes when
// its reduced scale fits (an arithmetic-coded one only within the PNG size
// range). Grey and colour (YCbCr, RGB) images are read; CMYK ones are
// refused. The image is turned as its Exif orientation says, so that it
// stands as it was taken; the options' size is the turned image's.
bool DecodeJpeg(const uint8_t* data, size_t size, RgbaImage* out, std::string* error,
                const DecodeOptions& options = {});

// The Exif orientation (1-8) of an APP1 marker's data; 1 when it has none or
// it cannot be read.
int ExifOrientation(const uint8_t* data, size_t size);

}  // namespace plat
