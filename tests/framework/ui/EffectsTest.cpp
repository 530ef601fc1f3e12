#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <deque>
#include <thread>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"
#include "Source/UI/Effects/MxpUIOscillationEffect.h"
#include "Source/UI/Effects/MxpUITimerEffect.h"

namespace {

constexpr int kStarted = IMxpUIEffectCallback::kEventStarted;
constexpr int kUpdate = IMxpUIEffectCallback::kEventUpdate;
constexpr int kFinished = IMxpUIEffectCallback::kEventFinished;

struct Event {
  int event;
  int32_t value;
  uint32_t time;  // effect time when it was sent
  bool operator==(const Event&) const = default;
};

// The listening object: records every event with the effect's value.
struct Recorder {
  MxpUIEffectManager* manager = nullptr;
  std::vector<Event> events;
  int deleted = 0;  // callbacks destroyed
  bool stopOnEndValue = false;
  int32_t endValue = 0;

  void OnEvent(int event, MxpUIEffect* effect) {
    events.push_back({event, effect->GetValue(), manager != nullptr ? manager->GetTime() : 0});
    if (stopOnEndValue && event == kUpdate && effect->GetValue() == endValue) effect->Stop();
  }
  int Count(int event) const {
    int n = 0;
    for (const auto& e : events) n += e.event == event ? 1 : 0;
    return n;
  }
};

// A bound callback that counts its own destruction.
class CountedCallback : public MxpUIEffectCallback<Recorder> {
 public:
  explicit CountedCallback(Recorder* recorder) : MxpUIEffectCallback(recorder, &Recorder::OnEvent), m_r(recorder) {}
  ~CountedCallback() override { ++m_r->deleted; }

 private:
  Recorder* m_r;
};

class EffectsTest : public testing::Test {
 protected:
  // Starts just before the tick counter wraps, so effects cross the wrap.
  EffectsTest() : clock(0xFFFFFF00u), scoped(&clock) {
    EXPECT_EQ(MxpUIEffectManager::Create(&manager), S_OK);
    recorder.manager = manager;
  }
  ~EffectsTest() override {
    if (manager != nullptr) manager->Destroy();
  }

  MxpUIInterpolationEffect* Interpolation(int32_t from, int32_t to, int32_t duration, int32_t delay = 0,
                                          Recorder* r = nullptr) {
    MxpUIInterpolationEffect* effect = nullptr;
    EXPECT_EQ(manager->CreateInterpolationEffect(new CountedCallback(r ? r : &recorder), from, to, duration, delay,
                                                 MxpUIEffect::kCurveLinear, MxpUIEffect::kEasingLinear, &effect),
              S_OK);
    return effect;
  }
  // Advances the clock and runs the manager once per step.
  void RunFor(uint32_t ms, uint32_t step = 20) {
    for (uint32_t done = 0; done < ms; done += step) {
      clock.Advance(step);
      manager->Run();
    }
  }

  // A further recorder that outlives the manager (its callbacks may still be
  // deleted by Destroy).
  Recorder& Another() {
    others.emplace_back();
    others.back().manager = manager;
    return others.back();
  }

  plat::FakeClock clock;
  plat::ScopedClock scoped;
  MxpUIEffectManager* manager = nullptr;
  Recorder recorder;
  std::deque<Recorder> others;
};

}  // namespace

TEST_F(EffectsTest, LinearInterpolationSteps20MsTicksToTheExactEndValue) {
  const uint32_t t0 = manager->GetTime();
  EXPECT_EQ(t0, clock.TickCount());
  MxpUIInterpolationEffect* effect = Interpolation(0, 65536, 300);
  EXPECT_EQ(effect->GetFromValue(), 0);
  EXPECT_EQ(effect->GetToValue(), 65536);

  std::vector<size_t> eventsAfterRun;
  manager->Run();  // tick at t0
  eventsAfterRun.push_back(recorder.events.size());
  for (int i = 0; i < 15; ++i) {
    clock.Advance(20);
    manager->Run();
    eventsAfterRun.push_back(recorder.events.size());
  }

  std::vector<Event> expected = {{kStarted, 0, t0}};
  for (uint32_t k = 0; k <= 15; ++k) {
    const int32_t value = static_cast<int32_t>(int64_t{65536} * (k * 20) / 300);
    expected.push_back({kUpdate, value, t0 + k * 20});
  }
  expected.push_back({kFinished, 65536, t0 + 300});
  EXPECT_EQ(recorder.events, expected);
  EXPECT_EQ(recorder.events[2].value, 4369);
  // Started before the first update in the first tick; finished in the same
  // tick as the end value.
  EXPECT_EQ(eventsAfterRun.front(), 2u);
  EXPECT_EQ(eventsAfterRun.back(), eventsAfterRun[14] + 2);

  EXPECT_EQ(recorder.deleted, 0);
  clock.Advance(20);
  manager->Run();  // the finished effect goes, with its callback
  EXPECT_EQ(recorder.deleted, 1);
  EXPECT_EQ(recorder.events.size(), expected.size());
}

