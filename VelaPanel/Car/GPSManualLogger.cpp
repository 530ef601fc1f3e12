/*
 * Drives a track by hand: Start takes a GPS start and joins the GPS listeners, GPSStateChanged
 * creates the log at the first fix and feeds positions to it, and Stop leaves GPS and closes the
 * log. The GPS thread and the caller share the track figures under m_lock, and the atomic
 * m_holdsStart makes sure that the one GPS start is released once, whichever side ends the track.
 */
#include "VelaPanel/Car/GPSManualLogger.h"

#include "Platform/Core/Clock.h"
#include "Source/Runtime/MxpLog.h"

GPSManualLogger::GPSManualLogger(const RefPtr<GPS>& gps, IGPSLoggerStateListener* listener)
    : GPSLogger(listener), m_gps(gps) {}

GPSManualLogger::~GPSManualLogger() {
  if (m_holdsStart) Stop();
}

bool GPSManualLogger::Start() {
  const GPSLoggerState state = GetState();
  if (state != kLoggerIdle && state != kLoggerStopped) {
    MXP_LOG_ERROR("GPSManualLogger::Start(): Called in wrong state (%d).\n", static_cast<int>(state));
    return false;
  }
  if (!m_gps) {
    MXP_LOG_ERROR("GPSManualLogger::Start(): No GPS. Can't log anything.\n");
    return false;
  }
  if (!EnsureLogsFolder()) return false;
  if (FAILED(m_gps->StartGPS())) {
    // The start is counted all the same and has to be balanced.
    m_gps->StopGPS();
    return false;
  }
  // Flag and state are set before the logger joins the listeners: an update arriving at once must
  // find the waiting state, since GPSStateChanged ignores the idle and stopped ones.
  m_holdsStart.store(true);
  SetState(kLoggerWaitingForFix);
  m_gps->AddListener(this);
  return true;
}

void GPSManualLogger::Stop() {
  if (m_gps) {
    // The listener goes first, so that updates are cut off before the log is closed and the fields
    // are cleared.
    m_gps->RemoveListener(this);
    // Only a start this logger holds is released: after a failed log
    // creation it was released already.
    if (m_holdsStart.exchange(false)) m_gps->StopGPS();
  }
  const GPSLoggerState state = GetState();
  if (state == kLoggerLogging || state == kLoggerSignalLost) {
    // Only these two states have a log open; a logger still waiting for its first fix has no file
    // to close.
    CloseLog(true);
    ClearFields();
  }
  SetState(kLoggerStopped);
}

void GPSManualLogger::LeaveAfterFailure() {
  // The exchange lets only one of this method and Stop see true, even when they run at the same
  // moment on two threads.
  if (m_holdsStart.exchange(false)) m_gps->StopGPS();
}

void GPSManualLogger::ClearFields() {
  plat::Lock lock(m_lock);
  m_distance = 0.0;
  m_lastLatitude = 0.0;
  m_lastLongitude = 0.0;
  m_startTime = 0;
  m_lastEntryTime = 0;
}

// Steps are measured from the last recorded point, not the last fix. With a dead zone of 0.006 km,
// a move of 4 m is dropped and leaves that point in place; another 4 m the same way measures 8 m
// and is recorded, so slow movement still adds up.
void GPSManualLogger::AddPosition(double latitude, double longitude, bool first) {
  double distance;
  int64_t now;
  {
    plat::Lock lock(m_lock);
    if (!first) {
      const double step = GPS::GetDistance(m_lastLatitude, m_lastLongitude, latitude, longitude);
      if (step <= m_gps->GetSettings().Deadzone) return;
      m_distance += step;
    }
    m_lastLatitude = latitude;
    m_lastLongitude = longitude;
    m_lastEntryTime = plat::Clock::Get().UnixTime();
    distance = m_distance;
    now = m_lastEntryTime;
  }
  WriteEntry(latitude, longitude, distance, static_cast<uint32_t>(now));
}

bool GPSManualLogger::GPSStateChanged() {
  double latitude = 0.0, longitude = 0.0;
  float speed = 0.0f;
  const bool fix = SUCCEEDED(m_gps->GetPosition(&latitude, &longitude, &speed));
  switch (GetState()) {
    case kLoggerWaitingForFix:
      if (!fix) return true;
      if (!CreateLog()) {
        MXP_LOG_ERROR("GPSManualLogger::GPSStateChanged(): Could not create logfile. Aborting!\n");
        LeaveAfterFailure();
        ClearFields();
        SetState(kLoggerStopped);
        return false;
      }
      AddPosition(latitude, longitude, true);
      {
        plat::Lock lock(m_lock);
        // The track starts at the time of its first entry, so the average speed is 0 until a later
        // entry is written.
        m_startTime = m_lastEntryTime;
      }
      FetchStartAddress(latitude, longitude);
      SetState(kLoggerLogging);
      return true;
    case kLoggerLogging:
      if (fix) {
        AddPosition(latitude, longitude, false);
      } else {
        SetState(kLoggerSignalLost);
      }
      return true;
    case kLoggerSignalLost:
      if (fix) {
        // The gap without signal is counted as one straight step from the last recorded point.
        AddPosition(latitude, longitude, false);
        SetState(kLoggerLogging);
      }
      return true;
    default:
      return true;
  }
}

double GPSManualLogger::GetDistance() {
  const bool miles = m_gps && m_gps->GetSettings().DistanceUnits != 0;
  plat::Lock lock(m_lock);
  return miles ? m_distance * kMilesPerKm : m_distance;
}

uint32_t GPSManualLogger::GetElapsedSeconds() {
  int64_t start;
  {
    plat::Lock lock(m_lock);
    start = m_startTime;
  }
  if (start < 1) return 0;
  const int64_t elapsed = plat::Clock::Get().UnixTime() - start;
  // A system clock set back below the start time would give a negative span, which would wrap to a
  // huge unsigned value.
  return elapsed < 0 ? 0 : static_cast<uint32_t>(elapsed);
}

// Time runs to the last entry, not to now, so a standstill does not lower the result until the
// next entry. The factor turns seconds into hours: 10 km in 1800 s is 10 / 0.5, or 20 km/h.
float GPSManualLogger::GetAverageSpeed() {
  const bool miles = m_gps && m_gps->GetSettings().DistanceUnits != 0;
  plat::Lock lock(m_lock);
  const int64_t seconds = m_lastEntryTime - m_startTime;
  if (seconds < 1) return 0.0f;
  const double distance = miles ? m_distance * kMilesPerKm : m_distance;
  return static_cast<float>(distance / static_cast<double>(static_cast<float>(seconds * 0.00027777778)));
}
