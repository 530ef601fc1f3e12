/*
 * Drives a ButtonBar of three radio buttons through taps and key events on the headless engine and
 * checks what it selects, reports, lays out and focuses. SetUp builds the bar with ids 7, 8 and 9
 * and registers one listener. Input goes through the fixture's input manager or straight into
 * OnKeyEvent, and the bar's reports land in one shared log. Take empties that log, so each
 * expectation covers just the reports since the previous one.
 */
#include <gtest/gtest.h>

#include "Source/Components/ButtonBar.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "framework/buttons/ButtonFixture.h"

using Button = MxpUIComponentButton;

namespace {
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr int32_t kIds[3] = {7, 8, 9};
// Window pixels of the three buttons' centres (40 x 40 each from x 0, y 60).
constexpr int kCentreX[3] = {20, 60, 100};
constexpr int kCentreY = 80;

struct BarLog : IButtonBarListener {
  BarLog(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
  void OnButtonBarButtonClicked(int32_t newId, int32_t oldId) override {
    // The name goes first, so two listeners sharing a log show their order as well: "a(8,7)"
    // before "b(8,7)" means a was told first.
    log->push_back(name + "(" + std::to_string(newId) + "," + std::to_string(oldId) + ")");
  }
  std::vector<std::string>* log;
  std::string name;
};

// Three radio buttons in a 120 x 40 row at the left edge of the window.
class ButtonBarTest : public ButtonFixture {
 protected:
  void SetUp() override {
    ButtonFixture::SetUp();
    bar = new ButtonBar(engine);
    for (int32_t id : kIds) {
      Button* button = MakeButton({{Button::kSlotUp, kRed}, {Button::kSlotDown, kBlue}});
      button->SetId(static_cast<uint32_t>(id));
      button->SetMode(Button::kModeRadio);
      // MakeButton made the button 80 x 40 and put it into the root node. Under the bar it gets a
      // third of the 120 x 40 row, which is what the kCentreX values rely on.
      bar->AddChild(button);
      buttons.push_back(button);
    }
    bar->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    bar->SetSize(MxpIntToFixed(120), MxpIntToFixed(40));
    bar->SetPosition(MxpIntToFixed(-60), MxpIntToFixed(-20), 0);
    engine->GetRootNode()->AddChild(bar);
    bar->AddListener(&first);
  }
  void TearDown() override {
    // The buttons are not released one by one, they go with the bar. This has to come before the
    // fixture's TearDown, which compares the texture cache with its count from before the test.
    bar->Release();
    ButtonFixture::TearDown();
  }
  std::vector<uint32_t> States() {
    std::vector<uint32_t> out;
    for (Button* b : buttons) out.push_back(b->GetState());
    return out;
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }

