// The scrollable list driven through the input manager on a fake clock: one
// frame is input dispatch followed by the list's frame pass.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Source/Components/UIComponentScrollableList.h"
#include "Source/UI/MxpUIInputManager.h"
#include "framework/lists/ListTestSupport.h"

using namespace liststest;

namespace {

constexpr uint32_t kUp = 1, kDown = 2, kLeft = 3, kRight = 4;
using List = UIComponentScrollableList;

class ScrollableListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list = new List(nullptr, &input);
    list->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    list->SetSize(Px(100), Px(200));
    list->Activate();
  }
  void TearDown() override { list->Release(); }

  std::vector<Row*> AddRows(const std::vector<int>& heights, bool plain = false) {
    std::vector<Row*> made;
    for (int h : heights) {
      made.push_back(new Row(nullptr, 100, h));
      list->AddItem(made.back(), plain);
    }
    return made;
  }
  std::vector<Row*> AddRows(int count, int height, bool plain = false) {
    return AddRows(std::vector<int>(static_cast<size_t>(count), height), plain);
  }
  // Input dispatch, then the frame pass, `ms` after the previous frame.
  void Frame(uint32_t ms = 20) {
    clock.Advance(ms);
    input.Update();
    MxpUINode* heads[MxpUINode::kLayerCount] = {};
    list->CollectDrawList(heads);
  }
  // Frames until the list is at rest; the positions seen on the way.
  std::vector<double> Settle() {
    std::vector<double> seen;
    for (int i = 0; i < 1000 && list->GetScrollState() != List::kStateAtRest; ++i) {
      Frame();
      seen.push_back(Position());
    }
    EXPECT_EQ(list->GetScrollState(), List::kStateAtRest);
    return seen;
  }
  double Position() { return ToPx(list->GetScrollPosition()); }
  bool Key(uint32_t key) {
    bool handled = false;
    list->OnKeyEvent(key, MxpUIInputManager::kKeyDown, &handled);
    return handled;
  }
  void Press(int x, int y) { input.OnLButtonDown(x, y); }
  void Move(int x, int y) { input.OnMouseMove(x, y); }
  void Up(int x, int y) { input.OnLButtonUp(x, y); }
  // A tap dispatched in one frame.
  void Tap(int x, int y) {
    Press(x, y);
    Up(x, y);
    Frame();
  }
  // The finger goes up 200 pixels over 100 ms (five frames of 40 pixels)
  // and lifts; the release is dispatched by the next frame.
  void Fling() {
    Press(50, 190);
    for (int y = 150; y >= -10; y -= 40) {
      Move(50, y);
      Frame();
    }
    Up(50, -10);
  }

  plat::FakeClock clock;
  plat::ScopedClock scoped{&clock};
  MxpUIInputManager input;
  List* list = nullptr;
};

TEST_F(ScrollableListTest, DragMovesTheContentByTheFingersDistanceAndShowsOnlyRowsInView) {
  std::vector<Row*> rows = AddRows(10, 50);
  MovementRecorder recorder;
  list->SetMovementListener(&recorder);
  Frame();
  EXPECT_EQ(list->GetScrollState(), List::kStateAtRest);
  EXPECT_EQ(list->GetContentHeight(), Px(500));
  EXPECT_EQ(list->GetMaxScrollPosition(), Px(300));

  Press(50, 150);
  Move(50, 100);  // beyond the drag square: the first drag event
  Frame();
  EXPECT_EQ(list->GetScrollState(), List::kStateDragging);
  EXPECT_DOUBLE_EQ(Position(), 50.0);
  Move(50, 60);
  Frame();
  EXPECT_DOUBLE_EQ(Position(), 90.0);

  // The view shows content y 90 to 290: rows 1 to 5 overlap it, placed at
  // their top minus 90; the others are hidden.
  for (size_t i = 0; i < rows.size(); ++i) {
    const bool inView = i >= 1 && i <= 5;
    EXPECT_EQ(rows[i]->HasFlag(MxpUINode::kFlagVisible), inView) << "row " << i;
    if (inView) {
      EXPECT_EQ(rows[i]->GetPosition().y, Px(static_cast<int>(i) * 50 - 90)) << "row " << i;
    }
  }
  // The listener hears of every frame.
  ASSERT_EQ(recorder.calls.size(), 3u);
  EXPECT_EQ(recorder.calls.back().view, Px(200));
  EXPECT_EQ(recorder.calls.back().content, Px(500));
  EXPECT_EQ(recorder.calls.back().position, Px(90));
  list->SetMovementListener(nullptr);
  Frame();
  EXPECT_EQ(recorder.calls.size(), 3u);
}

