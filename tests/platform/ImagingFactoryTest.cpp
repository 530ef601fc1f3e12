#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
