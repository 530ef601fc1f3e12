// Check boxes, radio buttons and label buttons on the headless engine, built
// as the component factory builds them, driven through the input manager.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Window/Messages.h"
#include "Source/Components/IUIComponentStateButtonListener.h"
#include "Source/Components/UIComponentCheckBox.h"
#include "Source/Components/UIComponentLabelButton.h"
#include "Source/Components/UIComponentRadioButton.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "framework/buttons/ButtonFixture.h"

using State = UIComponentStateButton;

namespace {
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kYellow{255, 255, 0};
constexpr Rgb kBlack{0, 0, 0};
constexpr uint32_t kLeftTop = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;

// Writes "down", "up", "enter", "leave" and "changed N".
struct StateLog : IUIComponentStateButtonListener {
  void OnStateButtonChanged(UIComponentStateButton* b, uint32_t value) override {
    Note(b, "changed " + std::to_string(value));
  }
  void OnStateButtonDown(UIComponentStateButton* b) override { Note(b, "down"); }
  void OnStateButtonUp(UIComponentStateButton* b) override { Note(b, "up"); }
  void OnStateButtonEnter(UIComponentStateButton* b) override { Note(b, "enter"); }
  void OnStateButtonLeave(UIComponentStateButton* b) override { Note(b, "leave"); }
  void Note(UIComponentStateButton* b, const std::string& what) {
    events.push_back(what);
    sources.push_back(b);
  }
  Events Take() {
    Events out;
    out.swap(events);
    return out;
  }
  Events events;
  std::vector<UIComponentStateButton*> sources;
};

// A wide screen (320 x 240), so that labels fit.
class StateButtonTest : public ButtonFixture {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }

  // A label as the factory makes it (drawn at once here), with 20-pixel text.
  UIComponentText* Label(const std::wstring& text) {
    auto* label = new UIComponentText(engine);
    label->SetRenderInBackground(false);
    label->SetFont(MxpIntToFixed(20), L"", false, false, false, false);
    label->SetColorRGB(0xFFFFFF);
    label->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignVCenter);
    label->SetText(text, true);
    return label;
  }

  // A check box or radio button put together and laid out as the factory
  // does, its top-left corner at window pixel (kX, kY): a 16 x 16 box
  // (red up, blue pressed, green focused, grey pressed and focused) and an
  // 8 x 8 mark (yellow up, black pressed), given slots only.
  State* Make(bool radio, const std::wstring& text = L"Option", std::vector<int> slots = {0, 1, 2, 3, 4, 5},
              uint32_t boxHeight = 16, MxpFixed minimumHeight = 0) {
    State* button = radio ? static_cast<State*>(new UIComponentRadioButton(engine, &input))
                          : new UIComponentCheckBox(engine, &input);
    auto* box = new MxpUINodeSprite(engine, nullptr);
    auto* mark = new MxpUINodeSprite(engine, nullptr);
    box->SetAlignment(kLeftTop);
    box->SetLayer(State::kBoxLayer);
    mark->SetAlignment(kLeftTop);
    mark->SetLayer(State::kMarkLayer);
    mark->ClearFlags(MxpUINode::kFlagVisible, false);
    button->SetParts(text.empty() ? nullptr : Label(text), box, mark);
    const Rgb colours[] = {kRed, kBlue, kGreen, kGrey, kYellow, kBlack};
    for (int slot : slots) {
      const uint32_t side = slot < 4 ? 16 : 8;
      button->SetSlotTexture(slot, Cached(L"state " + std::to_wstring(++serial), colours[slot], side,
                                          slot < 4 ? boxHeight : side));
    }
    button->UpdateAppearance();
    for (MxpUINode* part : {static_cast<MxpUINode*>(box), static_cast<MxpUINode*>(mark)}) part->SetAlignment(kLeftTop);
    if (button->GetLabel() != nullptr) button->GetLabel()->SetAlignment(kLeftTop);
    button->LayOutParts(minimumHeight);
    button->SetAlignment(kLeftTop);
    button->SetPosition(MxpIntToFixed(kX - ScreenWidth() / 2), MxpIntToFixed(kY - ScreenHeight() / 2), 0);
    button->Activate();
    button->SetListener(&log);
    engine->GetRootNode()->AddChild(button);
    return button;
  }
  static MxpUITexture* Box(State* b) { return b->GetBoxSprite()->GetTexture(0); }
  static MxpUITexture* Mark(State* b) { return b->GetMarkSprite()->GetTexture(0); }
  static bool MarkShown(State* b) { return b->GetMarkSprite()->HasFlag(MxpUINode::kFlagVisible); }
  void Key(bool down, bool repeat = false) {
    if (down) {
      input.OnKeyDown(plat::VK_RETURN, repeat);
    } else {
      input.OnKeyUp(plat::VK_RETURN);
    }
    Frame();
  }

  static constexpr int kX = 40;
  static constexpr int kY = 60;
  // A point on the box, and one far outside the button.
  static constexpr int kBoxX = kX + 4;
  static constexpr int kBoxY = kY + 6;
  static constexpr int kFarY = kY + 120;
  int serial = 0;
  StateLog log;
};

}  // namespace

