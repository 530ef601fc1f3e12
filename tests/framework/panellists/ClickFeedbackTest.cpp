// The click flash of list rows and the long-press ring, stepped through the
// effect manager on a fake clock.

#include <gtest/gtest.h>

#include <string>

#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "VelaPanel/Lists/ListItemWithClickFeedback.h"
#include "VelaPanel/Lists/LongpressIndicator.h"
#include "framework/lists/ListTestSupport.h"
#include "framework/panellists/PanelListsFixture.h"

using liststest::Px;

namespace {

// A row with the least a click flash needs: an overlay of its own size, handed to the base class
// and hidden until a click. It counts how often the action at the end of the fade runs.
class ClickRow : public ListItemWithClickFeedback {
 public:
  ClickRow(MxpUIEngine* engine, int* clicks) : ListItemWithClickFeedback(engine), m_clicks(clicks) {
    SetSize(Px(400), Px(80));
    MxpUINodeSprite* overlay = CreateClickOverlay();
    overlay->SetLayer(2);
    overlay->SetSize(Px(400), Px(80));
    AddChild(overlay);
    SetClickOverlay(overlay);
    HideClickOverlay();
  }
  void OnClickFeedbackFinished() override { ++*m_clicks; }

 private:
  // Points to a counter in the test body, so the callback may only run while that test does.
  int* m_clicks;
};

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  // Goes on one character after each hit, so overlapping matches count too.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

using ClickFeedbackTest = PanelListsFixture;

// The checks follow a fade from half opacity to nothing in about 300 ms: near 50% after 20 ms,
// near 25% after 160 ms, still without the action at 280 ms, and done at 320 ms.
TEST_F(ClickFeedbackTest, TheActionRunsWhenTheFadeHasEnded) {
  int clicks = 0;
  auto* row = new ClickRow(Engine(), &clicks);
  Root()->AddChild(row);
  MxpUINodeSprite* overlay = row->GetClickOverlay();
  EXPECT_FALSE(overlay->HasFlag(MxpUINode::kFlagVisible));
  const MxpFixed* colour = overlay->GetVertexColors();
  EXPECT_EQ((std::vector<MxpFixed>{colour[0], colour[1], colour[2], colour[3]}),
            (std::vector<MxpFixed>{0, 0, 0, kMxpFixedOne}));

  row->StartClickAnimation();
  RunEffects(20);
  EXPECT_TRUE(overlay->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_GT(overlay->GetAlpha(), kMxpFixedOne * 45 / 100);
  EXPECT_LE(overlay->GetAlpha(), kMxpFixedOne / 2);
  RunEffects(140);
  EXPECT_NEAR(overlay->GetAlpha(), kMxpFixedOne / 4, kMxpFixedOne / 20);
  RunEffects(120);
  EXPECT_EQ(clicks, 0);
  RunEffects(40);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(overlay->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(row->IsClickAnimating());
}

TEST_F(ClickFeedbackTest, ASecondClickRestartsTheFadeAndOnlyItsActionRuns) {
  int clicks = 0;
  auto* row = new ClickRow(Engine(), &clicks);
  Root()->AddChild(row);
  row->StartClickAnimation();
  RunEffects(200);
  row->StartClickAnimation();
  RunEffects(20);
  EXPECT_GT(row->GetClickOverlay()->GetAlpha(), kMxpFixedOne * 45 / 100);
  // 280 ms after the second click and 480 ms after the first. The first fade would have ended by
  // now, so a count of 0 shows that its action was dropped.
  RunEffects(260);
  EXPECT_EQ(clicks, 0);
  RunEffects(60);
  EXPECT_EQ(clicks, 1);
  // Long enough for a leftover fade to end and raise the count a second time.
  RunEffects(400);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(Count(Output(), "Triggering a click animation over an existing one."), 1u);
}

TEST_F(ClickFeedbackTest, ARowReleasedDuringItsFadeIsNotCalledBack) {
  int clicks = 0;
  auto* row = new ClickRow(Engine(), &clicks);
  Root()->AddChild(row);
  row->StartClickAnimation();
  RunEffects(100);
  row->Release();
  // The fade would have ended about 200 ms into this stretch, so an effect that still called the
  // row would show in the count.
  RunEffects(400);
  EXPECT_EQ(clicks, 0);
}

class LongpressIndicatorTest : public PanelListsFixture {
 protected:
  void SetUp() override {
    // Must come first, since the engine and the root used below belong to the base fixture.
    PanelListsFixture::SetUp();
    indicator = new LongpressIndicator(Engine());
    indicator->SetAlignment(MxpUINode::kAlignCenter);
    indicator->SetLayer(2);
    Root()->AddChild(indicator);
  }
  // Which frame (1-8) the sprite shows, 0 for none or while it is invisible.
  int ShownFrame() {
    MxpUINodeSprite* sprite = indicator->GetSprite();
    if (!sprite->HasFlag(MxpUINode::kFlagVisible) || sprite->GetAlpha() == 0) return 0;
    for (int i = 0; i < LongpressIndicator::kFrameCount; ++i) {
      if (sprite->GetTexture(0) == indicator->GetFrameTexture(i)) return i + 1;
    }
    // Visible, but with a texture that is none of the frames: -1 keeps this from passing for a
    // hidden ring.
    return -1;
  }

  LongpressIndicator* indicator = nullptr;
};

TEST_F(LongpressIndicatorTest, FramesTwoToEightFollowOnePeriodApartAfterTheDelay) {
  // Nothing is decoded while the panel starts; the first press loads them.
  EXPECT_FALSE(indicator->HasTextures());
  EXPECT_FALSE(indicator->GetSprite()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(indicator->GetSprite()->GetWidth(), Px(200));

  // 1000 ms: a period of (1000 - 200) / 8 = 100 ms.
  indicator->Start(1000, MxpPoint{100, 200});
  ASSERT_TRUE(indicator->HasTextures());
  // The node is aligned to the centre, so a screen point is given relative to the middle at (240,
  // 400): 100 becomes -140 and 200 becomes -200.
  EXPECT_EQ(indicator->GetPosition().x, Px(100 - 240));
  EXPECT_EQ(indicator->GetPosition().y, Px(200 - 400));
  std::vector<std::pair<int, int>> seen;  // (ms, frame) at each change
  int last = 0;
  // Only changes are recorded. Frame 2 comes at 200 + 100 = 300 ms and one more follows each 100
  // ms, up to frame 8 at 900 ms; the remaining time shows that nothing comes after it.
  for (int ms = 20; ms <= 1100; ms += 20) {
    RunEffects(20);
    Collect(indicator);
    const int frame = ShownFrame();
    if (frame != last) seen.push_back({ms, frame});
    last = frame;
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                      {300, 2}, {400, 3}, {500, 4}, {600, 5}, {700, 6}, {800, 7}, {900, 8}}));
  EXPECT_FALSE(indicator->IsRunning());
  EXPECT_EQ(indicator->GetFrameCounter(), 8u);
  indicator->Hide();
  EXPECT_EQ(ShownFrame(), 0);

  // Restart: the same point, from the start.
  indicator->SetPosition(0, 0, 0);
  indicator->Restart(1000);
  EXPECT_EQ(indicator->GetPosition().x, Px(100 - 240));
  // Started between effect ticks: it counts from the next tick.
  RunEffects(280);
  EXPECT_EQ(ShownFrame(), 0);
  RunEffects(40);
  EXPECT_EQ(ShownFrame(), 2);
}

// A press that ends early hides the ring: its timer stops with it, and the
// frames stand still until the next Start.
TEST_F(LongpressIndicatorTest, HidingStopsTheFrames) {
  indicator->Start(1000, MxpPoint{100, 200});
  // Just past frame 3, which is due at 400 ms.
  RunEffects(420);
  Collect(indicator);
  ASSERT_EQ(ShownFrame(), 3);
  indicator->Hide();
  EXPECT_FALSE(indicator->IsRunning());
  const uint32_t counter = indicator->GetFrameCounter();
  // ShownFrame gives 0 for any hidden sprite, so the texture itself is compared to show that the
  // frames stand still.
  MxpUITexture* texture = indicator->GetSprite()->GetTexture(0);
  // Brings the total to 1020 ms, by which time a timer still running would have gone through to
  // frame 8.
  RunEffects(600);
  Collect(indicator);
  EXPECT_EQ(indicator->GetFrameCounter(), counter);
  EXPECT_EQ(indicator->GetSprite()->GetTexture(0), texture);
  EXPECT_EQ(ShownFrame(), 0);
  indicator->Start(1000, MxpPoint{100, 200});
  EXPECT_TRUE(indicator->IsRunning());
  RunEffects(320);
  EXPECT_EQ(ShownFrame(), 2);
}

TEST_F(LongpressIndicatorTest, AHoldTooShortForAPeriodDoesNotStart) {
  // (207 - 200) / 8 is 0 in whole numbers, so there is no period to run with; 208 is the shortest
  // hold that gives one.
  indicator->Start(207, MxpPoint{10, 10});
  EXPECT_FALSE(indicator->IsRunning());
  EXPECT_FALSE(indicator->GetSprite()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_NE(Output().find("period <= 0"), std::string::npos);
  indicator->Start(208, MxpPoint{10, 10});  // a period of 1 ms
  EXPECT_TRUE(indicator->IsRunning());
}

// Runs the inherited SetUp with a screen of 320 by 240, so that the indicator picks its frames for
// that size.
class QvgaLongpressIndicatorTest : public LongpressIndicatorTest {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }
};

TEST_F(QvgaLongpressIndicatorTest, UsesTheSmallFrames) {
  // Loaded by hand, as there is no press in this test to do it.
  ASSERT_TRUE(indicator->LoadFrames());
  EXPECT_EQ(indicator->GetSprite()->GetWidth(), Px(100));
  EXPECT_EQ(indicator->GetFrameTexture(0)->GetWidth(), 100u);
}

}  // namespace
