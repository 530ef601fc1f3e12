#include <gtest/gtest.h>

#include "Platform/Core/FakeClock.h"
#include "Platform/Window/Messages.h"
#include "Source/UI/MxpUIInputManager.h"
#include "framework/input/RecordingListener.h"

using namespace plat;

namespace {
class InputManagerTest : public ::testing::Test {
 protected:
  InputManagerTest() : scoped(&clock) { input.AddListener(&listener, 7); }
  // One frame after `ms` of time.
  void Frame(uint32_t ms = 33) {
    clock.Advance(ms);
    input.Update();
  }
  std::vector<std::string> Take() {
    auto out = listener.own;
    listener.own.clear();
    return out;
  }
  FakeClock clock;
  ScopedClock scoped;
  MxpUIInputManager input;
  RecordingListener listener;
};
using Log = std::vector<std::string>;
}  // namespace

TEST_F(InputManagerTest, HeldKeyRepeatsAfter400MsAtShrinkingIntervals) {
  input.OnKeyDown(VK_DOWN, false);
  input.OnKeyDown(VK_DOWN, false);  // the platform's own repeat of a held key: ignored
  Frame(0);
  EXPECT_EQ(Take(), (Log{"key 2 down"}));
  // Repeats at 400, then 150, 145, 140 ms later; step in 5 ms frames and note when.
  std::vector<uint32_t> repeats;
  for (uint32_t t = 5; t <= 900; t += 5) {
    Frame(5);
    if (!Take().empty()) repeats.push_back(t);
  }
  ASSERT_GE(repeats.size(), 4u);
  EXPECT_EQ(repeats[0], 400u);
  EXPECT_EQ(repeats[1], 550u);
  EXPECT_EQ(repeats[2], 695u);
  EXPECT_EQ(repeats[3], 835u);
  // Releasing any mapped key stops the repeat.
  input.OnKeyDown(VK_UP, false);
  input.OnKeyUp(VK_UP);
  Frame(0);
  Take();
  Frame(2000);
  EXPECT_TRUE(Take().empty());
}

TEST_F(InputManagerTest, RepeatIntervalReachesEveryFrame) {
  input.OnKeyDown(VK_RIGHT, false);
  Frame(400);  // the first repeat is due with this frame
  Take();
  uint32_t elapsed = 0;
  // 150 + 145 + ... + 5 = 2325 ms, then a repeat in every frame.
  while (elapsed < 2400) {
    Frame(5);
    elapsed += 5;
    Take();
  }
  for (int i = 0; i < 3; ++i) {
    Frame(1);
    EXPECT_EQ(Take(), (Log{"key 4 down"}));
  }
}

TEST_F(InputManagerTest, LeftWindowsKeyIsReleasedAtOnceAndDoesNotRepeat) {
  input.OnKeyDown(VK_LWIN, false);
  Frame(0);
  EXPECT_EQ(Take(), (Log{"key 9 down", "key 9 up"}));
  Frame(3000);
  EXPECT_TRUE(Take().empty());
  input.OnKeyDown(VK_LWIN, false);  // and it can be pressed again
  Frame(0);
  EXPECT_EQ(Take(), (Log{"key 9 down", "key 9 up"}));
  input.OnKeyDown(0x41, false);  // unmapped keys are dropped
  Frame(0);
  EXPECT_TRUE(Take().empty());
}

TEST_F(InputManagerTest, PointerTapDragAndTheDragSquare) {
  struct Case {
    int dx, dy;
    Log expected;
  } cases[] = {
      {28, 28, {"pointer 1 100,100", "pointer 4 128,128"}},                       // within the square: a tap
      {29, 0, {"pointer 1 100,100", "pointer 3 129,100", "pointer 2 129,100"}},   // beyond: a drag
      {0, -29, {"pointer 1 100,100", "pointer 3 100,71", "pointer 2 100,71"}},
  };
  for (const auto& c : cases) {
    input.OnLButtonDown(100, 100);
    input.OnMouseMove(100 + c.dx, 100 + c.dy);
    input.OnLButtonUp(100 + c.dx, 100 + c.dy);
    Frame();
    EXPECT_EQ(Take(), c.expected) << c.dx << "," << c.dy;
  }
}

