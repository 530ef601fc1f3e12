#include <gtest/gtest.h>

#include "Source/Components/UIComponentShapeButton.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Textures/TextureCache.h"
#include "framework/buttons/ButtonFixture.h"

namespace {
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

class ShapeButtonTest : public ButtonFixture {
 protected:
  // Left-top aligned on window pixels 20..100, 60..100.
  UIComponentShapeButton* Make(MxpUIInputManager* manager) {
    auto* button = new UIComponentShapeButton(engine, manager);
    button->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    const std::wstring n = std::to_wstring(++serial);
    button->SetTextures(Cached(L"shape image " + n, kRed), Cached(L"shape mask " + n, kWhite));
    button->SetSize(MxpIntToFixed(80), MxpIntToFixed(40));
    button->SetPosition(MxpIntToFixed(-40), MxpIntToFixed(-20), 0);
    button->Activate();
    button->SetListener(&log);
    engine->GetRootNode()->AddChild(button);
    return button;
  }
  ButtonLog log;
  int serial = 0;
};
}  // namespace

TEST_F(ShapeButtonTest, TheHitAreaIsTheButtonsRectangle) {
  UIComponentShapeButton* button = Make(&input);
  struct Point {
    int x, y;
    bool hit;
  } points[] = {
      {60, 80, true},  {20, 60, true},  {100, 100, true}, {19, 80, false},
      {101, 80, false}, {60, 59, false}, {60, 101, false},
  };
  for (const Point& p : points) {
    Tap(p.x, p.y);
    EXPECT_EQ(log.Take(), p.hit ? (Events{"down", "up", "click"}) : Events{}) << p.x << "," << p.y;
    EXPECT_FALSE(button->IsPressed());
  }
  button->Release();
}

TEST_F(ShapeButtonTest, DragsAndReleasesOffTheButtonReportNoClick) {
  UIComponentShapeButton* button = Make(&input);
  // Off and back on: leave and enter once each, then the click.
  input.OnLButtonDown(60, 80);
  Frame();
  EXPECT_TRUE(button->IsPressed());
  for (int y : {130, 140, 85, 90}) {
    input.OnMouseMove(60, y);
    Frame();
  }
  input.OnLButtonUp(60, 90);
  Frame();
  EXPECT_EQ(log.Take(), (Events{"down", "leave", "enter", "up", "click"}));

  // Released off the button: up without a click.
  input.OnLButtonDown(60, 80);
  input.OnMouseMove(60, 130);
  input.OnLButtonUp(60, 130);
  Frame();
  EXPECT_EQ(log.Take(), (Events{"down", "leave", "up"}));
  EXPECT_FALSE(button->IsPressed());

  button->SetEnabled(false);
  Tap(60, 80);
  EXPECT_TRUE(log.Take().empty());
  button->Release();

  // Built without an input manager it is never told of touches, though it
  // would handle them.
  button = Make(nullptr);
  Tap(60, 80);
  EXPECT_TRUE(log.Take().empty());
  const MxpPoint inside{60, 80};
  bool handled = false;
  button->OnPointerEvent(MxpUIInputManager::kPointerPress, &inside, 0, &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(log.Take(), (Events{"down"}));
  button->Release();
}

TEST_F(ShapeButtonTest, TheShapeTextureMasksTheImageAndTexturesGoBackToTheCache) {
  auto* button = new UIComponentShapeButton(engine, &input);
  button->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  button->SetPosition(MxpIntToFixed(-40), MxpIntToFixed(-20), 0);
  engine->GetRootNode()->AddChild(button);
  // White on the left half, grey on the right: the right half is darker.
  std::vector<uint16_t> mask(16 * 8, Rgb565(255, 255, 255));
  for (int y = 0; y < 8; ++y) {
    for (int x = 8; x < 16; ++x) mask[y * 16 + x] = Rgb565(128, 128, 128);
  }
  MxpUITexture* shape = MakeTexture(16, 8, mask);
  ASSERT_EQ(TextureCache::GetInstance()->InsertTextureInCache(L"half mask", 0, shape), S_OK);
  MxpUITexture* image = Cached(L"red image", kRed, 16, 8);
  for (MxpUITexture* t : {image, shape}) TextureCache::GetInstance()->IncreaseRefCountInCache(t);
  button->SetTextures(image, shape);
  // Made without a size, the button takes the image's, so that it can be hit.
  EXPECT_EQ(button->GetWidth(), MxpIntToFixed(16));
  EXPECT_EQ(button->GetHeight(), MxpIntToFixed(8));
  EXPECT_EQ(button->GetSprite()->GetTextureCount(), 2);
  button->SetSize(MxpIntToFixed(80), MxpIntToFixed(40));
  plat::CapturedFrame frame = Draw();
  EXPECT_TRUE(Near(frame, 30, 80, kRed));
  EXPECT_TRUE(Near(frame, 90, 80, Rgb{128, 0, 0}));

  // Replaced textures go back; the release gives back the rest.
  button->SetTextures(Cached(L"other image", kRed), nullptr);
  EXPECT_EQ(Count(image), 1u);
  EXPECT_EQ(Count(shape), 1u);
  EXPECT_EQ(button->GetSprite()->GetTextureCount(), 1);
  button->Release();
  for (MxpUITexture* t : {image, shape}) TextureCache::GetInstance()->DecreaseRefCountInCache(t);
}