TEST_F(ScrollableListTest, PullingPastEitherEndMovesAtAFifthAndSpringsBackWithoutOvershoot) {
  AddRows(10, 50);
  Frame();
  struct Case {
    const char* name;
    int64_t start;    // pixels
    int fingerDelta;  // finger movement, down positive
    double pulled;    // position after the move
    double target;
  } cases[] = {
      {"top", 0, 100, -20.0, 0.0},
      {"end", 300, -100, 320.0, 300.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list->ScrollTo(Px(c.start));
    Settle();
    ASSERT_DOUBLE_EQ(Position(), static_cast<double>(c.start));
    Press(50, 100);
    Move(50, 100 + c.fingerDelta);
    Frame();
    EXPECT_DOUBLE_EQ(Position(), c.pulled);
    Up(50, 100 + c.fingerDelta);
    const std::vector<double> seen = Settle();
    ASSERT_FALSE(seen.empty());
    for (double p : seen) {
      // Always on the pulled side of the end: no overshoot.
      if (c.pulled < c.target) {
        EXPECT_LE(p, c.target);
      } else {
        EXPECT_GE(p, c.target);
      }
    }
    EXPECT_DOUBLE_EQ(Position(), c.target);
  }
}

TEST_F(ScrollableListTest, ReleaseFlingsAtTheClampedSpeedAndStopsAfterAboutTwoSeconds) {
  AddRows(20, 100);  // 2000 pixels of content, maximum position 1800
  Frame();
  Fling();
  EXPECT_DOUBLE_EQ(Position(), 200.0);
  Frame();
  ASSERT_EQ(list->GetScrollState(), List::kStateFlinging);
  // 200 pixels in 100 ms would be 2000 pixels per second; the fling starts
  // at the largest speed, 1600 pixels per second: 32 pixels in 20 ms.
  EXPECT_NEAR(Position() - 200.0, 32.0, 0.5);
  uint32_t elapsed = 20;
  double previous = Position();
  while (list->GetScrollState() == List::kStateFlinging && elapsed < 5000) {
    Frame();
    elapsed += 20;
    const double step = Position() - previous;
    EXPECT_GE(step, 0.0);
    previous = Position();
  }
  // 0.15 / 0.07856 = 1.909 s, seen at the first 20 ms frame after it.
  EXPECT_GE(elapsed, 1900u);
  EXPECT_LE(elapsed, 1940u);
  EXPECT_EQ(list->GetScrollState(), List::kStateAtRest);
  // Distance: 1600 px/s * 1.909 s / 2.
  EXPECT_NEAR(Position(), 200.0 + 1527.5, 1.5);
}

TEST_F(ScrollableListTest, ATapDuringAFastFlingStopsItAndIsNotPassedOn) {
  std::vector<Row*> rows = AddRows(20, 100);
  Frame();
  Fling();
  for (int i = 0; i < 5; ++i) Frame();
  ASSERT_EQ(list->GetScrollState(), List::kStateFlinging);
  const double stoppedAt = Position();

  // Press and release in one frame: no drag sample, so no fling speed.
  Tap(50, 100);
  EXPECT_EQ(list->GetScrollState(), List::kStateAtRest);
  EXPECT_DOUBLE_EQ(Position(), stoppedAt);
  for (Row* row : rows) EXPECT_TRUE(row->taps.empty());

  // The next tap reaches the row under the finger, and only that one.
  const int64_t p = list->GetScrollPosition();
  const size_t index = static_cast<size_t>((p + Px(100)) / Px(100));
  const int rowY = MxpFixedToInt(rows[index]->GetPosition().y);
  Tap(50, rowY + 50);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->taps, i == index ? std::vector<uint32_t>{MxpUIInputManager::kPointerTapRelease}
                                        : std::vector<uint32_t>{})
        << "row " << i;
  }
  EXPECT_DOUBLE_EQ(Position(), stoppedAt);
}

TEST_F(ScrollableListTest, ADragElsewhereLeavesAFlingRunning) {
  AddRows(20, 100);
  Frame();
  Fling();
  Frame();
  ASSERT_EQ(list->GetScrollState(), List::kStateFlinging);
  // Pressed, dragged and released right of the list (it is 100 wide).
  Press(150, 100);
  Move(150, 40);
  Up(150, 40);
  const double before = Position();
  Frame();
  EXPECT_EQ(list->GetScrollState(), List::kStateFlinging);
  EXPECT_NEAR(Position() - before, 31.0, 1.5);
}