TEST_F(InputManagerTest, PressAfterReleaseBeforeDispatchIsDroppedAndDragEndsOnPress) {
  input.OnLButtonDown(10, 10);
  input.OnLButtonUp(10, 10);
  input.OnLButtonDown(50, 50);  // arrives before the next frame: dropped
  Frame();
  EXPECT_EQ(Take(), (Log{"pointer 1 10,10", "pointer 4 10,10"}));
  input.OnLButtonDown(10, 10);
  input.OnMouseMove(200, 10);
  input.OnLButtonDown(300, 300);  // a press while dragging ends the drag first
  Frame();
  EXPECT_EQ(Take(), (Log{"pointer 1 10,10", "pointer 3 200,10", "pointer 2 200,10", "pointer 1 300,300"}));
  input.OnLButtonDblClk(300, 300);
  input.OnLButtonDblClk(300, 300);
  Frame();
  EXPECT_EQ(Take(), (Log{"pointer 5 300,300"}));
}

TEST_F(InputManagerTest, LongPressAfter800MsOfFramesOnly) {
  input.OnLButtonDown(5, 5);
  Frame(0);
  Take();
  for (int i = 0; i < 24; ++i) Frame(33);  // 792 ms
  EXPECT_TRUE(Take().empty());
  Frame(33);
  EXPECT_EQ(Take(), (Log{"pointer 6 5,5"}));
  Frame(500);
  EXPECT_TRUE(Take().empty());  // once per touch
  input.OnLButtonUp(5, 5);
  Frame();
  Take();

  // A stall of over a second restarts the count; a drag prevents it.
  input.OnLButtonDown(5, 5);
  Frame(0);
  Frame(700);
  Frame(1001);
  Frame(700);
  EXPECT_EQ(Take(), (Log{"pointer 1 5,5"}));
  Frame(100);
  EXPECT_EQ(Take(), (Log{"pointer 6 5,5"}));
  input.OnLButtonUp(5, 5);
  Frame();
  EXPECT_EQ(Take(), (Log{"pointer 4 5,5"}));
  input.OnLButtonDown(5, 5);
  Frame();
  input.OnMouseMove(90, 5);
  Frame(900);
  EXPECT_EQ(Take(), (Log{"pointer 1 5,5", "pointer 3 90,5"}));
}

TEST(InputManager, DispatchOrderHandledFlagActiveAndMasks) {
  FakeClock clock;
  ScopedClock scoped(&clock);
  MxpUIInputManager input;
  Log log;
  RecordingListener first("first ", &log), second("second ", &log), charsOnly("chars ", &log);
  input.AddListener(&first, 7);
  input.AddListener(&second, 3);
  input.AddListener(&charsOnly, 4);
  input.AddListener(nullptr, 7);
  input.AddListener(&first, 0);  // changes nothing
  charsOnly.active = false;      // characters reach inactive listeners too

  input.OnKeyDown(VK_RETURN, false);
  input.OnChar(L'a');
  input.Update();
  EXPECT_EQ(log, (Log{"second key 0 down", "first key 0 down", "chars char 97", "first char 97"}));

  log.clear();
  second.handles = true;  // the last added is asked first and can stop the event
  input.OnKeyUp(VK_RETURN);
  input.Update();
  EXPECT_EQ(log, (Log{"second key 0 up"}));

  log.clear();
  second.active = false;  // inactive: no keys or pointer events
  input.AddListener(&first, 7);  // re-adding moves it to the end
  input.OnLButtonDown(1, 2);
  input.Update();
  EXPECT_EQ(log, (Log{"first pointer 1 1,2"}));
  input.RemoveListener(&first);
  log.clear();
  input.OnLButtonUp(1, 2);
  input.Update();
  EXPECT_TRUE(log.empty());
}

