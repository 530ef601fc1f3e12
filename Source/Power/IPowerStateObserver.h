// Told when a power notification brings a new system power state.
#pragma once

class IPowerStateObserver {
 public:
  virtual ~IPowerStateObserver() = default;
  // Called on the thread that receives the notifications: it must only note
  // the change and return.
  virtual void OnSystemPowerStateChanged() = 0;
};
