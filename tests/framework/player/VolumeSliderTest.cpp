// The player's volume bar on the headless engine with a real input manager,
// effect manager and component factory on a fake clock, and images of known
// colours and sizes in a module folder of the test's own: levels set,
// tapped, dragged and held, both orientations, the QVGA set, the lit
// segments on screen, and every texture given back.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Factory/MxpUIComponentFactory.h"
#include "Source/Host/ModulePaths.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "VelaPanel/Music/VolumeSlider.h"
#include "VelaPanel/Music/VolumeSliderListener.h"
#include "framework/buttons/ButtonFixture.h"
#include "framework/textures/TextureTestSupport.h"
#include "support/TestSupport.h"

namespace {

using texturetest::Rgba;

constexpr MxpFixed F(int v) { return MxpIntToFixed(v); }

constexpr Rgb kLit{0, 255, 0};
constexpr Rgb kUnlit{255, 0, 0};

struct Levels : VolumeSliderListener {
  void OnVolumeChanged(VolumeSlider* slider, int32_t level) override {
    told.push_back(level);
    from = slider;
  }
  std::vector<int32_t> Take() {
    std::vector<int32_t> out;
    out.swap(told);
    return out;
  }
  std::vector<int32_t> told;
  VolumeSlider* from = nullptr;
};

// The images the slider asks for, in WVGA and (with "q_", half size) QVGA
// sizes: grey buttons, white icons, a red unlit and a green lit segment.
void WriteImages(const testsupport::TempDir& dir) {
  struct Image {
    const char* name;
    uint32_t width, height;
    Rgba colour;
  };
  const Image images[] = {
      {"button_small.png", 92, 86, {60, 60, 60, 255}},  {"button_small_down.png", 92, 86, {30, 30, 30, 255}},
      {"vol_low.png", 48, 40, {255, 255, 255, 255}},    {"vol_high.png", 48, 40, {255, 255, 255, 255}},
      {"volume_bar.png", 10, 40, {255, 0, 0, 255}},     {"volume_bar_tapped.png", 10, 40, {0, 255, 0, 255}},
  };
  for (const char* set : {"WVGA", "QVGA"}) {
    const bool qvga = std::string(set) == "QVGA";
    const std::string folder = dir.Path() + "/Resources/" + set;
    ASSERT_EQ(testsupport::RunCommand("mkdir -p '" + folder + "'", nullptr), 0);
    for (const Image& image : images) {
      const uint32_t width = qvga ? image.width / 2 : image.width;
      const uint32_t height = qvga ? image.height / 2 : image.height;
      const Rgba colour = image.colour;
      texturetest::WriteBytes(folder + "/" + (qvga ? "q_" : "") + image.name,
                              texturetest::EncodeImage(width, height, [colour](uint32_t, uint32_t) { return colour; }));
    }
  }
}

class VolumeSliderTest : public ButtonFixture {
 protected:
  int ScreenWidth() const override { return 480; }
  int ScreenHeight() const override { return 800; }

  void SetUp() override {
    ButtonFixture::SetUp();
    m_savedFolder = ModulePaths::GetInstance()->GetModuleFolder();
    WriteImages(dir);
    ModulePaths::GetInstance()->SetModuleFolder(texturetest::DevicePath(dir.Path() + "/"));
    ASSERT_EQ(MxpUIComponentFactory::CreateInstance(&factory, engine, &input, nullptr, effects, nullptr, nullptr),
              S_OK);
  }

  void TearDown() override {
    for (MxpUINode* node : made) node->Release();
    made.clear();
    // Checks that every texture went back to the cache.
    ButtonFixture::TearDown();
    delete factory;
    ModulePaths::GetInstance()->SetModuleFolder(m_savedFolder);
  }

  // A slider placed at a view position under `parent` (the root when null),
  // active, telling `levels`.
  VolumeSlider* Make(int x = 0, int y = 0, MxpUINode* parent = nullptr) {
    auto* slider = new VolumeSlider(engine, &input, effects, factory);
    slider->SetListener(&levels);
    slider->SetPosition(F(x), F(y), 0);
    slider->Activate();
    if (parent == nullptr) {
      engine->GetRootNode()->AddChild(slider);
      made.push_back(slider);
    } else {
      parent->AddChild(slider);
    }
    return slider;
  }

  static int LitCount(VolumeSlider* slider) {
    int lit = 0;
    for (int i = 0; i < VolumeSlider::kSegmentCount; ++i) {
      MxpUITexture* shown = slider->GetSegment(i)->GetTexture(0);
      EXPECT_TRUE(shown == slider->GetLitTexture() || shown == slider->GetUnlitTexture()) << "segment " << i;
      // Lit segments come first.
      if (shown == slider->GetLitTexture()) {
        EXPECT_EQ(lit, i) << "segment " << i << " is lit after an unlit one";
        ++lit;
      }
    }
    return lit;
  }

