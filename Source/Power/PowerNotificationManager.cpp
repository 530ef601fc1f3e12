/*
 * Carries backlight changes from the power thread to the thread that runs Update. The notification
 * only raises a flag and wakes the frame loop; Update then reads the state and calls the
 * listeners. Only the pending list is locked, so m_listeners and m_lastFlags belong to Update's
 * thread. Listeners cannot be taken off, so each must stay valid as long as Update may run.
 */
#include "Source/Power/PowerNotificationManager.h"

#include <algorithm>
#include <new>

#include "Platform/Power/PowerService.h"
#include "Source/Runtime/MxpFrameScheduler.h"

PowerNotificationManager::PowerNotificationManager() : m_lastFlags(ReadFlags()) {}

PowerNotificationManager::~PowerNotificationManager() = default;

HRESULT PowerNotificationManager::Create(PowerNotificationManager** out) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) PowerNotificationManager();
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

uint32_t PowerNotificationManager::ReadFlags() {
  uint32_t flags = 0;
  // An unreadable state becomes 0, which Update takes as the backlight being off.
  if (!plat::PowerService::Get().GetSystemPowerState(nullptr, &flags, nullptr)) return 0;
  return flags;
}

void PowerNotificationManager::AddListener(IPowerNotificationListener* listener) {
  if (listener == nullptr) return;
  std::lock_guard<std::mutex> lock(m_pendingLock);
  m_pending.push_back(listener);
}

void PowerNotificationManager::OnSystemPowerStateChanged() {
  // Raised before the wake, so the pass it brings finds the flag set.
  m_stateChanged = true;
  MxpFrameScheduler::Wake();
}

void PowerNotificationManager::Update() {
  std::vector<IPowerNotificationListener*> added;
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    added.swap(m_pending);
  }
  for (IPowerNotificationListener* listener : added) {
    // A listener added twice is still told once.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
      m_listeners.push_back(listener);
    }
  }
  // Cleared before the read: a change told during it is read on the next pass.
  if (!m_stateChanged.exchange(false)) return;
  const uint32_t flags = ReadFlags();
  if (flags == m_lastFlags) return;
  const uint32_t changed = flags ^ m_lastFlags;
  m_lastFlags = flags;
  // Compares two reads only: a backlight that goes off and on again between them is not reported.
  if ((changed & plat::kPowerStateBacklightOn) == 0) return;
  const bool backlightOn = (flags & plat::kPowerStateBacklightOn) != 0;
  // Additions made during the calls wait in the pending list, so the list
  // walked here does not change.
  for (IPowerNotificationListener* listener : m_listeners) listener->OnPowerNotification(backlightOn);
}
