// The GPS device as the GPS object uses it: one session of the platform's
// GPS receiver.
#pragma once

#include <cstdint>

#include "Platform/Gps/GpsReceiver.h"

class IGPSDevice {
 public:
  virtual ~IGPSDevice() = default;
  // Opens the device; the events are set after every new position and
  // every device-state change. True when the device could be opened.
  virtual bool Open(plat::Event* newLocation, plat::Event* deviceState, const wchar_t* deviceName,
                    uint32_t flags) = 0;
  // 0, or a system error code.
  virtual uint32_t Close() = 0;
  // The last position; a position older than `maximumAgeMs` reads as no
  // fix. 0 on success, else a system error code.
  virtual uint32_t GetPosition(plat::GpsPosition* position, uint32_t maximumAgeMs, uint32_t flags) = 0;
  virtual uint32_t GetDeviceState(plat::GpsDeviceState* state) = 0;
};

// A new device on the platform's GPS receiver, or null when allocation fails.
IGPSDevice* CreateGPSDevice();
