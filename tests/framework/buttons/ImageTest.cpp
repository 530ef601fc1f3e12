/*
 * Checks an image component that shows a cached texture through a sprite the test hands it with
 * SetSprite. Size, alignment, alpha and mirroring are set on the image and must show in the sprite
 * or the drawn frame. The image gives a texture back to the cache when another replaces it, and
 * its release takes the sprite along whether or not AddChild has attached it.
 */
#include <gtest/gtest.h>

#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Textures/TextureCache.h"
#include "framework/buttons/ButtonFixture.h"

namespace {
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

// A sprite that notes its release.
struct ProbeSprite : MxpUINodeSprite {
  ProbeSprite(MxpUIEngine* engine, bool* released) : MxpUINodeSprite(engine, nullptr), released(released) {}
  void Release() override {
    // A deferred call returns before the flag is set, so the flag marks only a release that really
    // goes ahead.
    if (DeferRelease()) return;
    *released = true;
    // Comes last, since the member pointer must not be used once the base release has run.
    MxpUINodeSprite::Release();
  }
  bool* released;
};

using ImageTest = ButtonFixture;
}  // namespace

TEST_F(ImageTest, SizeComesFromTheTextureUnlessBothSidesAreGiven) {
  struct Case {
    int width, height;
    // One side alone is not kept or scaled: 30x0 gives 24x12, not 30x12 or 30x15.
    int expectedWidth, expectedHeight;
  } cases[] = {{0, 0, 24, 12}, {30, 0, 24, 12}, {0, 30, 24, 12}, {30, 20, 30, 20}};
  for (const Case& c : cases) {
    auto* image = new MxpUIComponentImage(engine);
    image->SetSize(MxpIntToFixed(c.width), MxpIntToFixed(c.height));  // no sprite yet: stored as given
    EXPECT_EQ(image->GetWidth(), MxpIntToFixed(c.width));
    image->SetSprite(new MxpUINodeSprite(engine, nullptr));
    image->SetTexture(Cached(L"sized", kRed, 24, 12));
    // Asked again now that sprite and texture are there; the first call had no texture to take
    // 24x12 from.
    image->SetSize(MxpIntToFixed(c.width), MxpIntToFixed(c.height));
    EXPECT_EQ(image->GetWidth(), MxpIntToFixed(c.expectedWidth)) << c.width << "x" << c.height;
    EXPECT_EQ(image->GetHeight(), MxpIntToFixed(c.expectedHeight)) << c.width << "x" << c.height;
    EXPECT_EQ(image->GetSprite()->GetWidth(), image->GetWidth());
    EXPECT_EQ(image->GetSprite()->GetHeight(), image->GetHeight());
    image->Release();
  }
}

TEST_F(ImageTest, ReplacedTexturesGoBackToTheCache) {
  auto* image = new MxpUIComponentImage(engine);
  image->SetSprite(new MxpUINodeSprite(engine, nullptr));
  image->AddChild(image->GetSprite());
  MxpUITexture* first = Cached(L"first", kRed);  // the test's own reference
  TextureCache::GetInstance()->IncreaseRefCountInCache(first);
  image->SetTexture(first);
  EXPECT_EQ(Count(first), 2u);
  MxpUITexture* second = Cached(L"second", kBlue);
  image->SetTexture(second);
  EXPECT_EQ(Count(first), 1u);
  EXPECT_EQ(image->GetSprite()->GetTexture(0), second);
  image->SetTexture(Cached(L"third", kBlue));
  // The first texture was given back when the second came, and must not be given back again with
  // the third. The second has no reference of the test's, so it drops to 0.
  EXPECT_EQ(Count(first), 1u);
  EXPECT_EQ(Count(second), 0u);
  image->Release();
  TextureCache::GetInstance()->DecreaseRefCountInCache(first);
}

TEST_F(ImageTest, ReleaseTakesAnUnattachedSpriteAlong) {
  bool released = false;
  auto* image = new MxpUIComponentImage(engine);
  image->SetSprite(new ProbeSprite(engine, &released));
  image->SetTexture(Cached(L"never shown", kRed));
  // The sprite has no parent here, so releasing the image's children would miss it; the image must
  // release it itself.
  image->Release();
  EXPECT_TRUE(released);

  // Attached, it goes with the node tree, once.
  released = false;
  image = new MxpUIComponentImage(engine);
  image->SetSprite(new ProbeSprite(engine, &released));
  image->AddChild(image->GetSprite());
  image->Release();
  EXPECT_TRUE(released);
}

TEST_F(ImageTest, DrawsItsTextureMirroredOnRequestAndPassesAlphaToTheSprite) {
  auto* image = new MxpUIComponentImage(engine);
  image->SetSprite(new MxpUINodeSprite(engine, nullptr));
  image->SetAlignment(MxpUINode::kAlignCenter);
  // Two texels stretched to 80x40 around 60,80 cover 20..100, 60..100, with red left of x 60 and
  // blue right of it. The samples at 30 and 90 lie well off that seam and swap colours when
  // mirrored.
  MxpUITexture* texture = MakeTexture(2, 1, {Rgb565(255, 0, 0), Rgb565(0, 0, 255)});
  ASSERT_EQ(TextureCache::GetInstance()->InsertTextureInCache(L"red blue", 0, texture), S_OK);
  image->SetTexture(texture);
  image->SetSize(MxpIntToFixed(80), MxpIntToFixed(40));
  image->AddChild(image->GetSprite());
  engine->GetRootNode()->AddChild(image);
  EXPECT_EQ(image->GetSprite()->GetAlignment(), MxpUINode::kAlignCenter);
  plat::CapturedFrame frame = Draw();
  EXPECT_TRUE(Near(frame, 30, 80, kRed));
  EXPECT_TRUE(Near(frame, 90, 80, kBlue));
  image->SetFlipHorizontal(true);
  frame = Draw();
  EXPECT_TRUE(Near(frame, 30, 80, kBlue));
  EXPECT_TRUE(Near(frame, 90, 80, kRed));
  image->SetAlpha(kHalf);
  EXPECT_EQ(image->GetSprite()->GetAlpha(), kHalf);
  EXPECT_EQ(image->GetAlpha(), kFull);
  image->Release();
}
