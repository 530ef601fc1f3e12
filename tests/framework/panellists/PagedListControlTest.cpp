// The arrow control with its real buttons on the headless engine: taps page,
// holds step with the accelerating repeat, the arrows dim at the ends and
// the control hides when everything fits.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Source/Components/MxpUIComponentButton.h"
#include "Source/UI/MxpUIInputManager.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Lists/PagedListControl.h"
#include "framework/lists/ListTestSupport.h"
#include "framework/panellists/PanelListsFixture.h"

using liststest::Px;
using liststest::Row;

namespace {

struct Command {
  int command;
  uint32_t atMs;  // after the press
};

struct CommandRecorder : IPagedListControlListener {
  void OnPageCommand(int command) override { commands.push_back({command, plat::Clock::Get().TickCount() - start}); }
  std::vector<Command> commands;
  uint32_t start = 0;
};

class PagedListControlTest : public PanelListsFixture {
 protected:
  void SetUp() override {
    PanelListsFixture::SetUp();
    control = new PagedListControl(Engine());
    control->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    Root()->AddChild(control);
    control->Activate();
  }

  // The control at the screen's centre: the up arrow's left-top corner is
  // at (240, 400), the down arrow 68 + 118 pixels below it.
  MxpPoint UpPoint() const { return {260, 420}; }
  MxpPoint DownPoint() const { return {260, 420 + 68 + 118}; }
  void Step(uint32_t ms) {
    clock.Advance(ms);
    Frame();
  }

