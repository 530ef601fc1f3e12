// An animation: one to three 16.16 values computed as a function of effect
// time, reported to a callback when the effect starts, on every step and
// when it finishes. The effect manager steps it in 20 ms ticks on the render
// thread. Times are the manager's 32-bit millisecond effect times, which wrap
// and are compared through their difference.
#pragma once

#include <atomic>
#include <cstdint>

class IMxpUIEffectCallback;
class MxpUIEffectManager;

class MxpUIEffect {
 public:
  static constexpr int kMaxValues = 3;

  // Curves of Interpolate.
  static constexpr int kCurveLinear = 0;
  static constexpr int kCurveSmooth = 1;  // half a cosine wave
  // Easings of Interpolate, on the progress p.
  static constexpr int kEasingLinear = 0;
  static constexpr int kEasingQuadIn = 1;    // p^2
  static constexpr int kEasingQuartIn = 2;   // p^4
  static constexpr int kEasingQuadOut = 3;   // 1 - (1 - p)^2
  static constexpr int kEasingCubicOut = 4;  // 1 - (1 - p)^3
  static constexpr int kEasingQuartOut = 5;  // 1 - (1 - p)^4

  // Takes ownership of the callback (which may be null).
  MxpUIEffect(IMxpUIEffectCallback* callback, uint32_t startTime);
  virtual ~MxpUIEffect();
  MxpUIEffect(const MxpUIEffect&) = delete;
  MxpUIEffect& operator=(const MxpUIEffect&) = delete;

  // Called after each step; the base sends the update event.
  virtual void OnUpdate();
  virtual void NotifyUpdate();
  virtual void NotifyStarted();
  // Marks the effect finished and sends the finished event.
  virtual void Finish();
  // Computes the values for the effect time; sets complete at the end.
  virtual void Step(uint32_t time) {}

  // Whether a step at effect time `time` or later can do anything, and the
  // earliest effect time at which one can (at or before `time` when the next
  // tick must step it). A running animation is stepped every tick; one that
  // waits for its start, only from its start; a paused or kept finished one
  // needs no step.
  virtual bool NextStepTime(uint32_t time, uint32_t* due) const;

  int32_t GetValue() const { return m_values[0]; }
  // 0 for an index outside the values.
  int32_t GetValue(int index) const;
  int32_t GetPreviousValue(int index = 0) const;
  uint32_t GetStartTime() const { return m_startTime; }

  // Removes the effect at the next tick without a finished event.
  void Stop();
  // A paused effect is neither stepped nor finished.
  void Pause() { m_paused = true; }
  void Resume() { m_paused = false; }
  // Runs the effect again from a new start time; the end time stays.
  void Restart(uint32_t startTime);
  // A kept effect stays in the manager's list, inert, when it finishes.
  void SetKeep(bool keep) { m_keep = keep; }
  void SetTag(int32_t tag) { m_tag = tag; }
  int32_t GetTag() const { return m_tag; }

  bool IsComplete() const { return m_complete; }
  bool IsFinished() const { return m_finished; }
  bool IsStarted() const { return m_started; }
  bool IsPaused() const { return m_paused; }
  bool IsKept() const { return m_keep; }

  // The value between from and to at progress p (16.16, 0 to 1.0; held at
  // the ends outside) after the easing and along the curve, rounded to
  // nearest. Fixed point only.
  static int32_t Interpolate(int curve, int easing, int32_t from, int32_t to, int32_t progress);

 protected:
  // True when `time` is at or after `mark`, across a wrap of the clock.
  static bool Reached(uint32_t time, uint32_t mark) { return static_cast<int32_t>(time - mark) >= 0; }
  // 65536 * sin(angle) of a 16.16 angle in radians (any value), from the
  // sine table.
  static int32_t SineOf(int64_t angle);

  IMxpUIEffectCallback* m_callback;
  int32_t m_values[kMaxValues] = {};
  int32_t m_previousValues[kMaxValues] = {};
  uint32_t m_startTime;
  std::atomic<bool> m_complete{false};
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_paused{false};
  std::atomic<bool> m_keep{false};
  int32_t m_tag = 0;

 private:
  friend class MxpUIEffectManager;
  MxpUIEffect* m_next = nullptr;
};
