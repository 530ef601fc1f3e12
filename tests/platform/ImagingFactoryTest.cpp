#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Core/Result.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Gfx/ImagingFactory.h"
#include "Platform/Gfx/JpegCodec.h"
#include "Platform/Gfx/PngCodec.h"
#include "support/TestSupport.h"

using namespace plat;

// An image file is read whole; what cannot be one (a device that never
// ends, a folder, a file over the size limit) is refused before reading.
TEST(ImagingFactory, FileImagesAreReadOnlyFromFilesWithinTheLimit) {
  testsupport::TempDir dir;
  const std::vector<uint8_t> rgba(2 * 3 * 4, 0x80);
  std::string error;
  ASSERT_TRUE(WritePngFile(dir.File("ok.png"), 2, 3, rgba.data(), false, &error)) << error;
  const std::string huge = dir.File("huge.png");
  FILE* file = std::fopen(huge.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fseek(file, static_cast<long>(kMaxEncodedImageBytes), SEEK_SET), 0);
  ASSERT_EQ(std::fputc(0, file), 0);
  std::fclose(file);

  ImagingFactory factory;
  std::unique_ptr<Image> image;
  ASSERT_EQ(factory.CreateImageFromFile(Utf8ToWide(dir.File("ok.png")), &image), S_OK);
  ImageInfo info{};
  ASSERT_EQ(image->GetImageInfo(&info), S_OK);
  EXPECT_EQ(info.width, 2u);
  EXPECT_EQ(info.height, 3u);
  for (const std::string& path : {std::string("/dev/zero"), dir.Path(), huge, dir.File("missing.png")}) {
    image.reset();
    EXPECT_TRUE(FAILED(factory.CreateImageFromFile(Utf8ToWide(path), &image))) << path;
    EXPECT_EQ(image, nullptr) << path;
  }
}

// JPEG images as ImageMagick writes them (baseline colour, progressive
// grey) decode like PNG images; the data's signature decides, not the name.
// A truncated JPEG is refused with a log line instead of showing grey.
TEST(ImagingFactory, JpegImagesFromARealEncoderDecodeAndDamagedOnesAreRefused) {
  std::string out;
  if (testsupport::RunCommand("command -v convert >/dev/null 2>&1", &out) != 0) {
    GTEST_SKIP() << "ImageMagick is not installed";
  }
  testsupport::TempDir dir;
  const std::string colour = dir.File("photo.png");  // a JPEG under a PNG name
  const std::string grey = dir.File("grey.jpg");
  ASSERT_EQ(testsupport::RunCommand("convert -size 40x30 xc:red -fill blue -draw 'rectangle 20,0 39,29' jpeg:'" +
                                        colour + "' 2>&1",
                                    &out),
            0)
      << out;
  ASSERT_EQ(testsupport::RunCommand("convert -size 16x8 xc:gray60 -colorspace Gray -interlace Plane '" + grey +
                                        "' 2>&1",
                                    &out),
            0)
      << out;

  ImagingFactory factory;
  std::unique_ptr<Image> image;
  ASSERT_EQ(factory.CreateImageFromFile(Utf8ToWide(colour), &image), S_OK);
  ImageInfo info{};
  ASSERT_EQ(image->GetImageInfo(&info), S_OK);
  EXPECT_EQ(info.width, 40u);
  EXPECT_EQ(info.height, 30u);
  EXPECT_FALSE(info.hasAlpha);
  auto pixel = [&](uint32_t x, uint32_t y) { return &image->Pixels().pixels[(y * info.width + x) * 4]; };
  const uint8_t* left = pixel(5, 15);
  const uint8_t* right = pixel(35, 15);
  EXPECT_GT(left[0], 230);  // red
  EXPECT_LT(left[2], 30);
  EXPECT_LT(right[0], 30);  // blue
  EXPECT_GT(right[2], 230);
  EXPECT_EQ(left[3], 255);

  ASSERT_EQ(factory.CreateImageFromFile(Utf8ToWide(grey), &image), S_OK);
  ASSERT_EQ(image->GetImageInfo(&info), S_OK);
  EXPECT_EQ(info.width, 16u);
  const uint8_t* g = image->Pixels().pixels.data();
  EXPECT_NEAR(g[0], 153, 3);
  EXPECT_EQ(g[0], g[1]);
  EXPECT_EQ(g[1], g[2]);

  // Scaled to the contact page's square like any image.
  std::unique_ptr<Bitmap> bitmap;
  ASSERT_EQ(factory.CreateImageFromFile(Utf8ToWide(colour), &image), S_OK);
  EXPECT_EQ(factory.CreateBitmapFromImage(*image, 106, 106, PixelFormat::Rgb565, &bitmap), S_OK);

  // Cut in its headers or in its pixel data: no image, and the log says why.
  const std::string photo = dir.File("gradient.jpg");
  ASSERT_EQ(testsupport::RunCommand("convert -size 200x150 gradient:red-blue '" + photo + "' 2>&1", &out), 0) << out;
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(photo, &bytes));
  ASSERT_EQ(factory.CreateImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image), S_OK);
  for (const auto& [keep, message] : {std::pair<size_t, const char*>{bytes.size() * 3 / 4, "damaged JPEG image"},
                                      {100, "unreadable JPEG image"}}) {
    testing::internal::CaptureStderr();
    image.reset();
    EXPECT_EQ(factory.CreateImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), keep, &image), E_FAIL);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(image, nullptr);
    EXPECT_NE(log.find(message), std::string::npos) << log;
  }
}

