// Told by the Bluetooth manager about status changes, remote-control
// commands and default-device changes, on the manager's thread or the
// thread that changed the platform's state, with the manager's lock held:
// keep the calls short and leave UI work to the per-frame pass.
#pragma once

#include <cstdint>

class IBluetoothListener {
 public:
  virtual ~IBluetoothListener() = default;
  virtual void OnStatusChanged(uint32_t oldStatus, uint32_t newStatus) {}
  // A remote-control command, 0 to 9 (BluetoothManager::Command).
  virtual void OnBluetoothCommand(uint32_t command) {}
  // Mask: 1 the default A2DP device or its name changed, 2 the default
  // audio gateway or its name.
  virtual void OnDefaultDevicesChanged(uint32_t mask) {}
};
