// Photos as current phones take them: large JPEG images decoded at a reduced
// scale for the size they are shown at, within a memory budget that refuses
// data too short for what it declares before anything is allocated, scaled
// down by averaging, and turned upright by their Exif orientation.

#include <gtest/gtest.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>

#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Result.h"
#include "Platform/Gfx/ImagingFactory.h"
#include "Platform/Gfx/JpegCodec.h"
#include "Platform/Gfx/PngCodec.h"

using namespace plat;

namespace {

using PixelFunction = std::function<void(uint32_t x, uint32_t y, uint8_t* rgb)>;

// The APP1 marker of a camera's Exif block holding only the orientation.
std::string ExifBlock(int orientation, bool bigEndian) {
  auto u16 = [&](uint16_t v) {
    return bigEndian ? std::string{static_cast<char>(v >> 8), static_cast<char>(v)}
                     : std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  auto u32 = [&](uint32_t v) { return bigEndian ? u16(v >> 16) + u16(v) : u16(v) + u16(v >> 16); };
  return std::string("Exif\0\0", 6) + (bigEndian ? "MM" : "II") + u16(42) + u32(8) + u16(1) + u16(0x0112) + u16(3) +
         u32(1) + u16(static_cast<uint16_t>(orientation)) + u16(0) + u32(0);
}

struct JpegSpec {
  JpegSpec(uint32_t w, uint32_t h, int q = 90) : width(w), height(h), quality(q) {}
  JpegSpec& Progressive() {
    progressive = true;
    return *this;
  }
  JpegSpec& Exif(int orientation, bool bigEndian) {
    app1 = ExifBlock(orientation, bigEndian);
    return *this;
  }
  // Bytes of comment markers before the image data.
  JpegSpec& Comment(size_t bytes) {
    comment = bytes;
    return *this;
  }
  // Every pixel the pixel function's colour at (0, 0): a large image is
  // written quickly, and small, as a camera's photo of a flat wall is.
  JpegSpec& Flat() {
    flat = true;
    return *this;
  }
  JpegSpec& Arithmetic() {
    arithmetic = true;
    return *this;
  }

  uint32_t width;
  uint32_t height;
  int quality;
  bool progressive = false;
  std::string app1;
  size_t comment = 0;
  bool flat = false;
  bool arithmetic = false;
};

// A JPEG image written by libjpeg (4:2:0 colour, as cameras write them).
std::string WriteJpeg(const JpegSpec& spec, const PixelFunction& pixel) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = spec.width;
  info.image_height = spec.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, spec.quality, TRUE);
  if (spec.progressive) jpeg_simple_progression(&info);
  info.arith_code = spec.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  if (!spec.app1.empty()) {
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(spec.app1.data()),
                      static_cast<unsigned>(spec.app1.size()));
  }
  for (size_t left = spec.comment; left > 0;) {
    const size_t n = std::min<size_t>(left, 65000);
    const std::string text(n, 'x');
    jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(text.data()), static_cast<unsigned>(n));
    left -= n;
  }
  std::vector<uint8_t> row(static_cast<size_t>(spec.width) * 3);
  if (spec.flat) {
    pixel(0, 0, &row[0]);
    for (uint32_t x = 1; x < spec.width; ++x) std::memcpy(&row[x * 3], &row[0], 3);
  }
  while (info.next_scanline < spec.height) {
    for (uint32_t x = 0; x < spec.width && !spec.flat; ++x) pixel(x, info.next_scanline, &row[x * 3]);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

void Gradient(uint32_t x, uint32_t y, uint8_t* rgb) {
  rgb[0] = static_cast<uint8_t>(x);
  rgb[1] = static_cast<uint8_t>(y);
  rgb[2] = static_cast<uint8_t>(x + y);
}

// Four quarters: red, green above; blue, white below.
void Quarters(uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint8_t* rgb) {
  static const uint8_t kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  const uint8_t* c = kColours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
  rgb[0] = c[0];
  rgb[1] = c[1];
  rgb[2] = c[2];
}

const uint8_t* Pixel(const RgbaImage& image, uint32_t x, uint32_t y) {
  return &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
}

// 'R', 'G', 'B', 'W' for a pixel near one of those colours, else '?'.
char Colour(const uint8_t* p) {
  const bool r = p[0] > 160, g = p[1] > 160, b = p[2] > 160;
  if (r && g && b) return 'W';
  if (r && !g && !b) return 'R';
  if (!r && g && !b) return 'G';
  if (!r && !g && b) return 'B';
  return '?';
}

// Top-left, top-right, bottom-left and bottom-right colours, a little in
// from the corners.
std::string Corners(const RgbaImage& image) {
  const uint32_t right = image.width - 3, bottom = image.height - 3;
  return {Colour(Pixel(image, 2, 2)), Colour(Pixel(image, right, 2)), Colour(Pixel(image, 2, bottom)),
          Colour(Pixel(image, right, bottom))};
}

uint32_t Be32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 | static_cast<uint8_t>(bytes[at + 3]);
}