// Handlers that change the list while an event is delivered: each event
// walks the list as it stood when it began. A listener moved to the end is
// asked once, where it stood; one removed meanwhile is not asked (it may be
// released); one added meanwhile is asked from the next event on.
TEST(InputManager, HandlersThatChangeTheListGetEachEventAtMostOnce) {
  FakeClock clock;
  ScopedClock scoped(&clock);
  Log log;
  RecordingListener a("a ", &log), b("b ", &log), c("c ", &log), d("d ", &log);
  struct Case {
    const char* what;
    std::function<void(MxpUIInputManager&)> onC;
    Log first;
    Log second;
  } cases[] = {
      {"c adds a again", [&](MxpUIInputManager& in) { in.AddListener(&a, 7); },
       {"c key 0 down", "b key 0 down", "a key 0 down"}, {"a key 0 down", "c key 0 down", "b key 0 down"}},
      {"c removes b", [&](MxpUIInputManager& in) { in.RemoveListener(&b); },
       {"c key 0 down", "a key 0 down"}, {"c key 0 down", "a key 0 down"}},
      {"c adds d", [&](MxpUIInputManager& in) { in.AddListener(&d, 7); },
       {"c key 0 down", "b key 0 down", "a key 0 down"},
       {"d key 0 down", "c key 0 down", "b key 0 down", "a key 0 down"}},
      {"c removes itself and a", [&](MxpUIInputManager& in) { in.RemoveListener(&c); in.RemoveListener(&a); },
       {"c key 0 down", "b key 0 down"}, {"b key 0 down"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    MxpUIInputManager input;
    input.AddListener(&a, 7);
    input.AddListener(&b, 7);
    input.AddListener(&c, 7);
    bool once = true;
    c.onKey = [&] {
      if (once) k.onC(input);
      once = false;
    };
    log.clear();
    input.OnKeyDown(VK_RETURN, false);
    input.OnKeyUp(VK_RETURN);
    input.Update();
    // The key's up walks the list as the down left it.
    Log expected = k.first;
    for (const std::string& line : k.second) expected.push_back(line.substr(0, line.size() - 4) + "up");
    EXPECT_EQ(log, expected);
    log.clear();
    input.OnKeyDown(VK_RETURN, false);
    input.Update();
    EXPECT_EQ(log, k.second);
    c.onKey = nullptr;
  }
}

// A touch's drags, long press and end go only to the listeners that were
// asked about its press: one that a handler of the press made active, or
// added, takes nothing from that touch (a tab's press that brings a page
// in under the finger), and moves or ends of a touch whose press was
// dropped go to no one. The next touch is offered to all again.
TEST(InputManager, ATouchGoesOnlyToTheListenersAskedAboutItsPress) {
  FakeClock clock;
  ScopedClock scoped(&clock);
  MxpUIInputManager input;
  const auto frame = [&] {
    clock.Advance(33);
    input.Update();
  };
  Log log;
  RecordingListener page("page ", &log), bar("bar ", &log), tab("tab ", &log), row("row ", &log);
  input.AddListener(&page, 7);
  input.AddListener(&bar, 2);
  input.AddListener(&tab, 3);
  bar.active = false;
  // The tab takes the press and brings the page's bar in; a row joins; the
  // tabs take no input while the page slides in.
  tab.handles = true;
  tab.onPointer = [&](uint32_t type) {
    if (type != MxpUIInputManager::kPointerPress) return;
    bar.active = true;
    input.AddListener(&row, 3);
    tab.active = false;
  };
  input.OnLButtonDown(60, 130);
  input.OnLButtonUp(60, 130);
  frame();
  EXPECT_EQ(log, (Log{"tab pointer 1 60,130"}));

  // The next touch is everyone's: the row (newest), the bar, the page.
  log.clear();
  input.OnLButtonDown(60, 140);
  input.OnMouseMove(60, 200);
  input.OnLButtonUp(60, 200);
  frame();
  EXPECT_EQ(log, (Log{"row pointer 1 60,140", "bar pointer 1 60,140", "page pointer 1 60,140", "row pointer 3 60,200",
                      "bar pointer 3 60,200", "page pointer 3 60,200", "row pointer 2 60,200", "bar pointer 2 60,200",
                      "page pointer 2 60,200"}));

  // One that stops the press stops the rest of the touch there too; a long
  // press goes where the press went; a receiver that leaves meanwhile is
  // not asked, and one added during the touch is not either.
  log.clear();
  bar.handles = true;
  input.OnLButtonDown(5, 5);
  for (int i = 0; i < 30; ++i) frame();
  input.RemoveListener(&row);
  input.AddListener(&row, 3);
  input.OnLButtonUp(5, 5);
  frame();
  EXPECT_EQ(log, (Log{"row pointer 1 5,5", "bar pointer 1 5,5", "row pointer 6 5,5", "bar pointer 6 5,5",
                      "bar pointer 4 5,5"}));

  // A press dropped (it came after a release, before the frame): its moves
  // and its end are no one's. A double tap is a touch of its own.
  log.clear();
  bar.handles = false;
  input.OnLButtonDown(10, 10);
  input.OnLButtonUp(10, 10);
  input.OnLButtonDown(50, 50);
  input.OnMouseMove(200, 200);
  input.OnLButtonUp(200, 200);
  frame();
  input.OnLButtonDblClk(30, 30);
  frame();
  EXPECT_EQ(log, (Log{"row pointer 1 10,10", "bar pointer 1 10,10", "page pointer 1 10,10", "row pointer 4 10,10",
                      "bar pointer 4 10,10", "page pointer 4 10,10", "row pointer 5 30,30", "bar pointer 5 30,30",
                      "page pointer 5 30,30"}));
}
