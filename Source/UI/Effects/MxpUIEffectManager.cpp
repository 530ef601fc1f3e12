/*
 * Turns clock time into fixed ticks of effect time and walks a singly linked list of effects on
 * each tick. AddEffect only pushes onto the pending list; Run moves that list into the running one
 * before each tick, so an effect added by a callback first steps on a later tick and cannot
 * disturb the walk. m_time is the next tick to step, and the clock minus m_baseTick is how far
 * effect time may advance. After Run, MsUntilNextStep may put the manager to sleep, and the next
 * Run ends that sleep.
 */
#include "Source/UI/Effects/MxpUIEffectManager.h"

#include <algorithm>
#include <new>

#include "Platform/Core/Clock.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/UI/Effects/IMxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffect.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"
#include "Source/UI/Effects/MxpUIOscillationEffect.h"
#include "Source/UI/Effects/MxpUITimerEffect.h"

HRESULT MxpUIEffectManager::Create(MxpUIEffectManager** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  auto* manager = new (std::nothrow) MxpUIEffectManager();
  if (manager == nullptr) return E_OUTOFMEMORY;
  manager->m_time = plat::Clock::Get().TickCount();
  // With a base of 0 the elapsed time equals the raw tick count, so the first tick is due at once.
  manager->m_baseTick = 0;
  *out = manager;
  return S_OK;
}

void MxpUIEffectManager::Destroy() { delete this; }

MxpUIEffectManager::~MxpUIEffectManager() {
  plat::Lock lock(m_lock);
  DeleteList(m_pending);
  m_pending = nullptr;
  DeleteList(m_head);
  m_head = nullptr;
}

void MxpUIEffectManager::DeleteList(MxpUIEffect* head) {
  while (head != nullptr) {
    MxpUIEffect* next = head->m_next;
    delete head;
    head = next;
  }
}

HRESULT MxpUIEffectManager::AddEffect(MxpUIEffect* effect, MxpUIEffect** out) {
  if (effect == nullptr) return E_OUTOFMEMORY;
  {
    plat::Lock lock(m_lock);
    effect->m_next = m_pending;
    m_pending = effect;
  }
  MxpFrameScheduler::Wake();
  if (out != nullptr) *out = effect;
  return S_OK;
}

HRESULT MxpUIEffectManager::CreateTimerEffect(IMxpUIEffectCallback* callback, MxpUIEffect** out) {
  auto* effect = new (std::nothrow) MxpUITimerEffect(callback, GetTime());
  // The constructor never ran, so no effect owns the callback and it must be deleted here.
  if (effect == nullptr) {
    delete callback;
    return E_OUTOFMEMORY;
  }
  return AddEffect(effect, out);
}

HRESULT MxpUIEffectManager::CreateTimerEffect(IMxpUIEffectCallback* callback, int32_t interval, int32_t delay,
                                              MxpUITimerEffect** out) {
  auto* effect = new (std::nothrow) MxpUITimerEffect(callback, GetTime());
  if (effect == nullptr) {
    delete callback;
    return E_OUTOFMEMORY;
  }
  // Must precede AddEffect: once the effect is in the pending list, the render thread may step it.
  effect->Setup(interval, delay);
  if (out != nullptr) *out = effect;
  return AddEffect(effect, nullptr);
}

HRESULT MxpUIEffectManager::CreateInterpolationEffect(IMxpUIEffectCallback* callback, int32_t from, int32_t to,
                                                      int32_t duration, int32_t delay, int curve, int easing,
                                                      MxpUIInterpolationEffect** out) {
  auto* effect = new (std::nothrow) MxpUIInterpolationEffect(callback, GetTime());
  if (effect == nullptr) {
    delete callback;
    return E_OUTOFMEMORY;
  }
  effect->Setup(from, to, duration, delay, curve, easing);
  if (out != nullptr) *out = effect;
  return AddEffect(effect, nullptr);
}

HRESULT MxpUIEffectManager::CreateOscillationEffect(IMxpUIEffectCallback* callback, int32_t amplitude, int32_t period,
                                                    int32_t phase, int32_t delay, MxpUIOscillationEffect** out) {
  auto* effect = new (std::nothrow) MxpUIOscillationEffect(callback, GetTime());
  if (effect == nullptr) {
    delete callback;
    return E_OUTOFMEMORY;
  }
  effect->Setup(amplitude, period, phase, delay);
  if (out != nullptr) *out = effect;
  return AddEffect(effect, nullptr);
}

void MxpUIEffectManager::TakePending() {
  MxpUIEffect* pending;
  {
    plat::Lock lock(m_lock);
    pending = m_pending;
    m_pending = nullptr;
  }
  if (pending == nullptr) return;
  MxpUIEffect* tail = pending;
  while (tail->m_next != nullptr) tail = tail->m_next;
  // Pending effects go in front of the running ones, so they are stepped first in this tick.
  tail->m_next = m_head;
  m_head = pending;
}

uint32_t MxpUIEffectManager::GetTime() const {
  if (!m_sleeping.load()) return m_time.load();
  return SleptTime(plat::Clock::Get().TickCount());
}

