/*
 * Runs real threads against the event and thread primitives, using short time-outs to show that
 * something stays blocked and joins or long time-outs to show that it wakes. Results come back
 * through atomics, because waiters write them while the test thread may read them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"
#include "Platform/Core/SystemThread.h"

using namespace plat;

// Either thread may win. A signal set before anyone waits stays until the first wait consumes it,
// and the other thread then runs into its time-out.
TEST(Event, AutoResetWakesOneWaiterAndIsConsumed) {
  Event event(false, false);
  std::atomic<int> woken{0};
  std::thread a([&] { if (event.Wait(2000)) ++woken; });
  std::thread b([&] { if (event.Wait(300)) ++woken; });
  event.Set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 1);
  EXPECT_FALSE(event.IsSet());
}

TEST(Event, WaitForAnyReportsTheSignalledEventOrTimeout) {
  Event work(true, false);
  Event stop(true, false);
  // The result is the index in the list, or -1 on time-out; with both events set, the earlier
  // entry wins.
  EXPECT_EQ(Event::WaitForAny({&work, &stop}, 0), -1);
  stop.Set();
  EXPECT_EQ(Event::WaitForAny({&work, &stop}, kInfinite), 1);
  work.Set();
  EXPECT_EQ(Event::WaitForAny({&work, &stop}, 10), 0);
  EXPECT_TRUE(work.IsSet());  // manual reset stays set
}

TEST(Event, ThreadsWaitingOnSeveralEventsWakeForTheirOwnOnly) {
  Event first(true, false);
  Event second(true, false);
  Event third(false, false);
  // -2 is neither a time-out (-1) nor an index, so it means still waiting.
  std::atomic<int> firstWaiter{-2};
  std::atomic<int> otherWaiter{-2};
  std::thread a([&] { firstWaiter = Event::WaitForAny({&first, &third}, 5000); });
  std::thread b([&] { otherWaiter = Event::WaitForAny({&second, &third}, 5000); });
  second.Set();
  b.join();
  EXPECT_EQ(otherWaiter.load(), 0);
  // The first waiter was left waiting; its own event still reaches it, and
  // the one it shares with the other waiter does too.
  EXPECT_EQ(firstWaiter.load(), -2);
  third.Set();
  a.join();
  EXPECT_EQ(firstWaiter.load(), 1);
  EXPECT_FALSE(third.IsSet());  // auto-reset: consumed by the waiter it woke
}

TEST(SystemThread, TimedOutWaitLeavesThreadRunningAndDetachKeepsItsState) {
  Event release(true, false);
  // Starts at 1 so that the later 0 proves Start wrote it.
  uint32_t error = 1;
  auto thread = SystemThread::Start([&release]() -> uint32_t { release.Wait(); return 7; }, &error);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(thread->Wait(20), SystemThread::WaitResult::TimedOut);
  EXPECT_FALSE(thread->HasEnded());
  std::weak_ptr<SystemThread> weak = thread;
  thread->Detach();
  thread.reset();
  // The detached thread still holds its own state until it ends.
  EXPECT_FALSE(weak.expired());
  release.Set();
  // Polls for up to 500 x 10 ms; the thread uses release by reference, so the event must outlive
  // it.
  EXPECT_TRUE([&] {
    for (int i = 0; i < 500 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return weak.expired();
  }());
}

TEST(SystemThread, FailedStartReportsTheSystemCode) {
  SystemThread::FailNextStart(11);
  uint32_t error = 0;
  EXPECT_EQ(SystemThread::Start([] { return 0u; }, &error), nullptr);
  EXPECT_EQ(error, 11u);
  // 11 is 0x0B in the low word under 0x80070000; 0 stays success.
  EXPECT_EQ(HResultFromSystemError(11), static_cast<HRESULT>(0x8007000Bu));
  EXPECT_EQ(HResultFromSystemError(0), 0);
}