TEST_F(EffectsTest, ALongStallRunsOneTickAndAShortOneCatchesUp) {
  Interpolation(0, 65536, 10000);
  manager->Run();
  ASSERT_EQ(recorder.Count(kUpdate), 1);

  clock.Advance(2000);
  manager->Run();
  ASSERT_EQ(recorder.Count(kUpdate), 2);  // one tick; the 2 s are dropped
  EXPECT_EQ(recorder.events.back().value, 20 * 65536 / 10000);

  clock.Advance(400);
  manager->Run();
  EXPECT_EQ(recorder.Count(kUpdate), 22);  // 20 ticks catch the 400 ms up
  EXPECT_EQ(recorder.events.back().value, 420 * 65536 / 10000);
  clock.Advance(19);
  manager->Run();
  EXPECT_EQ(recorder.Count(kUpdate), 22);  // the next tick is not due yet
}

TEST_F(EffectsTest, ProgressStaysRightPast32Seconds) {
  MxpUIInterpolationEffect* effect = Interpolation(0, 65536, 60000);
  manager->Run();
  RunFor(40000, 400);
  EXPECT_EQ(effect->GetValue(), int64_t{40000} * 65536 / 60000);
  RunFor(20000, 400);
  EXPECT_EQ(recorder.events.back(), (Event{kFinished, 65536, recorder.events.back().time}));
}

TEST(EffectInterpolate, EasingsAndCurvesInFixedPoint) {
  struct Case {
    int curve, easing;
    int32_t from, to, progress, expected;
  } cases[] = {
      {0, 0, 0, 65536, 32768, 32768},
      {0, 1, 0, 65536, 32768, 16384},   // p^2
      {0, 2, 0, 65536, 32768, 4096},    // p^4
      {0, 3, 0, 65536, 32768, 49152},   // 1 - (1-p)^2
      {0, 4, 0, 65536, 32768, 57344},   // 1 - (1-p)^3
      {0, 5, 0, 65536, 32768, 61440},   // 1 - (1-p)^4
      {0, 9, 0, 65536, 16384, 16384},   // unknown easing: linear
      {0, 0, 1000, -1000, 16384, 500},  // downwards
      {0, 0, 0, 3, 32768, 2},           // halves round up
      {0, 0, 0, -3, 32768, -1},
      // Every easing ends exactly on its end value (p^2 of 1.0 needs 33 bits).
      {0, 1, 7, 70000, 65536, 70000},
      {0, 2, 7, 70000, 65536, 70000},
      {0, 3, 7, 70000, 65536, 70000},
      {0, 4, 7, 70000, 65536, 70000},
      {0, 5, 7, 70000, 65536, 70000},
      {1, 5, 7, 70000, 65536, 70000},
      {1, 0, -5, 9, 0, -5},
      // Spans wider than 32 bits.
      {0, 0, -0x40000000, 0x40000000, 32768, 0},
      {0, 0, INT_MIN, INT_MAX, 65536, INT_MAX},
      {1, 0, INT_MIN, INT_MAX, 65536, INT_MAX},
      // Progress outside 0..1.0 stays at the ends (and inside the tables).
      {1, 0, 0, 65536, -65536, 0},
      {1, 0, 0, 65536, 3 * 65536, 65536},
      {0, 2, 0, 65536, INT_MAX, 65536},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MxpUIEffect::Interpolate(c.curve, c.easing, c.from, c.to, c.progress), c.expected)
        << "curve " << c.curve << " easing " << c.easing << " from " << c.from << " to " << c.to << " p " << c.progress;
  }
}

