// The settings rows and the info row on the headless engine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Settings/ISettingsItemListener.h"
#include "VelaPanel/Settings/InfoListItem.h"
#include "VelaPanel/Settings/SettingsListItem.h"
#include "framework/lists/ListTestSupport.h"
#include "framework/panellists/PanelListsFixture.h"

using liststest::Px;

namespace {

// Records what the rows report, in the order it arrives, so a test can check both how often a row
// called its listener and with what. Gtest builds a new fixture for each test, so both vectors
// start empty.
struct Heard : ISettingsItemListener {
  void OnItemToggled(SettingsListItem* item, bool wasOn) override {
    // The flag is the state before the flip: a row that was on and has just gone off is stored as
    // true.
    toggles.push_back({item->GetId(), wasOn});
  }
  void OnItemSelected(SettingsListItem* item, std::wstring text) override { selections.push_back(text); }
  std::vector<std::pair<uint32_t, bool>> toggles;
  std::vector<std::wstring> selections;
};

// Looks only at the node's own visible flag, and a null node counts as not shown. A false result
// therefore doesn't tell a hidden part from one that doesn't exist; tests that care compare the
// getter with nullptr.
bool Shown(MxpUINode* node) { return node != nullptr && node->HasFlag(MxpUINode::kFlagVisible); }

class SettingsListItemTest : public PanelListsFixture {
 protected:
  // Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value, so
  // the row is returned even when Init fails. Rows made here share one id and one listener, so
  // counts in `heard` add up over all of them.
  SettingsListItem* MakeRow(bool toggle, bool state, const std::wstring& text = L"Night mode") {
    auto* row = new SettingsListItem(Engine());
    EXPECT_EQ(row->Init(text, 0x7B05A, &heard, toggle, state, L"on", L"off"), S_OK);
    return row;
  }
  // A touch of the row's middle ending in `type`, handed to it as the input
  // manager would: its press, then its end.
  static void Tap(SettingsListItem* row, uint32_t type = MxpUIInputManager::kPointerTapRelease) {
    // The row at the root's origin (the window's centre), left-top aligned.
    MxpPoint point{240 + 100, 400 + 20};
    bool handled = false;
    row->OnPointerEvent(MxpUIInputManager::kPointerPress, &point, 0, &handled);
    row->OnPointerEvent(type, &point, 0, &handled);
  }
  // The left-top alignment puts the row's corner on the root's origin, which the fixed point in
  // Tap relies on. The same row is returned so that calls can be nested.
  SettingsListItem* Place(SettingsListItem* row) {
    row->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    Root()->AddChild(row);
    return row;
  }

