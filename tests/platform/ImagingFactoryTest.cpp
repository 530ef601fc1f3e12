#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Core/Result.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Gfx/ImagingFactory.h"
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