TEST(EffectInterpolate, SmoothCurveFollowsHalfACosineAndRisesSteadily) {
  int32_t previous = INT_MIN;
  for (int32_t p = 0; p <= 65536; p += 64) {
    const int32_t v = MxpUIEffect::Interpolate(MxpUIEffect::kCurveSmooth, 0, 0, 65536, p);
    const double exact = 65536.0 * (1.0 - std::cos(M_PI * p / 65536.0)) / 2.0;
    ASSERT_NEAR(v, exact, 200.0) << "p " << p;
    ASSERT_GE(v, previous) << "p " << p;
    previous = v;
  }
}

TEST_F(EffectsTest, OscillationFollowsItsSineForMinutes) {
  MxpUIOscillationEffect* effect = nullptr;
  ASSERT_EQ(manager->CreateOscillationEffect(new CountedCallback(&recorder), 52428, 1000, 0, 0, &effect), S_OK);
  MxpUIOscillationEffect* shifted = nullptr;
  ASSERT_EQ(manager->CreateOscillationEffect(new CountedCallback(&recorder), 65536, 1000, -102943, 0, &shifted), S_OK);
  const uint32_t t0 = manager->GetTime();
  manager->Run();
  EXPECT_NEAR(shifted->GetValue(), -65536, 400);  // sin(-pi/2)
  for (uint32_t elapsed : {260u, 600u, 100000u, 100140u}) {
    RunFor(elapsed - (manager->GetTime() - 20 - t0), 20);
    const uint32_t t = manager->GetTime() - 20 - t0;  // the time of the last step
    ASSERT_EQ(t, elapsed);
    EXPECT_NEAR(effect->GetValue(), 52428 * std::sin(2 * M_PI * t / 1000.0), 400) << "t " << t;
  }
  EXPECT_EQ(recorder.Count(kFinished), 0);
}

TEST(EffectTimer, OneUpdatePerStepHoweverManyIntervalsPassed) {
  Recorder recorder;
  MxpUITimerEffect timer(new CountedCallback(&recorder), 1000);
  timer.Setup(100, 0);
  timer.Step(1350);
  timer.OnUpdate();
  EXPECT_EQ(recorder.Count(kUpdate), 1);
  EXPECT_EQ(timer.GetNextFiringTime(), 1400u);
  timer.Step(1399);
  timer.OnUpdate();
  EXPECT_EQ(recorder.Count(kUpdate), 1);
  EXPECT_FALSE(timer.IsComplete());
}

TEST_F(EffectsTest, TimersFireEveryIntervalAndAZeroIntervalFinishesAtOnce) {
  MxpUITimerEffect* timer = nullptr;
  ASSERT_EQ(manager->CreateTimerEffect(new CountedCallback(&recorder), 100, 0, &timer), S_OK);
  Recorder& zero = Another();
  MxpUIEffect* plain = nullptr;
  ASSERT_EQ(manager->CreateTimerEffect(new CountedCallback(&zero), &plain), S_OK);
  static_cast<MxpUITimerEffect*>(plain)->Setup(0, 0);

  manager->Run();
  RunFor(1000);
  EXPECT_EQ(recorder.Count(kStarted), 1);
  EXPECT_EQ(recorder.Count(kUpdate), 10);
  EXPECT_EQ(recorder.Count(kFinished), 0);
  // A timer without an interval finishes in its first tick, never firing.
  EXPECT_EQ(zero.events, (std::vector<Event>{{kStarted, 0, zero.events[0].time}, {kFinished, 0, zero.events[0].time}}));
  EXPECT_EQ(zero.deleted, 1);
  timer->Stop();
  RunFor(20);
  EXPECT_EQ(recorder.deleted, 1);
}

