// The paged list on its own (no engine): paging, stepping, the last page,
// edge fading and the input it ignores, on a fake clock.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Source/UI/MxpUIInputManager.h"
#include "VelaPanel/Lists/PagedList.h"
#include "framework/lists/ListTestSupport.h"

using namespace liststest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

struct ControlRecorder : IPagedListListener {
  void OnPagePositionChanged(bool first, bool last) override { calls.push_back({first, last}); }
  std::vector<std::pair<bool, bool>> calls;
};

class PagedListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list = new PagedList(nullptr, &input);
    list->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    list->SetListener(&control);
    list->SetSize(Px(100), Px(300));
    list->Activate();
  }
  void TearDown() override { list->Release(); }

  std::vector<Row*> AddRows(const std::vector<int>& heights) {
    std::vector<MxpUINode*> items;
    std::vector<Row*> rows;
    for (int h : heights) {
      rows.push_back(new Row(nullptr, 100, h));
      items.push_back(rows.back());
    }
    list->AddItems(items.data(), false, static_cast<int>(items.size()));
    return rows;
  }
  std::vector<Row*> AddRows(int count, int height) {
    return AddRows(std::vector<int>(static_cast<size_t>(count), height));
  }
  void Frame(uint32_t ms = 20) {
    clock.Advance(ms);
    input.Update();
    MxpUINode* heads[MxpUINode::kLayerCount] = {};
    list->CollectDrawList(heads);
  }
  void Settle() {
    for (int i = 0; i < 500 && list->GetScrollState() != PagedList::kStateAtRest; ++i) Frame();
    ASSERT_EQ(list->GetScrollState(), PagedList::kStateAtRest);
  }
  double Position() { return ToPx(list->GetScrollPosition()); }
  std::pair<bool, bool> LastTold() { return control.calls.empty() ? std::pair{false, false} : control.calls.back(); }

  plat::FakeClock clock;
  plat::ScopedClock scoped{&clock};
  MxpUIInputManager input;
  ControlRecorder control;
  PagedList* list = nullptr;
};

// 20 rows of 60 pixels in a 300-pixel view: rows 15-19 fill the last view.
TEST_F(PagedListTest, PageCommandsMoveByTheViewHeightAndStopAtTheLastPage) {
  AddRows(20, 60);
  EXPECT_EQ(list->GetLastPage(), 15);
  EXPECT_EQ(LastTold(), std::pair(true, false));

  for (int expected : {5, 10, 15, 15}) {
    list->OnPageCommand(IPagedListControlListener::kPageDown);
    Settle();
    EXPECT_EQ(list->GetCurrentPage(), expected);
    EXPECT_DOUBLE_EQ(Position(), expected * 60.0);
  }
  EXPECT_EQ(LastTold(), std::pair(false, true));

  // Up from row 15: the lowest row whose top is at most a view above.
  for (int expected : {10, 5, 0, 0}) {
    list->OnPageCommand(IPagedListControlListener::kPageUp);
    Settle();
    EXPECT_EQ(list->GetCurrentPage(), expected);
    EXPECT_DOUBLE_EQ(Position(), expected * 60.0);
  }
  EXPECT_EQ(LastTold(), std::pair(true, false));
}

TEST_F(PagedListTest, KeysStepOneRowWithinTheEndsAndStayUnhandled) {
  AddRows(8, 60);  // last page 3
  bool handled = false;
  list->OnKeyEvent(1, MxpUIInputManager::kKeyDown, &handled);
  EXPECT_EQ(list->GetCurrentPage(), 0);
  for (int expected : {1, 2, 3, 3}) {
    list->OnKeyEvent(2, MxpUIInputManager::kKeyDown, &handled);
    EXPECT_EQ(list->GetCurrentPage(), expected);
  }
  list->OnKeyEvent(2, MxpUIInputManager::kKeyUp, &handled);  // key-up: nothing
  list->OnKeyEvent(1, MxpUIInputManager::kKeyDown, &handled);
  EXPECT_EQ(list->GetCurrentPage(), 2);
  EXPECT_FALSE(handled);
  Settle();
  EXPECT_DOUBLE_EQ(Position(), 120.0);
}

TEST_F(PagedListTest, LastPageFollowsAddsRemovalsAndResizes) {
  // Everything fits: the control hears "first and last", so it hides.
  std::vector<Row*> rows = AddRows(5, 60);
  EXPECT_EQ(list->GetLastPage(), 0);
  EXPECT_EQ(LastTold(), std::pair(true, true));
  list->OnPageCommand(IPagedListControlListener::kPageDown);
  list->OnPageCommand(IPagedListControlListener::kStepDown);
  EXPECT_EQ(list->GetCurrentPage(), 0);

  list->AddItem(new Row(nullptr, 100, 60), false);
  EXPECT_EQ(list->GetLastPage(), 1);
  EXPECT_EQ(LastTold(), std::pair(true, false));
  list->RemoveChild(rows[0], true);
  EXPECT_EQ(list->GetLastPage(), 0);

  list->RemoveAllChildren();
  EXPECT_EQ(list->GetLastPage(), 0);
  EXPECT_EQ(LastTold(), std::pair(true, true));
}