TEST_F(StateButtonTest, CheckBoxFlipsAndRadioButtonOnlyChecks) {
  State* check = Make(false);
  EXPECT_EQ(check->GetValue(), State::kUnchecked);
  EXPECT_FALSE(MarkShown(check));
  Tap(kBoxX, kBoxY);
  EXPECT_EQ(log.Take(), (Events{"down", "up", "changed 0"}));
  EXPECT_TRUE(MarkShown(check));
  Tap(kBoxX, kBoxY);
  EXPECT_EQ(log.Take(), (Events{"down", "up", "changed 1"}));
  EXPECT_FALSE(MarkShown(check));
  for (UIComponentStateButton* source : log.sources) EXPECT_EQ(source, check);
  check->Release();

  State* radio = Make(true);
  EXPECT_EQ(radio->GetRadio(), 1u);
  Tap(kBoxX, kBoxY);
  EXPECT_EQ(log.Take(), (Events{"down", "up", "changed 0"}));
  Tap(kBoxX, kBoxY);
  EXPECT_EQ(log.Take(), (Events{"down", "up"}));
  EXPECT_TRUE(radio->IsChecked());
  EXPECT_TRUE(MarkShown(radio));
  // Its owner unchecks it, silently.
  radio->SetValue(State::kUnchecked);
  EXPECT_FALSE(MarkShown(radio));
  EXPECT_TRUE(log.Take().empty());
  radio->Release();
}

