// What was written in a drive-log folder.
#pragma once

#include <cstdint>

enum DriveLogChange : int32_t {
  kDriveLogNameWritten = 2,       // name.txt
  kDriveLogMapWritten = 3,        // map.png
  kDriveLogDepartureWritten = 4,  // addresses.txt with the departure address only
  kDriveLogAddressesWritten = 5,  // addresses.txt with departure and destination
};