std::string Be32Bytes(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// A PNG image whose header declares width x height RGBA pixels, followed by
// the first `dataBytes` of the image data of a small encoded image.
std::string PngDeclaring(uint32_t width, uint32_t height, size_t dataBytes) {
  std::vector<uint8_t> small;
  std::string error;
  const std::vector<uint8_t> rgba(64 * 64 * 4, 0x7F);
  EXPECT_TRUE(EncodePng(64, 64, rgba.data(), false, &small, &error)) << error;
  const std::string png(small.begin(), small.end());
  const size_t idat = png.find("IDAT") - 4;
  std::string data = png.substr(idat + 8, Be32(png, idat));
  data.resize(dataBytes, '\0');
  // Every chunk with its right CRC: only the image data is short.
  auto chunk = [](const std::string& type, const std::string& body) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : type + body) {
      crc ^= c;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return Be32Bytes(static_cast<uint32_t>(body.size())) + type + body + Be32Bytes(~crc);
  };
  const std::string header = Be32Bytes(width) + Be32Bytes(height) + std::string("\x08\x06\x00\x00\x00", 5);
  return png.substr(0, 8) + chunk("IHDR", header) + chunk("IDAT", data) + chunk("IEND", "");
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

// A JPEG image is decoded at the smallest of the library's reduced scales
// whose output still covers the wanted size; a camera's 12-megapixel photo
// wanted at the contact page's 106 pixels decodes at 1/8, within a budget
// that the whole image would exceed.
TEST(PhotoDecode, JpegImagesDecodeAtTheSmallestScaleThatCoversTheWantedSize) {
  const std::string image = WriteJpeg(JpegSpec(800, 600), Gradient);
  struct Case {
    uint32_t coverWidth, coverHeight, width, height;
  };
  const Case cases[] = {
      {100, 75, 100, 75},    // 1/8 exactly
      {101, 75, 200, 150},   // 1/4
      {106, 106, 200, 150},  // 1/4: 1/8 is 75 high
      {400, 300, 400, 300},  // 1/2
      {401, 1, 800, 600},    // only the whole image covers it
      {0, 0, 800, 600},      // its own size
      {5000, 5000, 800, 600},
  };
  for (const Case& c : cases) {
    RgbaImage decoded;
    std::string error;
    DecodeOptions options;
    options.coverWidth = c.coverWidth;
    options.coverHeight = c.coverHeight;
    ASSERT_TRUE(DecodeJpeg(Bytes(image), image.size(), &decoded, &error, options)) << error;
    EXPECT_EQ(decoded.width, c.width) << c.coverWidth << " x " << c.coverHeight;
    EXPECT_EQ(decoded.height, c.height) << c.coverWidth << " x " << c.coverHeight;
    EXPECT_EQ(decoded.pixels.size(), size_t{c.width} * c.height * 4);
  }

  const std::string photo = WriteJpeg(JpegSpec(4000, 3000), [](uint32_t x, uint32_t y, uint8_t* rgb) {
    rgb[0] = static_cast<uint8_t>(x * 255 / 3999);
    rgb[1] = static_cast<uint8_t>(y * 255 / 2999);
    rgb[2] = 128;
  });
  uint64_t peak = 0;
  DecodeOptions options;
  options.coverWidth = 106;
  options.coverHeight = 106;
  options.pixelBudget = 1000 * 1000;
  options.peakPixels = &peak;
  ImagingFactory factory;
  std::unique_ptr<Image> decoded;
  ASSERT_EQ(factory.CreateImageFromMemory(Bytes(photo), photo.size(), &decoded, options), S_OK);
  EXPECT_EQ(decoded->Pixels().width, 500u);
  EXPECT_EQ(decoded->Pixels().height, 375u);
  // The output, never the 12 M pixels of the whole image.
  EXPECT_EQ(peak, 500u * 375);
  const uint8_t* middle = Pixel(decoded->Pixels(), 250, 187);
  EXPECT_NEAR(middle[0], 128, 4);
  EXPECT_NEAR(middle[1], 127, 4);
  EXPECT_NEAR(middle[2], 128, 4);

  // Wanted whole, the same photo is over that budget: refused before
  // anything is allocated.
  peak = 0;
  options.coverWidth = options.coverHeight = 0;
  decoded.reset();
  testing::internal::CaptureStderr();
  EXPECT_EQ(factory.CreateImageFromMemory(Bytes(photo), photo.size(), &decoded, options), E_FAIL);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(decoded, nullptr);
  EXPECT_EQ(peak, 0u);
  EXPECT_NE(log.find("JPEG image of 4000 x 3000 pixels needs"), std::string::npos) << log;
  EXPECT_NE(log.find("over the decode budget"), std::string::npos) << log;
}

// Photos of current phones are larger than the 8192 pixels a side and the
// 32 megapixels a PNG may have: a 48-megapixel camera's 8000 x 6000 photo
// wanted at the contact page's 106 pixels decodes at 1/8, 1000 x 750, well
// within the budget, which applies to what is decoded. Before, such photos
// were refused for their declared size ("out of range") before any scaling.
TEST(PhotoDecode, PhotosLargerThanAPngMayBeDecodeAtAReducedScale) {
  const PixelFunction teal = [](uint32_t, uint32_t, uint8_t* rgb) {
    rgb[0] = 0x20;
    rgb[1] = 0x90;
    rgb[2] = 0xA0;
  };
  const std::string camera = WriteJpeg(JpegSpec(8000, 6000).Flat(), teal);
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t cover;
    uint32_t width, height;  // as decoded; 0 x 0: refused
    const char* refusal;
  };
  const Case cases[] = {
      {"48-megapixel camera photo", camera, 106, 1000, 750, nullptr},
      {"16384 x 1024 panorama", WriteJpeg(JpegSpec(16384, 1024).Flat(), teal), 106, 2048, 128, nullptr},
      {"the camera photo wanted whole", camera, 0, 0, 0, "JPEG image of 8000 x 6000 pixels needs"},
      // What is decoded stays within the side the scaler takes.
      {"65500 x 16", WriteJpeg(JpegSpec(65500, 16).Flat(), teal), 106, 0, 0,
       "JPEG image of 65500 x 16 pixels decodes to 65500 x 16, more than 8192 a side"},
      // Arithmetic-coded data may code a block in less than a bit: its
      // declared size keeps the PNG bounds.
      {"arithmetic-coded 8200 x 8", WriteJpeg(JpegSpec(8200, 8).Flat().Arithmetic(), teal), 106, 0, 0,
       "arithmetic-coded JPEG image of 8200 x 8 pixels is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t peak = 0;
    DecodeOptions options;
    options.coverWidth = options.coverHeight = c.cover;
    options.peakPixels = &peak;
    RgbaImage decoded;
    std::string error;
    const bool ok = DecodeJpeg(Bytes(c.bytes), c.bytes.size(), &decoded, &error, options);
    if (c.refusal != nullptr) {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
      EXPECT_EQ(peak, 0u);
      EXPECT_TRUE(decoded.pixels.empty());
      continue;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(peak, uint64_t{c.width} * c.height);
    const uint8_t* middle = Pixel(decoded, c.width / 2, c.height / 2);
    EXPECT_NEAR(middle[0], 0x20, 4);
    EXPECT_NEAR(middle[1], 0x90, 4);
    EXPECT_NEAR(middle[2], 0xA0, 4);
  }
}

// Scaled down, each pixel is the average of those it covers: 1-pixel
// stripes and checks become an even grey instead of aliasing into bands of
// black and white, from a PNG (scaled from its own size) as from a JPEG
// (reduced by the decoder first).
TEST(PhotoDecode, FinePatternsAverageToGreyWhenScaledDown) {
  const PixelFunction stripes = [](uint32_t x, uint32_t, uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = x % 2 ? 255 : 0; };
  const PixelFunction checks = [](uint32_t x, uint32_t y, uint8_t* rgb) {
    rgb[0] = rgb[1] = rgb[2] = (x + y) % 2 ? 255 : 0;
  };
  struct Case {
    const char* name;
    const PixelFunction* pattern;
    bool jpeg;
  };
  const Case cases[] = {
      {"PNG stripes", &stripes, false},
      {"PNG checks", &checks, false},
      {"JPEG stripes", &stripes, true},
      {"JPEG checks", &checks, true},
  };
  constexpr uint32_t kSide = 1000;
  ImagingFactory factory;
  for (const Case& c : cases) {
    std::string encoded;
    if (c.jpeg) {
      encoded = WriteJpeg(JpegSpec(kSide, kSide, 95), *c.pattern);
    } else {
      std::vector<uint8_t> rgba(kSide * kSide * 4, 255);
      for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) (*c.pattern)(x, y, &rgba[(y * kSide + x) * 4]);
      }
      std::vector<uint8_t> png;
      std::string error;
      ASSERT_TRUE(EncodePng(kSide, kSide, rgba.data(), true, &png, &error)) << error;
      encoded.assign(png.begin(), png.end());
    }
    DecodeOptions options;
    options.coverWidth = options.coverHeight = 106;
    std::unique_ptr<Image> image;
    ASSERT_EQ(factory.CreateImageFromMemory(Bytes(encoded), encoded.size(), &image, options), S_OK) << c.name;
    std::unique_ptr<Bitmap> bitmap;
    ASSERT_EQ(factory.CreateBitmapFromImage(*image, 106, 106, PixelFormat::Rgb565, &bitmap), S_OK) << c.name;
    BitmapData data;
    ASSERT_EQ(bitmap->LockBits(&data), S_OK);
    int darkest = 255, lightest = 0;
    for (uint32_t y = 0; y < data.height; ++y) {
      const auto* row = reinterpret_cast<const uint16_t*>(data.scan0 + static_cast<size_t>(y) * data.stride);
      for (uint32_t x = 0; x < data.width; ++x) {
        const int green = ((row[x] >> 5) & 63) * 255 / 63;
        darkest = std::min(darkest, green);
        lightest = std::max(lightest, green);
      }
    }
    bitmap->UnlockBits();
    EXPECT_GE(darkest, 128 - 16) << c.name;
    EXPECT_LE(lightest, 128 + 16) << c.name;
  }
}