  // Frames of 20 ms for `ms`.
  void Run(uint32_t ms) {
    for (uint32_t done = 0; done < ms; done += MxpUIEffectManager::kTickMs) Frame();
  }

  testsupport::TempDir dir;
  MxpUIComponentFactory* factory = nullptr;
  Levels levels;
  std::vector<MxpUINode*> made;

 private:
  std::wstring m_savedFolder;
};

// In portrait a slider at view (0, 0) has its top centre at window (240,
// 400): the bar spans x 110..370, y 400..486; the minus button x 14..106,
// the plus button x 374..466.
constexpr int kBarLeft = 110;
constexpr int kBarTop = 400;
constexpr int kPlusX = 420;
constexpr int kMinusX = 60;
constexpr int kButtonY = 440;

TEST_F(VolumeSliderTest, LaysOutBarButtonsAndSegmentsForEachOrientation) {
  VolumeSlider* slider = Make();
  EXPECT_EQ(slider->GetLevel(), 0);
  EXPECT_EQ(LitCount(slider), 0);
  EXPECT_EQ(slider->FocusChainLength(), 2u);
  ASSERT_NE(slider->GetMinusButton(), nullptr);
  ASSERT_NE(slider->GetPlusButton(), nullptr);

  // Portrait: horizontal, segment 0 on the left, spacing 260 / 15.
  EXPECT_EQ(slider->GetWidth(), F(260));
  EXPECT_EQ(slider->GetHeight(), F(86));
  EXPECT_EQ(slider->GetAlignment(), MxpUINode::kAlignTop | MxpUINode::kAlignHCenter);
  EXPECT_EQ(slider->GetMinusButton()->GetPosition().x, F(-226));
  EXPECT_EQ(slider->GetPlusButton()->GetPosition().x, F(134));
  const MxpFixed portraitSpacing = F(260) / 15;
  for (int i : {0, 6, 7, 13}) {
    SCOPED_TRACE(testing::Message() << "portrait segment " << i);
    MxpUINodeSprite* segment = slider->GetSegment(i);
    EXPECT_EQ(segment->GetPosition().x, (2 * (i - 7) + 1) * portraitSpacing / 2);
    EXPECT_EQ(segment->GetPosition().y, F(45));
    EXPECT_EQ(segment->GetRotation(), 0);
    EXPECT_EQ(segment->GetWidth(), F(10));
  }

  // Landscape: upright, segment 0 at the bottom, each segment turned.
  Rotate(true);
  EXPECT_EQ(slider->GetWidth(), F(92));
  EXPECT_EQ(slider->GetHeight(), F(175));
  EXPECT_EQ(slider->GetAlignment(), MxpUINode::kAlignLeft | MxpUINode::kAlignVCenter);
  EXPECT_EQ(slider->GetMinusButton()->GetPosition().y, F(95));
  EXPECT_EQ(slider->GetPlusButton()->GetPosition().y, F(-181));
  const MxpFixed landscapeSpacing = F(175) / 15;
  for (int i : {0, 13}) {
    SCOPED_TRACE(testing::Message() << "landscape segment " << i);
    MxpUINodeSprite* segment = slider->GetSegment(i);
    EXPECT_EQ(segment->GetPosition().x, F(50));
    EXPECT_EQ(segment->GetPosition().y, (2 * (6 - i) + 1) * landscapeSpacing / 2);
    EXPECT_EQ(segment->GetRotation(), F(90));
  }

  Rotate(false);
  EXPECT_EQ(slider->GetWidth(), F(260));
  EXPECT_EQ(slider->GetSegment(0)->GetRotation(), 0);
}

TEST_F(VolumeSliderTest, SetLevelClampsLightsAndDimsTheButtonAtAnEnd) {
  VolumeSlider* slider = Make();
  constexpr MxpFixed kDim = VolumeSlider::kDimmedAlpha;
  struct Case {
    int32_t set;
    int32_t level;
    MxpFixed minusAlpha;
    MxpFixed plusAlpha;
  };
  const Case cases[] = {
      {5, 5, kMxpFixedOne, kMxpFixedOne}, {20, 14, kMxpFixedOne, kDim}, {13, 13, kMxpFixedOne, kMxpFixedOne},
      {14, 14, kMxpFixedOne, kDim},       {-3, 0, kDim, kMxpFixedOne},  {1, 1, kMxpFixedOne, kMxpFixedOne},
      {0, 0, kDim, kMxpFixedOne},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SetLevel(" << c.set << ")");
    slider->SetLevel(c.set);
    EXPECT_EQ(levels.Take(), std::vector<int32_t>{c.level});
    EXPECT_EQ(levels.from, slider);
    EXPECT_EQ(slider->GetLevel(), c.level);
    EXPECT_EQ(LitCount(slider), c.level);
    EXPECT_EQ(slider->GetMinusButton()->GetAlpha(), c.minusAlpha);
    EXPECT_EQ(slider->GetPlusButton()->GetAlpha(), c.plusAlpha);
  }
  // Steps stop at the ends, and still report.
  slider->Decrease();
  slider->SetLevel(14);
  slider->Increase();
  EXPECT_EQ(levels.Take(), (std::vector<int32_t>{0, 14, 14}));
}

TEST_F(VolumeSliderTest, TapOnTheBarTakesTheShareOfItsLengthWhereverTheSliderIs) {
  // The player page puts the slider at (240, 469) in a page whose top-left
  // is at view (-240, -349): the bar is 120 pixels lower than at (0, 0).
  MxpUINode* page = new MxpUINode(engine);
  page->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  page->SetPosition(F(-240), F(-349), 0);
  engine->GetRootNode()->AddChild(page);
  made.push_back(page);
  struct Placement {
    VolumeSlider* slider;
    int top;
  };
  const Placement placements[] = {{Make(0, 0), kBarTop}, {Make(240, 469, page), kBarTop + 120}};
  placements[1].slider->ClearFlags(MxpUINode::kFlagVisible, false);

  struct Case {
    int offset;  // from the bar's left end, pixels (length 260)
    int32_t level;
  };
  const Case cases[] = {{0, 0}, {17, 0}, {18, 1}, {130, 7}, {259, 14}, {260, 14}};
  for (const Placement& p : placements) {
    p.slider->SetFlags(MxpUINode::kFlagVisible, false);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "bar top " << p.top << ", offset " << c.offset);
      Tap(kBarLeft + c.offset, p.top + 40);
      EXPECT_EQ(p.slider->GetLevel(), c.level);
      // The press and the tap's release both set it.
      EXPECT_EQ(levels.Take(), (std::vector<int32_t>{c.level, c.level}));
      EXPECT_EQ(LitCount(p.slider), c.level);
    }
    p.slider->ClearFlags(MxpUINode::kFlagVisible, false);
  }

  // Beside the bar nothing changes; a hidden slider takes nothing.
  VolumeSlider* slider = placements[0].slider;
  slider->SetFlags(MxpUINode::kFlagVisible, false);
  slider->SetLevel(4);
  levels.Take();
  Tap(kBarLeft - 2, kBarTop + 40);
  Tap(kBarLeft + 100, kBarTop + 90);
  slider->ClearFlags(MxpUINode::kFlagVisible, false);
  Tap(kBarLeft + 200, kBarTop + 40);
  EXPECT_EQ(slider->GetLevel(), 4);
  EXPECT_TRUE(levels.Take().empty());
}

