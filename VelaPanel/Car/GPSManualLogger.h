// Records a track from the user's start to the user's stop: the log is
// created at the first fix after Start, every step longer than the dead
// zone is written, and Stop closes the log.
#pragma once

#include <atomic>
#include <cstdint>

#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Car/GPS.h"
#include "VelaPanel/Car/GPSLogger.h"
#include "VelaPanel/Car/IGPSStateListener.h"

class GPSManualLogger : public GPSLogger, public IGPSStateListener {
 public:
  GPSManualLogger(const RefPtr<GPS>& gps, IGPSLoggerStateListener* listener);
  // Stops a logger that is still started.
  ~GPSManualLogger() override;

  // In states 0 and 1: starts GPS and waits for a fix (state 2). False in
  // another state, without GPS, or when the logs folder or GPS cannot be
  // started.
  bool Start();
  // Leaves GPS, closes an open track (its end addresses are looked up) and
  // goes to state 1.
  void Stop();

  bool GPSStateChanged() override;

  float GetAverageSpeed() override;
  double GetDistance() override;
  uint32_t GetElapsedSeconds() override;

 private:
  void AddPosition(double latitude, double longitude, bool first);
  void ClearFields();
  // After a failed log creation on the GPS thread: the start is released
  // there (the logger leaves the listener set by answering false).
  void LeaveAfterFailure();

  RefPtr<GPS> m_gps;
  std::atomic<bool> m_holdsStart{false};  // this logger holds one GPS start
  // Guarded by m_lock.
  double m_distance = 0.0;
  double m_lastLatitude = 0.0;
  double m_lastLongitude = 0.0;
  int64_t m_startTime = 0;
  int64_t m_lastEntryTime = 0;
};
