/*
 * Drives a halo that keeps an off sprite and an on sprite as children and puts one content
 * component between them. Hit tests follow the content, the textures decide the sprites' size and
 * visibility, and layer, alignment and alpha are passed on to the parts. Releases are checked
 * through the cache's reference counts, for which a test takes a reference of its own. SetUp
 * attaches the halo to the root node, and each test must release it itself.
 */
#include <gtest/gtest.h>

#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentHalo.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Textures/TextureCache.h"
#include "framework/buttons/ButtonFixture.h"

namespace {
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

class HaloTest : public ButtonFixture {
 protected:
  void SetUp() override {
    ButtonFixture::SetUp();
    halo = new UIComponentHalo(engine);
    engine->GetRootNode()->AddChild(halo);
  }
  // A component on window pixels 40..80, 70..90.
  MxpUIComponent* Content() {
    auto* content = new MxpUIComponent(engine);
    content->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    content->SetSize(MxpIntToFixed(40), MxpIntToFixed(20));
    // Positions count from the window's centre at 60,80, so -20,-10 puts the left-top corner at
    // 40,70 and the 40x20 size ends it at 80,90.
    content->SetPosition(MxpIntToFixed(-20), MxpIntToFixed(-10), 0);
    return content;
  }
  UIComponentHalo* halo = nullptr;
};
}  // namespace

TEST_F(HaloTest, TheContentLiesBetweenTheSpritesAndIsReplacedWithoutLeaks) {
  EXPECT_EQ(halo->GetChildCount(), 2);
  EXPECT_EQ(halo->GetChildAt(0), halo->GetOffSprite());
  EXPECT_EQ(halo->GetChildAt(1), halo->GetOnSprite());

  // An image content holding a texture shows whether it was released.
  auto* first = new MxpUIComponentImage(engine);
  MxpUITexture* texture = Cached(L"halo content", kRed);
  // SetTexture takes over the reference Cached made, so this second one is the test's: the count
  // reads 2 while the image lives and 1 once it is gone.
  TextureCache::GetInstance()->IncreaseRefCountInCache(texture);
  first->SetTexture(texture);
  halo->SetContent(first, true);
  const MxpUINode* expected[] = {halo->GetOffSprite(), first, halo->GetOnSprite()};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(halo->GetChildAt(i), expected[i]);

  halo->SetContent(first, true);  // the same content again: kept, not released
  EXPECT_EQ(halo->GetChildCount(), 3);
  EXPECT_EQ(Count(texture), 2u);

  MxpUIComponent* second = Content();
  halo->SetContent(second, true);  // the first is released
  EXPECT_EQ(Count(texture), 1u);
  const MxpUINode* replaced[] = {halo->GetOffSprite(), second, halo->GetOnSprite()};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(halo->GetChildAt(i), replaced[i]);

  // The flag decides about the outgoing content, not the new one: true released the first above,
  // false only detaches the second.
  halo->SetContent(nullptr, false);  // taken out, left to the caller
  EXPECT_EQ(halo->GetChildCount(), 2);
  EXPECT_EQ(second->GetParent(), nullptr);
  second->Release();
  TextureCache::GetInstance()->DecreaseRefCountInCache(texture);
  halo->Release();
}

