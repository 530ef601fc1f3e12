// The phone tab's rows: the call-log row (lazy record, time text, turns of
// the second line, press rules), the contact number row and the contact
// search row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/UI/MxpUIInputManager.h"
#include "VelaPanel/Lists/LongpressIndicator.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Phone/CallLogListItem.h"
#include "VelaPanel/Phone/ICallLogAndLongpressProvider.h"
#include "VelaPanel/Phone/NumberListItem.h"
#include "VelaPanel/Phone/PhoneBookListItem.h"
#include "framework/phonepages/PhonePagesFixture.h"

using phonepagestest::PhonePagesFixture;

namespace {

constexpr int64_t kNow = 1700000000;  // Tuesday 2023-11-14 22:13:20 UTC

class FakeProvider : public ICallLogAndLongpressProvider {
 public:
  bool GetCallLogItem(RefPtr<CallLogDataItem>& out, uint32_t index) override {
    ++reads;
    out = index < items.size() ? items[index] : RefPtr<CallLogDataItem>();
    return static_cast<bool>(out);
  }
  LongpressIndicator* GetLongpressIndicator() override { return indicator; }

  std::vector<RefPtr<CallLogDataItem>> items;
  LongpressIndicator* indicator = nullptr;
  int reads = 0;
};

class Recorder : public IMxpUIComponentButtonListener {
 public:
  void OnButtonClicked(MxpUIComponent* button) override { clicks.push_back(button); }
  void OnButtonLongPress(MxpUIComponent* button) override { longPresses.push_back(button); }
  std::vector<MxpUIComponent*> clicks;
  std::vector<MxpUIComponent*> longPresses;
};

using PhoneRowsTest = PhonePagesFixture;

class QvgaPhoneRowsTest : public PhonePagesFixture {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }
};

void Show(MxpUINode* node, bool shown) {
  if (shown) {
    node->SetFlags(MxpUINode::kFlagVisible, false);
  } else {
    node->ClearFlags(MxpUINode::kFlagVisible, false);
  }
}

}  // namespace

TEST_F(PhoneRowsTest, TimeTextFollowsTheLocalDayEastOfUtc) {
  clock.SetUnixTimeMs(kNow * 1000);
  clock.SetUtcOffsetSeconds(2 * 3600);  // local: Wednesday 00:13:20
  const struct {
    int64_t t;
    const wchar_t* text;
  } cases[] = {
      {kNow - 2600, L"Yesterday 11:30 PM"},           // Tuesday 23:30 local
      {kNow - 200, L"12:10 AM"},                      // today 00:10 local
      {kNow + 3600, L"1:13 AM"},                      // stamped in the future: today
      {kNow - 483200, L"Thursday 10:00 AM"},          // six calendar days back
      {kNow - 483200 - 86400, L"11/8/23 10:00 AM"},   // seven
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CallLogListItem::FormatTime(static_cast<uint32_t>(c.t)), c.text) << c.t;
  }
}

