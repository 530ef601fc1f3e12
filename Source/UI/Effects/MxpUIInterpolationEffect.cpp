/*
 * Maps effect time to a 16.16 progress between the start and end times and lets Interpolate turn
 * it into a value. Setup fixes both times before the first step; without it the end equals the
 * start, and the first step completes with no values to change.
 */
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"

MxpUIInterpolationEffect::MxpUIInterpolationEffect(IMxpUIEffectCallback* callback, uint32_t startTime)
    : MxpUIEffect(callback, startTime), m_endTime(startTime) {}

void MxpUIInterpolationEffect::Setup(int32_t from, int32_t to, int32_t duration, int32_t delay, int curve, int easing) {
  m_valueCount = 1;
  m_from[0] = from;
  m_to[0] = to;
  m_values[0] = from;
  m_previousValues[0] = from;
  // The delay is added to the current start time, so a second call would add its delay on top.
  m_startTime += static_cast<uint32_t>(delay);
  m_endTime = m_startTime + static_cast<uint32_t>(duration);
  m_curve = curve;
  m_easing = easing;
}

void MxpUIInterpolationEffect::Step(uint32_t time) {
  if (Reached(time, m_endTime)) {
    for (int i = 0; i < m_valueCount; ++i) {
      m_previousValues[i] = m_values[i];
      // The end value is copied, not interpolated, so the animation lands on it exactly.
      m_values[i] = m_to[i];
    }
    m_complete = true;
    return;
  }
  // Elapsed and total time in 64 bits: their 16.16 quotient would overflow
  // 32 bits after 32.7 s.
  const int64_t elapsed = static_cast<int32_t>(time - m_startTime);
  const int64_t span = static_cast<int32_t>(m_endTime - m_startTime);
  // For a 200 ms span, 50 ms in gives 50 * 65536 / 200 = 16384, a quarter.
  const int64_t progress = elapsed <= 0 || span <= 0 ? 0 : (elapsed * 65536) / span;
  for (int i = 0; i < m_valueCount; ++i) {
    m_previousValues[i] = m_values[i];
    m_values[i] = Interpolate(m_curve, m_easing, m_from[i], m_to[i], static_cast<int32_t>(progress));
  }
}