// Data too short for the size its header declares is refused before the
// image (or, for a JPEG coded in several scans, the coefficients of the
// whole image) is allocated: nothing is charged to the budget. Before, 300
// bytes of PNG declaring 8192 x 4096 pixels took 128 MB, and a progressive
// JPEG cut short 200 MB.
TEST(PhotoDecode, DataTooShortForItsSizeIsRefusedBeforeAllocating) {
  // A progressive image declaring 8192 x 4096 pixels whose scans end long
  // before that: padded with a comment so that it has more bytes than
  // blocks and so passes the cheaper check of the data's length.
  std::string cut = WriteJpeg(JpegSpec(64, 64).Progressive().Comment(140000), Gradient);
  const size_t frame = cut.find("\xff\xc2");
  ASSERT_NE(frame, std::string::npos);
  cut.replace(frame + 5, 4, std::string("\x10\x00\x20\x00", 4));
  const std::string progressive = WriteJpeg(JpegSpec(1024, 1024).Progressive(), Gradient);
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t budget;
    const char* message;
  };
  const Case cases[] = {
      {"PNG of 8192 x 4096 in 300 bytes", PngDeclaring(8192, 4096, 300), kDecodePixelBudget,
       "300 bytes of image data cannot hold 8192 x 4096 pixels"},
      {"PNG of 4096 x 4096 in 300 bytes, within budget", PngDeclaring(4096, 4096, 300), uint64_t{1} << 32,
       "cannot hold 4096 x 4096 pixels"},
      {"progressive JPEG of 8192 x 4096, cut", cut, kDecodePixelBudget, "over the decode budget"},
      {"progressive JPEG whose coefficients exceed the budget", progressive, 300000, "over the decode budget"},
  };
  for (const Case& c : cases) {
    uint64_t peak = 0;
    DecodeOptions options;
    options.coverWidth = options.coverHeight = 106;
    options.pixelBudget = c.budget;
    options.peakPixels = &peak;
    RgbaImage image;
    std::string error;
    const bool decoded = IsJpeg(Bytes(c.bytes), c.bytes.size())
                             ? DecodeJpeg(Bytes(c.bytes), c.bytes.size(), &image, &error, options)
                             : DecodePng(Bytes(c.bytes), c.bytes.size(), &image, &error, options);
    EXPECT_FALSE(decoded) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(peak, 0u) << c.name;
    EXPECT_TRUE(image.pixels.empty()) << c.name;
  }

  // Within the budget the same progressive image decodes; what it held is
  // its coefficients and the reduced output.
  uint64_t peak = 0;
  DecodeOptions options;
  options.coverWidth = options.coverHeight = 106;
  options.peakPixels = &peak;
  RgbaImage image;
  std::string error;
  ASSERT_TRUE(DecodeJpeg(Bytes(progressive), progressive.size(), &image, &error, options)) << error;
  EXPECT_EQ(image.width, 128u);
  EXPECT_GT(peak, 1024u * 1024 * 3 / 4);
  EXPECT_LT(peak, 1024u * 1024);
}