namespace {

uint32_t PngCrc(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string Be32Bytes(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// A chunk declaring `length` bytes, with `data` (which may be shorter) and
// the CRC of what is there.
std::string PngChunk(const std::string& type, const std::string& data, uint32_t length) {
  return Be32Bytes(length) + type + data + Be32Bytes(PngCrc(type + data));
}

}  // namespace

// A chunk before the pixels that declares more bytes than the data holds is
// refused before the library allocates what it declares (427 bytes made it
// take 600 MB and seconds). Chunks that fit are read, and what follows the
// pixels is left as the library takes it: it stops once it has them.
TEST(ImagingFactory, PngChunksThatRunPastTheDataAreRefused) {
  const std::vector<uint8_t> rgba(3 * 2 * 4, 0x40);
  std::vector<uint8_t> encoded;
  std::string error;
  ASSERT_TRUE(EncodePng(3, 2, rgba.data(), false, &encoded, &error)) << error;
  const std::string png(encoded.begin(), encoded.end());
  const size_t afterHeader = 8 + 12 + 13;  // signature, IHDR
  auto withChunk = [&](const std::string& chunk) {
    return png.substr(0, afterHeader) + chunk + png.substr(afterHeader);
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool decodes;
  };
  const Case cases[] = {
      {"as encoded", png, true},
      {"a text chunk that fits", withChunk(PngChunk("tEXt", std::string("Title\0x", 7), 7)), true},
      {"bytes after IEND", png + "junk!", true},
      {"cut inside IEND", png.substr(0, png.size() - 2), true},
      {"a text chunk of 600 MB after the pixels",
       png.substr(0, png.size() - 12) + PngChunk("tEXt", "Titl", 0x26000000u), true},
      {"a text chunk of 600 MB", withChunk(PngChunk("tEXt", "Titl", 0x26000000u)), false},
      {"a length past 2^31", withChunk(PngChunk("tEXt", "Titl", 0xFFFFFFF0u)), false},
      {"cut inside a chunk before the pixels", png.substr(0, afterHeader - 3), false},
  };
  for (const Case& c : cases) {
    RgbaImage image;
    error.clear();
    const bool decoded = DecodePng(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &image, &error);
    EXPECT_EQ(decoded, c.decodes) << c.name << ": " << error;
    if (decoded) {
      EXPECT_EQ(image.width, 3u) << c.name;
      EXPECT_EQ(image.pixels.size(), 3u * 2 * 4) << c.name;
    } else {
      // Refused before the library saw the chunk.
      EXPECT_NE(error.find("ends inside a chunk before the pixels"), std::string::npos) << c.name << ": " << error;
      EXPECT_TRUE(image.pixels.empty()) << c.name;
    }
  }
}

// A JPEG whose header declares more blocks than its data could code is
// refused before its pixels are allocated (a few hundred bytes declaring
// 8192 x 4096 pixels took seconds and 240 MB); a large image that
// compresses well still decodes.
TEST(ImagingFactory, JpegDataTooShortForItsSizeIsRefused) {
  std::string out;
  if (testsupport::RunCommand("command -v convert >/dev/null 2>&1", &out) != 0) {
    GTEST_SKIP() << "ImageMagick is not installed";
  }
  testsupport::TempDir dir;
  const std::string baseline = dir.File("baseline.jpg");
  const std::string progressive = dir.File("progressive.jpg");
  const std::string plain = dir.File("plain.jpg");
  ASSERT_EQ(testsupport::RunCommand("convert -size 17x9 gradient:red-blue '" + baseline + "' && convert -size 16x16 " +
                                        "gradient:red-blue -interlace JPEG '" + progressive + "' && convert -size " +
                                        "2000x1000 xc:red '" + plain + "' 2>&1",
                                    &out),
            0)
      << out;
  // The frame header's height and width set to 4096 x 8192.
  auto enlarged = [](std::string bytes, const std::string& marker) {
    const size_t frame = bytes.find(marker);
    if (frame == std::string::npos || frame + 9 > bytes.size()) return std::string();
    bytes.replace(frame + 5, 4, std::string("\x10\x00\x20\x00", 4));
    return bytes;
  };
  std::string baselineBytes, progressiveBytes, plainBytes;
  ASSERT_TRUE(ReadWholeFile(baseline, &baselineBytes));
  ASSERT_TRUE(ReadWholeFile(progressive, &progressiveBytes));
  ASSERT_TRUE(ReadWholeFile(plain, &plainBytes));
  struct Case {
    const char* name;
    std::string bytes;
    bool decodes;
  };
  const Case cases[] = {
      {"baseline", baselineBytes, true},
      {"progressive", progressiveBytes, true},
      {"2000 x 1000 of one colour", plainBytes, true},
      {"baseline declaring 8192 x 4096", enlarged(baselineBytes, "\xff\xc0"), false},
      {"progressive declaring 8192 x 4096", enlarged(progressiveBytes, "\xff\xc2"), false},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    RgbaImage image;
    std::string error;
    const bool decoded = DecodeJpeg(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &image, &error);
    EXPECT_EQ(decoded, c.decodes) << c.name << ": " << error;
    if (!decoded) {
      EXPECT_NE(error.find("cannot hold 8192 x 4096 pixels"), std::string::npos) << c.name << ": " << error;
      EXPECT_TRUE(image.pixels.empty()) << c.name;
    }
  }
}

namespace {

// A stream of `size` bytes that begin with `head` (zeros after it), read in
// pieces of at most `piece` bytes, the last one answered with S_FALSE; or,
// lying, one byte more than asked for.
class PieceStream : public ReadStream {
 public:
  PieceStream(std::string head, size_t size, uint32_t piece, bool lies = false)
      : m_head(std::move(head)), m_size(size), m_piece(piece), m_lies(lies) {}
  HRESULT Read(void* buffer, uint32_t size, uint32_t* bytesRead) override {
    const size_t n = std::min<size_t>({size, m_piece, m_size - m_at});
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < n; ++i, ++m_at) bytes[i] = m_at < m_head.size() ? m_head[m_at] : 0;
    *bytesRead = static_cast<uint32_t>(n) + (m_lies ? size + 1 - static_cast<uint32_t>(n) : 0);
    return m_at == m_size ? S_FALSE : S_OK;
  }

 private:
  std::string m_head;
  size_t m_size;
  size_t m_piece;
  size_t m_at = 0;
  bool m_lies;
};

}  // namespace

// A stream is read to its end in whatever pieces it gives, up to the size
// limit: one byte more is refused with a log line, as is a stream that says
// it gave more than it was asked for.
TEST(ImagingFactory, StreamsAreReadWholeUpToTheLimit) {
  const std::vector<uint8_t> rgba(5 * 4 * 4, 0x80);
  std::vector<uint8_t> encoded;
  std::string error;
  ASSERT_TRUE(EncodePng(5, 4, rgba.data(), false, &encoded, &error)) << error;
  const std::string png(encoded.begin(), encoded.end());
  struct Case {
    const char* name;
    size_t size;
    uint32_t piece;
    bool lies;
    HRESULT result;
    const char* log;
  };
  const Case cases[] = {
      {"a PNG in pieces of 7 bytes", png.size(), 7, false, S_OK, ""},
      {"a PNG in one piece", png.size(), 1u << 30, false, S_OK, ""},
      {"a PNG with zeros up to the limit", kMaxEncodedImageBytes, 1u << 20, false, S_OK, ""},
      {"one byte past the limit", kMaxEncodedImageBytes + size_t{1}, 1u << 20, false, E_FAIL, "larger than"},
      {"a stream that gives more than asked", png.size(), 7, true, E_UNEXPECTED, ""},
  };
  ImagingFactory factory;
  for (const Case& c : cases) {
    PieceStream stream(png, c.size, c.piece, c.lies);
    std::unique_ptr<Image> image;
    testing::internal::CaptureStderr();
    EXPECT_EQ(factory.CreateImageFromStream(&stream, &image), c.result) << c.name;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
    EXPECT_EQ(image != nullptr, c.result == S_OK) << c.name;
    if (image != nullptr) {
      EXPECT_EQ(image->Pixels().width, 5u) << c.name;
    }
  }
}
