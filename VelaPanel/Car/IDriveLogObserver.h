// Told that a file of a drive-log folder was written. Called on the writer's
// thread with the registry lock held: only mark the change for the owner's
// next per-frame pass.
#pragma once

#include <cstdint>

#include "VelaPanel/Car/DriveLogChange.h"

class IDriveLogObserver {
 public:
  virtual ~IDriveLogObserver() = default;
  virtual void DriveLogChanged(int32_t logId, DriveLogChange change) = 0;
};
