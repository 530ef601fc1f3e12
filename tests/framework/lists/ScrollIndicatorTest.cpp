// The scroll indicator's thumb geometry, its fade (effects on a fake clock)
// and how it is drawn.

#include <gtest/gtest.h>

#include "Platform/Core/FakeClock.h"
#include "Source/Components/UIComponentScrollIndicator.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"
#include "framework/engine/EngineFixture.h"
#include "framework/lists/ListTestSupport.h"

using namespace liststest;

namespace {

using Indicator = UIComponentScrollIndicator;

class ScrollIndicatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MxpUIEffectManager::Create(&effects), S_OK);
    indicator = new Indicator(nullptr, effects);
    ASSERT_EQ(indicator->Initialize(), S_OK);
    indicator->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    indicator->SetSize(Px(10), Px(100));
  }
  void TearDown() override {
    if (indicator != nullptr) indicator->Release();
    effects->Destroy();
  }
  // Advances the clock by `ms` and runs the effects every 20 ms on the way,
  // as frames would (a longer gap would be skipped as a stall).
  void Step(uint32_t ms) {
    for (uint32_t left = ms; left > 0;) {
      const uint32_t step = left < 20 ? left : 20;
      clock.Advance(step);
      effects->Run();
      left -= step;
    }
    effects->Run();
  }
  MxpFixed Alpha() { return indicator->GetThumbSprite()->GetAlpha(); }
  double ThumbTop() { return ToPx(indicator->GetThumbFrameSprite()->GetPosition().y); }
  double ThumbHeight() { return ToPx(indicator->GetThumbFrameSprite()->GetHeight()); }

  plat::FakeClock clock;
  plat::ScopedClock scoped{&clock};
  MxpUIEffectManager* effects = nullptr;
  Indicator* indicator = nullptr;
};