TEST_F(PagedListTest, ResizeKeepsTheCurrentRowOnTopWithoutAnimation) {
  AddRows(20, 60);
  list->OnPageCommand(IPagedListControlListener::kPageDown);
  list->OnPageCommand(IPagedListControlListener::kPageDown);
  Settle();
  ASSERT_EQ(list->GetCurrentPage(), 10);
  list->SetSize(Px(100), Px(240));  // last page 16
  EXPECT_EQ(list->GetCurrentPage(), 10);
  EXPECT_DOUBLE_EQ(Position(), 600.0);
  // A taller view lowers the last page below the current one: clamped.
  list->SetSize(Px(100), Px(900));  // last page 5
  EXPECT_EQ(list->GetCurrentPage(), 5);
  EXPECT_DOUBLE_EQ(Position(), 300.0);
  Frame();
  EXPECT_DOUBLE_EQ(Position(), 300.0);
}

// Rows taller than the view would leave the arrows with nothing to do.
TEST_F(PagedListTest, RowsTallerThanTheViewAreStillReached) {
  AddRows({100, 400, 100});
  EXPECT_EQ(list->GetLastPage(), 2);
  for (int expected : {1, 2}) {
    list->OnPageCommand(IPagedListControlListener::kPageDown);
    EXPECT_EQ(list->GetCurrentPage(), expected);
  }
  for (int expected : {1, 0}) {
    list->OnPageCommand(IPagedListControlListener::kPageUp);
    EXPECT_EQ(list->GetCurrentPage(), expected);
  }
  list->RemoveAllChildren();
  AddRows({60, 400});  // the last row alone does not fit
  EXPECT_EQ(list->GetLastPage(), 1);
  EXPECT_EQ(LastTold(), std::pair(true, false));
}

TEST_F(PagedListTest, RowsPartlyOutsideTheViewAreFaded) {
  list->SetSize(Px(100), Px(270));
  std::vector<Row*> rows = AddRows(20, 60);
  Frame();
  // Row 4 (240-300) has half of itself below the 270-pixel view.
  EXPECT_EQ(rows[3]->GetAlpha(), kMxpFixedOne);
  EXPECT_EQ(rows[4]->GetAlpha(), kMxpFixedOne / 2);

  // The last page's row 16 would leave a gap below: the list stops at 930,
  // with row 15 (900-960) half above the view.
  for (int i = 0; i < 4; ++i) list->OnPageCommand(IPagedListControlListener::kPageDown);
  Settle();
  EXPECT_DOUBLE_EQ(Position(), 930.0);
  EXPECT_EQ(rows[15]->GetAlpha(), kMxpFixedOne / 2);
  EXPECT_EQ(rows[16]->GetAlpha(), kMxpFixedOne);
  EXPECT_EQ(rows[19]->GetAlpha(), kMxpFixedOne);
  EXPECT_FALSE(rows[14]->HasFlag(MxpUINode::kFlagVisible));
}

TEST_F(PagedListTest, AddItemsSkipsNullEntriesWithOneWarningEach) {
  CaptureStdout();
  Row* a = new Row(nullptr, 100, 60);
  Row* b = new Row(nullptr, 100, 60);
  MxpUINode* items[] = {a, nullptr, b};
  list->AddItems(items, false, 3);
  list->AddItems(nullptr, false, 2);
  const std::string log = GetCapturedStdout();
  EXPECT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetItemTop(1), Px(60));
  size_t warnings = 0;
  for (size_t at = log.find("Null item was ignored"); at != std::string::npos;
       at = log.find("Null item was ignored", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 2u);
  EXPECT_NE(log.find("[FB WARNING](PagedList.cpp"), std::string::npos) << log;
}

TEST_F(PagedListTest, DraggingDoesNotMoveTheListButATapReachesTheRow) {
  std::vector<Row*> rows = AddRows(20, 60);
  Frame();
  input.OnLButtonDown(50, 250);
  Frame();
  for (int y = 200; y >= 0; y -= 50) {
    input.OnMouseMove(50, y);
    Frame();
  }
  input.OnLButtonUp(50, 0);
  Frame();
  Frame();
  EXPECT_DOUBLE_EQ(Position(), 0.0);
  EXPECT_EQ(list->GetScrollState(), PagedList::kStateAtRest);

  input.OnLButtonDown(50, 130);
  input.OnLButtonUp(50, 130);
  Frame();
  EXPECT_EQ(rows[2]->taps, std::vector<uint32_t>{MxpUIInputManager::kPointerTapRelease});
  EXPECT_TRUE(rows[0]->taps.empty());
}

// A tap reaches a row only when its press was on that row too: a press on
// another row, or beside the list, released within the drag square on a
// row, reaches no row.
TEST_F(PagedListTest, ATapReachesOnlyTheRowItWasPressedOn) {
  std::vector<Row*> rows = AddRows(5, 60);  // rows 0-4 at y 0, 60 ... 240
  Frame();
  const struct {
    int pressX, pressY, liftX, liftY;
    int row;  // that gets the tap, -1 none
  } cases[] = {
      {50, 130, 50, 140, 2},   // on row 2
      {50, 110, 50, 130, -1},  // from row 1 onto row 2
      {50, 130, 50, 110, -1},  // from row 2 onto row 1
      {50, 310, 50, 290, -1},  // from below the list onto row 4
      {110, 130, 95, 130, -1}, // from beside the list onto row 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pressX << "," << c.pressY << " to " << c.liftX << "," << c.liftY);
    input.OnLButtonDown(c.pressX, c.pressY);
    Frame();
    input.OnLButtonUp(c.liftX, c.liftY);
    Frame();
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::vector<uint32_t> expected =
          static_cast<int>(i) == c.row ? std::vector<uint32_t>{MxpUIInputManager::kPointerTapRelease}
                                       : std::vector<uint32_t>{};
      EXPECT_EQ(rows[i]->taps, expected) << "row " << i;
      rows[i]->taps.clear();
    }
  }
}

}  // namespace
