/*
 * Records drives by running a state machine once per GPS update, on the GPS thread. Start arms it
 * and registers it as a listener. A fix at the start speed then opens a log, which is either
 * confirmed and extended or deleted, and slowing down or losing the fix begins a countdown that
 * ends in closing the log or in going on with it. Distance, ticks, times and kept-back points are
 * shared with the query methods under m_lock, which is released before log entries are written or
 * the state is set.
 */
#include "VelaPanel/Car/GPSAutoLogger.h"

#include "Platform/Core/Clock.h"
#include "Source/Runtime/MxpLog.h"

GPSAutoLogger::GPSAutoLogger(const RefPtr<GPS>& gps, IGPSLoggerStateListener* listener)
    : GPSLogger(listener), m_gps(gps) {}

GPSAutoLogger::~GPSAutoLogger() {
  if (m_holdsStart) Stop();
}

bool GPSAutoLogger::Start() {
  // Stop leaves the state at stopped, not idle, so a second Start ends here. A failed GPS start
  // leaves it idle, and Start may be called again.
  const GPSLoggerState state = GetState();
  if (state != kLoggerIdle) {
    MXP_LOG_ERROR("GPSAutoLogger::Start(): Called in wrong state (%d).\n", static_cast<int>(state));
    return false;
  }
  if (!m_gps) {
    MXP_LOG_ERROR("GPSAutoLogger::Start(): No GPS. Can't log anything.\n");
    return false;
  }
  // A logs folder that cannot be made now (logged) is tried again with each
  // log: the logger arms all the same, so that it records once it can.
  EnsureLogsFolder();
  if (FAILED(m_gps->StartGPS())) {
    // The start is counted all the same and has to be balanced.
    m_gps->StopGPS();
    return false;
  }
  m_holdsStart.store(true);
  // Set before the listener is added: the GPS thread may call GPSStateChanged at once, and a later
  // SetState here could overwrite the state that call had moved to.
  SetState(kLoggerStopped);
  m_gps->AddListener(this);
  return true;
}

void GPSAutoLogger::Stop() {
  if (m_gps) {
    // Comes first because it waits for a notification pass in progress; afterwards GPSStateChanged
    // no longer changes the state examined below.
    m_gps->RemoveListener(this);
    // Only a start this logger holds is released (once).
    if (m_holdsStart.exchange(false)) m_gps->StopGPS();
  }
  switch (GetState()) {
    case kLoggerLogging:
    case kLoggerStopping:
    case kLoggerSignalLost:
      CloseLog(true);
      // Points still kept back are dropped here, so the track ends at the last entry written.
      Reset();
      SetState(kLoggerStopped);
      break;
    case kLoggerStarting:
      // A start that was never confirmed leaves no track behind, as a lost
      // fix in this state does; the log must not stay open.
      Reset();
      DeleteLog();
      SetState(kLoggerStopped);
      break;
    default:
      break;
  }
}

void GPSAutoLogger::Reset() {
  plat::Lock lock(m_lock);
  m_distance = 0.0;
  m_firstLatitude = m_firstLongitude = 0.0;
  m_lastLatitude = m_lastLongitude = 0.0;
  m_startTick = m_stopTick = 0;
  m_startTime = m_lastEntryTime = 0;
  m_pending.clear();
}

void GPSAutoLogger::SetStopTimeout(uint32_t milliseconds) {
  // Takes effect at the next update, even for a countdown already running, since the limit is read
  // anew each time.
  if (m_gps) m_gps->SetStopTimeout(milliseconds);
}

bool GPSAutoLogger::Advance(double latitude, double longitude, double deadzone, GPSWaypoint* waypoint) {
  plat::Lock lock(m_lock);
  // Measured from the last accepted point, not the last fix, so slow movement adds up. With a dead
  // zone of 0.05 km and 0.03 km per fix, the first fix is refused and the second gives a step of
  // 0.06 km, which is taken.
  const double step = GPS::GetDistance(m_lastLatitude, m_lastLongitude, latitude, longitude);
  if (!(step > deadzone)) return false;
  m_distance += step;
  m_lastLatitude = latitude;
  m_lastLongitude = longitude;
  m_lastEntryTime = plat::Clock::Get().UnixTime();
  waypoint->latitude = latitude;
  waypoint->longitude = longitude;
  waypoint->distance = m_distance;
  waypoint->time = static_cast<uint32_t>(m_lastEntryTime);
  return true;
}