TEST_F(PhoneRowsTest, ARowReadsItsRecordAfterHalfASecondOnScreenAndTakesTurnsWithTheNumber) {
  clock.SetUnixTimeMs(kNow * 1000);
  FakeProvider provider;
  provider.items = {new CallLogDataItem(L"Ada Example", L"+1 555 0100", 1, kNow - 60),
                    new CallLogDataItem(L"", L"555 0199", 0, kNow - 60)};
  auto* named = new CallLogListItem(Engine(), 0, &input(), &provider);
  auto* unnamed = new CallLogListItem(Engine(), 1, &input(), &provider);
  Root()->AddChild(named);
  Root()->AddChild(unnamed);
  EXPECT_EQ(named->GetIconName(), L"icon_recent_placeholder.png");

  // Scrolled past within half a second: nothing is read.
  Run(400);
  Show(named, false);
  Show(unnamed, false);
  Run(200);
  Show(named, true);
  Show(unnamed, true);
  Run(500);
  EXPECT_EQ(provider.reads, 0);
  Run(100);  // past half a second on screen
  EXPECT_EQ(provider.reads, 2);
  ASSERT_TRUE(named->IsLoaded());

  EXPECT_EQ(named->GetIconName(), L"icon_incoming_call.png");
  EXPECT_EQ(named->GetFirstLine()->GetText(), L"Ada Example");
  ASSERT_NE(named->GetNumberLabel(), nullptr);
  EXPECT_EQ(named->GetNumberLabel()->GetText(), L"+1 555 0100");
  EXPECT_FALSE(named->GetNumberLabel()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(named->GetTimeLabel()->GetText(), L"10:12 PM");
  EXPECT_EQ(unnamed->GetIconName(), L"icon_missed_call.png");
  EXPECT_EQ(unnamed->GetFirstLine()->GetText(), L"555 0199");
  EXPECT_EQ(unnamed->GetNumberLabel(), nullptr);

  // The second line turns to the number after 3 s and a 0.5 s fade, and back.
  Run(2900);
  EXPECT_EQ(named->GetDisplayState(), CallLogListItem::kShowingTime);
  Run(800);
  EXPECT_EQ(named->GetDisplayState(), CallLogListItem::kShowingNumber);
  EXPECT_TRUE(named->GetNumberLabel()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(named->GetTimeLabel()->HasFlag(MxpUINode::kFlagVisible));
  Run(3600);
  EXPECT_EQ(named->GetDisplayState(), CallLogListItem::kShowingTime);
  EXPECT_EQ(unnamed->GetDisplayState(), CallLogListItem::kShowingTime);
  EXPECT_TRUE(unnamed->GetTimeLabel()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(provider.reads, 2);
}

TEST_F(PhoneRowsTest, PressRulesOfTheCallLogRow) {
  auto* indicator = new LongpressIndicator(Engine());
  Root()->AddChild(indicator);
  FakeProvider provider;
  provider.indicator = indicator;
  provider.items = {new CallLogDataItem(L"Ada Example", L"+1 555 0100", 1, kNow),
                    new CallLogDataItem(L"", L"555 0199", 0, kNow)};
  Recorder recorder;
  auto* named = new CallLogListItem(Engine(), 0, nullptr, &provider);
  auto* unnamed = new CallLogListItem(Engine(), 1, nullptr, &provider);
  for (CallLogListItem* row : {named, unnamed}) {
    Root()->AddChild(row);
    row->SetListener(&recorder);
    row->LoadContent();
  }
  Frame();
  const MxpPoint at = Centre(named);
  auto send = [&](CallLogListItem* row, uint32_t type, MxpPoint point) {
    bool handled = false;
    row->OnPointerEvent(type, &point, 0, &handled);
    return handled;
  };

  // A drag of 20 px keeps the press, 21 px cancels it (in x or in y).
  const struct {
    int dx, dy;
    size_t clicks;
  } drags[] = {{20, 0, 1}, {0, -20, 1}, {21, 0, 0}, {0, 21, 0}};
  for (const auto& d : drags) {
    SCOPED_TRACE(std::to_string(d.dx) + "," + std::to_string(d.dy));
    recorder.clicks.clear();
    send(named, MxpUIInputManager::kPointerPress, at);
    EXPECT_TRUE(indicator->IsRunning());
    send(named, MxpUIInputManager::kPointerDrag, {at.x + d.dx, at.y + d.dy});
    EXPECT_EQ(send(named, MxpUIInputManager::kPointerTapRelease, at), d.clicks == 1);
    RunEffects(320);
    EXPECT_EQ(recorder.clicks.size(), d.clicks);
  }

  // A long press on a named row is reported once; its release calls nobody.
  recorder.clicks.clear();
  send(named, MxpUIInputManager::kPointerPress, at);
  send(named, MxpUIInputManager::kPointerLongPress, at);
  send(named, MxpUIInputManager::kPointerLongPress, at);
  EXPECT_FALSE(send(named, MxpUIInputManager::kPointerTapRelease, at));
  RunEffects(320);
  EXPECT_EQ(recorder.longPresses, std::vector<MxpUIComponent*>{named});
  EXPECT_TRUE(recorder.clicks.empty());

  // A row without a name has no long press, and the hold still eats the tap.
  named->SetPosition(0, MxpIntToFixed(300), 0);
  Frame();
  const MxpPoint other = Centre(unnamed);
  send(unnamed, MxpUIInputManager::kPointerPress, other);
  send(unnamed, MxpUIInputManager::kPointerLongPress, other);
  send(unnamed, MxpUIInputManager::kPointerTapRelease, other);
  RunEffects(320);
  EXPECT_EQ(recorder.longPresses.size(), 1u);
  EXPECT_TRUE(recorder.clicks.empty());
}

// Through the input manager: a press on the part of a row that its list
// does not show (it reaches under the tab bar) is not the row's; a press
// whose page took the input away ends with the row's next frame, so the
// ring goes and a later tap elsewhere calls nobody.
TEST_F(PhoneRowsTest, PressesTheListHidesOrThePageTookAwayAreNotTheRows) {
  auto* indicator = new LongpressIndicator(Engine());
  Root()->AddChild(indicator);
  FakeProvider provider;
  provider.indicator = indicator;
  provider.items = {new CallLogDataItem(L"Ada Example", L"+1 555 0100", 1, kNow)};
  Recorder recorder;
  auto* list = new PagedList(Engine(), nullptr);
  Root()->AddChild(list);
  auto* row = new CallLogListItem(Engine(), 0, &input(), &provider);
  row->SetListener(&recorder);
  row->LoadContent();
  row->JoinInput();
  MxpUINode* items[] = {row};
  list->AddItems(items, false, 1);
  // The view shows the row's upper half only.
  list->SetSize(row->GetWidth(), row->GetHeight() / 2);
  row->Activate();
  Frame();
  const MxpPoint centre = Centre(row);
  const int32_t quarter = MxpFixedToInt(row->GetHeight()) / 4;
  const MxpPoint hidden{centre.x, centre.y + quarter};
  const MxpPoint shown{centre.x, centre.y - quarter};
  ASSERT_TRUE(row->HitTest(&hidden));

  input().OnLButtonDown(hidden.x, hidden.y);
  Run(50);
  EXPECT_FALSE(row->IsPressed());
  EXPECT_FALSE(indicator->IsRunning());
  input().OnLButtonUp(hidden.x, hidden.y);
  Run(400);
  EXPECT_TRUE(recorder.clicks.empty());

  input().OnLButtonDown(shown.x, shown.y);
  Run(50);
  ASSERT_TRUE(row->IsPressed());
  EXPECT_TRUE(indicator->IsRunning());
  row->Deactivate();  // the page is left under the finger
  input().OnLButtonUp(shown.x, shown.y);
  Run(50);
  EXPECT_FALSE(row->IsPressed());
  EXPECT_FALSE(indicator->IsRunning());
  EXPECT_FALSE(indicator->GetSprite()->HasFlag(MxpUINode::kFlagVisible));

  row->Activate();
  Tap({centre.x, centre.y + 200});
  Run(400);
  EXPECT_TRUE(recorder.clicks.empty());
  Tap(shown);
  Run(400);
  EXPECT_EQ(recorder.clicks, std::vector<MxpUIComponent*>{row});
}

TEST_F(PhoneRowsTest, NumberRowsShowTheirKindAndDialOnATap) {
  const struct {
    int kind;
    const wchar_t* icon;
    const wchar_t* label;
  } kinds[] = {{NumberListItem::kMobile, L"icon_call_mobile.png", L"Mobile"},
               {NumberListItem::kHome, L"icon_call_home.png", L"Home"},
               {NumberListItem::kHome2, L"icon_call_home.png", L"Home 2"},
               {NumberListItem::kWork, L"icon_call_work.png", L"Work"},
               {NumberListItem::kWork2, L"icon_call_work.png", L"Work 2"}};
  for (const auto& k : kinds) {
    EXPECT_EQ(std::wstring(NumberListItem::IconName(k.kind)), k.icon);
    EXPECT_EQ(NumberListItem::KindLabel(k.kind), k.label);
  }

  auto* row = new NumberListItem(Engine(), L"+1 (555) 0120", NumberListItem::kWork2, &input());
  Root()->AddChild(row);
  row->Activate();
  EXPECT_EQ(row->GetKindLabel()->GetText(), L"Work 2");
  Frame();
  const MxpPoint at = Centre(row);
  // Built but not yet joined: the input manager does not reach it.
  Tap(at);
  RunEffects(320);
  EXPECT_TRUE(phone.PlacedCalls().empty());
  row->JoinInput();
  Tap(at);
  RunEffects(320);
  EXPECT_EQ(phone.PlacedCalls(), std::vector<std::wstring>{L"+1 (555) 0120"});  // as shown, not cleaned
  phone.EndCall();

  // Lifted outside the row: no call.
  bool handled = false;
  MxpPoint outside{at.x, at.y + 200};
  row->OnPointerEvent(MxpUIInputManager::kPointerPress, &at, 0, &handled);
  row->OnPointerEvent(MxpUIInputManager::kPointerTapRelease, &outside, 0, &handled);
  RunEffects(320);
  EXPECT_EQ(phone.PlacedCalls().size(), 1u);

  // Pressed, then hidden, so that the release never came: the next touch,
  // pressed outside the row and lifted on it, places no call.
  row->OnPointerEvent(MxpUIInputManager::kPointerPress, &at, 0, &handled);
  row->ClearFlags(MxpUINode::kFlagVisible, false);
  row->OnPointerEvent(MxpUIInputManager::kPointerTapRelease, &at, 0, &handled);
  row->SetFlags(MxpUINode::kFlagVisible, false);
  row->OnPointerEvent(MxpUIInputManager::kPointerPress, &outside, 0, &handled);
  row->OnPointerEvent(MxpUIInputManager::kPointerTapRelease, &at, 0, &handled);
  RunEffects(320);
  EXPECT_EQ(phone.PlacedCalls().size(), 1u);
}

TEST_F(PhoneRowsTest, SearchRowHighlightsTheMatchedPartOfItsNumber) {
  const struct {
    const wchar_t* number;
    const wchar_t* entered;
    size_t length;
  } cases[] = {
      {L"+49 40 123", L"4940", 6},   // digits found in order, separators skipped
      {L"+49 40 123", L"+49", 3},
      {L"555 0100", L"7", 0},        // the first digit is not in the number
      {L"555 0100", L"5509", 5},     // stops at the first digit not found
      {L"555", L"5555", 3},          // never beyond the number
      {L"", L"2", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PhoneBookListItem::MatchedPrefixLength(c.number, c.entered), c.length) << c.entered;
  }
}

TEST_F(PhoneRowsTest, SearchRowShowsItsTextsOnlyAfterAQuarterSecondOnScreen) {
  auto* row = new PhoneBookListItem(Engine(), &input(), nullptr);
  row->SetContent(L"Ada Example", L"+49 40 123", L"100001");
  row->SetMatchedPrefix(L"4940");
  Root()->AddChild(row);
  EXPECT_EQ(row->GetName(), L"Ada Example");
  EXPECT_EQ(row->GetNameLabel()->GetText(), L"");

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Run(200);
    EXPECT_EQ(row->GetNumberLabel()->GetText(), L"");
    EXPECT_FALSE(row->GetHighlightLabel()->HasFlag(MxpUINode::kFlagVisible));
    Run(100);
    EXPECT_EQ(row->GetNameLabel()->GetText(), L"Ada Example");
    EXPECT_EQ(row->GetNumberLabel()->GetText(), L"+49 40 123");
    EXPECT_EQ(row->GetHighlightLabel()->GetText(), L"+49 40");
    EXPECT_TRUE(row->GetHighlightLabel()->HasFlag(MxpUINode::kFlagVisible));
    // Scrolled away: the texts go, the content stays with the row.
    Show(row, false);
    Run(50);
    EXPECT_EQ(row->GetNameLabel()->GetText(), L"");
    EXPECT_EQ(row->GetNumber(), L"+49 40 123");
    Show(row, true);
    Run(50);  // seen again: the quarter second starts over
  }
}

// On the small screen turned sideways the search rows are narrowest: the
// numbers of the demo contacts still show whole; a longer one ends in the
// ellipsis, as the names do.
TEST_F(QvgaPhoneRowsTest, SearchRowNumbersFitTheSmallLandscapeRow) {
  ASSERT_TRUE(Engine()->IsLandscape());
  const struct {
    const wchar_t* number;
    bool whole;
  } cases[] = {{L"+1 555 0100", true}, {L"+1-555-0105", true}, {L"(555) 0122", true}, {L"+44 20 7946 0958 77", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::WideToUtf8(c.number));
    auto* row = new PhoneBookListItem(Engine(), &input(), nullptr);
    row->SetContent(L"Ada Example", c.number, L"100001");
    Root()->AddChild(row);
    Run(300);
    ASSERT_EQ(row->GetNumberLabel()->GetText(), c.number);
    EXPECT_EQ(row->GetNumberLabel()->IsTruncated(), !c.whole);
    Root()->RemoveChild(row, true);
  }
}

// The search rows' texts reach the result list's right end while all rows
// fit the list, and end before its arrows (or the "more" key in their
// place) once they show: the demo names show whole in both orientations.
TEST_F(QvgaPhoneRowsTest, SearchRowTextsTakeTheListsWidthUnlessItsArrowsStandBeside) {
  const PhoneBookListItem::Layout& l = PhoneBookListItem::QvgaLayout();
  auto* list = new PagedList(Engine(), nullptr);
  list->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  Root()->AddChild(list);
  auto* row = new PhoneBookListItem(Engine(), &input(), nullptr);
  row->SetContent(L"Eve Placeholder", L"+1 555 0107", L"100007");
  list->AddItem(row, true);
  for (bool landscape : {true, false}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    // The result list of the search page in that orientation.
    const int32_t listWidth = landscape ? 154 : 240;
    list->SetSize(MxpIntToFixed(listWidth), MxpIntToFixed(l.height * 2));
    row->OnOrientationChanged(landscape);
    Run(300);
    ASSERT_EQ(row->GetNameLabel()->GetText(), L"Eve Placeholder");
    for (UIComponentText* text : {row->GetNameLabel(), row->GetNumberLabel()}) {
      const int32_t right = l.textX + MxpFixedToInt(text->GetWidth());
      EXPECT_LE(right, listWidth);
      EXPECT_GE(right, listWidth - 10);
    }
    EXPECT_FALSE(row->GetNameLabel()->IsTruncated());
  }
  for (int i = 0; i < 2; ++i) list->AddItem(new PhoneBookListItem(Engine(), &input(), nullptr), true);
  ASSERT_GT(list->GetLastPage(), 0);
  Run(100);
  EXPECT_EQ(row->GetNameLabel()->GetWidth(), MxpIntToFixed(l.portraitWidth - l.textX - l.textMargin));
  Root()->RemoveChild(list, true);
}
