#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Gfx/PngCodec.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Runtime/MxpMemory.h"
#include "framework/engine/EngineFixture.h"
#include "support/TestSupport.h"

using namespace plat;

namespace {

// Writes a PNG of width x height; every pixel opaque grey unless a
// translucent pixel is asked for. rgbOnly writes a file without alpha.
void WriteFixture(const std::string& path, uint32_t width, uint32_t height, bool rgbOnly, int translucentAt = -1) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0x80);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0xFF;
  if (translucentAt >= 0) rgba[static_cast<size_t>(translucentAt) * 4 + 3] = 0x40;
  std::string error;
  ASSERT_TRUE(WritePngFile(path, width, height, rgba.data(), rgbOnly, &error)) << error;
}

// Device form of a test path: backslashes, as the panel stores paths.
std::wstring DevicePath(const std::string& path) {
  std::wstring wide(path.begin(), path.end());
  for (auto& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

// Texture names that exist in the current context among the first ids.
int CountTextureNames() {
  int count = 0;
  for (GLuint id = 1; id < 256; ++id) count += glIsTexture(id) ? 1 : 0;
  return count;
}

class MemoryStream : public ReadStream {
 public:
  explicit MemoryStream(std::string bytes) : m_bytes(std::move(bytes)) {}
  HRESULT Read(void* buffer, uint32_t size, uint32_t* bytesRead) override {
    const size_t n = std::min<size_t>(size, m_bytes.size() - m_at);
    std::memcpy(buffer, m_bytes.data() + m_at, n);
    m_at += n;
    *bytesRead = static_cast<uint32_t>(n);
    return S_OK;
  }

 private:
  std::string m_bytes;
  size_t m_at = 0;
};

using TextureTest = EngineFixture;

}  // namespace

TEST_F(TextureTest, DecodedImagesGetTheirSizeWithinTheCapPaddedToPowersOfTwo) {
  testsupport::TempDir dir;
  struct Case {
    uint32_t w, h, wantW, wantH;
    int mode;
    uint32_t texW, texH;
    MxpFixed u, v;
  } cases[] = {
      {600, 300, 0, 0, 0, 512, 256, 65536, 65536},
      {300, 200, 0, 0, 0, 300, 200, 38400, 51200},  // 300/512 and 200/256
      {600, 600, 0, 0, 0, 512, 512, 65536, 65536},
      {300, 200, 100, 50, 0, 100, 50, 51200, 51200},
      {600, 300, 100, 100, 1, 100, 50, 51200, 51200},
      {200, 300, 100, 100, 1, 66, 100, 33792, 51200},
      {300, 200, 100, 50, 7, 300, 200, 38400, 51200},
      {300, 200, 100, 0, 0, 300, 200, 38400, 51200},  // one wanted size alone is ignored
      {2000, 1, 0, 0, 0, 512, 1, 65536, 65536},       // a thin strip keeps a pixel row
      {1, 1, 0, 0, 0, 1, 1, 65536, 65536},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " mode " + std::to_string(c.mode));
    const std::string path = dir.File("image.png");
    WriteFixture(path, c.w, c.h, true);
    MxpUITexture* texture = nullptr;
    ASSERT_EQ(engine->CreateTextureFromFile(DevicePath(path), 0, &texture, c.wantW, c.wantH, c.mode), S_OK);
    EXPECT_EQ(texture->GetWidth(), c.texW);
    EXPECT_EQ(texture->GetHeight(), c.texH);
    EXPECT_EQ(texture->GetUExtent(), c.u);
    EXPECT_EQ(texture->GetVExtent(), c.v);
    texture->Release();
  }
  // Streams decode the same way; the file lookup falls back to any case.
  WriteFixture(dir.File("wide.png"), 600, 300, true);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(dir.File("wide.png"), &bytes));
  MemoryStream stream(bytes);
  MxpUITexture* texture = nullptr;
  ASSERT_EQ(engine->CreateTextureFromStream(&stream, 0, &texture, 0, 0, 0), S_OK);
  EXPECT_EQ(texture->GetWidth(), 512u);
  texture->Release();
  ASSERT_EQ(engine->CreateTextureFromFile(DevicePath(dir.File("WIDE.PNG")), 0, &texture, 0, 0, 0), S_OK);
  texture->Release();

  // Not an image, or no file: an error and no texture.
  testing::internal::CaptureStdout();
  MemoryStream junk("not a png at all");
  texture = nullptr;
  EXPECT_TRUE(FAILED(engine->CreateTextureFromStream(&junk, 0, &texture, 0, 0, 0)));
  EXPECT_TRUE(FAILED(engine->CreateTextureFromFile(DevicePath(dir.File("none.png")), 0, &texture, 0, 0, 0)));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(texture, nullptr);
  EXPECT_NE(log.find("Couldn't create a image from stream"), std::string::npos) << log;
}

