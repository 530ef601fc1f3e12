// The tracking settings block: filled by the application from the settings
// store, passed by value to the GPS object, which keeps its own copy.
#pragma once

#include <cstdint>

struct GPSSettings {
  float MaxHDOP = 6.0f;          // a fix with a larger HDOP is not valid
  uint32_t Reserved1 = 0;        // spare word
  double Deadzone = 0.006;       // km; a shorter step is not recorded
  uint32_t StartSpeedKmh = 20;   // the automatic logger starts at or above this speed
  uint32_t StartTimeoutMs = 1000;  // sustained start speed before a track counts as started
  uint32_t StopSpeedKmh = 5;     // below this speed the automatic logger considers stopping
  uint32_t StopTimeoutMs = 300000;  // slow or without a fix this long closes the track
  uint32_t DistanceUnits = 0;    // 0 kilometres, non-zero miles
  uint32_t Reserved2 = 0;        // left unset by the application, read by nobody
};
