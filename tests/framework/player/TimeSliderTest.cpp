// The player's position bar on the headless engine: the position kept
// within the duration and the white bar covering the played share.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Source/Engine/MxpUINodeSprite.h"
#include "VelaPanel/Music/TimeSlider.h"
#include "framework/engine/EngineFixture.h"

namespace {

constexpr MxpFixed F(int v) { return MxpIntToFixed(v); }

class TimeSliderTest : public EngineFixture {
 protected:
  void TearDown() override {
    for (TimeSlider* slider : made) slider->Release();
    EngineFixture::TearDown();
  }
  // Left-top aligned at a view position, width x height.
  TimeSlider* Make(int x, int y, int width, int height) {
    auto* slider = new TimeSlider(engine);
    slider->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    static_cast<MxpUINode*>(slider)->SetPosition(F(x), F(y), 0);
    slider->SetSize(F(width), F(height));
    engine->GetRootNode()->AddChild(slider);
    made.push_back(slider);
    return slider;
  }
  std::vector<TimeSlider*> made;
};

TEST_F(TimeSliderTest, PositionStaysWithinTheDurationAndSizesTheWhiteBar) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, int64_t>> steps;  // 'd' duration, 'p' position, in that order
    int64_t position;
    int width;  // of the white bar, pixels (the slider is 200 wide)
  };
  const std::vector<Case> cases = {
      {"no duration shows nothing", {{'p', 5'000'000}}, 0, 0},
      {"a quarter", {{'d', 40'000'000}, {'p', 10'000'000}}, 10'000'000, 50},
      {"past the end is the end", {{'d', 40'000'000}, {'p', 90'000'000}}, 40'000'000, 200},
      {"before the start is the start", {{'d', 40'000'000}, {'p', -1}}, 0, 0},
      {"a shorter duration pulls the position down", {{'d', 40'000'000}, {'p', 30'000'000}, {'d', 20'000'000}},
       20'000'000, 200},
      {"a negative duration is no duration", {{'d', 40'000'000}, {'p', 30'000'000}, {'d', -5}}, 0, 0},
      {"a third, truncated", {{'d', 3}, {'p', 1}}, 1, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimeSlider* slider = Make(-100, 0, 200, 4);
    for (const auto& [what, value] : c.steps) {
      if (what == 'd') {
        slider->SetDuration(value);
      } else {
        slider->SetPosition(value);
      }
    }
    EXPECT_EQ(slider->GetPosition(), c.position);
    EXPECT_GE(slider->GetDuration(), 0);
    EXPECT_EQ(MxpFixedToInt(slider->GetForeground()->GetWidth()), c.width);
    EXPECT_EQ(slider->GetForeground()->GetHeight(), F(4));
    EXPECT_EQ(slider->GetBackground()->GetWidth(), F(200));
  }
}

TEST_F(TimeSliderTest, ResizingKeepsTheShare) {
  TimeSlider* slider = Make(-100, 0, 200, 4);
  slider->SetDuration(100);
  slider->SetPosition(25);
  slider->SetSize(F(80), F(2));
  EXPECT_EQ(slider->GetForeground()->GetWidth(), F(20));
  EXPECT_EQ(slider->GetForeground()->GetHeight(), F(2));
  EXPECT_EQ(slider->GetBackground()->GetWidth(), F(80));
  // The node's own placement is still reachable beside the time operations.
  EXPECT_EQ(static_cast<MxpUINode*>(slider)->GetPosition().x, F(-100));
}

TEST_F(TimeSliderTest, ThePlayingBarAsksForAFrameOnlyWhenItGrowsByAWholePixel) {
  // A three-minute track on the 480-pixel bar, its position set every frame
  // (33 ms) for ten seconds: about 2.7 pixels a second.
  TimeSlider* slider = Make(-240, 0, 480, 4);
  const int64_t duration = 180LL * 10'000'000;
  slider->SetDuration(duration);
  MxpUINode::TakeSceneChanged();
  int changes = 0;
  MxpFixed last = slider->GetForeground()->GetWidth();
  for (int64_t t = 0; t <= 10LL * 10'000'000; t += 330'000) {
    slider->SetPosition(t);
    const MxpFixed width = slider->GetForeground()->GetWidth();
    EXPECT_EQ(width % kMxpFixedOne, 0) << "at " << t;
    EXPECT_EQ(MxpUINode::TakeSceneChanged(), width != last) << "at " << t;
    if (width != last) ++changes;
    last = width;
  }
  EXPECT_EQ(MxpFixedToInt(last), 26);  // 10 s of 180 s of 480 pixels, truncated
  EXPECT_EQ(changes, 26);
}

TEST_F(TimeSliderTest, WhiteCoversThePlayedPartOfTheGreenBar) {
  // 160 x 120 screen: the bar spans window x 0..159, y 50..69.
  TimeSlider* slider = Make(-80, -10, 160, 20);
  slider->SetLayer(3);
  slider->SetDuration(1'000'000);
  const Rgb white{255, 255, 255};
  const Rgb green{71, 118, 72};
  const Rgb black{0, 0, 0};
  struct Case {
    int64_t position;
    std::vector<std::pair<int, Rgb>> samples;  // window x at y 60
  };
  const Case cases[] = {
      {0, {{2, green}, {80, green}, {157, green}}},
      {250'000, {{2, white}, {37, white}, {43, green}, {157, green}}},
      {750'000, {{2, white}, {117, white}, {123, green}, {157, green}}},
      {2'000'000, {{2, white}, {80, white}, {157, white}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position);
    slider->SetPosition(c.position);
    const plat::CapturedFrame frame = Draw();
    for (const auto& [x, colour] : c.samples) EXPECT_TRUE(Near(frame, x, 60, colour));
    EXPECT_TRUE(Near(frame, 80, 45, black));  // above the bar
  }
}

}  // namespace
