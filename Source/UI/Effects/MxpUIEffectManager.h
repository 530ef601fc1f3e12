// Keeps every live effect and steps them from the frame loop in fixed 20 ms
// ticks of effect time, so animations run at the same speed whatever the
// frame rate. A lag of more than 500 ms (a stall, an inactive panel) is
// skipped instead of caught up.
//
// Threads: Run, Destroy and every callback run on the render thread. Effects
// may be added from any thread: they wait in a pending list that Run takes
// over, under the lock, at the start of each tick; the running list itself is
// only touched by Run. An effect handed over from another thread must be set
// up before it is added (the Create...Effect helpers do that).
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"

class IMxpUIEffectCallback;
class MxpUIEffect;
class MxpUIInterpolationEffect;
class MxpUIOscillationEffect;
class MxpUITimerEffect;

class MxpUIEffectManager {
 public:
  static constexpr uint32_t kTickMs = 20;
  static constexpr uint32_t kMaxLagMs = 500;

  // Effect time starts at the current tick count.
  static HRESULT Create(MxpUIEffectManager** out);
  // Deletes every effect (and so every callback) without events, then the
  // manager.
  void Destroy();

  // The effect time of the next tick; new effects take it as their start
  // time. While the frame loop sleeps it follows the clock (see
  // MsUntilNextStep).
  uint32_t GetTime() const;

  // Takes ownership of the effect; E_OUTOFMEMORY for null (a failed
  // allocation by the caller). `out` (may be null) receives the effect.
  HRESULT AddEffect(MxpUIEffect* effect, MxpUIEffect** out);

  // The creation helpers take ownership of the callback, also when they fail
  // (then the callback is deleted).
  // A timer starting now and not yet set up (MxpUITimerEffect::Setup).
  HRESULT CreateTimerEffect(IMxpUIEffectCallback* callback, MxpUIEffect** out);
  // A timer starting now, set up before it is added.
  HRESULT CreateTimerEffect(IMxpUIEffectCallback* callback, int32_t interval, int32_t delay, MxpUITimerEffect** out);
  // An interpolation starting now, set up before it is added.
  HRESULT CreateInterpolationEffect(IMxpUIEffectCallback* callback, int32_t from, int32_t to, int32_t duration,
                                    int32_t delay, int curve, int easing, MxpUIInterpolationEffect** out);
  // An oscillation starting now, set up before it is added.
  HRESULT CreateOscillationEffect(IMxpUIEffectCallback* callback, int32_t amplitude, int32_t period, int32_t phase,
                                  int32_t delay, MxpUIOscillationEffect** out);

  // Per frame: steps every effect up to the current time.
  void Run();
  // After Run: how long no tick can do anything, in milliseconds, at most
  // `limitMs`; 0 while an effect must be stepped on the next tick (or one
  // waits to be taken over). When it is more than a tick the manager lets
  // its time follow the clock until the next Run, which skips the ticks in
  // between without stepping them: the time the loop slept is not a lag.
  uint32_t MsUntilNextStep(uint32_t limitMs);

 private:
  MxpUIEffectManager() = default;
  ~MxpUIEffectManager();
  MxpUIEffectManager(const MxpUIEffectManager&) = delete;
  MxpUIEffectManager& operator=(const MxpUIEffectManager&) = delete;

  // Puts the effects added since the last tick at the head of the list,
  // newest first.
  void TakePending();
  void StepAll(uint32_t time);
  static void DeleteList(MxpUIEffect* head);

  // The time of the next tick while the manager sleeps: the last tick
  // before the clock's time, and before the sleep's limit when it has one.
  uint32_t SleptTime(uint32_t now) const;

  std::atomic<uint32_t> m_time{0};
  std::atomic<uint32_t> m_baseTick{0};
  // Set by MsUntilNextStep, cleared by Run.
  std::atomic<bool> m_sleeping{false};
  std::atomic<bool> m_sleepHasLimit{false};
  std::atomic<uint32_t> m_sleepLimit{0};  // effect time of the first due step
  MxpUIEffect* m_head = nullptr;     // render thread only
  MxpUIEffect* m_pending = nullptr;  // guarded by m_lock
  plat::CriticalSection m_lock;
};
