// The drive-log list row: the delayed read of its texts, the alternating
// addresses, the observer codes and the pointer handling, on a fake clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/UI/MxpUIInputManager.h"
#include "VelaPanel/Car/DriveLogListItem.h"
#include "VelaPanel/Lists/PagedList.h"
#include "framework/drivelog/DriveLogTestSupport.h"

using drivelogtest::Px;
using drivelogtest::TextOf;

namespace {

struct Clicks : IMxpUIComponentButtonListener {
  std::vector<std::string> log;
  void OnButtonClicked(MxpUIComponent*) override { log.push_back("click"); }
  void OnButtonLongPress(MxpUIComponent*) override { log.push_back("long"); }
};

class DriveLogListItemTest : public drivelogtest::DriveLogFixture {
 protected:
  DriveLogListItem* MakeRow(int32_t logId) {
    auto* row = new DriveLogListItem(Engine(), DriveLogInfo{logId, L"", L""}, &input());
    row->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    // Screen pixels (0, 100) to (364, 217).
    row->SetPosition(Px(-240), Px(-300), 0);
    row->Activate();
    row->JoinInput();
    Root()->AddChild(row);
    return row;
  }
  // Frame passes of the row over `ms`, in effect ticks.
  void Visible(DriveLogListItem* row, uint32_t ms) {
    Collect(row);
    for (uint32_t done = 0; done < ms; done += 20) {
      RunEffects(20);
      Collect(row);
    }
  }
  void Pointer(uint32_t type, int32_t x, int32_t y, DriveLogListItem* row) {
    MxpPoint point{x, y};
    bool handled = false;
    row->OnPointerEvent(type, &point, 0, &handled);
  }
};

TEST_F(DriveLogListItemTest, ReadsItsTextsOnlyAfterHalfASecondInView) {
  MakeLog(1000, 3, L"Commute", L"Main St 1", L"Harbour Rd 9");
  DriveLogListItem* row = MakeRow(1000);
  Visible(row, 400);
  EXPECT_FALSE(row->AreTextsCurrent());
  // Scrolled out before the half second: nothing read, the time starts over.
  row->ClearFlags(MxpUINode::kFlagVisible, false);
  Collect(row);
  EXPECT_TRUE(row->GetTitle()->HasFlag(DriveLogListItem::kFlagRowHidden));
  RunEffects(2000);
  row->SetFlags(MxpUINode::kFlagVisible, false);
  Visible(row, 480);
  EXPECT_FALSE(row->AreTextsCurrent());
  EXPECT_EQ(TextOf(row->GetTitle()), L"");
  Visible(row, 40);
  ASSERT_TRUE(row->AreTextsCurrent());
  EXPECT_FALSE(row->GetTitle()->HasFlag(DriveLogListItem::kFlagRowHidden));
  EXPECT_EQ(TextOf(row->GetTitle()), L"Commute");
  EXPECT_EQ(row->GetTitle()->GetFontHeight(), 44);
  EXPECT_EQ(TextOf(row->GetDepartureText()), L"Main St 1");
  EXPECT_EQ(TextOf(row->GetDestinationText()), L"Harbour Rd 9");
  EXPECT_TRUE(row->IsAddressTimerRunning());
}

TEST_F(DriveLogListItemTest, ALogNamedByItsTimeShowsWhole) {
  MakeLog(1765550000);
  DriveLogListItem* row = MakeRow(1765550000);
  Visible(row, 520);
  std::wstring time;
  LogfileHelper::FormatLogTime(1765550000, time);
  EXPECT_EQ(TextOf(row->GetTitle()), time);
  // A little smaller where the row is too narrow for it.
  EXPECT_LE(row->GetTitle()->GetFontHeight(), 44);
  EXPECT_GE(row->GetTitle()->GetFontHeight(), 28);
  EXPECT_FALSE(row->GetTitle()->IsTruncated());
}

namespace {

class QvgaDriveLogListItemTest : public DriveLogListItemTest {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }
};

// In a list of the page's width and height for each orientation: the texts
// reach the row's right end (its click overlay) while all rows fit the
// list, and end before the list's arrows once they show.
void CheckTextsTakeTheRow(MxpUIEngine* engine, MxpUIInputManager* input, MxpUINode* root,
                          const DriveLogListItem::Layout& l, int32_t reach) {
  auto* list = new PagedList(engine, nullptr);
  list->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  root->AddChild(list);
  auto* row = new DriveLogListItem(engine, DriveLogInfo{1000, L"", L""}, input);
  list->AddItem(row, true);
  for (bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    const int32_t rowEnd = landscape ? l.landscapeOverlayWidth : l.portraitOverlayWidth;
    list->SetSize(Px(rowEnd), Px(l.height * 3));
    row->OnOrientationChanged(landscape);
    MxpUINode* heads[MxpUINode::kLayerCount] = {};
    row->CollectDrawList(heads);
    for (UIComponentText* text : {row->GetTitle(), row->GetDepartureText(), row->GetDestinationText()}) {
      const int32_t right = l.titleX + MxpFixedToInt(text->GetWidth());
      EXPECT_LT(right, rowEnd);
      EXPECT_GE(right, rowEnd - reach);
    }
  }
  // More rows than the list shows: its arrows stand at the right.
  for (int i = 0; i < 4; ++i) list->AddItem(new DriveLogListItem(engine, DriveLogInfo{1001 + i, L"", L""}, input), true);
  ASSERT_GT(list->GetLastPage(), 0);
  MxpUINode* heads[MxpUINode::kLayerCount] = {};
  row->CollectDrawList(heads);
  EXPECT_EQ(row->GetDepartureText()->GetWidth(), Px(l.landscapeTextWidth));
  root->RemoveChild(list, true);
}

}  // namespace