TEST_F(EffectsTest, BetweenTimerFiringsTheLoopMaySleepWithoutLosingTime) {
  const uint32_t t0 = manager->GetTime();
  MxpUITimerEffect* timer = nullptr;
  ASSERT_EQ(manager->CreateTimerEffect(new CountedCallback(&recorder), 5000, 0, &timer), S_OK);
  EXPECT_EQ(manager->MsUntilNextStep(1000), 0u);  // waiting to be taken over
  manager->Run();
  EXPECT_EQ(manager->MsUntilNextStep(1000), 1000u);  // the limit
  EXPECT_EQ(manager->MsUntilNextStep(60000), 5000u);  // the first firing

  // Three seconds later, an animation made now starts now, not when the
  // manager last ran; while it runs every tick is needed.
  clock.Advance(3000);
  Recorder& fade = Another();
  MxpUIInterpolationEffect* effect = Interpolation(0, 65536, 300, 0, &fade);
  EXPECT_EQ(effect->GetStartTime(), t0 + 3000);
  manager->Run();
  EXPECT_EQ(manager->MsUntilNextStep(60000), 0u);
  RunFor(320);
  EXPECT_EQ(fade.Count(kFinished), 1);
  EXPECT_EQ(fade.events.front().time, t0 + 3000);
  EXPECT_EQ(recorder.Count(kUpdate), 0);

  // Asleep again until the firing, which comes on its time.
  const uint32_t wait = manager->MsUntilNextStep(60000);
  EXPECT_EQ(wait, 5000u - 3320u);
  clock.Advance(wait - 1);
  manager->Run();
  EXPECT_EQ(recorder.Count(kUpdate), 0);
  clock.Advance(1);
  manager->Run();
  ASSERT_EQ(recorder.Count(kUpdate), 1);
  EXPECT_EQ(recorder.events.back().time, t0 + 5000);
  // A paused timer needs no step at all.
  timer->Pause();
  EXPECT_EQ(manager->MsUntilNextStep(60000), 60000u);
}

TEST_F(EffectsTest, StopEndsWithoutTheFinishedEvent) {
  MxpUIInterpolationEffect* stopped = Interpolation(0, 100, 200);
  Recorder& selfStopping = Another();
  selfStopping.stopOnEndValue = true;
  selfStopping.endValue = 100;
  Interpolation(0, 100, 60, 0, &selfStopping);

  manager->Run();
  stopped->Stop();
  RunFor(200);
  EXPECT_EQ(recorder.Count(kUpdate), 1);
  EXPECT_EQ(recorder.Count(kFinished), 0);
  EXPECT_EQ(recorder.deleted, 1);
  // Stopped by its own handler on the last step: no finished event either.
  EXPECT_EQ(selfStopping.events.back(), (Event{kUpdate, 100, selfStopping.events.back().time}));
  EXPECT_EQ(selfStopping.Count(kFinished), 0);
  EXPECT_EQ(selfStopping.deleted, 1);
}

TEST_F(EffectsTest, PausedEffectsHoldTheirValueAndResumeOnTheirOwnTime) {
  MxpUIInterpolationEffect* effect = Interpolation(0, 65536, 1000);
  manager->Run();
  RunFor(100);
  const int32_t held = effect->GetValue();
  EXPECT_EQ(held, 100 * 65536 / 1000);
  effect->Pause();
  const size_t before = recorder.events.size();
  RunFor(2000);  // long enough to finish, were it not paused
  EXPECT_EQ(recorder.events.size(), before);
  EXPECT_EQ(effect->GetValue(), held);
  effect->Resume();
  RunFor(20);
  EXPECT_EQ(recorder.events.back().event, kFinished);  // its end time has passed
  EXPECT_EQ(effect->GetValue(), 65536);
}

TEST_F(EffectsTest, KeptEffectsStayInertUntilRestarted) {
  MxpUIInterpolationEffect* effect = Interpolation(65536, 0, 40);
  effect->SetKeep(true);
  effect->SetTag(7);
  manager->Run();
  RunFor(200);
  ASSERT_EQ(recorder.Count(kFinished), 1);
  const size_t before = recorder.events.size();
  EXPECT_EQ(recorder.deleted, 0);
  EXPECT_TRUE(effect->IsFinished());

  effect->Restart(manager->GetTime());
  effect->Setup(0, 65536, 40, 0, MxpUIEffect::kCurveLinear, MxpUIEffect::kEasingLinear);
  RunFor(100);
  EXPECT_EQ(recorder.Count(kStarted), 2);
  EXPECT_EQ(recorder.Count(kFinished), 2);
  EXPECT_GT(recorder.events.size(), before + 3);
  EXPECT_EQ(effect->GetValue(), 65536);
  EXPECT_EQ(effect->GetTag(), 7);
  effect->Stop();
  RunFor(20);
  EXPECT_EQ(recorder.deleted, 1);
}

