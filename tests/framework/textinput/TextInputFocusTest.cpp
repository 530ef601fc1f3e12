#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/input/RecordingListener.h"
#include "framework/textinput/TextInputFixture.h"

namespace {

using TextInputFocusTest = TextInputFixture;
using plat::VK_DOWN;
using plat::VK_F1;
using plat::VK_LEFT;
using plat::VK_RIGHT;
using plat::VK_UP;

constexpr MxpFixed kCaretAlpha = UIComponentTextInput::kCaretAlpha;

TEST_F(TextInputFocusTest, TheFocusSelectsAllAndBringsUpTheInputPanelUntilItIsLost) {
  auto* page = new UIFocusableComponent(engine);
  engine->GetRootNode()->AddChild(page);
  UIComponentTextInput* field = Make(200, 30, L"hello");
  page->AddFocusableChild(field);
  page->Focus();
  const size_t states = softKeys->StateCount();
  recorder.log.clear();

  ASSERT_TRUE(page->SetFocus(field));
  EXPECT_TRUE(field->HasFocus());
  EXPECT_EQ(Selection(field), std::make_pair(0, 5));
  EXPECT_EQ(softKeys->StateCount(), states + 1);
  EXPECT_EQ(softKeys->TopState().mode, 1);
  EXPECT_TRUE(CaretShown(field));
  EXPECT_EQ(field->GetRowSprite(0)->GetAlpha(), kFull);

  ASSERT_TRUE(page->SetFocus(nullptr));
  EXPECT_FALSE(field->HasFocus());
  EXPECT_EQ(Selection(field), std::make_pair(5, 5));
  EXPECT_EQ(softKeys->StateCount(), states);
  EXPECT_EQ(softKeys->TopState().mode, 0);
  EXPECT_FALSE(CaretShown(field));
  EXPECT_EQ(field->GetRowSprite(0)->GetAlpha(), MxpFixedMul(kFull, UIComponentTextInput::kUnfocusedAlpha));
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"focus", "unfocus"}));
}

TEST_F(TextInputFocusTest, OnlyTheSoftKeyStateTheInputPushedIsTakenOff) {
  UIComponentTextInput* field = Make(200, 30, L"hello");
  // The page's own state, with its labels.
  softKeys->PushState();
  softKeys->SetText(UISoftKeyBarManager::kLeftKey, L"Done");
  const size_t states = softKeys->StateCount();

  field->Unfocus();  // never had the focus
  EXPECT_EQ(softKeys->StateCount(), states);
  field->Focus();
  field->Focus();
  EXPECT_EQ(softKeys->StateCount(), states + 1);
  field->Unfocus();
  field->Unfocus();
  EXPECT_EQ(softKeys->StateCount(), states);
  EXPECT_EQ(softKeys->TopState().leftText, L"Done");

  // An input released while it has the focus gives its state back.
  field->Focus();
  field->Release();
  EXPECT_EQ(softKeys->StateCount(), states);
  EXPECT_EQ(softKeys->TopState().mode, 0);
}

TEST_F(TextInputFocusTest, KeysTheInputCannotUseReachTheListenersBelow) {
  RecordingListener below;
  input->AddListener(&below, MxpUIInputManager::kMaskKeys);
  UIComponentTextInput* field = Make(200, 30, L"ab");
  field->Focus();
  field->SetCaretPosition(0);
  Key(VK_LEFT);   // at the start: for the parent, to move the focus
  Key(VK_RIGHT);  // taken
  Key(VK_UP);     // one line: up and down are not the input's
  Key(VK_DOWN);
  Key(VK_RIGHT);  // taken: to the end
  Key(VK_RIGHT);  // at the end
  Key(VK_F1);
  field->SetSelection(0, 2);
  Key(VK_RIGHT);  // a selection collapses, even at the end
  field->Unfocus();
  Key(VK_LEFT);
  std::vector<std::string> downs;
  std::copy_if(below.own.begin(), below.own.end(), std::back_inserter(downs),
               [](const std::string& e) { return e.find("down") != std::string::npos; });
  const std::vector<std::string> expected = {"key 3 down", "key 1 down", "key 2 down",
                                             "key 4 down", "key 5 down", "key 3 down"};
  EXPECT_EQ(downs, expected);
  EXPECT_EQ(Selection(field), std::make_pair(2, 2));
}

