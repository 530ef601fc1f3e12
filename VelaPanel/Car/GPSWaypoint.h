// One track point of a drive log in memory.
#pragma once

#include <cstdint>

struct GPSWaypoint {
  double latitude = 0.0;   // degrees, north positive
  double longitude = 0.0;  // degrees, east positive
  double distance = 0.0;   // km travelled up to this point
  uint32_t time = 0;       // Unix seconds (the low word of the stored time)
};