TEST_F(VolumeSliderTest, DragAlongTheBarReportsEveryLevelOnTheWay) {
  VolumeSlider* slider = Make();
  Press(kBarLeft + 40, kBarTop + 40);                      // level 2
  Move(kBarLeft + 100, kBarTop + 40);                      // 5
  Move(kBarLeft + 190, kBarTop + 30);                      // 10
  Lift(kBarLeft + 190, kBarTop + 30);
  EXPECT_EQ(levels.Take(), (std::vector<int32_t>{2, 5, 10, 10}));
  EXPECT_EQ(slider->GetLevel(), 10);
}

// Only a touch whose press landed on the bar sets the level. A tab whose
// press brings the player page in over the finger leaves the volume as it
// was, whether the finger lifts in the same frame or a later one; so does
// a finger pressed beside the bar that then slides onto it.
TEST_F(VolumeSliderTest, OnlyATouchThatBeganOnTheBarSetsTheLevel) {
  VolumeSlider* slider = Make();
  slider->SetLevel(2);
  slider->ClearFlags(MxpUINode::kFlagVisible, false);
  slider->Deactivate();
  levels.Take();
  // The tab lies over the bar's right part (window 290..370 x 420..460);
  // as the tab bar does, it takes no input while the page comes in.
  struct Tab : ButtonLog {
    void OnButtonClicked(MxpUIComponent* b) override {
      ButtonLog::OnButtonClicked(b);
      page->SetFlags(MxpUINode::kFlagVisible, false);
      page->Activate();
      b->Deactivate();
    }
    VolumeSlider* page = nullptr;
  } tabLog;
  tabLog.page = slider;
  MxpUIComponentButton* tab = MakeButton({{0, {10, 10, 10}}}, 50, 20, 80, 40);
  made.push_back(tab);
  tab->SetTrigger(MxpUIComponentButton::kTriggerPress);
  tab->SetListener(&tabLog);
  constexpr int kX = kBarLeft + 200;  // level 11 for a touch of the bar
  constexpr int kY = kBarTop + 40;
  for (bool sameFrame : {true, false}) {
    SCOPED_TRACE(sameFrame ? "lifted in the same frame" : "lifted in the next frame");
    if (sameFrame) {
      Tap(kX, kY);
    } else {
      Press(kX, kY);
      Lift(kX, kY);
    }
    EXPECT_EQ(tabLog.Take(), (Events{"down", "click"}));
    EXPECT_TRUE(levels.Take().empty());
    EXPECT_EQ(slider->GetLevel(), 2);
    EXPECT_EQ(LitCount(slider), 2);
    slider->ClearFlags(MxpUINode::kFlagVisible, false);
    slider->Deactivate();
    // The tab bar, active again, lets go of the tab.
    tab->Activate();
    const MxpPoint on{kX, kY};
    tab->OnPointerEvent(MxpUIInputManager::kPointerTapRelease, &on, 0, nullptr);
    tabLog.Take();
  }
  tab->Deactivate();

  // Pressed below the bar, slid onto it and lifted there: nothing.
  slider->SetFlags(MxpUINode::kFlagVisible, false);
  slider->Activate();
  Press(kBarLeft + 100, kBarTop + 90);
  Move(kBarLeft + 100, kBarTop + 40);
  Move(kBarLeft + 190, kBarTop + 40);
  Lift(kBarLeft + 190, kBarTop + 40);
  EXPECT_TRUE(levels.Take().empty());
  EXPECT_EQ(slider->GetLevel(), 2);
  // Pressed on the bar, the same slide sets it all the way.
  Press(kBarLeft + 100, kBarTop + 40);
  Move(kBarLeft + 190, kBarTop + 40);
  Lift(kBarLeft + 190, kBarTop + 40);
  EXPECT_EQ(levels.Take(), (std::vector<int32_t>{5, 10, 10}));
}

