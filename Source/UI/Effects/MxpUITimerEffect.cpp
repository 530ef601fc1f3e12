/*
 * Keeps the time of the next firing and raises m_fired when a step reaches it; OnUpdate, called
 * after each step, turns that flag into one update event.
 */
#include "Source/UI/Effects/MxpUITimerEffect.h"

MxpUITimerEffect::MxpUITimerEffect(IMxpUIEffectCallback* callback, uint32_t startTime)
    : MxpUIEffect(callback, startTime), m_nextFiring(startTime) {}

void MxpUITimerEffect::Setup(int32_t interval, int32_t delay) {
  m_interval = interval;
  m_fired = false;
  m_startTime += static_cast<uint32_t>(delay);
  m_nextFiring = m_startTime + static_cast<uint32_t>(interval);
}

bool MxpUITimerEffect::NextStepTime(uint32_t time, uint32_t* due) const {
  if (!MxpUIEffect::NextStepTime(time, due)) return false;
  // An unstarted timer keeps the base's answer, since its first step must come at the start to
  // send the started event.
  if (m_started.load() && !m_finished.load() && !m_complete.load() && m_interval >= 1 &&
      !Reached(time, m_nextFiring)) {
    *due = m_nextFiring;
  }
  return true;
}

void MxpUITimerEffect::Step(uint32_t time) {
  if (m_interval < 1) {
    m_complete = true;
    return;
  }
  if (!Reached(time, m_nextFiring)) return;
  // Advance by whole intervals until the next firing lies after `time`.
  const uint64_t interval = static_cast<uint64_t>(m_interval);
  // With interval 5, next firing 1005 and time 1020, missed is 15 / 5 + 1 = 4, and the next firing
  // moves to 1025.
  const uint64_t missed = static_cast<uint64_t>(time - m_nextFiring) / interval + 1;
  m_nextFiring += static_cast<uint32_t>(missed * interval);
  m_fired = true;
}

void MxpUITimerEffect::OnUpdate() {
  if (!m_fired) return;
  // Cleared first, so quiet steps that follow send nothing.
  m_fired = false;
  NotifyUpdate();
}