TEST_F(DriveLogListItemTest, TextsTakeTheRowsWidthUnlessTheListsArrowsStandBeside) {
  CheckTextsTakeTheRow(Engine(), &input(), Root(), DriveLogListItem::WvgaLayout(), 20);
  // The demo's address shows whole in the narrower, portrait row.
  MakeLog(2000, 3, L"Commute", L"Kestrelgasse 4, 80331 M\u00FCnchen");
  DriveLogListItem* row = MakeRow(2000);
  Visible(row, 520);
  ASSERT_EQ(TextOf(row->GetDepartureText()), L"Kestrelgasse 4, 80331 M\u00FCnchen");
  EXPECT_FALSE(row->GetDepartureText()->IsTruncated());
}

TEST_F(QvgaDriveLogListItemTest, TextsTakeTheRowsWidthUnlessTheListsArrowsStandBeside) {
  CheckTextsTakeTheRow(Engine(), &input(), Root(), DriveLogListItem::QvgaLayout(), 10);
  MakeLog(2000, 3, L"Commute", L"Kestrelgasse 4, 80331 M\u00FCnchen");
  DriveLogListItem* row = MakeRow(2000);
  Visible(row, 520);
  EXPECT_FALSE(row->GetDepartureText()->IsTruncated());
}

TEST_F(DriveLogListItemTest, DifferentAddressesTakeTurnsEveryThreeSeconds) {
  MakeLog(1000, 3, L"Commute", L"Main St 1", L"Harbour Rd 9");
  DriveLogListItem* row = MakeRow(1000);
  Visible(row, 520);
  ASSERT_TRUE(row->IsAddressTimerRunning());
  RunEffects(2980);
  EXPECT_FALSE(row->IsFading());
  RunEffects(40);
  EXPECT_TRUE(row->IsFading());
  RunEffects(240);
  // Half-way both show, each at about half.
  EXPECT_TRUE(row->GetDepartureText()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_TRUE(row->GetDestinationText()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_NEAR(row->GetDestinationText()->GetAlpha(), kMxpFixedOne / 2, kMxpFixedOne / 5);
  RunEffects(300);
  EXPECT_EQ(row->GetDisplayMode(), DriveLogListItem::kShowingDestination);
  EXPECT_FALSE(row->GetDepartureText()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(row->GetDestinationText()->GetAlpha(), kMxpFixedOne);
  // The list's edge fade scales the address that shows.
  row->SetAlpha(kMxpFixedOne / 4);
  EXPECT_EQ(row->GetDestinationText()->GetAlpha(), kMxpFixedOne / 4);
  RunEffects(3000);
  EXPECT_EQ(row->GetDisplayMode(), DriveLogListItem::kShowingDeparture);
  EXPECT_FALSE(row->GetDestinationText()->HasFlag(MxpUINode::kFlagVisible));
}

TEST_F(DriveLogListItemTest, OneAddressOrTwoEqualOnesStayOnTheDeparture) {
  struct Case {
    const wchar_t* departure;
    const wchar_t* destination;
  };
  const Case cases[] = {{L"Main St 1", L"Main St 1"}, {L"Main St 1", L""}};
  int32_t logId = 2000;
  for (const Case& c : cases) {
    MakeLog(++logId, 2, L"Trip", c.departure, c.destination);
    DriveLogListItem* row = MakeRow(logId);
    Visible(row, 520);
    EXPECT_EQ(TextOf(row->GetDepartureText()), L"Main St 1");
    EXPECT_FALSE(row->IsAddressTimerRunning());
    RunEffects(4000);
    EXPECT_EQ(row->GetDisplayMode(), DriveLogListItem::kShowingDeparture);
    Root()->RemoveChild(row, true);
  }
}

TEST_F(DriveLogListItemTest, NameAndAddressWritesAreReadAgainOthersAreNot) {
  MakeLog(1000, 3, L"Commute");
  // A log with an empty first line in name.txt is named as one without
  // name.txt is: by its time.
  MakeLog(1001, 3);
  DriveLogListItem* timeNamed = MakeRow(1001);
  Visible(timeNamed, 520);
  const std::wstring byTime = TextOf(timeNamed->GetTitle());
  EXPECT_FALSE(byTime.empty());
  Root()->RemoveChild(timeNamed, true);
  ASSERT_TRUE(plat::WriteFileAtomically(LogPath(1001) + "/name.txt", "\r\n", 2));
  DriveLogListItem* row = MakeRow(1000);
  DriveLogListItem* unnamed = MakeRow(1001);
  Visible(row, 520);
  Visible(unnamed, 520);
  EXPECT_EQ(TextOf(unnamed->GetTitle()), byTime);
  ASSERT_TRUE(row->AreTextsCurrent());

  DriveLogObserverRegistry::Notify(1000, kDriveLogMapWritten);
  DriveLogObserverRegistry::Notify(999, kDriveLogAddressesWritten);
  EXPECT_TRUE(row->AreTextsCurrent());

  ASSERT_TRUE(logic->GetTextTaskManager()->WaitUntilIdle());  // the texts' wakes are over
  MxpFrameScheduler::ResetForTests();
  LogfileHelper::WriteName(1000, L"Evening drive");  // code 2
  EXPECT_FALSE(row->AreTextsCurrent());
  EXPECT_TRUE(MxpFrameScheduler::SleepUntilNextPass(1));  // the idle frame loop is woken for it
  Visible(row, 520);
  EXPECT_EQ(TextOf(row->GetTitle()), L"Evening drive");
  ASSERT_TRUE(LogfileHelper::WriteAddresses(1000, L"Main St 1", L""));  // code 4
  EXPECT_FALSE(row->AreTextsCurrent());
  Visible(row, 520);
  EXPECT_EQ(TextOf(row->GetDepartureText()), L"Main St 1");
}

TEST_F(DriveLogListItemTest, APressBecomesAClickOnlyWhileItStaysPut) {
  MakeLog(1000);
  DriveLogListItem* row = MakeRow(1000);
  Clicks clicks;
  row->SetListener(&clicks);
  struct Case {
    int dx, dy;
    bool click;
  };
  for (const Case& c : {Case{5, 5, true}, Case{6, 0, false}, Case{0, 6, false}, Case{-5, -5, true}}) {
    clicks.log.clear();
    Pointer(MxpUIInputManager::kPointerPress, 100, 150, row);
    Pointer(MxpUIInputManager::kPointerDrag, 100 + c.dx, 150 + c.dy, row);
    Pointer(MxpUIInputManager::kPointerTapRelease, 100 + c.dx, 150 + c.dy, row);
    RunEffects(320);
    EXPECT_EQ(clicks.log, c.click ? std::vector<std::string>{"click"} : std::vector<std::string>{})
        << c.dx << "," << c.dy;
  }
  // A press outside the row is not the row's.
  clicks.log.clear();
  Pointer(MxpUIInputManager::kPointerPress, 100, 300, row);
  Pointer(MxpUIInputManager::kPointerTapRelease, 100, 150, row);
  RunEffects(320);
  EXPECT_TRUE(clicks.log.empty());
  // Nor is a tap elsewhere after a press whose release never came (the
  // page took the input away under the finger).
  Pointer(MxpUIInputManager::kPointerPress, 100, 150, row);
  Pointer(MxpUIInputManager::kPointerPress, 100, 300, row);
  Pointer(MxpUIInputManager::kPointerTapRelease, 100, 300, row);
  RunEffects(320);
  EXPECT_TRUE(clicks.log.empty());
}

TEST_F(DriveLogListItemTest, ALongPressIsReportedOnceAndEndsWithoutAClick) {
  MakeLog(1000);
  DriveLogListItem* row = MakeRow(1000);
  Clicks clicks;
  row->SetListener(&clicks);
  Pointer(MxpUIInputManager::kPointerPress, 100, 150, row);
  Pointer(MxpUIInputManager::kPointerLongPress, 100, 150, row);
  Pointer(MxpUIInputManager::kPointerLongPress, 100, 150, row);
  Pointer(MxpUIInputManager::kPointerTapRelease, 100, 150, row);
  RunEffects(320);
  EXPECT_EQ(clicks.log, std::vector<std::string>{"long"});
}

}  // namespace