TEST_F(ScrollIndicatorTest, TheThumbShowsTheVisiblePartOfTheContent) {
  struct Case {
    int view, content, position;
    double top, height;
  } cases[] = {
      {100, 400, 0, 0, 25},
      {100, 400, 150, 37.5, 25},
      {100, 400, 300, 75, 25},      // at the end: the thumb ends at the bottom
      {100, 400, 350, 87.5, 12.5},  // pulled past the end: the span is clamped
      {100, 400, -40, 0, 15},       // pulled past the top
      {100, 10000, 5000, 43, 8},    // 1 %: 8 pixels, ending at the scaled end (51)
      {100, 10000, 0, 0, 8},        // never above the top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.view << "/" << c.content << " at " << c.position);
    indicator->OnListMoved(Px(c.view), Px(c.content), Px(c.position));
    EXPECT_DOUBLE_EQ(ThumbTop(), c.top);
    EXPECT_DOUBLE_EQ(ThumbHeight(), c.height);
    MxpUINodeSprite* thumb = indicator->GetThumbSprite();
    EXPECT_EQ(thumb->GetPosition().x, Px(1));
    EXPECT_DOUBLE_EQ(ToPx(thumb->GetPosition().y), c.top + 1);
    EXPECT_EQ(thumb->GetWidth(), Px(8));
    EXPECT_DOUBLE_EQ(ToPx(thumb->GetHeight()), c.height - 2);
  }
  MxpUINodeSprite* frame = indicator->GetFrameSprite();
  MxpUINodeSprite* track = indicator->GetTrackSprite();
  EXPECT_EQ(frame->GetPosition().x, 0);
  EXPECT_EQ(frame->GetWidth(), Px(10));
  EXPECT_EQ(frame->GetHeight(), Px(100));
  EXPECT_EQ(track->GetPosition().y, Px(1));
  EXPECT_EQ(track->GetWidth(), Px(8));
  EXPECT_EQ(track->GetHeight(), Px(98));
  for (MxpUINodeSprite* sprite : {frame, track, indicator->GetThumbFrameSprite(), indicator->GetThumbSprite()}) {
    EXPECT_EQ(sprite->GetLayer(), Indicator::kLayer);
    EXPECT_EQ(sprite->GetAlignment(), MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  }
  indicator->SetLayer(9);
  EXPECT_EQ(indicator->GetThumbSprite()->GetLayer(), 9);
}

TEST_F(ScrollIndicatorTest, ResizingReplacesTheThumbFromTheLastReport) {
  indicator->OnListMoved(Px(100), Px(400), Px(150));
  indicator->SetSize(Px(10), Px(200));
  EXPECT_DOUBLE_EQ(ThumbTop(), 75.0);
  EXPECT_DOUBLE_EQ(ThumbHeight(), 50.0);
  EXPECT_EQ(indicator->GetFrameSprite()->GetHeight(), Px(200));
}

TEST_F(ScrollIndicatorTest, MovementFadesTheBarInHoldsItAndFadesItOut) {
  Step(0);
  // Created opaque; the first fade-out runs after a second. Content that
  // fits never shows the bar.
  EXPECT_EQ(Alpha(), kMxpFixedOne);
  indicator->OnListMoved(Px(200), Px(100), 0);
  EXPECT_FALSE(indicator->IsShown());
  Step(1300);
  EXPECT_EQ(Alpha(), 0);

  indicator->OnListMoved(Px(100), Px(400), 0);
  EXPECT_TRUE(indicator->IsShown());
  Step(20);
  EXPECT_EQ(Alpha(), 0);
  Step(120);
  EXPECT_NEAR(Alpha(), 0.48 * kMxpFixedOne, 2) << "fading in over 250 ms";
  Step(140);
  EXPECT_EQ(Alpha(), kMxpFixedOne);
  EXPECT_FALSE(indicator->IsShown()) << "fully shown: the fade-out is started";
  // The same report again does not restart anything.
  Step(900);
  indicator->OnListMoved(Px(100), Px(400), 0);
  EXPECT_EQ(Alpha(), kMxpFixedOne) << "held for a second";
  Step(120);
  EXPECT_NEAR(Alpha(), 0.92 * kMxpFixedOne, 2) << "20 ms into the fade-out";
  Step(120);
  EXPECT_NEAR(Alpha(), 0.44 * kMxpFixedOne, 2);
  // A movement during the fade-out fades in again from there.
  const MxpFixed reached = Alpha();
  indicator->OnListMoved(Px(100), Px(400), Px(10));
  Step(20);
  EXPECT_EQ(Alpha(), reached);
  Step(260);
  EXPECT_EQ(Alpha(), kMxpFixedOne);
  Step(1300);
  EXPECT_EQ(Alpha(), 0);
  for (MxpUINodeSprite* sprite : {indicator->GetFrameSprite(), indicator->GetTrackSprite(),
                                  indicator->GetThumbFrameSprite()}) {
    EXPECT_EQ(sprite->GetAlpha(), 0);
  }
}

TEST_F(ScrollIndicatorTest, ReleaseStopsTheFadeEffect) {
  MxpUIInterpolationEffect* effect = indicator->GetFadeEffect();
  ASSERT_NE(effect, nullptr);
  indicator->Release();
  indicator = nullptr;
  EXPECT_TRUE(effect->IsFinished());
  EXPECT_FALSE(effect->IsKept());
  // The manager drops it without calling the released indicator.
  Step(2000);
}

class ScrollIndicatorDrawingTest : public EngineFixture {};

TEST_F(ScrollIndicatorDrawingTest, TheThumbLiesOnTheTrackInsideTheFrame) {
  auto* indicator = new Indicator(engine, nullptr);
  ASSERT_EQ(indicator->Initialize(), S_OK);
  indicator->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  indicator->SetSize(Px(10), Px(100));
  indicator->SetPosition(Px(-5), Px(-50), 0);  // window x 75..85, y 10..110
  engine->GetRootNode()->AddChild(indicator);
  indicator->OnListMoved(Px(100), Px(400), Px(100));  // thumb at 25..50

  const plat::CapturedFrame frame = Draw();
  const Rgb frameColor{104, 118, 134};
  const Rgb track{138, 151, 165};
  const Rgb thumb{220, 224, 228};
  EXPECT_TRUE(Near(frame, 75, 20, frameColor));
  EXPECT_TRUE(Near(frame, 84, 20, frameColor));
  EXPECT_TRUE(Near(frame, 80, 20, track));
  EXPECT_TRUE(Near(frame, 80, 100, track));
  EXPECT_TRUE(Near(frame, 75, 47, frameColor)) << "the thumb's frame";
  EXPECT_TRUE(Near(frame, 80, 47, thumb));
  EXPECT_TRUE(Near(frame, 84, 47, frameColor));
  EXPECT_TRUE(Near(frame, 80, 70, track)) << "below the thumb";
  EXPECT_TRUE(Near(frame, 70, 50, Rgb{0, 0, 0}));
}

}  // namespace
