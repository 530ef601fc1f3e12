// Frames that draw only what changed: each must look exactly as the whole
// frame would, only the changed part is drawn, and a frame that would look
// like the last one is not presented.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Gfx/FrameStats.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "framework/engine/EngineFixture.h"

using namespace plat;

namespace {

class DamageTest : public EngineFixture {
 protected:
  void TearDown() override {
    FrameStats::SetWholeFrames(false);
    EngineFixture::TearDown();
  }

  MxpUINodeSprite* Square(MxpUINode* parent, int x, int y, int w, int h, Rgb colour, int layer) {
    auto* sprite = new MxpUINodeSprite(engine, nullptr);
    sprite->SetSize(MxpIntToFixed(w), MxpIntToFixed(h));
    sprite->SetPosition(MxpIntToFixed(x), MxpIntToFixed(y), 0);
    SetColour(sprite, colour, kFull);
    sprite->SetLayer(layer);
    parent->AddChild(sprite);
    return sprite;
  }
  static void SetColour(MxpUINodeSprite* sprite, Rgb c, MxpFixed alpha) {
    sprite->SetColor(c.r * kFull / 255, c.g * kFull / 255, c.b * kFull / 255, alpha);
  }
  MxpUITexture* Checker(uint16_t a, uint16_t b) { return MakeTexture(2, 2, {a, b, b, a}); }

  // The frame drawn now, and the same scene drawn whole.
  void ExpectAsWhole(const std::string& step) {
    const CapturedFrame part = Draw();
    FrameStats::SetWholeFrames(true);
    const CapturedFrame whole = Draw();
    FrameStats::SetWholeFrames(false);
    ASSERT_EQ(part.rgba.size(), whole.rgba.size());
    size_t differing = 0;
    for (size_t i = 0; i < part.rgba.size(); i += 4) {
      if (part.rgba[i] != whole.rgba[i] || part.rgba[i + 1] != whole.rgba[i + 1] ||
          part.rgba[i + 2] != whole.rgba[i + 2]) {
        ++differing;
      }
    }
    EXPECT_EQ(differing, 0u) << "after: " << step;
  }

  // Paints a box of the surface directly, as if left from an earlier frame.
  void Stain(int x, int y, int w, int h) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, ScreenHeight() - y - h, w, h);
    glClearColorx(kFull, 0, kFull, kFull);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColorx(0, 0, 0, kFull);
    glDisable(GL_SCISSOR_TEST);
  }
};

constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kMagenta{255, 0, 255};

TEST_F(DamageTest, EveryFrameDrawnInPartLooksAsTheWholeFrame) {
  MxpUINode* root = engine->GetRootNode();
  MxpUINodeSprite* back = Square(root, -40, 0, 60, 100, kGrey, 2);
  MxpUINodeSprite* a = Square(root, -30, -20, 20, 20, kRed, 4);
  MxpUINodeSprite* b = Square(root, 40, 20, 16, 16, kBlue, 4);
  MxpUITexture* first = Checker(Rgb565(255, 255, 0), Rgb565(0, 0, 0));
  b->SetTexture(first);
  MxpUINodeSprite* over = Square(root, -25, -15, 30, 10, kGreen, 6);
  MxpUINodeSprite* added = nullptr;
  Draw();

  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"recolour", [&] { SetColour(a, kBlue, kFull); }},
      {"move", [&] { a->SetPosition(MxpIntToFixed(-10), MxpIntToFixed(30), 0); }},
      {"half transparent over another", [&] { SetColour(over, kGreen, kHalf); }},
      {"hide", [&] { b->ClearFlags(MxpUINode::kFlagVisible, false); }},
      {"show", [&] { b->SetFlags(MxpUINode::kFlagVisible, false); }},
      // The old texture's GL id is freed before the new one is made, so the
      // new texture may well get the same id.
      {"new texture",
       [&] {
         b->SetTexture(Checker(Rgb565(0, 255, 255), Rgb565(255, 0, 0)));
         first->Release();
       }},
      {"rotate", [&] { over->SetRotation(MxpIntToFixed(30)); }},
      {"change layer", [&] { a->SetLayer(7); }},
      {"resize the background", [&] { back->SetSize(MxpIntToFixed(40), MxpIntToFixed(60)); }},
      {"add", [&] { added = Square(root, 60, -40, 12, 12, kMagenta, 5); }},
      {"remove", [&] { root->RemoveChild(a, true); }},
      {"move out of the window", [&] { added->SetPosition(MxpIntToFixed(500), 0, 0); }},
  };
  for (const auto& [name, change] : steps) {
    change();
    ExpectAsWhole(name);
  }
}

TEST_F(DamageTest, OnlyTheChangedPartIsDrawnAndAFrameWithoutChangeIsNotPresented) {
  MxpUINode* root = engine->GetRootNode();
  MxpUINodeSprite* a = Square(root, -50, -30, 10, 10, kRed, 4);
  Square(root, 50, 30, 10, 10, kBlue, 4);
  Draw();
  // Left from before: a frame that redraws only the red square keeps it.
  Stain(ScreenX(45), ScreenY(45), 10, 10);
  SetColour(a, kGreen, kFull);
  CapturedFrame frame = Draw();
  EXPECT_TRUE(Near(frame, ScreenX(-50), ScreenY(-30), kGreen));
  EXPECT_TRUE(Near(frame, ScreenX(50), ScreenY(30), kBlue));
  EXPECT_TRUE(Near(frame, ScreenX(50), ScreenY(50), kMagenta));

  // The scene marked changed without a change: nothing is presented.
  const uint64_t serial = FrameCapture::Serial();
  MxpUINode::SetSceneChanged(true);
  SetColour(a, kGreen, kFull);
  a->SetPosition(MxpIntToFixed(-50), MxpIntToFixed(-30), 0);
  Draw();
  EXPECT_EQ(FrameCapture::Serial(), serial);

  // A whole frame asked for (the window was exposed) draws everything.
  engine->RedrawAllNextFrame();
  frame = Draw();
  EXPECT_EQ(FrameCapture::Serial(), serial + 1);
  EXPECT_TRUE(Near(frame, ScreenX(50), ScreenY(50), Rgb{0, 0, 0}));
  EXPECT_TRUE(Near(frame, ScreenX(-50), ScreenY(-30), kGreen));
}

}  // namespace
