// Once armed, starts a track by itself when the car has been at or above
// the start speed for the start time-out, and closes it when the car has
// been below the stop speed or without a fix for the stop time-out. Points
// taken while stopping are kept back and written only when the car speeds
// up again. Times are ticks of the injectable clock; the settings are read
// from the GPS object on every update.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Car/GPS.h"
#include "VelaPanel/Car/GPSLogger.h"
#include "VelaPanel/Car/IGPSStateListener.h"

class GPSAutoLogger : public GPSLogger, public IGPSStateListener {
 public:
  GPSAutoLogger(const RefPtr<GPS>& gps, IGPSLoggerStateListener* listener);
  // Stops a logger that is still started.
  ~GPSAutoLogger() override;

  // Only in state 0: starts GPS and arms the logger (state 1). A stopped
  // logger is not started again. A log it cannot create when the car moves
  // (logged) is tried again at the next fix at the start speed.
  bool Start();
  // Leaves GPS; closes an open track (its end addresses are looked up), or
  // deletes a track whose start was not yet confirmed; state 1.
  void Stop();
  // Distance, positions, ticks and times to 0; the kept-back points dropped.
  void Reset();
  // Writes the stop time-out into the GPS object's settings.
  void SetStopTimeout(uint32_t milliseconds);

  bool GPSStateChanged() override;

  float GetAverageSpeed() override;
  double GetDistance() override;
  uint32_t GetElapsedSeconds() override;

 private:
  // Takes the step to the position when it is longer than the dead zone:
  // distance, last position and last entry time move on. False otherwise.
  bool Advance(double latitude, double longitude, double deadzone, GPSWaypoint* waypoint);

  RefPtr<GPS> m_gps;
  std::atomic<bool> m_holdsStart{false};  // this logger holds one GPS start
  // Guarded by m_lock.
  double m_distance = 0.0;
  double m_firstLatitude = 0.0;
  double m_firstLongitude = 0.0;
  double m_lastLatitude = 0.0;
  double m_lastLongitude = 0.0;
  uint32_t m_startTick = 0;
  uint32_t m_stopTick = 0;
  int64_t m_startTime = 0;
  int64_t m_lastEntryTime = 0;
  std::vector<GPSWaypoint> m_pending;
};