uint32_t MxpUIEffectManager::SleptTime(uint32_t now) const {
  const uint32_t time = m_time.load();
  const uint32_t elapsed = now - m_baseTick.load();
  // The next tick still lies ahead of the clock, so there is nothing to skip. The signed
  // difference keeps this right across a wrap.
  if (static_cast<int32_t>(elapsed - time) <= 0) return time;
  uint32_t ticks = (elapsed - time) / kTickMs;
  if (m_sleepHasLimit.load()) {
    // The tick that reaches the first due step is stepped, not skipped.
    const uint32_t limit = m_sleepLimit.load() - time;
    // With time 1000 and limit 1050, before is 49 / 20 = 2: at most ticks 1000 and 1020 are
    // skipped, and Run resumes at 1040, so tick 1060, the first to reach the limit, is stepped.
    const uint32_t before = static_cast<int32_t>(limit) > 0 ? (limit - 1) / kTickMs : 0;
    ticks = std::min(ticks, before);
  }
  return time + ticks * kTickMs;
}

uint32_t MxpUIEffectManager::MsUntilNextStep(uint32_t limitMs) {
  {
    plat::Lock lock(m_lock);
    if (m_pending != nullptr) return 0;
  }
  const uint32_t time = m_time.load();
  bool any = false;
  uint32_t first = 0;
  for (MxpUIEffect* effect = m_head; effect != nullptr; effect = effect->m_next) {
    uint32_t due = 0;
    if (!effect->NextStepTime(time, &due)) continue;
    // One effect due on the next tick rules out sleeping, whatever the others need.
    if (MxpUIEffect::Reached(time, due)) return 0;
    if (!any || static_cast<int32_t>(due - first) < 0) first = due;
    any = true;
  }
  const uint32_t elapsed = plat::Clock::Get().TickCount() - m_baseTick.load();
  uint32_t ms = limitMs;
  if (any) {
    // Both are on the effect time scale, so the difference is real milliseconds to wait: first
    // 1300 and elapsed 1045 give 255. Zero or less means the step is already due.
    const int32_t until = static_cast<int32_t>(first - elapsed);
    ms = until <= 0 ? 0 : std::min(limitMs, static_cast<uint32_t>(until));
  }
  if (ms <= kTickMs) return 0;
  // The limit is stored before m_sleeping is set, so a GetTime on another thread that sees the
  // sleep also sees its limit.
  m_sleepLimit = first;
  m_sleepHasLimit = any;
  m_sleeping = true;
  return ms;
}

void MxpUIEffectManager::Run() {
  const uint32_t now = plat::Clock::Get().TickCount();
  if (m_sleeping.load()) {
    // Nothing was due while the loop slept: the ticks between are skipped
    // (the time new effects took meanwhile stays in line with them).
    m_time = SleptTime(now);
    m_sleeping = false;
  }
  uint32_t time = m_time.load();
  uint32_t elapsed = now - m_baseTick.load();
  // More than 500 ms behind: skip the lost time instead of catching it up.
  if (static_cast<int32_t>(elapsed - time) > static_cast<int32_t>(kMaxLagMs)) {
    // Moves the base so that elapsed equals time: exactly one tick runs now, and later ticks are
    // counted from this moment. m_time itself does not jump, so animations continue where they
    // stood.
    m_baseTick = now - time;
    elapsed = time;
  }
  // Frames can come faster than ticks; such a frame steps nothing.
  if (static_cast<int32_t>(time - elapsed) > 0) return;
  // Steps each tick up to the clock: with time 1000 and elapsed 1045, ticks 1000, 1020 and 1040
  // run and m_time ends at 1060. The pending list is taken over again on each round, so effects
  // added during one tick join the next.
  do {
    TakePending();
    StepAll(time);
    time += kTickMs;
    m_time.store(time);
  } while (static_cast<int32_t>(elapsed - time) >= 0);
}

void MxpUIEffectManager::StepAll(uint32_t time) {
  MxpUIEffect* previous = nullptr;
  MxpUIEffect* effect = m_head;
  while (effect != nullptr) {
    // An effect that finishes during a tick is deleted only on a later pass, so its pointer stays
    // valid through its own callbacks.
    if (effect->m_finished) {
      if (effect->m_keep) {
        previous = effect;
        effect = effect->m_next;
        continue;
      }
      // Unlinked wherever it stands, then deleted with its callback.
      MxpUIEffect* next = effect->m_next;
      if (previous != nullptr) {
        previous->m_next = next;
      } else {
        m_head = next;
      }
      delete effect;
      effect = next;
      continue;
    }
    if (!effect->m_paused && MxpUIEffect::Reached(time, effect->m_startTime)) {
      effect->Step(time);
      // The values are computed before the started event, so its handler already reads those of
      // the first step. The update for the same tick follows.
      if (!effect->m_started) {
        effect->m_started = true;
        effect->NotifyStarted();
      }
      effect->OnUpdate();
      // An effect stopped by its own update handler ends without the
      // finished event.
      if (effect->m_complete && !effect->m_finished) effect->Finish();
    }
    previous = effect;
    // The link is read after the callbacks have run; additions go to the pending list and removals
    // happen only in this loop, so it still leads to the right effect.
    effect = effect->m_next;
  }
}
