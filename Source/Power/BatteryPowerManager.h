// Watches the battery state word the platform publishes and tells one
// listener when its external-power bit changes. The listener is called on
// the thread that changed the state, with the watcher's lock held; after
// SetListener(nullptr) or the destructor has returned it is not called
// again.
#pragma once

#include <memory>

#include "Platform/Core/Sync.h"
#include "Source/Power/IACPowerListener.h"
#include "Source/Runtime/RefObject.h"

namespace plat {
class StateNotification;
}

class BatteryPowerManager : public RefObject {
 public:
  explicit BatteryPowerManager(IACPowerListener* listener);
  ~BatteryPowerManager() override;

  // True while the device runs on external power.
  bool IsExternalPower() const;
  // Replaces the listener; null detaches it.
  void SetListener(IACPowerListener* listener);

 private:
  void OnStateChanged(uint32_t word);

  std::unique_ptr<plat::StateNotification> m_notification;
  mutable plat::CriticalSection m_lock;  // over the listener and the flag
  IACPowerListener* m_listener;
  bool m_externalPower = false;
};