TEST_F(VolumeSliderTest, LandscapeBarGrowsUpwards) {
  Rotate(true);
  // At view (0, 0) the upright bar spans window x 400..492, y 153..327.
  VolumeSlider* slider = Make();
  struct Case {
    int y;
    int32_t level;
  };
  const Case cases[] = {{327, 0}, {317, 0}, {315, 1}, {240, 7}, {154, 14}, {153, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "y " << c.y);
    Tap(440, c.y);
    EXPECT_EQ(slider->GetLevel(), c.level);
  }
}

TEST_F(VolumeSliderTest, HoldingAButtonStepsAtOnceThenEvery200Ms) {
  VolumeSlider* slider = Make();
  slider->SetLevel(5);
  levels.Take();

  // A short press: exactly one step.
  Press(kPlusX, kButtonY);
  Run(100);
  Lift(kPlusX, kButtonY);
  Run(1000);
  EXPECT_EQ(levels.Take(), std::vector<int32_t>{6});
  // Pressed and let go within one frame, before the timer ran: one step too.
  Tap(kPlusX, kButtonY);
  Run(1000);
  EXPECT_EQ(levels.Take(), std::vector<int32_t>{7});
  Tap(kMinusX, kButtonY);
  Run(1000);
  EXPECT_EQ(levels.Take(), std::vector<int32_t>{6});

  // Held: one step at once, then one per 200 ms until let go.
  Press(kMinusX, kButtonY);
  EXPECT_EQ(levels.Take(), std::vector<int32_t>{5});
  Run(180);
  EXPECT_TRUE(levels.Take().empty());
  Run(20);
  EXPECT_EQ(levels.Take(), std::vector<int32_t>{4});
  Run(400);
  EXPECT_EQ(levels.Take(), (std::vector<int32_t>{3, 2}));
  Lift(kMinusX, kButtonY);
  Run(1000);
  EXPECT_TRUE(levels.Take().empty());
  EXPECT_FALSE(slider->IsRepeating());
  EXPECT_EQ(slider->GetLevel(), 2);
}