TEST_F(HaloTest, HitsAreTheContents) {
  MxpUITexture* on = Cached(L"halo on", kRed, 100, 60);
  halo->SetAlignment(MxpUINode::kAlignCenter);
  halo->SetTextures(on, nullptr);
  halo->SetSize(0, 0);
  // The 100x60 image centred on 60,80 covers 10..110, 50..110, so all three points lie in the
  // frame but only the first in the content's 40..80, 70..90.
  const MxpPoint centre{60, 80}, edge{25, 60}, beside{85, 80};
  EXPECT_FALSE(halo->HitTest(&centre));  // without content: never hit

  MxpUIComponent* content = Content();
  halo->SetContent(content, true);
  // Set again after SetContent because the expected rectangle holds only for left-top alignment.
  // Centred like the halo, the content would cover 20..60, 60..80 and the edge point 25,60 would
  // be a hit.
  content->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  EXPECT_TRUE(halo->HitTest(&centre));
  EXPECT_FALSE(halo->HitTest(&edge));  // in the frame, off the content
  EXPECT_FALSE(halo->HitTest(&beside));

  // Content released elsewhere is forgotten.
  content->Release();
  // The content's own release must clear the halo's pointer, or the hit test and the halo's
  // release below would reach a freed component.
  EXPECT_EQ(halo->GetContent(), nullptr);
  EXPECT_FALSE(halo->HitTest(&centre));
  halo->Release();
}

TEST_F(HaloTest, TexturesDecideVisibilityAndSizeAndGoBackToTheCache) {
  MxpUITexture* off = Cached(L"halo off", kBlue, 20, 10);
  TextureCache::GetInstance()->IncreaseRefCountInCache(off);
  halo->SetTextures(nullptr, off);
  EXPECT_FALSE(halo->GetOnSprite()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_TRUE(halo->GetOffSprite()->HasFlag(MxpUINode::kFlagVisible));
  halo->SetSize(MxpIntToFixed(50), MxpIntToFixed(50));  // no size yet: the texture's
  for (MxpUINode* node : {static_cast<MxpUINode*>(halo), static_cast<MxpUINode*>(halo->GetOffSprite()),
                          static_cast<MxpUINode*>(halo->GetOnSprite())}) {
    EXPECT_EQ(node->GetWidth(), MxpIntToFixed(20));
    EXPECT_EQ(node->GetHeight(), MxpIntToFixed(10));
  }
  // Now that the halo has a size the arguments count: 30x40 is taken as given, where 50x50 gave
  // way to the image's 20x10.
  halo->SetSize(MxpIntToFixed(30), MxpIntToFixed(40));
  EXPECT_EQ(halo->GetOnSprite()->GetWidth(), MxpIntToFixed(30));
  EXPECT_EQ(halo->GetHeight(), MxpIntToFixed(40));

  // Drawn: the off image around the centre.
  halo->SetAlignment(MxpUINode::kAlignCenter);
  EXPECT_TRUE(Near(Draw(), 60, 80, kBlue));

  halo->SetTextures(Cached(L"halo on 2", kRed), Cached(L"halo off 2", kRed));
  EXPECT_EQ(Count(off), 1u);
  EXPECT_TRUE(halo->GetOnSprite()->HasFlag(MxpUINode::kFlagVisible));
  halo->Release();
  TextureCache::GetInstance()->DecreaseRefCountInCache(off);
}

TEST_F(HaloTest, LayerAlignmentAndAlphaReachEveryPart) {
  MxpUIComponent* content = Content();
  halo->SetContent(content, true);
  halo->SetLayer(7);
  halo->SetAlignment(MxpUINode::kAlignRight | MxpUINode::kAlignBottom);
  halo->SetAlpha(kHalf);
  for (MxpUINodeSprite* sprite : {halo->GetOnSprite(), halo->GetOffSprite()}) {
    EXPECT_EQ(sprite->GetLayer(), 7);
    EXPECT_EQ(sprite->GetAlignment(), MxpUINode::kAlignRight | MxpUINode::kAlignBottom);
    EXPECT_EQ(sprite->GetAlpha(), kHalf);
  }
  EXPECT_EQ(content->GetLayer(), 7);
  EXPECT_EQ(content->GetAlignment(), MxpUINode::kAlignRight | MxpUINode::kAlignBottom);
  EXPECT_EQ(content->GetAlpha(), kHalf);
  // The halo hands the alpha on without keeping it, so reading it back gives kFull, not kHalf.
  EXPECT_EQ(halo->GetAlpha(), kFull);
  halo->Release();
}