// A photo taken in portrait is stored on its side with an Exif orientation;
// it is decoded standing as it was taken, for each of the eight
// orientations in either byte order, and the wanted size is that of the
// upright image.
TEST(PhotoDecode, ExifOrientationTurnsThePhotoUpright) {
  const PixelFunction quarters = [](uint32_t x, uint32_t y, uint8_t* rgb) { Quarters(64, 32, x, y, rgb); };
  struct Case {
    int orientation;
    bool bigEndian;
    const char* corners;  // top-left, top-right, bottom-left, bottom-right
  };
  const Case cases[] = {
      {0, true, "RGBW"},  {1, true, "RGBW"},  {2, true, "GRWB"}, {3, true, "WBGR"}, {4, false, "BWRG"},
      {5, false, "RBGW"}, {6, true, "BRWG"}, {6, false, "BRWG"}, {7, true, "WGBR"}, {8, false, "GWRB"},
  };
  for (const Case& c : cases) {
    JpegSpec spec(64, 32, 95);
    if (c.orientation != 0) spec.Exif(c.orientation, c.bigEndian);
    const std::string photo = WriteJpeg(spec, quarters);
    RgbaImage image;
    std::string error;
    ASSERT_TRUE(DecodeJpeg(Bytes(photo), photo.size(), &image, &error)) << error;
    const bool turned = c.orientation >= 5;
    EXPECT_EQ(image.width, turned ? 32u : 64u) << c.orientation;
    EXPECT_EQ(image.height, turned ? 64u : 32u) << c.orientation;
    EXPECT_EQ(Corners(image), c.corners) << "orientation " << c.orientation;
  }

  // 800 x 400 stored, 400 x 800 upright: wanted at 100 x 200 it decodes at
  // 1/4 (200 x 100 stored covers 200 x 100).
  const std::string portrait = WriteJpeg(JpegSpec(800, 400).Exif(6, false), Gradient);
  DecodeOptions options;
  options.coverWidth = 100;
  options.coverHeight = 200;
  RgbaImage image;
  std::string error;
  ASSERT_TRUE(DecodeJpeg(Bytes(portrait), portrait.size(), &image, &error, options)) << error;
  EXPECT_EQ(image.width, 100u);
  EXPECT_EQ(image.height, 200u);
}