TEST_F(StateButtonTest, TouchGesturesReportAndToggleByTrigger) {
  struct Case {
    const char* name;
    uint32_t trigger;
    std::vector<std::pair<char, int>> steps;  // p press, m move, l lift at y (x on the box); h hide, s show
    Events expected;
    uint32_t value;
  } cases[] = {
      {"tap", State::kTriggerRelease, {{'p', kBoxY}, {'l', kBoxY}}, {"down", "up", "changed 0"}, State::kChecked},
      {"out and released outside",
       State::kTriggerRelease,
       {{'p', kBoxY}, {'m', kFarY}, {'l', kFarY}},
       {"down", "leave"},
       State::kUnchecked},
      {"out, back, released inside",
       State::kTriggerRelease,
       {{'p', kBoxY}, {'m', kFarY}, {'m', kBoxY + 2}, {'l', kBoxY + 2}},
       {"down", "leave", "enter", "up", "changed 0"},
       State::kChecked},
      {"trigger on press", State::kTriggerPress, {{'p', kBoxY}, {'l', kBoxY}}, {"down", "changed 0", "up"},
       State::kChecked},
      {"press outside", State::kTriggerRelease, {{'p', kFarY}, {'l', kFarY}}, {}, State::kUnchecked},
      // Hidden while held, so that the release never came; the next touch
      // pressed above the button and lifted on it within the drag square.
      {"a hold whose end was lost",
       State::kTriggerRelease,
       {{'p', kBoxY}, {'h', 0}, {'l', kBoxY}, {'s', 0}, {'p', kY - 14}, {'l', kBoxY}},
       {"down", "up"},
       State::kUnchecked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State* button = Make(false);
    button->SetTrigger(c.trigger);
    for (const auto& [step, y] : c.steps) {
      if (step == 'p') Press(kBoxX, y);
      if (step == 'm') Move(kBoxX, y);
      if (step == 'l') Lift(kBoxX, y);
      if (step == 'h') button->ClearFlags(MxpUINode::kFlagVisible, false);
      if (step == 's') button->SetFlags(MxpUINode::kFlagVisible, false);
    }
    EXPECT_EQ(log.Take(), c.expected);
    EXPECT_EQ(button->GetValue(), c.value);
    button->Release();
  }
}

TEST_F(StateButtonTest, BoxAndMarkFollowPressAndFocusLook) {
  State* button = Make(false);
  MxpUITexture* box[4];
  for (int i = 0; i < 4; ++i) box[i] = button->GetSlotTexture(i);
  EXPECT_EQ(Box(button), box[State::kSlotBox]);
  EXPECT_EQ(Mark(button), button->GetSlotTexture(State::kSlotMark));
  button->Focus();
  EXPECT_EQ(Box(button), box[State::kSlotBoxFocused]);
  Key(true);
  EXPECT_EQ(Box(button), box[State::kSlotBoxPressedFocused]);
  EXPECT_EQ(Mark(button), button->GetSlotTexture(State::kSlotMarkPressed));
  Key(false);
  // A touch drops the focus look, not the focus.
  Press(kBoxX, kBoxY);
  EXPECT_EQ(Box(button), box[State::kSlotBoxPressed]);
  EXPECT_TRUE(button->HasFocus());
  EXPECT_FALSE(button->HasFocusedLook());
  Lift(kBoxX, kBoxY);
  EXPECT_EQ(Box(button), box[State::kSlotBox]);
  EXPECT_EQ(Mark(button), button->GetSlotTexture(State::kSlotMark));
  button->Release();

  // Missing looks fall back on the box and the mark.
  State* plain = Make(false, L"Option", {State::kSlotBox, State::kSlotMark});
  plain->Focus();
  Key(true);
  EXPECT_EQ(Box(plain), plain->GetSlotTexture(State::kSlotBox));
  EXPECT_EQ(Mark(plain), plain->GetSlotTexture(State::kSlotMark));
  Key(false);
  plain->Release();
}

TEST_F(StateButtonTest, ActionKeyWorksOnlyWithFocusAndToggleOncePerPress) {
  State* button = Make(false);
  Key(true);
  Key(false);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(button->GetValue(), State::kUnchecked);

  button->Focus();
  Key(true);
  EXPECT_EQ(log.Take(), (Events{"down"}));
  Key(false);
  EXPECT_EQ(log.Take(), (Events{"up", "changed 0"}));

  // On press: a held key's repeats toggle nothing more.
  button->SetTrigger(State::kTriggerPress);
  Key(true);
  Key(true, true);
  Key(true, true);
  Key(false);
  EXPECT_EQ(log.Take(), (Events{"down", "changed 1", "up"}));
  EXPECT_EQ(button->GetValue(), State::kUnchecked);
  button->Release();
}

// The focus leaving while the action key holds the button ends the press:
// up look and "up" at once, no change of value, and the key's later release
// changes nothing. A touch that holds the button is the touch's to end.
TEST_F(StateButtonTest, LosingTheFocusReleasesAPressOfTheActionKey) {
  for (const uint32_t trigger : {State::kTriggerRelease, State::kTriggerPress}) {
    SCOPED_TRACE(trigger);
    State* button = Make(false);
    button->SetTrigger(trigger);
    button->Focus();
    Key(true);
    const uint32_t value = button->GetValue();
    log.Take();
    button->Unfocus();
    EXPECT_FALSE(button->IsPressed());
    EXPECT_EQ(Box(button), button->GetSlotTexture(State::kSlotBox));
    EXPECT_EQ(Mark(button), button->GetSlotTexture(State::kSlotMark));
    EXPECT_EQ(log.Take(), (Events{"up"}));
    Key(false);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(button->GetValue(), value);
    button->Release();
  }

  State* touched = Make(false);
  touched->Focus();
  Press(kBoxX, kBoxY);
  log.Take();
  touched->Unfocus();
  EXPECT_TRUE(touched->IsPressed());
  EXPECT_TRUE(log.Take().empty());
  Lift(kBoxX, kBoxY);
  EXPECT_EQ(log.Take(), (Events{"up", "changed 0"}));
  touched->Release();
}

TEST_F(StateButtonTest, LayoutPutsTheBoxLeftAndTheLabelRight) {
  State* button = Make(false);
  UIComponentText* label = button->GetLabel();
  const MxpFixed labelWidth = label->GetWidth();
  ASSERT_GT(labelWidth, MxpIntToFixed(20));
  EXPECT_EQ(label->GetHeight(), MxpIntToFixed(20));
  EXPECT_EQ(button->GetWidth(), MxpIntToFixed(16) + State::kLabelGap + labelWidth);
  EXPECT_EQ(button->GetHeight(), MxpIntToFixed(20));
  // The box is centred in the 20 pixels: rows 2..17; the label fills the right.
  const int labelLeft = kX + 31;
  plat::CapturedFrame frame = Draw();
  EXPECT_TRUE(Near(frame, kX + 8, kY + 3, kRed));
  EXPECT_TRUE(Near(frame, kX + 8, kY + 17, kRed));
  EXPECT_TRUE(Near(frame, kX + 8, kY + 0, kBlack));
  EXPECT_TRUE(Near(frame, kX + 24, kY + 10, kBlack)) << "the gap";
  int lit = 0;
  for (int x = labelLeft; x < labelLeft + MxpFixedToInt(labelWidth); ++x) {
    for (int y = kY; y < kY + 20; ++y) lit += At(frame, x, y).r > 128 ? 1 : 0;
  }
  EXPECT_GT(lit, 20) << "the label's text is drawn beside the box";

  // Checked, the mark shows on the box's left edge, vertically centred.
  Tap(kBoxX, kBoxY);
  frame = Draw();
  EXPECT_TRUE(Near(frame, kX + 3, kY + 10, kYellow));
  EXPECT_TRUE(Near(frame, kX + 12, kY + 10, kRed));

  // Centred on its position, the parts keep their places in the rectangle.
  const MxpFixed width = button->GetWidth();
  button->SetAlignment(MxpUINode::kAlignCenter);
  button->SetPosition(MxpIntToFixed(kX - ScreenWidth() / 2) + width / 2, MxpIntToFixed(kY - ScreenHeight() / 2 + 10),
                      0);
  frame = Draw();
  EXPECT_TRUE(Near(frame, kX + 3, kY + 10, kYellow));
  EXPECT_TRUE(Near(frame, kX + 12, kY + 10, kRed));
  EXPECT_TRUE(Near(frame, kX + 24, kY + 10, kBlack));
  button->Release();

  // Without a label the button is as wide as its box; the descriptor's
  // height wins when larger.
  State* bare = Make(false, L"", {0, 4}, 16, MxpIntToFixed(30));
  EXPECT_EQ(bare->GetWidth(), MxpIntToFixed(16));
  EXPECT_EQ(bare->GetHeight(), MxpIntToFixed(30));
  bare->Release();
}

TEST_F(StateButtonTest, ABoxTallerThanTheLabelStaysInsideTheTouchArea) {
  State* button = Make(false, L"Option", {0, 4}, 40);
  EXPECT_EQ(button->GetHeight(), MxpIntToFixed(40));
  // A touch on the top rows of the box checks it.
  Tap(kBoxX, kY + 2);
  EXPECT_EQ(log.Take(), (Events{"down", "up", "changed 0"}));
  button->Release();
}

TEST_F(StateButtonTest, SizeLayerAlphaReachTheParts) {
  State* button = Make(false);
  button->SetLayer(3);
  EXPECT_EQ(button->GetBoxSprite()->GetLayer(), 3);
  EXPECT_EQ(button->GetLabel()->GetLayer(), 3);
  EXPECT_EQ(button->GetMarkSprite()->GetLayer(), 4);
  button->SetAlpha(kHalf);
  EXPECT_EQ(button->GetBoxSprite()->GetAlpha(), kHalf);
  EXPECT_EQ(button->GetMarkSprite()->GetAlpha(), kHalf);
  EXPECT_EQ(button->GetLabel()->GetAlpha(), kHalf);
  // The label gets what is left beside the box and the gap.
  button->SetSize(MxpIntToFixed(200), MxpIntToFixed(20));
  EXPECT_EQ(button->GetLabel()->GetWidth(), MxpIntToFixed(200 - 16) - State::kLabelGap);
  EXPECT_EQ(button->GetLabel()->GetHeight(), MxpIntToFixed(20));
  button->SetSize(MxpIntToFixed(10), MxpIntToFixed(20));
  EXPECT_EQ(button->GetLabel()->GetWidth(), 0);
  button->Release();
}

// Label buttons.

namespace {
class LabelButtonTest : public StateButtonTest {
 protected:
  // An 80 x 40 red button (blue pressed) with a white label "OK", placed as
  // the factory places it, left-top at window pixel (20, 60).
  UIComponentLabelButton* MakeLabelButton(uint32_t alignment, int x, int y) {
    auto* button = new UIComponentLabelButton(engine, &input, effects);
    button->SetSize(MxpIntToFixed(80), MxpIntToFixed(40));
    button->SetAlignment(alignment);
    button->SetSprites(new MxpUINodeSprite(engine, nullptr), new MxpUINodeSprite(engine, nullptr),
                       new MxpUINodeSprite(engine, nullptr), new MxpUINodeSprite(engine, nullptr));
    auto* label = new UIComponentText(engine);
    label->SetRenderInBackground(false);
    label->SetSize(button->GetWidth(), button->GetHeight());
    label->SetAlignment(MxpUINode::kAlignCenter);
    label->SetFont(MxpIntToFixed(20), L"", false, false, false, false);
    label->SetColorRGB(0xFFFFFF);
    label->SetText(L"OK", false);
    label->SetLayer(7);
    button->SetLabel(label);
    button->SetSlotTexture(0, Cached(L"label up " + std::to_wstring(++serial), kRed));
    button->SetSlotTexture(1, Cached(L"label down " + std::to_wstring(++serial), kBlue));
    button->SetSize(MxpIntToFixed(80), MxpIntToFixed(40));
    button->UpdateAppearance(false);
    button->SetPosition(MxpIntToFixed(x - ScreenWidth() / 2), MxpIntToFixed(y - ScreenHeight() / 2), 0);
    button->Activate();
    engine->GetRootNode()->AddChild(button);
    return button;
  }
  // The label's centre in window pixels.
  std::pair<int, int> LabelCentre(UIComponentLabelButton* button) {
    UIComponentText* label = button->GetLabel();
    label->ApplyTransform();
    return {MxpFixedToInt(label->GetWorldMatrix()[12]) + ScreenWidth() / 2,
            MxpFixedToInt(label->GetWorldMatrix()[13]) + ScreenHeight() / 2};
  }
};
}  // namespace

TEST_F(LabelButtonTest, LabelStaysCentredAndFollowsThePressOffset) {
  MxpUIComponentButton::SetDefaultPressOffset(MxpIntToFixed(2), MxpIntToFixed(3));
  struct Placement {
    uint32_t alignment;
    int x, y;  // puts the button on pixels 20..100, 60..100
  } placements[] = {
      {kLeftTop, 20, 60},
      {MxpUINode::kAlignCenter, 60, 80},
      {MxpUINode::kAlignRight | MxpUINode::kAlignBottom, 100, 100},
  };
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.alignment);
    UIComponentLabelButton* button = MakeLabelButton(p.alignment, p.x, p.y);
    EXPECT_EQ(button->GetLabel()->GetAlignment(), MxpUINode::kAlignCenter);
    EXPECT_EQ(LabelCentre(button), (std::pair<int, int>{60, 80}));
    input.OnLButtonDown(60, 80);
    Frame();
    EXPECT_EQ(button->GetButtonState(), MxpUIComponentButton::kStateDown);
    EXPECT_EQ(LabelCentre(button), (std::pair<int, int>{62, 83}));
    input.OnLButtonUp(60, 80);
    Frame();
    EXPECT_EQ(button->GetButtonState(), MxpUIComponentButton::kStateUp);
    EXPECT_EQ(LabelCentre(button), (std::pair<int, int>{60, 80}));
    button->Release();
  }
  MxpUIComponentButton::SetDefaultPressOffset(0, 0);
}

