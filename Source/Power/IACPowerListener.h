// Told when external power comes and goes.
#pragma once

class IACPowerListener {
 public:
  virtual ~IACPowerListener() = default;
  virtual void OnACPowerChanged(bool onExternalPower) = 0;
};
