// The GPS device on the platform's GPS receiver (the one in force when it is
// opened: the simulated receiver, or gpsd's).
#pragma once

#include "VelaPanel/Car/IGPSDevice.h"

class GPSIntermediateDriver : public IGPSDevice {
 public:
  GPSIntermediateDriver() = default;
  ~GPSIntermediateDriver() override;

  bool Open(plat::Event* newLocation, plat::Event* deviceState, const wchar_t* deviceName,
            uint32_t flags) override;
  uint32_t Close() override;
  uint32_t GetPosition(plat::GpsPosition* position, uint32_t maximumAgeMs, uint32_t flags) override;
  uint32_t GetDeviceState(plat::GpsDeviceState* state) override;

 private:
  plat::GpsReceiver* m_receiver = nullptr;
  plat::GpsHandle m_handle = 0;
};
