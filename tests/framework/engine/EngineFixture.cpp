/*
 * Gives each engine test a fresh host and panel window, registry and frame capture, with an engine
 * initialised on the panel. SetUp spends the first frame on placing the window, so the Draw calls
 * in a test start from a ready engine. Draw hands back a captured frame, whose pixels At reads and
 * Near compares. TearDown releases the engine before the windows it draws into are reset.
 */
#include "framework/engine/EngineFixture.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

#include "Platform/Registry/RegistryStore.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Source/Engine/MxpUINode.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Runtime/MxpMemory.h"
#include "support/TestSupport.h"

using namespace plat;

namespace {
LRESULT Proc(WindowHandle w, uint32_t m, WPARAM wp, LPARAM lp) { return WindowManager::Get().DefWindowProc(w, m, wp, lp); }
}  // namespace

void EngineFixture::SetUp() {
  WindowManager& wm = WindowManager::Get();
  wm.ResetForTests();
  RegistryStore::Get().Clear();
  ScreenMetrics::Set({ScreenWidth(), ScreenHeight(), 0, 0, 0, false});
  wm.RegisterClass(L"EngineTestWindow", nullptr, &Proc, 0);
  host = wm.CreateWindow(0, L"EngineTestWindow", L"host", WS_VISIBLE, 0, 0, ScreenWidth(), ScreenHeight(), nullptr,
                         nullptr);
  panel = wm.CreateWindow(0, L"EngineTestWindow", L"panel", WS_CHILD | WS_VISIBLE, 0, 0, ScreenWidth(),
                          ScreenHeight(), host, nullptr);
  FrameCapture::Reset();
  engine = new MxpUIEngine();
  ASSERT_EQ(engine->Init(panel), S_OK);
  // glGetError also clears the error it returns, so the result of Init is kept here before later
  // GL calls can add their own.
  errorAfterInit = glGetError();
  testsupport::KeepGraphicsDriversLoaded();
  ASSERT_STREQ(engine->GetSurfaceKind(), "headless");
  FrameCapture::SetEnabled(true);
  // The first frame places the window and sets the projection; it is not drawn.
  engine->RenderFrame();
  MxpUINode::TakeSceneChanged();
}

void EngineFixture::TearDown() {
  // Must come before Release, which can end the display and unload the driver while the leak
  // checker still needs it.
  testsupport::KeepGraphicsDriversLoaded();
  if (engine != nullptr) {
    engine->Release();
    delete engine;
    engine = nullptr;
  }
  FrameCapture::Reset();
  WindowManager::Get().ResetForTests();
}

CapturedFrame EngineFixture::Draw() {
  engine->PrepareFrame();
  engine->RenderFrame();
  CapturedFrame frame;
  // When nothing changed, no new frame is presented and this returns the earlier capture again.
  EXPECT_TRUE(FrameCapture::Last(&frame));
  return frame;
}

Rgb EngineFixture::At(const CapturedFrame& frame, int x, int y) {
  if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) return {-1, -1, -1};
  // Four bytes per pixel: in a frame 160 wide, pixel (2, 1) starts at byte (1 * 160 + 2) * 4 =
  // 648.
  const uint8_t* p = &frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4];
  return {p[0], p[1], p[2]};
}

::testing::AssertionResult EngineFixture::Near(const CapturedFrame& frame, int x, int y, Rgb expected,
                                               int tolerance) {
  const Rgb got = At(frame, x, y);
  if (std::abs(got.r - expected.r) <= tolerance && std::abs(got.g - expected.g) <= tolerance &&
      std::abs(got.b - expected.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got.r << ", " << got.g << ", "
                                       << got.b << "), expected about (" << expected.r << ", " << expected.g << ", "
                                       << expected.b << ")";
}

// Both vectors are indexed unchecked, so pixels, and alpha unless empty, must hold width * height
// entries.
MxpUITexture* EngineFixture::MakeTexture(uint32_t width, uint32_t height, const std::vector<uint16_t>& pixels,
                                         const std::vector<uint8_t>& alpha) {
  const uint32_t pw = MxpUIEngine::PaddedSize(width);
  const uint32_t ph = MxpUIEngine::PaddedSize(height);
  auto* colour = static_cast<uint16_t*>(mxp_malloc(pw * ph * 2));
  std::memset(colour, 0, pw * ph * 2);
  uint8_t* mask = nullptr;
  if (!alpha.empty()) {
    mask = static_cast<uint8_t*>(mxp_malloc(pw * ph));
    std::memset(mask, 0, pw * ph);
  }
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Source rows are width apart, target rows pw apart: with width 3 padded to 4, pixel (1, 2)
      // moves from index 7 to 9. The padding stays zero.
      colour[y * pw + x] = pixels[y * width + x];
      if (mask != nullptr) mask[y * pw + x] = alpha[y * width + x];
    }
  }
  MxpUITexture* texture = nullptr;
  EXPECT_EQ(engine->CreateTextureFromPixels(width, height, pw, ph, colour, mask, &texture), S_OK);
  return texture;
}