TEST_F(TextInputFocusTest, ATapPlacesTheCaretADragSelectsADoubleTapSelectsAWord) {
  UIComponentTextInput* field = Make(200, 30, L"hello world");
  field->Focus();
  const int y = kTop + 10;
  const int atW = kLeft + Width(L"hello w") + 1;
  // The tap that gave the focus is not also a caret move.
  Press(atW, y);
  Lift(atW, y);
  EXPECT_EQ(Selection(field), std::make_pair(0, 11));

  clock.Advance(50);
  Press(atW, y);
  Lift(atW, y);
  EXPECT_EQ(Selection(field), std::make_pair(7, 7));
  // A touch pressed below the field and dragged along it selects nothing:
  // the tap before ended the caret's touch.
  Press(kLeft + Width(L"he"), y + 60);
  input->OnMouseMove(kLeft + 150, y + 60);
  input->Update();
  Lift(kLeft + 150, y + 60);
  EXPECT_EQ(Selection(field), std::make_pair(7, 7));

  Press(kLeft + Width(L"he"), y);
  input->OnMouseMove(kLeft + 150, y);
  input->Update();
  EXPECT_EQ(Selection(field), std::make_pair(2, 11));
  Lift(kLeft + 150, y);
  EXPECT_EQ(Selection(field), std::make_pair(2, 11));

  input->OnLButtonDblClk(kLeft + Width(L"hello wo"), y);
  input->Update();
  EXPECT_EQ(Selection(field), std::make_pair(6, 11));
  input->OnLButtonDblClk(kLeft + Width(L"he"), y);
  input->Update();
  // The word with the spaces after it.
  EXPECT_EQ(Selection(field), std::make_pair(0, 6));
}

TEST_F(TextInputFocusTest, TapsOnACentredFieldHitTheLineTheyFall) {
  // One line: every point of the field belongs to it.
  auto* single = new UIComponentTextInput(engine, effects, input, softKeys, L"hello");
  Place(single, 200, 60, MxpUINode::kAlignCenter);
  single->Focus();
  clock.Advance(50);
  for (int dy : {-25, -5, 5, 25}) {
    SCOPED_TRACE(dy);
    single->SetCaretPosition(0);
    Press(kLeft + Width(L"he"), kTop + 30 + dy);
    Lift(kLeft + Width(L"he"), kTop + 30 + dy);
    EXPECT_EQ(Selection(single), std::make_pair(2, 2));
  }
  single->Unfocus();

  // Several lines: rows are counted from the first row, which is centred.
  auto* several = new UIComponentTextInput(engine, effects, input, softKeys, L"ab\r\ncd");
  Place(several, 200, 60, MxpUINode::kAlignCenter);
  several->SetMultiLine(true);
  // Rows made after the alignment was set line up with the caret.
  ASSERT_EQ(several->GetRowCount(), 3);
  for (int32_t row = 0; row < several->GetRowCount(); ++row) {
    EXPECT_EQ(several->GetRowSprite(row)->GetAlignment(), MxpUINode::kAlignCenter);
  }
  several->Focus();
  clock.Advance(50);
  const int middle = kTop + 30;
  Press(kLeft + Width(L"c"), middle + kFontHeight * 3 / 4);
  Lift(kLeft + Width(L"c"), middle + kFontHeight * 3 / 4);
  EXPECT_EQ(Selection(several), std::make_pair(5, 5));
  Press(kLeft + Width(L"a"), middle - kFontHeight / 4);
  Lift(kLeft + Width(L"a"), middle - kFontHeight / 4);
  EXPECT_EQ(Selection(several), std::make_pair(1, 1));
}

TEST_F(TextInputFocusTest, TheCaretBlinksAfterEachEditAndSettlesAfterFiveSeconds) {
  UIComponentTextInput* field = Make(200, 30, L"ab");
  field->Focus();
  EXPECT_EQ(CaretAlpha(field), kCaretAlpha);
  auto watch = [&](uint32_t ms, MxpFixed* lowest, MxpFixed* highest) {
    *lowest = INT32_MAX;
    *highest = INT32_MIN;
    for (uint32_t t = 0; t < ms; t += 20) {
      Advance(20);
      *lowest = std::min(*lowest, CaretAlpha(field));
      *highest = std::max(*highest, CaretAlpha(field));
    }
  };
  MxpFixed lowest = 0;
  MxpFixed highest = 0;
  watch(2000, &lowest, &highest);
  EXPECT_EQ(lowest, 0);  // gone for part of each period
  EXPECT_LE(highest, kCaretAlpha);

  Advance(4000);
  watch(2000, &lowest, &highest);
  EXPECT_EQ(lowest, kCaretAlpha);
  EXPECT_EQ(highest, kCaretAlpha);
  // A still caret asks for no further effect steps: the frame loop may rest.
  EXPECT_EQ(effects->MsUntilNextStep(10000), 10000u);

  field->SetCaretPosition(2);
  Type(L"c");
  EXPECT_EQ(CaretAlpha(field), kCaretAlpha);
  watch(2000, &lowest, &highest);
  EXPECT_EQ(lowest, 0);

  // Without the focus the caret is hidden and still.
  field->Unfocus();
  const MxpFixed still = CaretAlpha(field);
  watch(2000, &lowest, &highest);
  EXPECT_EQ(lowest, still);
  EXPECT_EQ(highest, still);
  EXPECT_FALSE(CaretShown(field));
}

}  // namespace