bool GPSAutoLogger::GPSStateChanged() {
  const GPSSettings settings = m_gps->GetSettings();
  double latitude = 0.0, longitude = 0.0;
  float speed = 0.0f;
  // A fix without a valid speed reports 0 km/h and so counts as standing still.
  const bool fix = SUCCEEDED(m_gps->GetPosition(&latitude, &longitude, &speed));
  const uint32_t now = plat::Clock::Get().TickCount();
  const float startSpeed = static_cast<float>(settings.StartSpeedKmh);
  const float stopSpeed = static_cast<float>(settings.StopSpeedKmh);
  GPSWaypoint waypoint;

  switch (GetState()) {
    case kLoggerStopped: {
      if (!fix || !(speed >= startSpeed)) return true;
      {
        plat::Lock lock(m_lock);
        // The last position must start at this fix; from 0, 0 the first step would add the
        // distance from there to the car.
        m_firstLatitude = m_lastLatitude = latitude;
        m_firstLongitude = m_lastLongitude = longitude;
        m_startTick = now;
      }
      if (!CreateLog()) {
        // The logger stays armed and keeps the GPS: the next fix at the
        // start speed tries again, so that a drive is recorded once the log
        // can be made (a full disk, a logs folder in the way). A cause that
        // lasts is logged once.
        if (!CreateFailureRepeated()) {
          MXP_LOG_ERROR("GPSAutoLogger::GPSStateChanged(): Could not create logfile; trying again at the next "
                        "movement.\n");
        }
        Reset();
        return true;
      }
      int64_t start;
      {
        plat::Lock lock(m_lock);
        m_startTime = m_lastEntryTime = plat::Clock::Get().UnixTime();
        start = m_startTime;
      }
      WriteEntry(latitude, longitude, 0.0, static_cast<uint32_t>(start));
      SetState(kLoggerStarting);
      return true;
    }

    case kLoggerStarting: {
      if (!fix) {
        Reset();
        DeleteLog();
        SetState(kLoggerStopped);
        return true;
      }
      // A slow fix only skips this pass: the start tick stays, and the next step is measured from
      // the last accepted point.
      if (!(speed >= startSpeed)) return true;
      if (Advance(latitude, longitude, settings.Deadzone, &waypoint)) {
        WriteEntry(waypoint.latitude, waypoint.longitude, waypoint.distance, waypoint.time);
      }
      uint32_t startTick;
      double firstLatitude, firstLongitude;
      {
        plat::Lock lock(m_lock);
        startTick = m_startTick;
        firstLatitude = m_firstLatitude;
        firstLongitude = m_firstLongitude;
      }
      if (plat::TicksSince(now, startTick) >= settings.StartTimeoutMs) {
        SetState(kLoggerLogging);
        // Looked up only now, as a track that is not yet confirmed may still be deleted.
        FetchStartAddress(firstLatitude, firstLongitude);
      }
      return true;
    }

    case kLoggerLogging: {
      {
        plat::Lock lock(m_lock);
        m_stopTick = 0;
      }
      if (!fix) {
        {
          plat::Lock lock(m_lock);
          m_stopTick = now;
        }
        SetState(kLoggerSignalLost);
        return true;
      }
      if (Advance(latitude, longitude, settings.Deadzone, &waypoint)) {
        WriteEntry(waypoint.latitude, waypoint.longitude, waypoint.distance, waypoint.time);
      }
      // Checked after the entry is written, so the point where the car slowed down is still in the
      // track.
      if (speed < stopSpeed) {
        {
          plat::Lock lock(m_lock);
          m_stopTick = now;
        }
        SetState(kLoggerStopping);
      }
      return true;
    }

    case kLoggerStopping:
    case kLoggerSignalLost: {
      if (fix && Advance(latitude, longitude, settings.Deadzone, &waypoint)) {
        plat::Lock lock(m_lock);
        m_pending.push_back(waypoint);
      }
      // The stop speed is enough to resume: with a start speed of 20 and a stop speed of 5, 8 km/h
      // continues the track.
      if (fix && speed >= stopSpeed) {
        std::vector<GPSWaypoint> pending;
        {
          plat::Lock lock(m_lock);
          pending.swap(m_pending);
        }
        // Written before the state returns to logging, so kept-back points precede newer ones.
        FlushPending(pending);
        SetState(kLoggerLogging);
        return true;
      }
      // Changing between these two states keeps the stop tick. With a time-out of 60000, slowing
      // at tick 100000 and losing the fix at 130000 still closes the log at 160000.
      SetState(fix ? kLoggerStopping : kLoggerSignalLost);
      uint32_t stopTick;
      {
        plat::Lock lock(m_lock);
        stopTick = m_stopTick;
      }
      if (plat::TicksSince(now, stopTick) >= settings.StopTimeoutMs) {
        CloseLog(true);
        Reset();
        SetState(kLoggerStopped);
      }
      return true;
    }

    default:
      return true;
  }
}

double GPSAutoLogger::GetDistance() {
  const bool miles = m_gps && m_gps->GetSettings().DistanceUnits != 0;
  plat::Lock lock(m_lock);
  return miles ? m_distance * kMilesPerKm : m_distance;
}

uint32_t GPSAutoLogger::GetElapsedSeconds() {
  int64_t start;
  {
    plat::Lock lock(m_lock);
    start = m_startTime;
  }
  if (start < 1) return 0;
  const int64_t elapsed = plat::Clock::Get().UnixTime() - start;
  // A clock set back during the track gives 0 rather than a huge unsigned value.
  return elapsed < 0 ? 0 : static_cast<uint32_t>(elapsed);
}

float GPSAutoLogger::GetAverageSpeed() {
  const bool miles = m_gps && m_gps->GetSettings().DistanceUnits != 0;
  plat::Lock lock(m_lock);
  // Runs to the last accepted step, so standing still afterwards does not lower the average. 30 km
  // in 1800 s is 0.5 h, giving 60 km/h.
  const int64_t seconds = m_lastEntryTime - m_startTime;
  if (seconds < 1) return 0.0f;
  const double distance = miles ? m_distance * kMilesPerKm : m_distance;
  return static_cast<float>(distance / static_cast<double>(static_cast<float>(seconds * 0.00027777778)));
}
