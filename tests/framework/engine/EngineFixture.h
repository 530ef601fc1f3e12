// A render engine on the headless EGL backend, drawing into a panel window
// of a given size on the test's thread, with helpers to read the frames it
// draws and to make textures.
#pragma once

#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Gfx/FrameCapture.h"
#include "Platform/Window/WindowManager.h"
#include "Source/Engine/MxpUIEngine.h"

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

// 16.16 colour components.
constexpr MxpFixed kFull = kMxpFixedOne;
constexpr MxpFixed kHalf = kMxpFixedOne / 2;

class EngineFixture : public ::testing::Test {
 protected:
  // The panel window covers the whole screen of this size (no bars).
  virtual int ScreenWidth() const { return 160; }
  virtual int ScreenHeight() const { return 120; }

  void SetUp() override;
  void TearDown() override;

  // Uploads, collects and draws one frame; returns it.
  plat::CapturedFrame Draw();
  // The colour at a window pixel of a frame.
  static Rgb At(const plat::CapturedFrame& frame, int x, int y);
  // Within a tolerance that covers 16-bit colour.
  static ::testing::AssertionResult Near(const plat::CapturedFrame& frame, int x, int y, Rgb expected,
                                         int tolerance = 12);

  // Screen pixel of a view position (origin in the centre, y down).
  int ScreenX(int viewX) const { return viewX + ScreenWidth() / 2; }
  int ScreenY(int viewY) const { return viewY + ScreenHeight() / 2; }

  // A texture from RGB 565 pixels (row-major, width x height, padded as
  // needed) and optional alpha bytes.
  MxpUITexture* MakeTexture(uint32_t width, uint32_t height, const std::vector<uint16_t>& pixels,
                            const std::vector<uint8_t>& alpha = {});

  plat::WindowHandle host = nullptr;
  plat::WindowHandle panel = nullptr;
  MxpUIEngine* engine = nullptr;
  GLenum errorAfterInit = GL_NO_ERROR;
};

constexpr uint16_t Rgb565(int r, int g, int b) {
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