  ButtonBar* bar = nullptr;
  std::vector<Button*> buttons;
  std::vector<std::string> log;
  BarLog first{&log, "a"};
};
using Log = std::vector<std::string>;
using Selected = std::vector<uint32_t>;
}  // namespace

TEST_F(ButtonBarTest, TappingSelectsOneButtonAndReportsTheNewAndTheOldId) {
  BarLog second{&log, "b"};
  bar->AddListener(&second);
  bar->AddListener(&first);  // already there
  // The repeated and the null listener both add nothing: the first tap below gives exactly one
  // entry for a and one for b.
  bar->AddListener(nullptr);

  Tap(kCentreX[0], kCentreY);
  EXPECT_EQ(Take(), (Log{"a(7,-1)", "b(7,-1)"}));
  Tap(kCentreX[1], kCentreY);
  EXPECT_EQ(Take(), (Log{"a(8,7)", "b(8,7)"}));
  EXPECT_EQ(States(), (Selected{0, 1, 0}));
  EXPECT_EQ(bar->GetSelectedId(), 8);
  Tap(kCentreX[1], kCentreY);  // the selected one again
  // A tap on the selected button still reports, with the same id as new and old, though no state
  // changes.
  EXPECT_EQ(Take(), (Log{"a(8,8)", "b(8,8)"}));
  EXPECT_EQ(States(), (Selected{0, 1, 0}));

  // Buttons that act on the press report there.
  for (Button* b : buttons) b->SetTrigger(Button::kTriggerPress);
  input.OnLButtonDown(kCentreX[2], kCentreY);
  Frame();
  EXPECT_EQ(Take(), (Log{"a(9,8)", "b(9,8)"}));
  input.OnLButtonUp(kCentreX[2], kCentreY);
  Frame();
  EXPECT_TRUE(Take().empty());
  input.OnLButtonDown(kCentreX[2], kCentreY);
  Frame();
  EXPECT_EQ(Take(), (Log{"a(9,9)", "b(9,9)"}));
  input.OnLButtonUp(kCentreX[2], kCentreY);
  Frame();
  EXPECT_EQ(States(), (Selected{0, 0, 1}));

  // A toggle in the bar that turns itself off leaves nothing selected.
  buttons[2]->SetMode(Button::kModeToggle);
  // Button 9 is selected, so as a toggle its tap switches it from 1 to 0. The bar reports -1 for
  // the new id, the same value it gives as the old id before any selection.
  Tap(kCentreX[2], kCentreY);
  EXPECT_EQ(Take(), (Log{"a(-1,9)", "b(-1,9)"}));
  EXPECT_EQ(States(), (Selected{0, 0, 0}));
}

TEST_F(ButtonBarTest, SelectionBySetterIsSilent) {
  bar->SelectButton(8);
  EXPECT_EQ(States(), (Selected{0, 1, 0}));
  bar->SelectButton(42);  // no such id: nothing selected
  EXPECT_EQ(States(), (Selected{0, 0, 0}));
  EXPECT_EQ(bar->GetSelectedId(), -1);
  bar->SelectButton(9);
  bar->ClearSelection();
  EXPECT_EQ(States(), (Selected{0, 0, 0}));
  // Nothing has been taken from the log until here, so this covers every setter call above at
  // once.
  EXPECT_TRUE(Take().empty());
}

TEST_F(ButtonBarTest, TheBarSharesItsLengthAmongItsButtons) {
  // A plain image is not taken.
  auto* image = new MxpUIComponentImage(engine);
  bar->AddChild(image);
  EXPECT_EQ(bar->GetChildCount(), 3);
  EXPECT_EQ(bar->FocusChainLength(), 3u);
  // The refused image gets no parent, so the test still holds it and has to release it itself.
  EXPECT_EQ(image->GetParent(), nullptr);
  image->Release();

  auto* fresh = new ButtonBar(engine);
  EXPECT_EQ(fresh->GetWidth(), MxpIntToFixed(480));
  EXPECT_EQ(fresh->GetHeight(), MxpIntToFixed(68));
  fresh->Release();

  bar->SetSize(MxpIntToFixed(480), MxpIntToFixed(68));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(buttons[i]->GetWidth(), MxpIntToFixed(160));
    EXPECT_EQ(buttons[i]->GetHeight(), MxpIntToFixed(68));
    EXPECT_EQ(buttons[i]->GetPosition().x, MxpIntToFixed(160 * i));
    EXPECT_EQ(buttons[i]->GetPosition().y, 0);
  }
  bar->SetLayout(ButtonBar::kLayoutColumn);
  bar->SetSize(MxpIntToFixed(50), MxpIntToFixed(100));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(buttons[i]->GetWidth(), MxpIntToFixed(50));
    EXPECT_EQ(buttons[i]->GetHeight(), MxpFixedDiv(MxpIntToFixed(100), MxpIntToFixed(3)));
    EXPECT_EQ(buttons[i]->GetPosition().x, 0);
    // The share is rounded once and then multiplied: the third button starts at twice the rounded
    // 100 / 3, not at a separately rounded 200 / 3.
    EXPECT_EQ(buttons[i]->GetPosition().y, i * MxpFixedDiv(MxpIntToFixed(100), MxpIntToFixed(3)));
  }
  EXPECT_EQ(bar->GetWidth(), MxpIntToFixed(50));
}

TEST_F(ButtonBarTest, FocusStartsOnTheSelectedButtonAndMovesAlongTheBarOnly) {
  constexpr uint32_t kUp = 1, kDown = 2, kLeft = 3, kRight = 4;
  auto key = [&](uint32_t k) {
    bool handled = false;
    bar->OnKeyEvent(k, MxpUIInputManager::kKeyDown, &handled);
    return handled;
  };
  bar->Focus();
  EXPECT_EQ(bar->GetFocusIndex(), 0);  // nothing selected: the first
  EXPECT_TRUE(buttons[0]->HasFocusedLook());
  bar->Unfocus();
  // The starting button is chosen when the bar gains the focus, so the selection is made while it
  // is unfocused.
  bar->SelectButton(8);
  bar->Focus();
  EXPECT_EQ(bar->GetFocusIndex(), 1);

  struct Step {
    uint32_t layout, key;
    bool handled;
    int focus;
  } steps[] = {
      {ButtonBar::kLayoutRow, kRight, true, 2},   {ButtonBar::kLayoutRow, kRight, false, 2},
      {ButtonBar::kLayoutRow, kDown, false, 2},   {ButtonBar::kLayoutRow, kUp, false, 2},
      {ButtonBar::kLayoutRow, kLeft, true, 1},    {ButtonBar::kLayoutColumn, kLeft, false, 1},
      {ButtonBar::kLayoutColumn, kRight, false, 1}, {ButtonBar::kLayoutColumn, kUp, true, 0},
      {ButtonBar::kLayoutColumn, kDown, true, 1},
  };
  // The steps build on each other: focus goes 1, 2, stays 2, then 1, 0, 1. A key across the layout
  // or past the end is left unhandled and moves nothing, so the order of the table matters.
  for (const Step& s : steps) {
    bar->SetLayout(s.layout);
    EXPECT_EQ(key(s.key), s.handled) << "layout " << s.layout << " key " << s.key;
    EXPECT_EQ(bar->GetFocusIndex(), s.focus) << "layout " << s.layout << " key " << s.key;
  }
  // The action key reaches the focused button, which tells the bar.
  bar->OnKeyEvent(0, MxpUIInputManager::kKeyDown, nullptr);
  bar->OnKeyEvent(0, MxpUIInputManager::kKeyUp, nullptr);
  EXPECT_EQ(Take(), (Log{"a(8,8)"}));
}