TEST_F(ScrollableListTest, KeysOnAListWhoseFocusCannotMoveScrollBy50WithinTheEnds) {
  AddRows(10, 50, /*plain=*/true);  // no focus chain; maximum position 300
  Frame();
  EXPECT_FALSE(Key(kDown)) << "a list without focus ignores keys";
  list->Focus();
  // Two presses before a frame: the second steps on from the spring's target.
  EXPECT_TRUE(Key(kDown));
  EXPECT_TRUE(Key(kDown));
  Settle();
  EXPECT_DOUBLE_EQ(Position(), 100.0);
  struct Step {
    uint32_t key;
    bool handled;
    double position;
  } steps[] = {
      {kDown, true, 150}, {kDown, true, 200}, {kDown, true, 250}, {kDown, true, 300},
      {kDown, false, 300},  // at the end
      {kLeft, false, 300},  {kRight, false, 300}, {kUp, true, 250},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Key(s.key), s.handled) << "key " << s.key;
    Settle();
    EXPECT_DOUBLE_EQ(Position(), s.position) << "key " << s.key;
  }
}

TEST_F(ScrollableListTest, ATapAfterAKeyScrollHasEndedReachesTheRow) {
  std::vector<Row*> rows = AddRows(10, 50, /*plain=*/true);
  Frame();
  list->Focus();
  Key(kDown);
  Key(kDown);
  Settle();
  ASSERT_TRUE(Key(kUp));  // leaves the key velocity behind
  Settle();
  ASSERT_DOUBLE_EQ(Position(), 50.0);
  Tap(50, 25);  // content y 75: row 1
  EXPECT_EQ(rows[1]->taps, std::vector<uint32_t>{MxpUIInputManager::kPointerTapRelease});
}

TEST_F(ScrollableListTest, KeysMoveTheFocusAndBringTheFocusedRowIntoView) {
  std::vector<Row*> rows = AddRows(10, 50);
  rows[6]->DisableFocus();
  Frame();
  list->Focus();
  EXPECT_EQ(list->GetFocusIndex(), 0) << "focusing the list focuses its first row";
  struct Step {
    uint32_t key;
    bool handled;
    int focus;
    double position;
  } steps[] = {
      {kDown, true, 1, 0},    {kDown, true, 2, 0},
      {kDown, true, 3, 0},    // ends at the view's bottom: no scroll
      {kDown, true, 4, 50},   // bottom 250 below the view: scrolled up to it
      {kDown, true, 5, 100},  {kDown, true, 7, 200},  // row 6 cannot take the focus
      {kRight, false, 7, 200}, {kLeft, false, 7, 200},  // never move the focus in a list
      {kUp, true, 5, 200},    {kUp, true, 4, 200},
      {kUp, true, 3, 150},    // top above the view: scrolled to its top
      {kUp, true, 2, 100},    {kUp, true, 1, 50},   {kUp, true, 0, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Key(s.key), s.handled) << "key " << s.key << " to " << s.focus;
    Settle();
    EXPECT_EQ(list->GetFocusIndex(), s.focus);
    EXPECT_TRUE(rows[static_cast<size_t>(s.focus)]->HasFocus());
    EXPECT_DOUBLE_EQ(Position(), s.position) << "focus " << s.focus;
  }
}

TEST_F(ScrollableListTest, ADragSavesTheFocusForTheNextKeyAndFocus) {
  std::vector<Row*> rows = AddRows(10, 50);
  Frame();
  list->Focus();
  Key(kDown);
  ASSERT_TRUE(rows[1]->HasFocus());
  Press(50, 150);
  Move(50, 100);
  Frame();
  EXPECT_FALSE(rows[1]->HasFocus());
  EXPECT_EQ(list->GetFocusIndex(), -1);
  EXPECT_EQ(list->GetSavedFocusIndex(), 1);
  Up(50, 100);
  Settle();
  // The next direction key returns to the saved row.
  EXPECT_TRUE(Key(kDown));
  EXPECT_TRUE(rows[1]->HasFocus());
  // Unfocusing and focusing the list returns to it as well.
  list->Unfocus();
  EXPECT_FALSE(rows[1]->HasFocus());
  list->Focus();
  EXPECT_TRUE(rows[1]->HasFocus());
}

TEST_F(ScrollableListTest, FocusingAListWhoseRowsWereRemovedFocusesNothing) {
  std::vector<Row*> rows = AddRows(3, 50);
  Frame();
  list->Focus();
  Key(kDown);
  Key(kDown);
  list->Unfocus();
  ASSERT_EQ(list->GetSavedFocusIndex(), 2);
  for (Row* row : rows) list->RemoveChild(row, true);
  ASSERT_EQ(list->GetItemCount(), 0);
  list->Focus();
  EXPECT_TRUE(list->HasFocus());
  EXPECT_EQ(list->GetFocusedChild(), nullptr);
}

