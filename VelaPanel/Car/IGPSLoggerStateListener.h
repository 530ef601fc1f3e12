// Told of every state change of a track logger: on the GPS thread for
// changes an update caused, on the caller's thread for Start and Stop. Only
// record the change; act on it in the owner's per-frame pass.
#pragma once

#include <cstdint>

class IGPSLoggerStateListener {
 public:
  virtual ~IGPSLoggerStateListener() = default;
  virtual void LoggerStateChanged(int32_t newState, int32_t oldState) = 0;
};