TEST_F(TextureTest, OnlyTranslucentImagesGetAnAlphaMask) {
  testsupport::TempDir dir;
  struct Case {
    bool rgbOnly;
    int translucentAt;
    bool mask;
  } cases[] = {{true, -1, false}, {false, -1, false}, {false, 5, true}};
  for (const auto& c : cases) {
    WriteFixture(dir.File("a.png"), 4, 3, c.rgbOnly, c.translucentAt);
    MxpUITexture* texture = nullptr;
    ASSERT_EQ(engine->CreateTextureFromFile(DevicePath(dir.File("a.png")), 0, &texture, 0, 0, 0), S_OK);
    EXPECT_EQ(texture->GetColourId(), 0u);  // uploaded by the next frame only
    engine->PrepareFrame();
    EXPECT_NE(texture->GetColourId(), 0u);
    EXPECT_EQ(texture->GetMaskId() != 0, c.mask) << "translucent pixel at " << c.translucentAt;
    texture->Release();
  }
}

TEST_F(TextureTest, TextureDeletedBeforeUploadNeverReachesGl) {
  engine->PrepareFrame();
  const int before = CountTextureNames();
  MxpUITexture* dropped = MakeTexture(2, 2, {1, 2, 3, 4}, {0, 255, 255, 255});
  MxpUITexture* kept = MakeTexture(2, 2, {1, 2, 3, 4});
  dropped->Release();  // its request and buffers go; the sanitizer build checks the buffers
  engine->PrepareFrame();
  EXPECT_NE(kept->GetColourId(), 0u);
  EXPECT_EQ(CountTextureNames(), before + 1);
  // A deleted texture's names go at the next frame.
  kept->Release();
  engine->PrepareFrame();
  EXPECT_EQ(CountTextureNames(), before);
}

TEST_F(TextureTest, TexturesRequestedOnAnotherThreadAreUploadedByTheNextFrame) {
  MxpUITexture* fromPixels = nullptr;
  MxpUITexture* fromDib = nullptr;
  std::thread worker([&] {
    // A 1 x 2 image: rows of one pixel are not 4-byte aligned.
    fromPixels = MakeTexture(1, 2, {Rgb565(255, 0, 0), Rgb565(0, 0, 255)}, {255, 128});
    // Text rows come bottom-up, each padded to 4 bytes: 2 x 2, bottom row
    // green, top row red (RGBA 5551, opaque).
    const uint16_t dib[] = {0x07C1, 0x07C1, 0xF801, 0xF801};
    EXPECT_EQ(engine->CreateTextureFromDIB(dib, 2, 2, &fromDib), S_OK);
    // Sizes no texture can take are refused before anything is allocated.
    MxpUITexture* huge = nullptr;
    EXPECT_EQ(engine->CreateTextureFromDIB(dib, 100000, 100000, &huge), E_INVALIDARG);
    EXPECT_EQ(huge, nullptr);
  });
  worker.join();
  ASSERT_NE(fromPixels, nullptr);
  ASSERT_NE(fromDib, nullptr);
  EXPECT_EQ(fromPixels->GetColourId(), 0u);
  EXPECT_EQ(fromDib->GetColourId(), 0u);

  MxpUINodeSprite* left = new MxpUINodeSprite(engine, nullptr);
  left->SetSize(MxpIntToFixed(20), MxpIntToFixed(40));
  left->SetPosition(MxpIntToFixed(-30), 0, 0);
  left->SetTexture(fromPixels);
  MxpUINodeSprite* right = new MxpUINodeSprite(engine, nullptr);
  right->SetSize(MxpIntToFixed(40), MxpIntToFixed(40));
  right->SetPosition(MxpIntToFixed(30), 0, 0);
  right->SetTexture(fromDib);
  engine->GetRootNode()->AddChild(left);
  engine->GetRootNode()->AddChild(right);

  const CapturedFrame frame = Draw();
  EXPECT_NE(fromPixels->GetColourId(), 0u);
  EXPECT_NE(fromPixels->GetMaskId(), 0u);
  EXPECT_NE(fromDib->GetColourId(), 0u);
  EXPECT_EQ(fromDib->GetMaskId(), 0u);
  // Tightly packed rows: the second row is the blue pixel (half transparent).
  EXPECT_TRUE(Near(frame, ScreenX(-30), ScreenY(-10), {255, 0, 0}));
  EXPECT_TRUE(Near(frame, ScreenX(-30), ScreenY(10), {0, 0, 128}));
  // The text image is turned upright.
  EXPECT_TRUE(Near(frame, ScreenX(30), ScreenY(-10), {255, 0, 0}));
  EXPECT_TRUE(Near(frame, ScreenX(30), ScreenY(10), {0, 255, 0}));
}