// The orientation is read from within the marker only; anything that is
// not a well-formed orientation entry leaves the image as stored.
TEST(PhotoDecode, ExifOrientationReadsOnlyWhatTheMarkerHolds) {
  const std::string good = ExifBlock(6, true);
  std::string pointingOut = good;
  pointingOut[13] = '\x7F';  // the directory's offset past the end
  std::string manyEntries = good;
  manyEntries[14] = '\x7F';  // more entries than the marker holds, the first
  manyEntries[17] = '\x13';  // of them not the orientation
  std::string longValue = good;
  longValue[23] = '\x02';  // two values instead of one
  std::string badOrder = good;
  badOrder[6] = 'X';
  std::string outOfRange = good;
  outOfRange[25] = '\x09';
  struct Case {
    const char* name;
    std::string bytes;
    int orientation;
  };
  const Case cases[] = {
      {"well formed", good, 6},
      {"cut inside the entry", good.substr(0, 22), 1},
      {"cut after the header", good.substr(0, 14), 1},
      {"directory past the end", pointingOut, 1},
      {"more entries than bytes", manyEntries, 1},
      {"orientation of two values", longValue, 1},
      {"no byte order", badOrder, 1},
      {"orientation 9", outOfRange, 1},
      {"XMP, not Exif", "http://ns.adobe.com/xap/1.0/", 1},
      {"empty", "", 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> copy(c.bytes.begin(), c.bytes.end());  // exactly as long as the marker
    EXPECT_EQ(ExifOrientation(copy.data(), copy.size()), c.orientation) << c.name;
  }
}
