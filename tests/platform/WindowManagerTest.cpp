/*
 * Drives the single WindowManager through its queue, using a window procedure that records what
 * reaches it. The fixture registers the class, points the recorder at its own vector and resets
 * the manager before and after each test. The test thread creates the windows and so must pump
 * their messages; tests clear the record after setup steps, so that only the messages under
 * examination are compared.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Platform/Window/WindowManager.h"

using namespace plat;

namespace {
struct Seen {
  WindowHandle window;
  uint32_t message;
  WPARAM wParam;
};
// The window procedure is a plain function and can't capture the fixture, so it finds the current
// test's record here; null means nothing is recorded.
std::vector<Seen>* g_seen = nullptr;

LRESULT Recorder(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (g_seen != nullptr) g_seen->push_back({window, message, wParam});
  // Gives SendMessage a result that can be told from a default one: wParam 21 returns 42.
  if (message == 4000) return static_cast<LRESULT>(wParam) * 2;
  return WindowManager::Get().DefWindowProc(window, message, wParam, lParam);
}

class WindowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowManager::Get().ResetForTests();
    g_seen = &seen;
    ASSERT_TRUE(wm.RegisterClass(L"Recorder", nullptr, &Recorder, 0));
  }
  void TearDown() override {
    // Cleared before the reset, so that messages sent while windows are torn down are not
    // recorded.
    g_seen = nullptr;
    WindowManager::Get().ResetForTests();
  }
  std::vector<uint32_t> Messages() const {
    std::vector<uint32_t> out;
    for (const auto& s : seen) out.push_back(s.message);
    return out;
  }
  // Dispatches until the queue has nothing left and never waits, so a message posted later needs
  // another call.
  void Pump() {
    Message m;
    while (wm.PeekMessage(&m)) wm.DispatchMessage(m);
  }
  WindowManager& wm = WindowManager::Get();
  std::vector<Seen> seen;
};
}  // namespace

TEST_F(WindowManagerTest, ClassesRegisterOncePerNameAndModule) {
  // Names compare without case: SetUp already registered "Recorder", so "RECORDER" is refused and
  // "recorder" removes it.
  EXPECT_FALSE(wm.RegisterClass(L"RECORDER", nullptr, &Recorder, 0));
  EXPECT_TRUE(wm.UnregisterClass(L"recorder", nullptr));
  EXPECT_FALSE(wm.UnregisterClass(L"recorder", nullptr));
  EXPECT_EQ(wm.CreateWindow(0, L"Recorder", L"t", 0, 0, 0, 1, 1, nullptr, nullptr), nullptr);
}

TEST_F(WindowManagerTest, PostedMessagesFromAnyThreadReachTheOwnersPump) {
  WindowHandle w = wm.CreateWindow(0, L"Recorder", L"t", 0, 0, 0, 10, 10, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  seen.clear();
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) wm.PostMessage(w, 3000 + i, 0, 0);
  });
  // Joining first means all three messages are queued before the pump runs, so their order can be
  // checked exactly.
  other.join();
  EXPECT_TRUE(wm.WaitForMessage(1000));
  Pump();
  EXPECT_EQ(Messages(), (std::vector<uint32_t>{3000, 3001, 3002}));
}

TEST_F(WindowManagerTest, AWaitOnMessagesAndADescriptorWakesForEitherAndSleepsOtherwise) {
  WindowHandle w = wm.CreateWindow(0, L"Recorder", L"t", 0, 0, 0, 10, 10, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // Nothing comes: the time-out ends the wait.
  EXPECT_FALSE(wm.WaitForMessageOrFd(20, pipeFds[0]));
  // A message posted from another thread while this one sleeps wakes it.
  std::thread poster([&] {
    // Gives the test thread time to fall asleep in the wait. The wait has no time-out, so a lost
    // wake-up would hang the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    wm.PostMessage(w, 3100, 0, 0);
  });
  EXPECT_TRUE(wm.WaitForMessageOrFd(kInfinite, pipeFds[0]));
  poster.join();
  seen.clear();
  Pump();
  EXPECT_EQ(Messages(), (std::vector<uint32_t>{3100}));
  // So does the descriptor becoming readable, with no message there.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write(pipeFds[1], "x", 1), 1);
  });
  // False covers both a time-out and a readable descriptor; with an infinite wait only the
  // descriptor is left. The queue was emptied above, otherwise a leftover message could end the
  // wait with true.
  EXPECT_FALSE(wm.WaitForMessageOrFd(kInfinite, pipeFds[0]));
  writer.join();
  char byte = 0;
  EXPECT_EQ(read(pipeFds[0], &byte, 1), 1);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(WindowManagerTest, SendFromAnotherThreadRunsOnTheOwnerAndReturnsItsResult) {
  WindowHandle w = wm.CreateWindow(0, L"Recorder", L"t", 0, 0, 0, 10, 10, nullptr, nullptr);
  std::atomic<LRESULT> result{0};
  std::thread other([&] { result = wm.SendMessage(w, 4000, 21, 0); });
  // The sender blocks until this thread has run the procedure, so joining before pumping would
  // deadlock. The short wait lets the loop look at the result again, and the loop relies on the
  // expected result not being 0.
  while (result.load() == 0) {
    if (wm.WaitForMessage(10)) Pump();
  }
  other.join();
  EXPECT_EQ(result.load(), 42);
}

TEST_F(WindowManagerTest, FocusCaptureAndDestroyTellTheWindows) {
  WindowHandle parent = wm.CreateWindow(0, L"Recorder", L"p", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr);
  WindowHandle child = wm.CreateWindow(0, L"Recorder", L"c", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, parent, nullptr);
  seen.clear();
  wm.SetFocus(child);
  wm.SetFocus(parent);
  // The child gains focus, then loses it before the parent gains it.
  EXPECT_EQ(Messages(), (std::vector<uint32_t>{WM_SETFOCUS, WM_KILLFOCUS, WM_SETFOCUS}));
  seen.clear();
  // Taking capture when no window holds it sends nothing, which is why a single message is
  // expected after both calls.
  wm.SetCapture(child);
  wm.SetCapture(parent);  // the child loses it
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, WM_CAPTURECHANGED);
  EXPECT_EQ(seen[0].window, child);
  seen.clear();
  wm.DestroyWindow(parent);
  // The parent first, then its child; focus and capture are gone with them.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(wm.GetFocus(), nullptr);
  EXPECT_EQ(wm.GetCapture(), nullptr);
  EXPECT_FALSE(wm.IsWindow(child));
  std::vector<std::pair<WindowHandle, uint32_t>> destroys;
  for (const auto& s : seen) {
    if (s.message == WM_DESTROY) destroys.push_back({s.window, s.message});
  }
  ASSERT_EQ(destroys.size(), 2u);
  EXPECT_EQ(destroys[0].first, parent);
  EXPECT_EQ(destroys[1].first, child);
}

TEST_F(WindowManagerTest, InvalidWindowsGetOnePaintWhenTheQueueIsEmpty) {
  WindowHandle w = wm.CreateWindow(0, L"Recorder", L"t", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr);
  // Takes out whatever creating a visible window left pending, so that the paint counted below
  // comes from InvalidateRect alone.
  Pump();
  seen.clear();
  wm.PostMessage(w, 3000, 0, 0);
  wm.InvalidateRect(w);
  Pump();
  // The paint comes after the posted message, and the second Pump finds nothing, so one
  // invalidation gives one paint.
  EXPECT_EQ(Messages(), (std::vector<uint32_t>{3000, WM_PAINT}));
  seen.clear();
  Pump();
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(wm.PostMessage(reinterpret_cast<WindowHandle>(uintptr_t{12345}), 1, 0, 0));
}

TEST(PointWord, SignExtendsBothHalves) {
  // Negative coordinates occur when a point lies left of or above the origin. As a 16-bit half, -5
  // is 0xFFFB and would read as 65531 without sign extension.
  const LPARAM word = MakePointLParam(-5, -7);
  EXPECT_EQ(PointX(word), -5);
  EXPECT_EQ(PointY(word), -7);
  EXPECT_EQ(PointX(MakePointLParam(479, 799)), 479);
  EXPECT_EQ(PointY(MakePointLParam(479, 799)), 799);
}

#include "Platform/Core/FakeClock.h"
#include "Platform/Window/InputInjector.h"

TEST_F(WindowManagerTest, InjectedPressesBecomeDoubleClicksLikeTheSystemMakesThem) {
  FakeClock clock;
  // Puts the fake clock in place for this test, so press intervals are exact and need no sleeping.
  ScopedClock scoped(&clock);
  // Forgets earlier presses, so the first step can't pair with one from another test.
  InputInjector::Reset();
  ASSERT_TRUE(wm.RegisterClass(L"Clicks", nullptr, &Recorder, CS_DBLCLKS));
  WindowHandle w = wm.CreateWindow(0, L"Clicks", L"t", 0, 0, 0, 100, 100, nullptr, nullptr);
  WindowHandle plain = wm.CreateWindow(0, L"Recorder", L"p", 0, 0, 0, 100, 100, nullptr, nullptr);
  // Each step depends on the ones before it, so order matters. afterMs counts from the previous
  // step: the presses on w fall at 0, 200, 300, 801 and 901 ms. The second is 2 pixels from the
  // first and pairs with it; the last is soon enough but 8 pixels away.
  struct Step {
    WindowHandle window;
    uint32_t afterMs;
    int x;
    uint32_t expected;
  } steps[] = {
      {w, 0, 10, WM_LBUTTONDOWN},        {w, 200, 12, WM_LBUTTONDBLCLK},  // second press, close and soon
      {w, 100, 12, WM_LBUTTONDOWN},      // a third press starts a new pair
      {w, 501, 12, WM_LBUTTONDOWN},      // too late
      {w, 100, 20, WM_LBUTTONDOWN},      // too far
      {plain, 0, 10, WM_LBUTTONDOWN},    {plain, 50, 10, WM_LBUTTONDOWN},  // class without double clicks
  };
  for (const auto& s : steps) {
    clock.Advance(s.afterMs);
    seen.clear();
    InputInjector::PointerDown(s.window, s.x, 10);
    InputInjector::PointerUp(s.window, s.x, 10);
    Pump();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, s.expected) << s.afterMs << " " << s.x;
    EXPECT_EQ(seen[1].message, WM_LBUTTONUP);
  }
  seen.clear();
  // U+1F697 less 0x10000 is 0xF697; its upper bits 0x3D give 0xD83D and its lower ten bits 0x297
  // give 0xDE97, so two messages carry one character.
  InputInjector::Text(w, L"a\U0001F697");
  Pump();
  ASSERT_EQ(seen.size(), 3u);  // one unit, then a surrogate pair
  EXPECT_EQ(seen[0].wParam, static_cast<WPARAM>('a'));
  EXPECT_EQ(seen[1].wParam, 0xD83Du);
  // Names match without regard to case, a 0x prefix gives the code itself, a letter maps to its
  // capital, and an unknown name gives 0.
  EXPECT_EQ(InputInjector::VirtualKeyByName("return"), VK_RETURN);
  EXPECT_EQ(InputInjector::VirtualKeyByName("F10"), 0x79u);
  EXPECT_EQ(InputInjector::VirtualKeyByName("0x5B"), VK_LWIN);
  EXPECT_EQ(InputInjector::VirtualKeyByName("q"), static_cast<uint32_t>('Q'));
  EXPECT_EQ(InputInjector::VirtualKeyByName("nokey"), 0u);
}