  PagedListControl* control = nullptr;
};

TEST_F(PagedListControlTest, ButtonsAreBuiltFromTheArrowImages) {
  ASSERT_NE(control->GetUpButton(), nullptr);
  ASSERT_NE(control->GetDownButton(), nullptr);
  EXPECT_EQ(control->GetUpButton()->GetHeight(), Px(68));
  EXPECT_EQ(control->GetDownButton()->GetPosition().y, Px(68 + 118));
  EXPECT_EQ(control->GetDownButton()->GetLayer(), PagedListControl::kButtonLayer);
  control->SetButtonSpacing(Px(10));
  EXPECT_EQ(control->GetDownButton()->GetPosition().y, Px(78));
}

TEST_F(PagedListControlTest, HoldingAnArrowStepsWithAnAcceleratingRepeatAndNoPageOnRelease) {
  CommandRecorder list;
  control->SetListener(&list);
  Frame();
  input().OnLButtonDown(DownPoint().x, DownPoint().y);
  Frame();  // the press is dispatched now
  list.start = clock.TickCount();
  ASSERT_EQ(control->GetDownButton()->GetState(), MxpUIComponentButton::kStateDown);
  for (int t = 0; t < 1000; t += 5) Step(5);
  input().OnLButtonUp(DownPoint().x, DownPoint().y);
  Step(5);

  std::vector<uint32_t> times;
  for (const Command& c : list.commands) {
    EXPECT_EQ(c.command, IPagedListControlListener::kStepDown);
    times.push_back(c.atMs);
  }
  EXPECT_EQ(times, (std::vector<uint32_t>{400, 550, 695, 835, 970}));
  EXPECT_FALSE(control->IsRepeating());
}

TEST_F(PagedListControlTest, RepeatIntervalShrinksToEveryFrame) {
  CommandRecorder list;
  control->SetListener(&list);
  control->GetUpButton()->SetState(MxpUIComponentButton::kStateDown);
  control->OnButtonDown(control->GetUpButton());
  list.start = clock.TickCount();
  // 400 ms, then 150 + 145 + ... + 5 = 2325 ms of shrinking intervals.
  for (int t = 0; t < 400 + 2325; t += 5) {
    clock.Advance(5);
    Collect(control);
  }
  const size_t stepped = list.commands.size();
  EXPECT_EQ(stepped, 31u);
  for (int i = 0; i < 3; ++i) {
    clock.Advance(40);
    Collect(control);
  }
  EXPECT_EQ(list.commands.size(), stepped + 3);
  EXPECT_EQ(list.commands.back().command, IPagedListControlListener::kStepUp);
}

// On a loaded panel the press and the release of one touch may be handled
// in frames far apart: tap or hold is told by the touch's own times, as the
// input stamped them on arrival, not by when the frames got to them.
TEST_F(PagedListControlTest, TapOrHoldIsJudgedByTheTouchsOwnTimesHoweverLateItIsHandled) {
  struct Case {
    const char* what;
    uint32_t pressHandled;    // ms after the press arrived
    uint32_t released;        // the release arrives
    uint32_t releaseHandled;  // no frame in between
    bool pages;
  };
  const Case cases[] = {
      {"a quick tap, then a 600 ms frame", 0, 30, 600, true},
      {"a quick tap, both waiting for a slow frame", 0, 0, 0, true},
      {"a touch of 450 ms, its press handled late", 430, 450, 460, false},
      {"a quick tap on a fast panel", 0, 100, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandRecorder list;
    control->SetListener(&list);
    Frame();
    input().OnLButtonDown(DownPoint().x, DownPoint().y);
    if (c.released == 0) {
      input().OnLButtonUp(DownPoint().x, DownPoint().y);
    } else {
      Step(c.pressHandled);
      EXPECT_EQ(control->GetDownButton()->GetState(), MxpUIComponentButton::kStateDown);
      clock.Advance(c.released - c.pressHandled);
      input().OnLButtonUp(DownPoint().x, DownPoint().y);
      clock.Advance(c.releaseHandled - c.released);
    }
    Frame();
    EXPECT_EQ(control->GetDownButton()->GetState(), MxpUIComponentButton::kStateUp);
    EXPECT_FALSE(control->IsRepeating());
    EXPECT_EQ(list.commands.size(), c.pages ? 1u : 0u);
    for (const Command& command : list.commands) EXPECT_EQ(command.command, IPagedListControlListener::kPageDown);
    control->SetListener(nullptr);
  }
}

TEST_F(PagedListControlTest, ATapPagesTheListAndArrowsDimAtTheEnds) {
  PagedList* paged = new PagedList(Engine());
  paged->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  paged->SetPosition(Px(-240), Px(-400), 0);
  Root()->AddChild(paged);
  control->SetListener(paged);
  paged->SetListener(control);
  paged->SetSize(Px(200), Px(300));
  std::vector<MxpUINode*> rows;
  for (int i = 0; i < 20; ++i) rows.push_back(new Row(Engine(), 200, 60));
  paged->AddItems(rows.data(), false, 20);

  MxpUIComponentButton* up = control->GetUpButton();
  MxpUIComponentButton* down = control->GetDownButton();
  EXPECT_TRUE(control->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(up->GetAlpha(), PagedListControl::kDimmedAlpha);
  EXPECT_FALSE(up->IsFocusable());
  EXPECT_EQ(down->GetAlpha(), kMxpFixedOne);
  EXPECT_TRUE(down->IsFocusable());

  Frame();
  input().OnLButtonDown(DownPoint().x, DownPoint().y);
  Step(20);
  input().OnLButtonUp(DownPoint().x, DownPoint().y);
  Step(20);
  EXPECT_EQ(paged->GetCurrentPage(), 5);
  EXPECT_EQ(up->GetAlpha(), kMxpFixedOne);
  EXPECT_TRUE(up->IsFocusable());

  paged->OnPageCommand(IPagedListControlListener::kPageDown);
  paged->OnPageCommand(IPagedListControlListener::kPageDown);
  EXPECT_EQ(paged->GetCurrentPage(), 15);
  EXPECT_EQ(down->GetAlpha(), PagedListControl::kDimmedAlpha);
  EXPECT_FALSE(down->IsFocusable());
  // A disabled arrow takes no press.
  input().OnLButtonDown(DownPoint().x, DownPoint().y);
  Step(20);
  EXPECT_EQ(down->GetState(), MxpUIComponentButton::kStateUp);
  input().OnLButtonUp(DownPoint().x, DownPoint().y);
  Step(20);

  // Everything fits: hidden.
  paged->SetSize(Px(200), Px(1200));
  EXPECT_FALSE(control->HasFlag(MxpUINode::kFlagVisible));
  paged->SetSize(Px(200), Px(1100));
  EXPECT_TRUE(control->HasFlag(MxpUINode::kFlagVisible));
}

// The control is a scene node: a list filled on another thread tells it on
// the render thread, in the list's next frame pass.
TEST_F(PagedListControlTest, AListFilledOnAnotherThreadTellsTheControlInItsFramePass) {
  PagedList* paged = new PagedList(Engine());
  Root()->AddChild(paged);
  paged->SetSize(Px(200), Px(300));
  control->SetListener(paged);
  paged->SetListener(control);
  ASSERT_TRUE(control->HasFlag(MxpUINode::kFlagVisible));
  std::thread filler([&] {
    std::vector<MxpUINode*> rows;
    for (int i = 0; i < 3; ++i) rows.push_back(new Row(Engine(), 200, 60));
    paged->AddItems(rows.data(), false, 3);
  });
  filler.join();
  EXPECT_TRUE(control->HasFlag(MxpUINode::kFlagVisible));
  Frame();
  EXPECT_FALSE(control->HasFlag(MxpUINode::kFlagVisible));
}

}  // namespace
