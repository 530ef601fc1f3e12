// What the power control asks the parts that must keep the device awake or
// want to hear of low-power states.
#pragma once

class IMxpPowerControlCallback {
 public:
  virtual ~IMxpPowerControlCallback() = default;
  // Asked on every idle poll while the device is awake; true keeps it from
  // idling.
  virtual bool KeepAwake() = 0;
  // The device goes to a low-power state; false: not ready for it.
  virtual bool OnPowerStateChanged() { return true; }
  // The device is awake again.
  virtual bool OnWakeUp() { return true; }
};
