// States of a track logger.
#pragma once

#include <cstdint>

enum GPSLoggerState : int32_t {
  kLoggerIdle = 0,           // constructed, never started
  kLoggerStopped = 1,        // manual: stopped; automatic: armed, waiting for movement
  kLoggerWaitingForFix = 2,  // manual: started, no fix yet
  kLoggerStarting = 2,       // automatic: log created, start not yet confirmed
  kLoggerLogging = 3,
  kLoggerStopping = 4,       // automatic only: below the stop speed
  kLoggerSignalLost = 5,     // no valid fix while a track is open
};
