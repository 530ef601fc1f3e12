// The waiting indicator's fade (effects on a fake clock) and its turning.

#include <gtest/gtest.h>

#include "Platform/Core/FakeClock.h"
#include "Source/Components/UIWaitingComponent.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"

namespace {

constexpr MxpFixed Degrees(int d) { return MxpIntToFixed(d); }

class WaitingIndicatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MxpUIEffectManager::Create(&effects), S_OK);
    indicator = new UIWaitingComponent(nullptr, effects);
    ASSERT_EQ(indicator->CreateFadeEffect(), S_OK);
    image = new MxpUIComponent(nullptr);
    indicator->SetImage(image);
    Step(0);
  }
  void TearDown() override {
    if (indicator != nullptr) indicator->Release();
    effects->Destroy();
  }
  // Advances the clock and runs the effects (20 ms ticks).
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
  // Advances the clock and prepares a frame (the indicator turns then).
  void Frame(uint32_t ms) {
    clock.Advance(ms);
    MxpUINode* heads[MxpUINode::kLayerCount] = {};
    indicator->CollectDrawList(heads);
  }

  plat::FakeClock clock;
  plat::ScopedClock scoped{&clock};
  MxpUIEffectManager* effects = nullptr;
  UIWaitingComponent* indicator = nullptr;
  MxpUIComponent* image = nullptr;
};

TEST_F(WaitingIndicatorTest, FadesInAndOutOver250MsWithoutJumps) {
  EXPECT_EQ(image->GetAlpha(), 0) << "created hidden";
  EXPECT_FALSE(indicator->IsShown());
  indicator->Show(false);
  EXPECT_TRUE(indicator->IsShown());
  Step(20);  // the restarted effect's first step: still 0
  EXPECT_EQ(image->GetAlpha(), 0);
  Step(100);
  EXPECT_NEAR(image->GetAlpha(), 0.4 * kMxpFixedOne, 2) << "100 of 250 ms";
  // Hiding now fades from 0.4, not from 1.0.
  const MxpFixed reached = image->GetAlpha();
  indicator->Hide(false);
  EXPECT_FALSE(indicator->IsShown());
  Step(20);
  EXPECT_EQ(image->GetAlpha(), reached);
  Step(120);
  EXPECT_NEAR(image->GetAlpha(), 0.4 * (1.0 - 120.0 / 250.0) * kMxpFixedOne, 2);
  Step(140);
  EXPECT_EQ(image->GetAlpha(), 0);

  // Immediately: full at the next effect step.
  indicator->Show(true);
  Step(20);
  EXPECT_EQ(image->GetAlpha(), kMxpFixedOne);
  indicator->Hide(true);
  Step(20);
  EXPECT_EQ(image->GetAlpha(), 0);
}

TEST_F(WaitingIndicatorTest, TurnsAtItsSpeedOnlyWhileVisible) {
  Frame(500);
  EXPECT_EQ(indicator->GetAngle(), 0) << "hidden: no turn";
  indicator->Show(true);
  Frame(20);  // not yet faded in: the time passes without a turn
  Step(0);
  ASSERT_EQ(indicator->GetFadeAlpha(), kMxpFixedOne);
  struct Case {
    uint32_t elapsed;
    MxpFixed angle;
  } cases[] = {
      {500, Degrees(180)},  // 360 degrees per second
      {250, Degrees(270)},
      {500, Degrees(90)},   // past a full turn
      {125, Degrees(135)},
  };
  for (const Case& c : cases) {
    Frame(c.elapsed);
    EXPECT_EQ(indicator->GetAngle(), c.angle) << "after " << c.elapsed << " ms";
    EXPECT_EQ(image->GetRotation(), c.angle);
  }
  indicator->Hide(true);
  Step(20);
  Frame(400);
  EXPECT_EQ(indicator->GetAngle(), Degrees(135));
  // Shown again, it turns by the time since the last frame only.
  indicator->Show(true);
  Frame(20);
  Step(0);
  Frame(250);
  EXPECT_EQ(indicator->GetAngle(), Degrees(225));
}

TEST_F(WaitingIndicatorTest, TheAngleStaysWithinOneTurnAfterLongTurning) {
  indicator->Show(true);
  Frame(20);
  Step(0);
  // 100.5 s at 360 degrees per second: far beyond what 16.16 degrees hold.
  for (int i = 0; i < 201; ++i) Frame(500);
  EXPECT_EQ(indicator->GetAngle(), Degrees(180));
  indicator->SetSpeed(720);
  Frame(3600 * 1000);  // one frame after an hour's pause: whole turns
  EXPECT_EQ(indicator->GetAngle(), Degrees(180));
  Frame(125);
  EXPECT_EQ(indicator->GetAngle(), Degrees(270));
  EXPECT_EQ(image->GetRotation(), Degrees(270));
}

TEST_F(WaitingIndicatorTest, LayerReachesTheImage) {
  indicator->SetLayer(8);
  EXPECT_EQ(indicator->GetLayer(), 8);
  EXPECT_EQ(image->GetLayer(), 8);
  EXPECT_EQ(indicator->GetChildCount(), 1);
}

TEST_F(WaitingIndicatorTest, ReleaseStopsTheFadeEffect) {
  indicator->Show(false);
  Step(20);
  MxpUIInterpolationEffect* effect = indicator->GetFadeEffect();
  ASSERT_NE(effect, nullptr);
  indicator->Release();
  indicator = nullptr;
  // Stopped and no longer kept: the manager deletes it at its next tick
  // without calling back into the released indicator.
  EXPECT_TRUE(effect->IsFinished());
  EXPECT_FALSE(effect->IsKept());
  Step(300);
}

TEST(WaitingIndicatorWithoutEffect, ShowAndHideDoNothing) {
  UIWaitingComponent* indicator = new UIWaitingComponent(nullptr, nullptr);
  EXPECT_EQ(indicator->CreateFadeEffect(), E_UNEXPECTED);
  indicator->Show(true);
  EXPECT_FALSE(indicator->IsShown());
  indicator->Release();
}

}  // namespace
