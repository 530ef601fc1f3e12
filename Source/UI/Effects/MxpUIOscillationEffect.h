// A sine wave: amplitude * sin(2 pi (t - start) / period + phase). Never
// completes by itself.
#pragma once

#include "Source/UI/Effects/MxpUIEffect.h"

class MxpUIOscillationEffect : public MxpUIEffect {
 public:
  MxpUIOscillationEffect(IMxpUIEffectCallback* callback, uint32_t startTime);

  // One value; amplitude 16.16, period in ms (0 keeps the value still),
  // phase in 16.16 radians; starts `delay` ms after the start time.
  void Setup(int32_t amplitude, int32_t period, int32_t phase, int32_t delay);

  void Step(uint32_t time) override;

 private:
  int m_valueCount = 0;
  int32_t m_amplitudes[kMaxValues] = {};
  int32_t m_periods[kMaxValues] = {};
  int32_t m_phases[kMaxValues] = {};
};
