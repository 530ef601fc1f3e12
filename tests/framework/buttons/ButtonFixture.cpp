/*
 * Sets up the effect manager and the cached textures for button tests, and turns simple calls such
 * as Tap or Rotate into engine input. Gestures hand raw events to the input manager, and Frame
 * then delivers them. TearDown checks that the texture cache is back at the entry count SetUp
 * noted.
 */
#include "framework/buttons/ButtonFixture.h"

#include <algorithm>

#include "Platform/Window/ScreenMetrics.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Textures/TextureCache.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"

void ButtonFixture::SetUp() {
  EngineFixture::SetUp();
  ASSERT_EQ(MxpUIEffectManager::Create(&effects), S_OK);
  cacheEntriesBefore = TextureCache::GetInstance()->GetEntryCount();
}

void ButtonFixture::TearDown() {
  // Every component gave back every texture it took.
  EXPECT_EQ(TextureCache::GetInstance()->GetEntryCount(), cacheEntriesBefore);
  // A failed ASSERT in SetUp leaves that function early, yet TearDown still runs, so effects can
  // be null here.
  if (effects != nullptr) effects->Destroy();
  effects = nullptr;
  EngineFixture::TearDown();
}

MxpUITexture* ButtonFixture::Cached(const std::wstring& name, Rgb colour, uint32_t width, uint32_t height) {
  MxpUITexture* texture =
      MakeTexture(width, height, std::vector<uint16_t>(width * height, Rgb565(colour.r, colour.g, colour.b)));
  EXPECT_EQ(TextureCache::GetInstance()->InsertTextureInCache(name, 0, texture), S_OK);
  return texture;
}

uint32_t ButtonFixture::Count(MxpUITexture* texture) { return TextureCache::GetInstance()->GetRefCount(texture); }

MxpUIComponentButton* ButtonFixture::MakeButton(const std::vector<std::pair<int, Rgb>>& slots, int x, int y,
                                                int width, int height, uint32_t alignment) {
  auto* button = new MxpUIComponentButton(engine, &input, effects);
  button->SetSize(MxpIntToFixed(width), MxpIntToFixed(height));
  button->SetAlignment(alignment);
  button->SetSprites(new MxpUINodeSprite(engine, nullptr), new MxpUINodeSprite(engine, nullptr),
                     new MxpUINodeSprite(engine, nullptr), new MxpUINodeSprite(engine, nullptr));
  // Static, so texture names stay distinct across all buttons and tests of one run.
  static int serial = 0;
  for (const auto& [slot, colour] : slots) {
    button->SetSlotTexture(slot, Cached(L"button texture " + std::to_wstring(++serial), colour));
  }
  button->SetSize(MxpIntToFixed(width), MxpIntToFixed(height));
  button->UpdateAppearance(false);
  button->SetPosition(MxpIntToFixed(x), MxpIntToFixed(y), 0);
  button->Activate();
  engine->GetRootNode()->AddChild(button);
  return button;
}

void ButtonFixture::Frame(uint32_t ms) {
  // The clock moves first so that input and effects see the new time. Effects run after input, so
  // a fade started by a press already runs in the same frame.
  clock.Advance(ms);
  input.Update();
  effects->Run();
}

void ButtonFixture::Tap(int x, int y) {
  input.OnLButtonDown(x, y);
  input.OnLButtonUp(x, y);
  Frame();
}

void ButtonFixture::Press(int x, int y) {
  input.OnLButtonDown(x, y);
  Frame();
}

void ButtonFixture::Move(int x, int y) {
  input.OnMouseMove(x, y);
  Frame();
}

void ButtonFixture::Lift(int x, int y) {
  input.OnLButtonUp(x, y);
  Frame();
}

void ButtonFixture::Rotate(bool landscape) {
  const int longSide = std::max(ScreenWidth(), ScreenHeight());
  const int shortSide = std::min(ScreenWidth(), ScreenHeight());
  // With the 120 x 160 screen, landscape gives 160 x 120 at 90 degrees and portrait gives 120 x
  // 160 at 0. The frame drawn afterwards lets the scene take up the change.
  plat::ScreenMetrics::Set({landscape ? longSide : shortSide, landscape ? shortSide : longSide, 0, 0,
                            landscape ? 90 : 0, false});
  engine->UpdateOrientation(false);
  engine->RenewWindowPlacement();
  engine->PrepareFrame();
  engine->RenderFrame();
}
