/*
 * Checks the power control: how it polls its callbacks to keep the device awake, follows the
 * system power state and holds the backlight on. After Init a power thread does this work, driven
 * by notifications from the simulated power service and by a fake clock, so tests wait for its
 * results with WaitUntil; tests without Init call UpdatePowerState on their own thread. The
 * callbacks shape the outcome: one yes to KeepAwake resets the idle timer, and a refusal of a
 * state change can keep the device awake. Registrations that ask for the backlight share one
 * requirement on the device BKL1:.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Platform/Devices/DeviceIo.h"
#include "Platform/Power/SimulatedPower.h"
#include "Source/Power/MxpPowerControl.h"
#include "Source/Runtime/MxpThreadManager.h"
#include "Source/Runtime/RefPtr.h"
#include "support/TestSupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Answers as told and counts what it was asked.
class Callback : public IMxpPowerControlCallback {
 public:
  // The two answers can be changed while a test runs, and the test reads the counters while the
  // power thread adds to them, hence the atomics. onKeepAwake is a plain function, so it is set
  // before Init starts the thread.
  explicit Callback(bool keepAwake = false, bool agree = true) : keepAwake(keepAwake), agree(agree) {}
  bool KeepAwake() override {
    ++keepAwakeCalls;
    if (onKeepAwake) onKeepAwake();
    return keepAwake;
  }
  bool OnPowerStateChanged() override {
    ++suspends;
    return agree;
  }
  bool OnWakeUp() override {
    ++wakeUps;
    return true;
  }
  std::atomic<bool> keepAwake;
  std::atomic<bool> agree;
  std::atomic<int> keepAwakeCalls{0};
  std::atomic<int> suspends{0};
  std::atomic<int> wakeUps{0};
  std::function<void()> onKeepAwake;
};

class MxpPowerControlTest : public ::testing::Test {
 protected:
  // The device table is shared by the whole process, so what was registered as BKL1: is kept and
  // put back in TearDown. The log goes to standard output and is captured, because several tests
  // look for its messages.
  void SetUp() override {
    m_saved = plat::DeviceIo::Find(L"BKL1:");
    plat::DeviceIo::Register(L"BKL1:", m_backlight);
    m_power.SetIdleTimeouts(60, 0, 30);  // polls every 10 s
    CaptureStdout();
  }
  void TearDown() override {
    // Goes first: it ends the power thread, so the thread cannot print after the capture ends or
    // reach the backlight while the old device is put back.
    control.Release();
    const std::string output = Output();
    if (HasFailure()) std::printf("%s", output.c_str());
    if (m_saved != nullptr) {
      plat::DeviceIo::Register(L"BKL1:", m_saved);
    } else {
      plat::DeviceIo::Unregister(L"BKL1:");
    }
  }
  std::string Output() {
    // The capture can be fetched only once, so the text is kept for TearDown to print if the test
    // fails. Lines logged after the first call are no longer captured.
    if (!m_captured) {
      m_output = GetCapturedStdout();
      m_captured = true;
    }
    return m_output;
  }
  // Moves the fake clock and lets the power thread look at it.
  void Advance(uint32_t ms) {
    m_clock.Advance(ms);
    // Moving the fake clock does not by itself end the thread's wait, so it has to be woken to see
    // the new time.
    control->Wake();
  }
  void SetState(const wchar_t* name, uint32_t flags) { m_power.SetPowerState(name, flags); }

  plat::FakeClock m_clock;
  plat::ScopedClock m_scopedClock{&m_clock};
  plat::SimulatedPower m_power;
  plat::ScopedPowerService m_scopedPower{&m_power};
  std::shared_ptr<plat::SimulatedBacklight> m_backlight = std::make_shared<plat::SimulatedBacklight>();
  std::shared_ptr<plat::Device> m_saved;
  // Declared after the clock, the power service and the backlight, so they are in place from its
  // making to its end. No thread runs until a test calls Init.
  RefPtr<MxpPowerControl> control{new MxpPowerControl()};

 private:
  bool m_captured = false;
  std::string m_output;
};

}  // namespace

TEST_F(MxpPowerControlTest, PollPeriodFollowsTheShortestIdleTimeOut) {
  // Time-outs in seconds; the result is a third of the deciding one in whole seconds: 20 / 3 gives
  // 6, so 6000 ms, and 31 / 3 gives 10. A zero is not counted. With 45 for external power, below
  // the 60 on battery, the 45 decides and gives 15000 ms, even though the wake-up time is 20.
  // Three zeros fall back to 10 s, so 3000 ms, and the largest input is capped at 0x7FFFFFFF.
  const struct {
    uint32_t battery, external, wakeUp, periodMs;
  } cases[] = {
      {60, 0, 30, 10000},  {0, 0, 0, 3000},                   // the 10 s floor
      {60, 120, 20, 6000}, {60, 45, 20, 15000},               // external power first
      {31, 0, 0, 10000},   {0xFFFFFFFFu, 0, 0, 0x7FFFFFFFu},  // no wrap past 32 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MxpPowerControl::PollPeriodMs(c.battery, c.external, c.wakeUp), c.periodMs)
        << c.battery << " " << c.external << " " << c.wakeUp;
  }
  ASSERT_EQ(control->Init(), S_OK);
  EXPECT_EQ(control->PollPeriodMs(), 10000u);
  EXPECT_EQ(control->Init(), E_UNEXPECTED);  // no second thread

  m_power.SetIdleTimeoutError(5);
  RefPtr<MxpPowerControl> failing(new MxpPowerControl());
  EXPECT_EQ(failing->Init(), E_FAIL);
  EXPECT_NE(Output().find("failed to query SystemParameterInfo, error code = 5"), std::string::npos);
}

TEST_F(MxpPowerControlTest, IdlePollOnTheFakeClockAsksUntilOneKeepsAwake) {
  // Callbacks are asked in the order they were registered and the first yes ends the round, so
  // last is not asked while yes agrees.
  Callback no(false), yes(true), last(true);
  control->RegisterCallback(false, &no);
  control->RegisterCallback(false, &yes);
  control->RegisterCallback(false, &last);
  ASSERT_EQ(control->Init(), S_OK);

  Advance(9999);  // not yet a period
  Advance(1);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return m_power.IdleTimerResets() == 1; }));
  EXPECT_EQ(no.keepAwakeCalls, 1);
  EXPECT_EQ(yes.keepAwakeCalls, 1);
  EXPECT_EQ(last.keepAwakeCalls, 0);
  EXPECT_TRUE(control->IsKeptAwake());

  // Now the whole round says no: last is asked for the first time and the reset count stays at 1.
  yes.keepAwake = false;
  last.keepAwake = false;
  Advance(10000);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return last.keepAwakeCalls == 1; }));
  EXPECT_EQ(m_power.IdleTimerResets(), 1u);
  EXPECT_FALSE(control->IsKeptAwake());

  // While low-power nobody is asked.
  SetState(L"suspend", plat::kPowerStateSuspend);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return control->IsLowPower(); }));
  Advance(10000);
  SetState(L"on", plat::kPowerStateOn);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !control->IsLowPower(); }));
  // Two polls, two questions: the third 10 seconds fell into the suspended state and asked nobody.
  EXPECT_EQ(no.keepAwakeCalls, 2);
  EXPECT_EQ(no.suspends, 1);
  EXPECT_EQ(no.wakeUps, 1);
}

TEST_F(MxpPowerControlTest, BacklightIsHeldWhileAnyEntryAsksForIt) {
  Callback first, second, plain;
  control->RegisterCallback(true, nullptr);  // refused: nothing to call
  EXPECT_FALSE(m_backlight->IsHeldOn());
  control->RegisterCallback(false, &plain);
  EXPECT_FALSE(m_backlight->IsHeldOn());
  control->RegisterCallback(true, &first);
  EXPECT_TRUE(m_backlight->IsHeldOn());
  control->RegisterCallback(true, &second);
  // Two entries want the backlight but one requirement serves both, so it may go only when the
  // second of them leaves.
  EXPECT_EQ(m_power.HeldRequirements(L"BKL1:"), 1u);
  control->UnregisterCallback(&first);
  EXPECT_TRUE(m_backlight->IsHeldOn());
  control->UnregisterCallback(&second);
  EXPECT_FALSE(m_backlight->IsHeldOn());
  EXPECT_FALSE(control->HoldsBacklight());

  // A failed release is logged and the requirement forgotten.
  control->RegisterCallback(true, &first);
  // Code 31 shows up as 0x1F in the log. The requirement is forgotten even so, or HoldsBacklight
  // would go on saying yes with nobody asking for it.
  m_power.SetRequirementError(31);
  control->UnregisterCallback(&first);
  EXPECT_FALSE(control->HoldsBacklight());
  EXPECT_NE(Output().find("ReleasePowerRequirement returned error (0x1F)"), std::string::npos);
}

TEST_F(MxpPowerControlTest, StateWordsDecideBetweenAwakeAndLowPower) {
  const struct {
    uint32_t flags;
    bool fromLowPower;
    bool lowPower;
  } cases[] = {
      {plat::kPowerStateSuspend, false, true},
      {plat::kPowerStateOff, false, true},
      {plat::kPowerStateIdle, false, true},
      {plat::kPowerStateUnattended, false, true},
      {plat::kPowerStateUserIdle, false, true},
      {plat::kPowerStateSuspend | plat::kPowerStateOn, false, false},  // combinations are awake
      {plat::kPowerStatePassword, false, false},                       // password keeps the state
      {plat::kPowerStatePassword, true, true},
      {plat::kPowerStatePassword | plat::kPowerStateOn, true, false},
      {plat::kPowerStateOn | plat::kPowerStateBacklightOn, true, false},
  };
  for (const auto& c : cases) {
    // A new control for each case, so it starts awake unless fromLowPower first takes it down. The
    // password state needs both starts: alone it leaves the control as it was, awake or low.
    RefPtr<MxpPowerControl> local(new MxpPowerControl());
    if (c.fromLowPower) {
      SetState(L"suspend", plat::kPowerStateSuspend);
      local->UpdatePowerState();
      ASSERT_TRUE(local->IsLowPower());
    }
    SetState(L"x", c.flags);
    local->UpdatePowerState();
    EXPECT_EQ(local->IsLowPower(), c.lowPower) << std::hex << c.flags << " from low " << c.fromLowPower;
  }

  // A state that cannot be read counts as awake.
  SetState(L"suspend", plat::kPowerStateSuspend);
  control->UpdatePowerState();
  m_power.SetPowerStateError(21);
  control->UpdatePowerState();
  EXPECT_FALSE(control->IsLowPower());
  EXPECT_NE(Output().find("failed to GetSystemPowerState, error code 21"), std::string::npos);
}

TEST_F(MxpPowerControlTest, SuspendAndWakeWithAndWithoutTheBacklight) {
  // No callbacks: accepted at once, no requirement touched.
  SetState(L"suspend", plat::kPowerStateSuspend);
  control->UpdatePowerState();
  EXPECT_TRUE(control->IsLowPower());
  EXPECT_EQ(m_backlight->RequiredPowerState(), -1);
  SetState(L"on", plat::kPowerStateOn);
  control->UpdatePowerState();
  EXPECT_FALSE(control->IsLowPower());
  EXPECT_EQ(m_backlight->RequiredPowerState(), -1);

  // A keep-backlight callback that refuses: the requirement goes and the
  // low-power state is taken anyway; waking sets the requirement again.
  Callback refusing(false, false);
  control->RegisterCallback(true, &refusing);
  SetState(L"suspend", plat::kPowerStateSuspend);
  control->UpdatePowerState();
  EXPECT_TRUE(control->IsLowPower());
  EXPECT_FALSE(m_backlight->IsHeldOn());
  SetState(L"on", plat::kPowerStateOn);
  control->UpdatePowerState();
  EXPECT_FALSE(control->IsLowPower());
  EXPECT_TRUE(m_backlight->IsHeldOn());
  EXPECT_EQ(refusing.wakeUps, 1);

  // With no requirement held, a refusal keeps the device awake.
  control->UnregisterCallback(&refusing);
  // Makes the registration below fail to get its requirement. The same refusing callback then has
  // no requirement to give up, and its refusal stands.
  m_power.SetRequirementError(5);
  control->RegisterCallback(true, &refusing);
  SetState(L"suspend", plat::kPowerStateSuspend);
  control->UpdatePowerState();
  EXPECT_FALSE(control->IsLowPower());
  EXPECT_NE(Output().find("POWER: A listener failed to suspend."), std::string::npos);
  // A plain callback that refuses keeps it awake too.
  m_power.SetRequirementError(0);
  control->UnregisterCallback(&refusing);
  Callback plain(false, false);
  // The system state is still suspend from above, so each UpdatePowerState asks the callback
  // again: it refuses the first time and accepts once agree is set.
  control->RegisterCallback(false, &plain);
  control->UpdatePowerState();
  EXPECT_FALSE(control->IsLowPower());
  plain.agree = true;
  control->UpdatePowerState();
  EXPECT_TRUE(control->IsLowPower());
}

TEST_F(MxpPowerControlTest, NotificationsReachThePowerThread) {
  Callback app;
  control->RegisterCallback(true, &app);
  ASSERT_EQ(control->Init(), S_OK);
  SetState(L"useridle", plat::kPowerStateUserIdle);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return control->IsLowPower(); }));
  EXPECT_EQ(app.suspends, 1);
  EXPECT_FALSE(m_backlight->IsHeldOn());
  SetState(L"on", plat::kPowerStateOn | plat::kPowerStateBacklightOn);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !control->IsLowPower(); }));
  EXPECT_EQ(app.wakeUps, 1);
  EXPECT_TRUE(m_backlight->IsHeldOn());
  // An information change reads the state again and changes nothing.
  m_power.SetAcPower(true);
  SetState(L"suspend", plat::kPowerStateSuspend);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return control->IsLowPower(); }));
  EXPECT_EQ(app.suspends, 2);
}

// Records the state flags in force each time it is told.
class StateRecorder : public IPowerStateObserver {
 public:
  // Called on the test's thread when the observer is set and on the power thread later, so the
  // list is locked. The state is read before the lock is taken, which keeps the call to the power
  // service outside it.
  void OnSystemPowerStateChanged() override {
    uint32_t flags = 0;
    plat::PowerService::Get().GetSystemPowerState(nullptr, &flags, nullptr);
    std::lock_guard<std::mutex> lock(m_lock);
    m_seen.push_back(flags);
  }
  std::vector<uint32_t> Seen() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_seen;
  }

 private:
  std::mutex m_lock;
  std::vector<uint32_t> m_seen;
};

// The observer hears each new state the notifications bring, the backlight
// alone going off too; information changes and a state arriving again are
// nothing new.
TEST_F(MxpPowerControlTest, StateObserverHearsEachNewPowerStateOnce) {
  constexpr uint32_t kOn = plat::kPowerStateOn;
  constexpr uint32_t kBacklight = plat::kPowerStateBacklightOn;
  SetState(L"on", kOn | kBacklight);
  StateRecorder observer;
  ASSERT_EQ(control->Init(), S_OK);
  control->SetStateObserver(&observer);  // told at once
  EXPECT_EQ(observer.Seen(), (std::vector<uint32_t>{kOn | kBacklight}));

  // Each step waits for its last notification: the thread reads the state
  // when it takes a notification, so steps run together would merge.
  m_power.SetBatteryLevel(40);
  SetState(L"on", kOn);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return observer.Seen().size() == 2; }));
  SetState(L"on", kOn);
  SetState(L"suspend", plat::kPowerStateSuspend);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return control->IsLowPower(); }));
  SetState(L"on", kOn | kBacklight);  // a resume and a transition: one state
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !control->IsLowPower(); }));
  m_power.SetBatteryLevel(50);
  SetState(L"useridle", plat::kPowerStateUserIdle);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return control->IsLowPower(); }));
  // Five entries from the whole run. The two battery levels and the repeated on left no trace, and
  // the resume counts once although it brings two notifications.
  const std::vector<uint32_t> all{kOn | kBacklight, kOn, plat::kPowerStateSuspend, kOn | kBacklight,
                                  plat::kPowerStateUserIdle};
  EXPECT_EQ(observer.Seen(), all);

  // Detached: not told again, whatever the thread does next.
  control->SetStateObserver(nullptr);
  SetState(L"on", kOn);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !control->IsLowPower(); }));
  EXPECT_EQ(observer.Seen(), all);
  // After Release an observer set is never told.
  control->Release();
  control->SetStateObserver(&observer);
  EXPECT_EQ(observer.Seen(), all);
}

TEST_F(MxpPowerControlTest, ReleaseStopsTheBlockedThreadAndLetsEverythingGo) {
  const size_t threadsBefore = MxpThreadManager::GetInstance()->ThreadCount();
  Callback app(true);
  control->RegisterCallback(true, &app);
  ASSERT_EQ(control->Init(), S_OK);
  EXPECT_EQ(MxpThreadManager::GetInstance()->ThreadCount(), threadsBefore + 1);
  EXPECT_EQ(m_power.NotificationQueues(), 1u);
  // This shuts the object down but leaves the reference valid, as Advance below still calls
  // through it. control.Release(), with a dot, would drop the reference itself.
  EXPECT_EQ(control->Release(), 0u);
  EXPECT_EQ(MxpThreadManager::GetInstance()->ThreadCount(), threadsBefore);
  EXPECT_FALSE(m_backlight->IsHeldOn());
  EXPECT_EQ(m_power.NotificationQueues(), 0u);
  Advance(10000);
  SetState(L"suspend", plat::kPowerStateSuspend);
  EXPECT_EQ(app.keepAwakeCalls, 0);
  EXPECT_EQ(app.suspends, 0);
  EXPECT_NE(Output().find("PowerThread created with id 0x"), std::string::npos);

  // The last reference stops a running thread as well.
  RefPtr<MxpPowerControl> other(new MxpPowerControl());
  ASSERT_EQ(other->Init(), S_OK);
  other.Release();
  EXPECT_EQ(MxpThreadManager::GetInstance()->ThreadCount(), threadsBefore);
}

TEST_F(MxpPowerControlTest, CallbacksMayChangeTheListFromInsideACall) {
  Callback leaving(false), staying(true), added(true);
  // The poll works on a copy of the list, so a callback may remove itself and add another while it
  // is being asked. The change counts from the next poll.
  leaving.onKeepAwake = [&] {
    control->UnregisterCallback(&leaving);
    control->RegisterCallback(false, &added);
  };
  control->RegisterCallback(false, &leaving);
  control->RegisterCallback(false, &staying);
  ASSERT_EQ(control->Init(), S_OK);
  Advance(10000);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return m_power.IdleTimerResets() == 1; }));
  EXPECT_EQ(leaving.keepAwakeCalls, 1);
  EXPECT_EQ(staying.keepAwakeCalls, 1);
  EXPECT_EQ(added.keepAwakeCalls, 0);  // joined after the snapshot
  // With staying now at no, the second poll gets as far as added, whose yes brings the second
  // reset. Leaving is gone from the list, so its hook does not run again.
  staying.keepAwake = false;
  Advance(10000);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return m_power.IdleTimerResets() == 2; }));
  EXPECT_EQ(leaving.keepAwakeCalls, 1);
  EXPECT_EQ(added.keepAwakeCalls, 1);
}

TEST_F(MxpPowerControlTest, ConcurrentRegistrationsLeaveNoRequirementBehind) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  // Sized at once, because a Callback holds atomics and cannot be moved or copied into a growing
  // vector.
  std::vector<Callback> callbacks(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, &callbacks, &ready, t] {
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      // 8 threads do 2000 pairs each, 16000 in all, each with its own callback. The number of
      // backlight users keeps changing between none and some, and a requirement set or released
      // out of step with the list could be left held at the end.
      for (int i = 0; i < kRounds; ++i) {
        control->RegisterCallback(true, &callbacks[static_cast<size_t>(t)]);
        control->UnregisterCallback(&callbacks[static_cast<size_t>(t)]);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(m_power.HeldRequirements(L"BKL1:"), 0u);
  EXPECT_FALSE(m_backlight->IsHeldOn());
  EXPECT_FALSE(control->HoldsBacklight());
}