  Heard heard;
};

TEST_F(SettingsListItemTest, AToggleRowFlipsItsLedAndTextAndReportsTheOldState) {
  SettingsListItem* row = Place(MakeRow(true, true));
  EXPECT_EQ(row->GetWidth(), Px(394));
  EXPECT_EQ(row->GetHeight(), Px(82));
  EXPECT_EQ(row->GetId(), 0x7B05Au);
  EXPECT_EQ(row->GetLabel()->GetWidth(), Px(280));
  EXPECT_TRUE(Shown(row->GetToggleOnLed()));
  // The off LED stays visible in both states and only the on LED is switched, whereas the two
  // texts swap.
  EXPECT_TRUE(Shown(row->GetToggleOffLed()));
  EXPECT_TRUE(Shown(row->GetOnText()));
  EXPECT_FALSE(Shown(row->GetOffText()));
  EXPECT_EQ(row->GetOnText()->GetText(), L"on");
  EXPECT_FALSE(Shown(row->GetSelectionOnLed()));
  EXPECT_FALSE(Shown(row->GetSelectionOffLed()));
  ASSERT_NE(row->GetToggleOnLed()->GetTexture(), nullptr);
  EXPECT_EQ(row->GetToggleOnLed()->GetTexture()->GetWidth(), 32u);

  Tap(row, MxpUIInputManager::kPointerReleaseAfterDrag);  // the end of a drag
  EXPECT_TRUE(heard.toggles.empty());
  Tap(row);
  EXPECT_FALSE(row->GetState());
  EXPECT_FALSE(Shown(row->GetToggleOnLed()));
  EXPECT_TRUE(Shown(row->GetToggleOffLed()));
  EXPECT_FALSE(Shown(row->GetOnText()));
  EXPECT_TRUE(Shown(row->GetOffText()));
  Tap(row);
  EXPECT_TRUE(Shown(row->GetToggleOnLed()));
  // The row began on, so the first tap reports true and the second, from off, reports false. The
  // drag end left no entry.
  EXPECT_EQ(heard.toggles, (std::vector<std::pair<uint32_t, bool>>{{0x7B05A, true}, {0x7B05A, false}}));

  // A hidden row, or a tap beside it, does nothing.
  row->ClearFlags(MxpUINode::kFlagVisible, false);
  Tap(row);
  // Made visible again so that the next touch can miss only because of its position: 90 pixels
  // down, past the row's height of 82.
  row->SetFlags(MxpUINode::kFlagVisible, false);
  MxpPoint beside{240 + 100, 400 + 90};
  row->OnPointerEvent(MxpUIInputManager::kPointerTapRelease, &beside, 0, nullptr);
  EXPECT_EQ(heard.toggles.size(), 2u);
}

TEST_F(SettingsListItemTest, APlainRowReportsItsTextAndHasNoToggleParts) {
  SettingsListItem* row = Place(MakeRow(false, false, L"Google Maps"));
  // With no toggle parts to leave room for, the label is 80 pixels wider than a toggle row's 280.
  EXPECT_EQ(row->GetLabel()->GetWidth(), Px(360));
  // The toggle parts are absent, not hidden, so callers must be ready for null from these getters.
  EXPECT_EQ(row->GetToggleOnLed(), nullptr);
  EXPECT_EQ(row->GetOnText(), nullptr);
  Tap(row);
  EXPECT_EQ(heard.selections, std::vector<std::wstring>{L"Google Maps"});
  EXPECT_TRUE(heard.toggles.empty());

  auto* silent = new SettingsListItem(Engine());
  ASSERT_EQ(silent->Init(L"Legal", 1, nullptr, false, false, L"on", L"off"), S_OK);
  Place(silent);
  Tap(silent);  // no listener: nothing to tell
  // Still the one entry from the first row. Both rows lie at the same place, but Tap calls the
  // given row directly, so the overlap doesn't matter.
  EXPECT_EQ(heard.selections.size(), 1u);
}

TEST_F(SettingsListItemTest, SelectionIndicatorStates) {
  SettingsListItem* row = Place(MakeRow(false, false));
  row->SetCurrentlySelectedIndicatorState(SettingsListItem::kIndicatorNotSelected);
  EXPECT_FALSE(Shown(row->GetSelectionOnLed()));
  EXPECT_TRUE(Shown(row->GetSelectionOffLed()));
  // The on LED lies over the off LED, which keeps its visibility.
  row->SetCurrentlySelectedIndicatorState(SettingsListItem::kIndicatorSelected);
  EXPECT_TRUE(Shown(row->GetSelectionOnLed()));
  EXPECT_TRUE(Shown(row->GetSelectionOffLed()));
  // 7 is no known state: the row logs a message and leaves the LEDs as the previous call set them.
  row->SetCurrentlySelectedIndicatorState(7);
  EXPECT_TRUE(Shown(row->GetSelectionOnLed()));
  EXPECT_NE(Output().find("Unrecognized ECurrentlySelectedIndicatorState."), std::string::npos);
  row->SetCurrentlySelectedIndicatorState(SettingsListItem::kIndicatorNone);
  EXPECT_FALSE(Shown(row->GetSelectionOnLed()));
  EXPECT_FALSE(Shown(row->GetSelectionOffLed()));

  // Before Init there are no LEDs to light.
  auto* bare = new SettingsListItem(Engine());
  bare->SetCurrentlySelectedIndicatorState(SettingsListItem::kIndicatorSelected);
  // This row never joined the tree, so the test gives up its reference itself.
  bare->Release();
}

TEST_F(SettingsListItemTest, AlphaFadesThePartsThreeTimesFaster) {
  SettingsListItem* row = Place(MakeRow(true, true));
  struct Case {
    MxpFixed given;
    MxpFixed parts;
  };
  const MxpFixed one = kMxpFixedOne;
  // Parts get one - 3 * (one - given), held at 0. Half would give 1 - 1.5 = -0.5, hence 0; nine
  // tenths gives 1 - 0.3 = 0.7. The last case repeats the integer steps so that rounding matches
  // exactly.
  const Case cases[] = {{one, one}, {0, 0}, {one / 2, 0}, {one * 9 / 10, one - 3 * (one - one * 9 / 10)}};
  for (const Case& c : cases) {
    row->SetAlpha(c.given);
    EXPECT_EQ(row->GetLabel()->GetAlpha(), c.parts) << c.given;
    EXPECT_EQ(row->GetToggleOnLed()->GetSprite()->GetAlpha(), c.parts) << c.given;
    // The off text is hidden while the row is on, yet it must fade too, or it would appear at the
    // wrong strength after a flip.
    EXPECT_EQ(row->GetOffText()->GetAlpha(), c.parts) << c.given;
  }
  // The last case is still in force. Cutting 9/10 to an integer loses a fraction that is then
  // tripled, hence the small tolerance.
  EXPECT_NEAR(row->GetLabel()->GetAlpha(), one * 7 / 10, 2);
  // SetAlpha passes the fade to the parts and leaves the row's own alpha at full.
  EXPECT_EQ(row->GetAlpha(), one);
}

// The row hears taps from the input manager and from the list it is in:
// one tap must flip it once.
TEST_F(SettingsListItemTest, ATapOnARowInAPagedListIsDeliveredOnce) {
  PagedList* list = new PagedList(Engine());
  list->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  list->SetPosition(Px(-240), Px(-400), 0);
  list->SetSize(Px(394), Px(400));
  Root()->AddChild(list);
  SettingsListItem* rows[] = {MakeRow(true, false), MakeRow(false, false, L"Miles")};
  list->AddItems(reinterpret_cast<MxpUINode* const*>(rows), false, 2);
  list->Activate();
  Frame();
  // The rows are 82 high and stacked from the window's top, so y 40 falls in the first and y 120
  // in the second.
  input().OnLButtonDown(100, 40);
  input().OnLButtonUp(100, 40);
  Frame();
  EXPECT_EQ(heard.toggles.size(), 1u);
  // A second delivery would have flipped the row back to off and added another toggle.
  EXPECT_TRUE(rows[0]->GetState());
  input().OnLButtonDown(100, 120);
  input().OnLButtonUp(100, 120);
  Frame();
  EXPECT_EQ(heard.selections, std::vector<std::wstring>{L"Miles"});

  // Pressed on one row and lifted on the other within the drag square, or
  // pressed below the rows and lifted on one: no row takes that tap.
  const MxpPoint touches[][2] = {{{100, 90}, {100, 70}}, {{100, 70}, {100, 90}}, {{100, 185}, {100, 160}}};
  // The rows meet at y 82 and end at 164. The first two touches cross that border in either
  // direction, and the third starts at 185, under both rows, and ends at 160 in the second.
  for (const auto& touch : touches) {
    input().OnLButtonDown(touch[0].x, touch[0].y);
    input().OnLButtonUp(touch[1].x, touch[1].y);
    Frame();
  }
  EXPECT_EQ(heard.toggles.size(), 1u);
  EXPECT_EQ(heard.selections.size(), 1u);
}

// Reruns the fixture on a small screen. Tap's point assumes the origin of a 480 x 800 window, so
// it doesn't suit rows placed here.
class QvgaSettingsListItemTest : public SettingsListItemTest {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }
};