TEST_F(VolumeSliderTest, ReachingAnEndLetsGoOfTheButtonAndEndsTheHold) {
  VolumeSlider* slider = Make();
  slider->SetLevel(13);
  levels.Take();
  Press(kPlusX, kButtonY);
  EXPECT_EQ(levels.Take(), std::vector<int32_t>{14});
  EXPECT_FALSE(slider->GetPlusButton()->IsHeld());
  EXPECT_EQ(slider->GetPlusButton()->GetState(), MxpUIComponentButton::kStateUp);
  EXPECT_FALSE(slider->IsRepeating());
  Run(1000);
  Lift(kPlusX, kButtonY);
  EXPECT_TRUE(levels.Take().empty());
  EXPECT_EQ(slider->GetLevel(), 14);

  // The same at 0 with the minus button.
  slider->SetLevel(1);
  levels.Take();
  Press(kMinusX, kButtonY);
  Run(600);
  Lift(kMinusX, kButtonY);
  EXPECT_EQ(levels.Take(), std::vector<int32_t>{0});
  EXPECT_FALSE(slider->GetMinusButton()->IsHeld());
}

TEST_F(VolumeSliderTest, AHoldEndsWhenTheSliderStopsTakingInputOrGoes) {
  VolumeSlider* slider = Make();
  slider->SetLevel(7);
  Press(kPlusX, kButtonY);
  levels.Take();
  // The page was left with the finger still down: no release will come.
  slider->Deactivate();
  Run(1000);
  EXPECT_TRUE(levels.Take().empty());
  EXPECT_FALSE(slider->IsRepeating());
  slider->Activate();
  Lift(kPlusX, kButtonY);

  // Released while held: the timer never calls into the freed slider.
  Press(kMinusX, kButtonY);
  EXPECT_EQ(levels.Take(), std::vector<int32_t>{7});
  made.erase(std::find(made.begin(), made.end(), slider));
  slider->Release();
  Run(1000);
  input.OnLButtonUp(kMinusX, kButtonY);
  Frame();
  EXPECT_TRUE(levels.Take().empty());
}

TEST_F(VolumeSliderTest, LitSegmentsFollowTheLevelOnScreen) {
  VolumeSlider* slider = Make();
  slider->SetLayer(3);
  const MxpFixed spacing = F(260) / 15;
  auto segmentX = [&](int i) { return 240 + MxpFixedToInt((2 * (i - 7) + 1) * spacing / 2); };
  for (int32_t level : {0, 3, 10, 14}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    slider->SetLevel(level);
    const plat::CapturedFrame frame = Draw();
    for (int i = 0; i < VolumeSlider::kSegmentCount; ++i) {
      EXPECT_TRUE(Near(frame, segmentX(i), kBarTop + 45, i < level ? kLit : kUnlit)) << "segment " << i;
    }
    // The buttons beside the bar, the one at an end dimmed to 0.4.
    const Rgb grey{60, 60, 60};
    const Rgb dimmed{24, 24, 24};
    EXPECT_TRUE(Near(frame, kMinusX, kBarTop + 5, level == 0 ? dimmed : grey));
    EXPECT_TRUE(Near(frame, kPlusX, kBarTop + 5, level == 14 ? dimmed : grey));
  }

  Rotate(true);
  slider->SetLevel(4);
  const plat::CapturedFrame frame = Draw();
  const MxpFixed upright = F(175) / 15;
  for (int i = 0; i < VolumeSlider::kSegmentCount; ++i) {
    const int y = 240 + MxpFixedToInt((2 * (6 - i) + 1) * upright / 2);
    EXPECT_TRUE(Near(frame, 450, y, i < 4 ? kLit : kUnlit)) << "upright segment " << i;
  }
}

class QvgaVolumeSliderTest : public VolumeSliderTest {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }
};

TEST_F(QvgaVolumeSliderTest, TakesTheSmallImagesAndLayout) {
  // 320 x 240 is wider than tall: the slider starts upright.
  VolumeSlider* slider = Make();
  EXPECT_EQ(&slider->GetLayout(), &VolumeSlider::kQvgaLayout);
  EXPECT_EQ(slider->GetMinusButton()->GetWidth(), F(46));
  EXPECT_EQ(slider->GetSegment(0)->GetHeight(), F(20));
  EXPECT_EQ(slider->GetWidth(), F(46));
  EXPECT_EQ(slider->GetHeight(), F(95));
  const MxpFixed spacing = F(95) / 15;
  EXPECT_EQ(slider->GetSegment(0)->GetPosition().y, 13 * spacing / 2 - F(5));
  EXPECT_EQ(slider->GetSegment(0)->GetPosition().x, F(20));
  EXPECT_EQ(slider->GetPlusButton()->GetPosition().y, F(-90));
}

}  // namespace
