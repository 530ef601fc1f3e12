// Fires every interval while it runs: one update event per firing, however
// many intervals passed within one tick. Runs until stopped; an interval
// below 1 finishes it at once.
#pragma once

#include "Source/UI/Effects/MxpUIEffect.h"

class MxpUITimerEffect : public MxpUIEffect {
 public:
  MxpUITimerEffect(IMxpUIEffectCallback* callback, uint32_t startTime);

  // First firing `interval` ms after the start, which is `delay` ms after the
  // start time.
  void Setup(int32_t interval, int32_t delay);

  int32_t GetInterval() const { return m_interval; }
  uint32_t GetNextFiringTime() const { return m_nextFiring; }

  // Between firings a timer needs no step.
  bool NextStepTime(uint32_t time, uint32_t* due) const override;
  void Step(uint32_t time) override;
  void OnUpdate() override;

 private:
  int32_t m_interval = 0;
  uint32_t m_nextFiring;
  bool m_fired = false;
};
