// Tells interested parts when the display backlight goes on or off, so that
// they can stop work while the screen is dark. Owned by the UI logic and
// polled once per frame on the render thread; listeners are told there.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Platform/Core/Result.h"
#include "Source/Power/IPowerNotificationListener.h"

class PowerNotificationManager {
 public:
  // E_POINTER without `out`, E_OUTOFMEMORY when it cannot be allocated.
  static HRESULT Create(PowerNotificationManager** out);
  ~PowerNotificationManager();
  PowerNotificationManager(const PowerNotificationManager&) = delete;
  PowerNotificationManager& operator=(const PowerNotificationManager&) = delete;

  // The listener (not owned) takes part from the next poll; a listener may
  // register while listeners are being told.
  void AddListener(IPowerNotificationListener* listener);
  // Per frame: takes in new listeners, reads the power state and reports a
  // change of the backlight bit.
  void Poll();

 private:
  PowerNotificationManager();
  static uint32_t ReadFlags();

  std::vector<IPowerNotificationListener*> m_listeners;
  std::mutex m_pendingLock;  // additions may come from other threads
  std::vector<IPowerNotificationListener*> m_pending;
  uint32_t m_lastFlags;
};