// The older effect lies behind a newer head when it finishes: it must be
// unlinked where it stands, and the head keeps running.
TEST_F(EffectsTest, AFinishedEffectBehindTheHeadIsUnlinked) {
  Recorder& shortOne = Another();
  Interpolation(0, 10, 40, 0, &shortOne);
  Interpolation(0, 65536, 200);  // now the head
  Recorder& newest = Another();
  Interpolation(0, 5, 400, 0, &newest);
  manager->Run();
  RunFor(500);
  EXPECT_EQ(shortOne.Count(kFinished), 1);
  EXPECT_EQ(shortOne.deleted, 1);
  EXPECT_EQ(recorder.Count(kUpdate), 11);
  EXPECT_EQ(recorder.Count(kFinished), 1);
  EXPECT_EQ(newest.Count(kUpdate), 21);
  EXPECT_EQ(newest.deleted, 1);
}

TEST_F(EffectsTest, EffectsAddedByACallbackStartInTheNextTick) {
  struct Chain {
    MxpUIEffectManager* manager;
    Recorder* second;
    void OnEvent(int event, MxpUIEffect*) {
      if (event == kStarted)
        manager->CreateInterpolationEffect(new CountedCallback(second), 0, 10, 100, 0, 0, 0, nullptr);
    }
  };
  Recorder& second = Another();
  Chain chain{manager, &second};
  ASSERT_EQ(manager->CreateTimerEffect(new MxpUIEffectCallback<Chain>(&chain, &Chain::OnEvent), 1000, 0, nullptr),
            S_OK);
  const uint32_t t0 = manager->GetTime();
  manager->Run();
  EXPECT_TRUE(second.events.empty());
  RunFor(20);
  ASSERT_FALSE(second.events.empty());
  // Started at t0 by the callback, first stepped 20 ms into its 100 ms.
  EXPECT_EQ(second.events[0], (Event{kStarted, 2, t0 + 20}));
  EXPECT_EQ(second.events[1], (Event{kUpdate, 2, t0 + 20}));
}

TEST_F(EffectsTest, DestroyDeletesRunningAndWaitingEffectsWithoutEvents) {
  Interpolation(0, 1, 1000);
  manager->Run();
  Interpolation(0, 1, 1000, 500);  // not yet taken into the list
  EXPECT_EQ(manager->AddEffect(nullptr, nullptr), E_OUTOFMEMORY);
  const size_t before = recorder.events.size();
  manager->Destroy();
  manager = nullptr;
  EXPECT_EQ(recorder.deleted, 2);
  EXPECT_EQ(recorder.events.size(), before);
}

// Effects are added from another thread while Run steps the list: none is
// lost, none runs twice, every one is deleted once. Each addition follows a
// finished tick, so it meets the next tick's start, when the effect at the
// head has just finished and is being removed.
TEST_F(EffectsTest, EffectsAddedFromAnotherThreadWhileRunSteps) {
  constexpr int kEffects = 5000;
  Recorder& added = Another();  // touched only on this thread: callbacks run inside Run
  std::atomic<int> ticks{0};
  std::atomic<bool> done{false};
  std::thread adder([&] {
    int seen = 0;
    for (int i = 0; i < kEffects; ++i) {
      while (ticks.load() == seen) std::this_thread::yield();
      seen = ticks.load();
      // Duration 0: complete on its first step, removed at the next tick.
      EXPECT_EQ(manager->CreateInterpolationEffect(new CountedCallback(&added), 0, 100, 0, 0, 0, 0, nullptr), S_OK);
    }
    done = true;
  });
  while (!done.load()) {
    clock.Advance(20);
    manager->Run();
    ticks.fetch_add(1);
  }
  adder.join();
  RunFor(60);
  EXPECT_EQ(added.Count(kStarted), kEffects);
  EXPECT_EQ(added.Count(kFinished), kEffects);
  EXPECT_EQ(added.deleted, kEffects);
}