// A label text set through the button is drawn in the button's middle even
// with the label's own text alignment left as it is (left).
TEST_F(LabelButtonTest, LabelTextIsDrawnCentredOnTheButton) {
  UIComponentLabelButton* button = MakeLabelButton(kLeftTop, 20, 60);
  button->SetLabelText(L"Go");  // drawn at once: the fixture's labels do not draw in the background
  plat::CapturedFrame frame = Draw();
  int left = 1000;
  int right = -1;
  for (int x = 20; x < 100; ++x) {
    for (int y = 60; y < 100; ++y) {
      if (At(frame, x, y).g > 200) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  ASSERT_GE(right, left);
  // The button spans 20..99: as much room on either side of the text.
  EXPECT_LE(std::abs((left - 20) - (99 - right)), 3) << left << ".." << right;
  button->Release();
}

TEST_F(LabelButtonTest, LabelTakesTheButtonsSizeLayerAndText) {
  UIComponentLabelButton* button = MakeLabelButton(kLeftTop, 20, 60);
  UIComponentText* label = button->GetLabel();
  EXPECT_EQ(label->GetWidth(), MxpIntToFixed(80));
  EXPECT_EQ(label->GetHeight(), MxpIntToFixed(40));
  // White text over the red button, centred by the label's text alignment.
  button->SetLabelAlignment(UIComponentText::kAlignTextCenter);
  plat::CapturedFrame frame = Draw();
  int white = 0;
  for (int x = 20; x < 100; ++x) {
    for (int y = 60; y < 100; ++y) white += At(frame, x, y).g > 200 ? 1 : 0;
  }
  EXPECT_GT(white, 10);
  EXPECT_TRUE(Near(frame, 24, 64, kRed));

  button->SetLayer(2);
  EXPECT_EQ(label->GetLayer(), 2 + UIComponentLabelButton::kLabelLayerOffset);
  EXPECT_EQ(button->GetBackgroundSprite()->GetLayer(), 2);

  button->SetSize(MxpIntToFixed(100), MxpIntToFixed(50));
  EXPECT_EQ(label->GetWidth(), MxpIntToFixed(100));
  EXPECT_EQ(label->GetHeight(), MxpIntToFixed(50));
  EXPECT_EQ(LabelCentre(button), (std::pair<int, int>{70, 85}));

  // A font fits the label to its text, still centred.
  button->SetLabelFont(MxpIntToFixed(16), L"", true, false, false, false);
  EXPECT_EQ(label->GetHeight(), MxpIntToFixed(16));
  EXPECT_LT(label->GetWidth(), MxpIntToFixed(100));
  EXPECT_EQ(LabelCentre(button), (std::pair<int, int>{70, 85}));
  // New text takes its own size too, centred on the button; so does the
  // same text set again.
  for (int i = 0; i < 2; ++i) {
    button->SetLabelText(L"Cancel");
    EXPECT_EQ(label->GetText(), L"Cancel");
    EXPECT_GT(label->GetWidth(), 0);
    EXPECT_LT(label->GetWidth(), MxpIntToFixed(100));
    EXPECT_EQ(label->GetHeight(), MxpIntToFixed(16));
    EXPECT_EQ(LabelCentre(button), (std::pair<int, int>{70, 85}));
  }
  button->SetLabelColorRGB(0x00FF00);
  EXPECT_EQ(label->GetTextColor(), 0x00FF00u);
  button->SetLabelAlpha(kHalf);
  EXPECT_EQ(label->GetAlpha(), kHalf);
  button->Release();
}