TEST_F(QvgaSettingsListItemTest, UsesTheSmallRowAndLeds) {
  SettingsListItem* row = Place(MakeRow(true, true));
  EXPECT_EQ(row->GetWidth(), Px(204));
  EXPECT_EQ(row->GetHeight(), Px(41));
  EXPECT_EQ(row->GetLabel()->GetWidth(), Px(140));
  EXPECT_EQ(row->GetSelectionOnLed()->GetPosition().x, Px(171));
  ASSERT_NE(row->GetToggleOnLed()->GetTexture(), nullptr);
  // The 16-pixel LED is the QVGA set's "q_green_led_on.png".
  EXPECT_EQ(row->GetToggleOnLed()->GetTexture()->GetWidth(), 16u);
}

TEST_F(SettingsListItemTest, InfoRowKeepsItsMessageCentredWithinTheMargins) {
  auto* info = new InfoListItem(Engine(), Px(480), Px(300), Px(800), Px(200));
  Root()->AddChild(info);
  UIComponentText* label = info->GetLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(info->GetWidth(), kMxpFixedOne);
  info->SetText(L"No calls");
  // Kept as the measure for a single line, to show below that a long message grows in height and
  // not in width.
  const MxpFixed oneLine = label->GetHeight();
  EXPECT_GT(oneLine, 0);
  // Half of the 480 x 300 area given for portrait. The label's width of 340 leaves 70 pixels on
  // each side.
  EXPECT_EQ(label->GetPosition().x, Px(240));
  EXPECT_EQ(label->GetPosition().y, Px(150));
  EXPECT_EQ(label->GetWidth(), Px(480 - 140));
  info->SetText(L"No calls have been made or received on this phone since the call log was last cleared");
  EXPECT_GT(label->GetHeight(), oneLine);
  EXPECT_EQ(label->GetPosition().x, Px(240));
  EXPECT_EQ(label->GetWidth(), Px(480 - 140));
  // Passing true switches to the second pair of sizes, 800 x 200: the centre moves to 400, 100 and
  // the width becomes 600, leaving 100 on each side.
  info->OnOrientationChanged(true);
  EXPECT_EQ(label->GetPosition().x, Px(400));
  EXPECT_EQ(label->GetPosition().y, Px(100));
  EXPECT_EQ(label->GetWidth(), Px(800 - 200));
}

}  // namespace
