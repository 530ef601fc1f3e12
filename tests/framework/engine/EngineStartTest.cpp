// The engine's two-step start: the EGL set-up runs on its own thread (begun
// with the window, or by the engine itself) while textures and nodes are
// made, and the render thread takes it over before the first frame.
#include <gtest/gtest.h>

#include <EGL/egl.h>

#include "Platform/Gfx/FrameCapture.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINode.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Runtime/MxpMemory.h"
#include "support/TestSupport.h"

using namespace plat;

namespace {

LRESULT Proc(WindowHandle w, uint32_t m, WPARAM wp, LPARAM lp) { return WindowManager::Get().DefWindowProc(w, m, wp, lp); }

class EngineStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowManager& wm = WindowManager::Get();
    wm.ResetForTests();
    RegistryStore::Get().Clear();
    ScreenMetrics::Set({64, 48, 0, 0, 0, false});
    wm.RegisterClass(L"EngineStartWindow", nullptr, &Proc, 0);
    host = wm.CreateWindow(0, L"EngineStartWindow", L"host", WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr);
    panel = wm.CreateWindow(0, L"EngineStartWindow", L"panel", WS_CHILD | WS_VISIBLE, 0, 0, 64, 48, host, nullptr);
    other = wm.CreateWindow(0, L"EngineStartWindow", L"other", WS_CHILD | WS_VISIBLE, 0, 0, 32, 32, host, nullptr);
    FrameCapture::Reset();
    FrameCapture::SetEnabled(true);
  }

  void TearDown() override {
    testsupport::KeepGraphicsDriversLoaded();
    if (engine != nullptr) {
      engine->Release();
      delete engine;
    }
    MxpUIEngine::DiscardPreparedGraphics();
    FrameCapture::Reset();
    WindowManager::Get().ResetForTests();
  }

  // A red 1 x 1 texture on a 10 x 10 sprite at the centre, made before the
  // graphics are complete.
  void AddRedSprite() {
    auto* pixels = static_cast<uint16_t*>(mxp_malloc(2));
    *pixels = 0xF800;
    MxpUITexture* red = nullptr;
    ASSERT_EQ(engine->CreateTextureFromPixels(1, 1, 1, 1, pixels, nullptr, &red), S_OK);
    auto* sprite = new MxpUINodeSprite(engine, nullptr);
    sprite->SetSize(MxpIntToFixed(10), MxpIntToFixed(10));
    sprite->SetTexture(red);
    engine->GetRootNode()->AddChild(sprite);
  }

  // The colour at the window's centre in the first frame drawn; 0 unless
  // the rest of the window is black (the sprite drawn at its size).
  uint32_t CentreOfFirstFrame() {
    engine->PrepareFrame();
    if (!engine->RenderFrame()) {
      engine->PrepareFrame();
      EXPECT_TRUE(engine->RenderFrame());
    }
    CapturedFrame frame;
    if (!FrameCapture::Last(&frame)) return 0;
    auto at = [&frame](int x, int y) {
      const uint8_t* p = &frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4];
      return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
    };
    if (at(2, 2) != 0 || at(frame.width - 3, frame.height - 3) != 0) return 0;
    return at(frame.width / 2, frame.height / 2);
  }

  WindowHandle host = nullptr;
  WindowHandle panel = nullptr;
  WindowHandle other = nullptr;
  MxpUIEngine* engine = nullptr;
};

}  // namespace

TEST_F(EngineStartTest, SetUpBegunWithTheWindowIsTakenOverAndWhatWasMadeMeanwhileIsDrawn) {
  MxpUIEngine::PrepareGraphics(panel);
  engine = new MxpUIEngine();
  ASSERT_EQ(engine->BeginInit(panel), S_OK);
  // The calling thread is the render thread at once, but draws nothing yet.
  EXPECT_TRUE(engine->IsRenderThread());
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  EXPECT_EQ(engine->GetViewWidth(), 64);
  AddRedSprite();
  ASSERT_EQ(engine->CompleteInit(), S_OK);
  testsupport::KeepGraphicsDriversLoaded();
  EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
  EXPECT_EQ(engine->CompleteInit(), S_OK);  // once is enough
  EXPECT_EQ(CentreOfFirstFrame(), 0xFF0000u);
}

TEST_F(EngineStartTest, SetUpOfAnotherWindowIsDiscardedAndAnUntakenOneEndsCleanly) {
  // Nothing waiting: discarding is harmless.
  MxpUIEngine::DiscardPreparedGraphics();
  // Begun for another window: the engine makes its own for its window.
  MxpUIEngine::PrepareGraphics(other);
  engine = new MxpUIEngine();
  ASSERT_EQ(engine->BeginInit(panel), S_OK);
  AddRedSprite();
  ASSERT_EQ(engine->CompleteInit(), S_OK);
  // Terminating the display below must not unload the driver under the
  // leak checker.
  testsupport::KeepGraphicsDriversLoaded();
  EXPECT_EQ(CentreOfFirstFrame(), 0xFF0000u);
  engine->Release();
  delete engine;
  engine = nullptr;
  // An engine released before its graphics were complete, and a set-up no
  // engine took, both end their set-up thread and free what it made.
  engine = new MxpUIEngine();
  ASSERT_EQ(engine->BeginInit(panel), S_OK);
  AddRedSprite();
  engine->Release();
  delete engine;
  engine = nullptr;
  MxpUIEngine::PrepareGraphics(panel);
  MxpUIEngine::DiscardPreparedGraphics();
  // The display still serves a new engine afterwards.
  engine = new MxpUIEngine();
  ASSERT_EQ(engine->Init(panel), S_OK);
  AddRedSprite();
  EXPECT_EQ(CentreOfFirstFrame(), 0xFF0000u);
}
