/*
 * Turns the time since the start into a 16.16 angle and scales its sine by the amplitude, straight
 * from the elapsed time, so no error builds up from step to step.
 */
#include "Source/UI/Effects/MxpUIOscillationEffect.h"

MxpUIOscillationEffect::MxpUIOscillationEffect(IMxpUIEffectCallback* callback, uint32_t startTime)
    : MxpUIEffect(callback, startTime) {}

void MxpUIOscillationEffect::Setup(int32_t amplitude, int32_t period, int32_t phase, int32_t delay) {
  m_valueCount = 1;
  m_amplitudes[0] = amplitude;
  m_periods[0] = period;
  m_phases[0] = phase;
  m_startTime += static_cast<uint32_t>(delay);
}

void MxpUIOscillationEffect::Step(uint32_t time) {
  constexpr int64_t kTwoPi = 411774;
  const int64_t elapsed = static_cast<int32_t>(time - m_startTime);
  for (int i = 0; i < m_valueCount; ++i) {
    // Avoids a division by zero.
    if (m_periods[i] == 0) continue;
    m_previousValues[i] = m_values[i];
    // All in 64 bits: elapsed * 2 pi overflows 32 bits after a few seconds.
    const int64_t angle = elapsed * kTwoPi / m_periods[i] + m_phases[i];
    const int64_t product = static_cast<int64_t>(m_amplitudes[i]) * SineOf(angle);
    // The shift by 15 keeps one extra bit for rounding: a product of 98304 (1.5) becomes 3, then
    // 2.
    m_values[i] = static_cast<int32_t>(((product >> 15) + 1) >> 1);
  }
}