TEST_F(ScrollableListTest, RemovingARowClosesItsGap) {
  std::vector<Row*> rows = AddRows({50, 80, 60});
  Frame();
  ASSERT_EQ(list->GetItemTop(2), Px(130));
  list->RemoveChild(rows[1], true);
  EXPECT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetContentHeight(), Px(110));
  EXPECT_EQ(list->GetItemTop(1), Px(50));
  EXPECT_EQ(list->GetChildCount(), 2);
  Frame();
  EXPECT_EQ(rows[2]->GetPosition().y, Px(50));

  // A null item and a node that is not in the list change nothing.
  list->RemoveChild(nullptr, true);
  Row* stranger = new Row(nullptr, 100, 40);
  list->RemoveChild(stranger, true);
  stranger->Release();
  EXPECT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetContentHeight(), Px(110));
}

TEST_F(ScrollableListTest, AddingTheSameRowTwiceKeepsOneEntry) {
  Row* row = new Row(nullptr, 100, 50);
  list->AddItem(row, false);
  list->AddItem(row, false);
  list->AddItem(nullptr, false);
  EXPECT_EQ(list->GetItemCount(), 1);
  EXPECT_EQ(list->GetContentHeight(), Px(50));
  EXPECT_EQ(list->FocusChainLength(), 1u);
  list->RemoveChild(row, true);
  EXPECT_EQ(list->GetItemCount(), 0);
  Frame();  // no entry is left behind for the released row
  EXPECT_EQ(list->GetContentHeight(), 0);
}

TEST_F(ScrollableListTest, RemoveAllChildrenEmptiesAndResetsTheList) {
  MovementRecorder recorder;
  list->SetMovementListener(&recorder);
  AddRows(10, 50);
  list->Focus();
  Key(kDown);
  list->ScrollTo(Px(100));
  Settle();
  list->RemoveAllChildren();
  EXPECT_EQ(list->GetItemCount(), 0);
  EXPECT_EQ(list->GetChildCount(), 0);
  EXPECT_EQ(list->GetScrollPosition(), 0);
  EXPECT_EQ(list->GetScrollState(), List::kStateNew);
  EXPECT_EQ(list->GetSavedFocusIndex(), -1);
  EXPECT_EQ(list->GetFocusIndex(), -1);
  Frame();
  EXPECT_EQ(list->GetScrollState(), List::kStateAtRest);
  EXPECT_EQ(recorder.calls.back().content, 0);
}

// Rows take other locks as they are released (the input manager's, which is
// held across input dispatch into the list): the list releases them without
// its own lock. The row asks another thread for the item count as it goes;
// that thread gets it only while the list lock is free. The asks are kept by
// the test, so that a held lock fails the test instead of blocking it.
class LockProbeRow : public Row {
 public:
  struct Probe {
    std::vector<std::future<int>> asks;
    std::vector<bool> lockFree;
  };
  LockProbeRow(List* list, Probe* probe) : Row(nullptr, 100, 50), m_list(list), m_probe(probe) {}
  void Release() override {
    m_probe->asks.push_back(std::async(std::launch::async, [list = m_list] { return list->GetItemCount(); }));
    m_probe->lockFree.push_back(m_probe->asks.back().wait_for(std::chrono::seconds(10)) ==
                                std::future_status::ready);
    Row::Release();
  }

 private:
  List* m_list;
  Probe* m_probe;
};

TEST_F(ScrollableListTest, RowsAreReleasedWithoutTheListLock) {
  LockProbeRow::Probe probe;
  std::vector<bool>& lockFree = probe.lockFree;
  LockProbeRow* single = new LockProbeRow(list, &probe);
  list->AddItem(single, false);
  list->RemoveChild(single, true);
  for (int i = 0; i < 2; ++i) list->AddItem(new LockProbeRow(list, &probe), false);
  list->Focus();
  list->RemoveAllChildren();
  EXPECT_EQ(lockFree, std::vector<bool>(3, true));
  EXPECT_EQ(list->GetItemCount(), 0);
  EXPECT_EQ(list->GetChildCount(), 0);
}

TEST_F(ScrollableListTest, ContentShorterThanTheViewNeverScrolls) {
  AddRows(3, 50);
  Frame();
  EXPECT_EQ(list->GetMaxScrollPosition(), 0);
  Press(50, 150);
  Move(50, 50);
  Frame();
  EXPECT_DOUBLE_EQ(Position(), 20.0) << "pulled at a fifth";
  Up(50, 50);
  Settle();
  EXPECT_DOUBLE_EQ(Position(), 0.0);
  list->Focus();
  list->ClearFocus();
  EXPECT_FALSE(Key(kUp));
  Settle();
  EXPECT_DOUBLE_EQ(Position(), 0.0);
}

TEST_F(ScrollableListTest, AHiddenListIgnoresThePointer) {
  AddRows(10, 50);
  Frame();
  list->ClearFlags(MxpUINode::kFlagVisible, false);
  Press(50, 150);
  Move(50, 50);
  Frame();
  EXPECT_EQ(list->GetScrollState(), List::kStateAtRest);
  EXPECT_DOUBLE_EQ(Position(), 0.0);
}

}  // namespace