// A smooth fade comes to the screen as it is: an image's colour keeps its
// 8 bits through the texture, and a sprite's colour fade (the keypad page's
// number strip, white fading out over the page) is drawn without steps. A
// 16-bit path drops the low bits, the 5-bit red and blue at other places
// than the 6-bit green, so a grey fade shows green- and pink-tinted bands.
TEST_F(TextureTest, SmoothFadesReachTheScreenWithoutColourSteps) {
  const int w = ScreenWidth();
  // The image: a grey ramp over its width, and a green-to-orange fade below.
  constexpr uint32_t kImageHeight = 4;
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * kImageHeight * 4, 0xFF);
  auto source = [w](int x, int y) {
    const int v = 40 + x * 180 / (w - 1);
    return y < 2 ? Rgb{v, v, v} : Rgb{v, 220 - v / 2, 255 - v};
  };
  for (int y = 0; y < static_cast<int>(kImageHeight); ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      const Rgb c = source(x, y);
      p[0] = static_cast<uint8_t>(c.r), p[1] = static_cast<uint8_t>(c.g), p[2] = static_cast<uint8_t>(c.b);
    }
  }
  testsupport::TempDir dir;
  std::string error;
  ASSERT_TRUE(WritePngFile(dir.File("fade.png"), static_cast<uint32_t>(w), kImageHeight, rgba.data(), true, &error))
      << error;
  MxpUITexture* texture = nullptr;
  ASSERT_EQ(engine->CreateTextureFromFile(DevicePath(dir.File("fade.png")), 0, &texture, 0, 0, 0), S_OK);
  MxpUINodeSprite* image = new MxpUINodeSprite(engine, nullptr);
  image->SetTexture(texture, GL_MODULATE);
  image->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  image->SetPosition(MxpIntToFixed(-w / 2), MxpIntToFixed(-ScreenHeight() / 2), 0);
  engine->GetRootNode()->AddChild(image);

  // The strip: white at 40 % fading to nothing, over a dark ground.
  constexpr int kStripTop = 20;
  MxpUINodeSprite* ground = new MxpUINodeSprite(engine, nullptr);
  ground->SetColor(24 * kFull / 255, 36 * kFull / 255, 33 * kFull / 255, kFull);
  MxpUINodeSprite* strip = new MxpUINodeSprite(engine, nullptr);
  ground->SetLayer(1);
  strip->SetLayer(2);
  for (MxpUINodeSprite* sprite : {ground, strip}) {
    sprite->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    sprite->SetSize(MxpIntToFixed(w), MxpIntToFixed(10));
    sprite->SetPosition(MxpIntToFixed(-w / 2), MxpIntToFixed(kStripTop - ScreenHeight() / 2), 0);
    engine->GetRootNode()->AddChild(sprite);
  }
  const MxpFixed alpha = kFull * 2 / 5;
  strip->SetVertexColor(MxpUINodeSprite::kCornerTopLeft, kFull, kFull, kFull, alpha);
  strip->SetVertexColor(MxpUINodeSprite::kCornerBottomLeft, kFull, kFull, kFull, alpha);
  strip->SetVertexColor(MxpUINodeSprite::kCornerTopRight, kFull, kFull, kFull, 0);
  strip->SetVertexColor(MxpUINodeSprite::kCornerBottomRight, kFull, kFull, kFull, 0);

  const CapturedFrame frame = Draw();
  int wrong = 0;
  auto expectNear = [&](int x, int y, Rgb want, int tolerance) {
    const Rgb got = At(frame, x, y);
    if ((std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
         std::abs(got.b - want.b) > tolerance) &&
        ++wrong <= 5) {
      ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << got.r << ", " << got.g << ", " << got.b
                    << "; wanted " << want.r << ", " << want.g << ", " << want.b;
    }
  };
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < static_cast<int>(kImageHeight); ++y) expectNear(x, y, source(x, y), 2);
    // The strip's blend of white over the ground, as the fade has it here.
    const double a = 0.4 * (1.0 - (x + 0.5) / w);
    auto blend = [a](int ground) { return static_cast<int>(ground + (255 - ground) * a + 0.5); };
    expectNear(x, kStripTop + 5, Rgb{blend(24), blend(36), blend(33)}, 2);
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(TextureTest, InitChoosesEightBitColourLeavesNoGlErrorAndBindingsAreRememberedPerUnit) {
  EXPECT_EQ(errorAfterInit, static_cast<GLenum>(GL_NO_ERROR));
  // The pbuffer has 8 bits a colour channel and no alpha when the display
  // offers such a config, whatever EGL lists first.
  const EGLDisplay display = eglGetCurrentDisplay();
  auto isRgb888 = [display](EGLConfig config) {
    EGLint r = 0, g = 0, b = 0, a = 0, type = 0;
    eglGetConfigAttrib(display, config, EGL_RED_SIZE, &r);
    eglGetConfigAttrib(display, config, EGL_GREEN_SIZE, &g);
    eglGetConfigAttrib(display, config, EGL_BLUE_SIZE, &b);
    eglGetConfigAttrib(display, config, EGL_ALPHA_SIZE, &a);
    eglGetConfigAttrib(display, config, EGL_SURFACE_TYPE, &type);
    return r == 8 && g == 8 && b == 8 && a == 0 && (type & EGL_PBUFFER_BIT) != 0;
  };
  EGLint total = 0;
  ASSERT_TRUE(eglGetConfigs(display, nullptr, 0, &total));
  std::vector<EGLConfig> all(static_cast<size_t>(total));
  ASSERT_TRUE(eglGetConfigs(display, all.data(), total, &total));
  const bool offered = std::any_of(all.begin(), all.end(), isRgb888);
  EGLint configId = 0;
  ASSERT_TRUE(eglQuerySurface(display, eglGetCurrentSurface(EGL_DRAW), EGL_CONFIG_ID, &configId));
  const EGLint byId[] = {EGL_CONFIG_ID, configId, EGL_NONE};
  EGLConfig used = nullptr;
  EGLint found = 0;
  ASSERT_TRUE(eglChooseConfig(display, byId, &used, 1, &found));
  ASSERT_EQ(found, 1);
  EXPECT_EQ(isRgb888(used), offered);
  // Two textures on units 0 and 1, then the second alone on unit 0: a
  // binding remembered for the process rather than per unit would skip the
  // second bind and draw the first texture.
  MxpUITexture* red = MakeTexture(1, 1, {Rgb565(255, 0, 0)});
  MxpUITexture* white = MakeTexture(1, 1, {Rgb565(255, 255, 255)});
  MxpUITexture* green = MakeTexture(1, 1, {Rgb565(0, 255, 0)});
  MxpUINodeSprite* layered = new MxpUINodeSprite(engine, nullptr);
  layered->SetSize(MxpIntToFixed(20), MxpIntToFixed(20));
  layered->SetPosition(MxpIntToFixed(-30), 0, 0);
  layered->SetLayer(1);
  layered->SetTexture(red);
  layered->AddTexture(green, GL_MODULATE);
  MxpUINodeSprite* single = new MxpUINodeSprite(engine, nullptr);
  single->SetSize(MxpIntToFixed(20), MxpIntToFixed(20));
  single->SetPosition(MxpIntToFixed(30), 0, 0);
  single->SetLayer(2);
  single->SetTexture(white);
  engine->GetRootNode()->AddChild(layered);
  engine->GetRootNode()->AddChild(single);
  CapturedFrame frame = Draw();
  EXPECT_TRUE(Near(frame, ScreenX(-30), ScreenY(0), {0, 0, 0}));  // red x green
  EXPECT_TRUE(Near(frame, ScreenX(30), ScreenY(0), {255, 255, 255}));
  // Now green alone on unit 0, where it was never bound.
  MxpUITexture* old = single->GetTexture(0);
  single->SetTexture(green);
  frame = Draw();
  EXPECT_TRUE(Near(frame, ScreenX(30), ScreenY(0), {0, 255, 0}));
  old->Release();

  // A deleted texture's id is forgotten: a new texture that gets the same id
  // is bound again.
  layered->SetTexture(nullptr);
  red->Release();
  single->SetTexture(nullptr);
  green->Release();
  engine->PrepareFrame();
  MxpUITexture* blue = MakeTexture(1, 1, {Rgb565(0, 0, 255)});
  single->SetTexture(blue);
  frame = Draw();
  EXPECT_TRUE(Near(frame, ScreenX(30), ScreenY(0), {0, 0, 255}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
