// Tells interested parts when the display backlight goes on or off, so that
// they can stop work while the screen is dark. Owned by the UI logic. The
// power control tells it when a power notification brings a new system power
// state (on the power thread); that wakes the frame loop, whose next pass
// reads the state and tells the listeners there, on the render thread. A
// pass without such a word reads nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Platform/Core/Result.h"
#include "Source/Power/IPowerNotificationListener.h"
#include "Source/Power/IPowerStateObserver.h"

class PowerNotificationManager : public IPowerStateObserver {
 public:
  // E_POINTER without `out`, E_OUTOFMEMORY when it cannot be allocated.
  static HRESULT Create(PowerNotificationManager** out);
  ~PowerNotificationManager() override;
  PowerNotificationManager(const PowerNotificationManager&) = delete;
  PowerNotificationManager& operator=(const PowerNotificationManager&) = delete;

  // The listener (not owned) takes part from the next pass; a listener may
  // register while listeners are being told.
  void AddListener(IPowerNotificationListener* listener);
  // Per pass: takes in new listeners and, when a change was told since the
  // last pass, reads the power state and reports a change of the backlight
  // bit.
  void Update();
  // Any thread: the system power state may have changed. Wakes the frame loop.
  void OnSystemPowerStateChanged() override;

 private:
  PowerNotificationManager();
  static uint32_t ReadFlags();

  std::vector<IPowerNotificationListener*> m_listeners;
  std::mutex m_pendingLock;  // additions may come from other threads
  std::vector<IPowerNotificationListener*> m_pending;
  std::atomic<bool> m_stateChanged{false};
  uint32_t m_lastFlags;
};
