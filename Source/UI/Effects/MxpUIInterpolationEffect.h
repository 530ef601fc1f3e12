// A value that moves from one end to the other over a duration, after an
// optional delay, with an easing and a curve. Completes on its end value.
#pragma once

#include "Source/UI/Effects/MxpUIEffect.h"

class MxpUIInterpolationEffect : public MxpUIEffect {
 public:
  MxpUIInterpolationEffect(IMxpUIEffectCallback* callback, uint32_t startTime);

  // One value from `from` to `to`; it starts `delay` ms after the start time
  // and ends `duration` ms later (at once when the duration is 0 or less).
  void Setup(int32_t from, int32_t to, int32_t duration, int32_t delay, int curve, int easing);

  int32_t GetFromValue() const { return m_from[0]; }
  int32_t GetToValue() const { return m_to[0]; }
  uint32_t GetEndTime() const { return m_endTime; }

  void Step(uint32_t time) override;

 private:
  int m_valueCount = 0;
  int32_t m_from[kMaxValues] = {};
  int32_t m_to[kMaxValues] = {};
  uint32_t m_endTime;
  int m_curve = kCurveLinear;
  int m_easing = kEasingLinear;
};
