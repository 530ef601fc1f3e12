/*
 * Tells its listeners when day turns to night and back, judged by sunrise and sunset at the car's
 * position. A background job first needs a position, from the GPS or else the last one stored in
 * the registry, then computes the sun times and compares them with the local clock at intervals.
 * The GPS is kept running only until the sun times are known. SetEnabled adds and removes the job,
 * and m_lock guards the listener list and the job manager.
 */
#include "VelaPanel/Car/NightModeManager.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Platform/Core/Clock.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Util/MxpRegistryUtils.h"
#include "VelaPanel/Car/GPS.h"
#include "VelaPanel/Car/MapService.h"
#include "VelaPanel/Car/SunTimes.h"
#include "VelaSettings/VelaSettings.h"

namespace {

// Whether the tick `now` is at or past `due` (wrap-safe).
bool Reached(uint32_t now, uint32_t due) { return static_cast<int32_t>(now - due) >= 0; }

// Stores the bits of the double with the lowest byte first, whatever the byte order of the
// machine; ReadDegrees puts them together in the same order.
bool WriteDegrees(const wchar_t* name, double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  return MxpRegistryUtils::SetStringBuffer(VelaSettings::kRegistryKey, name, bytes, sizeof bytes) == 0;
}

// Exactly 8 bytes; anything else is no stored value (logged when `report`).
bool ReadDegrees(const wchar_t* name, double* value, bool report) {
  plat::RegistryValue stored;
  if (!plat::RegistryStore::Get().QueryValue(plat::RegistryRoot::LocalMachine, VelaSettings::kRegistryKey, name,
                                             &stored)) {
    return false;
  }
  if (stored.data.size() != 8) {
    if (report) {
      MXP_LOG_ERROR("NightModeManager: the stored %ls has %u bytes, not 8; ignored\n", name,
                    static_cast<unsigned>(stored.data.size()));
    }
    return false;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(stored.data[i]) << (8 * i);
  *value = std::bit_cast<double>(bits);
  return true;
}

}  // namespace

NightModeManager::NightModeManager(GPS* gps, IBackgroundMgr* manager) : m_gps(gps), m_givenManager(manager) {}

// Takes the job away before the GPS is released, so no later step can start it again. The
// listeners are not told anything.
NightModeManager::~NightModeManager() {
  RefPtr<IBackgroundMgr> manager;
  bool enabled;
  {
    plat::Lock lock(m_lock);
    enabled = m_enabled.exchange(false);
    manager = m_manager;
    m_manager.Release();
  }
  if (enabled && manager) manager->RemoveJob(this);
  StopOwnGps();
}

void NightModeManager::SetEnabled(bool on) {
  if (on) {
    plat::Lock lock(m_lock);
    if (m_enabled.load()) return;
    if (m_gps == nullptr) {
      MXP_LOG_ERROR("Failed to start GPS\n");
      return;
    }
    if (FAILED(m_gps->StartGPS())) {
      m_gps->StopGPS();  // a failed start is counted too
      MXP_LOG_ERROR("Failed to start GPS\n");
      return;
    }
    m_gpsStarted = true;
    RefPtr<IBackgroundMgr> manager = BackgroundMgrRegistry::GetMgrOr(m_givenManager.Get());
    m_nextCheck = plat::Clock::Get().TickCount() + kCheckIntervalMs;
    // Set before the job is added, because a step that runs at once would return without doing
    // anything while this is false. A failed AddJob takes it back and releases the GPS.
    m_enabled = true;
    if (!manager || manager->AddJob(this, kJobParameter, kJobIntervalMs) == 0) {
      m_enabled = false;
      StopOwnGps();
      MXP_LOG_ERROR("Failed to add NightModeManager job\n");
      return;
    }
    // Kept so that the job is later removed from the same manager that accepted it.
    m_manager = manager;
    return;
  }

  RefPtr<IBackgroundMgr> manager;
  {
    plat::Lock lock(m_lock);
    if (!m_enabled.load()) return;
    m_enabled = false;
    manager = m_manager;
    m_manager.Release();
  }
  // Outside the lock: a step in progress may be telling the listeners, which
  // takes it.
  if (manager) manager->RemoveJob(this);
  plat::Lock lock(m_lock);
  StopOwnGps();
  // Listeners hear of the day only if it was night until now. NotifyListeners takes m_lock again,
  // so the lock has to allow a second entry by the same thread.
  if (m_night.exchange(false)) NotifyListeners(false);
}

bool NightModeManager::IsEnabled() { return m_enabled.load(); }

// Lasts until the next check: one interval later executeJob compares the clock again and may go
// back to night. Listeners are told even if it was day already.
void NightModeManager::ForceDayMode() {
  m_night = false;
  m_nextCheck = plat::Clock::Get().TickCount() + kCheckIntervalMs;
  NotifyListeners(false);
}

// Ignores null and a listener already in the list, so each one is told once per change.
void NightModeManager::AddListener(INightModeListener* listener) {
  plat::Lock lock(m_lock);
  if (listener == nullptr || std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end()) {
    return;
  }
  m_listeners.push_back(listener);
}

void NightModeManager::RemoveListener(INightModeListener* listener) {
  plat::Lock lock(m_lock);
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

size_t NightModeManager::GetListenerCount() {
  plat::Lock lock(m_lock);
  return m_listeners.size();
}

// Calls the listeners with the lock held, so a removal on another thread waits until the round is
// over. A listener must not add or remove listeners from its callback, as that would change the
// list during the loop.
void NightModeManager::NotifyListeners(bool night) {
  plat::Lock lock(m_lock);
  for (INightModeListener* listener : m_listeners) listener->OnNightModeChanged(night);
}

// Balances the one counted start noted in m_gpsStarted; a second call does nothing.
void NightModeManager::StopOwnGps() {
  if (m_gpsStarted && m_gps != nullptr) m_gps->StopGPS();
  m_gpsStarted = false;
}

// Prefers a valid fix and stores it for times without one; otherwise it takes the stored pair if
// that is valid. The outputs are set only on success, and m_gps must not be null.
bool NightModeManager::GetPosition(double* latitude, double* longitude) {
  double lat = 0.0, lon = 0.0;
  float speed = 0.0f;
  if (SUCCEEDED(m_gps->GetPosition(&lat, &lon, &speed)) && MapService::IsValidPosition(lat, lon)) {
    if (WriteDegrees(kLongitudeValue, lon)) WriteDegrees(kLatitudeValue, lat);
    *latitude = lat;
    *longitude = lon;
    return true;
  }
  // A bad stored value is told once per wait for a position, not every run.
  const bool report = !m_reportedNoPosition;
  if (ReadDegrees(kLongitudeValue, &lon, report) && ReadDegrees(kLatitudeValue, &lat, report)) {
    if (MapService::IsValidPosition(lat, lon)) {
      *latitude = lat;
      *longitude = lon;
      return true;
    }
    if (report) MXP_LOG_ERROR("NightModeManager: the stored position is not a valid position; ignored\n");
  }
  return false;
}

HRESULT NightModeManager::executeJob(bool* /*touch*/, BackgroundMgr::JobHelper* /*helper*/) {
  if (!m_enabled.load()) return 0;
  plat::Clock& clock = plat::Clock::Get();
  const uint32_t now = clock.TickCount();

  // Until a position is found every run of the job tries again; afterwards the sun times are
  // renewed only when they are due.
  if ((!m_sunTimesKnown || Reached(now, m_nextSunTimes)) && m_gps != nullptr) {
    if (!m_gpsStarted) {
      if (SUCCEEDED(m_gps->StartGPS())) {
        m_gpsStarted = true;
      } else {
        m_gps->StopGPS();  // a failed start is counted too
      }
    }
    double latitude = 0.0, longitude = 0.0;
    if (GetPosition(&latitude, &longitude)) {
      double sunrise = 0.0, sunset = 0.0;
      m_sunResult = GetLocalSunTimes(clock.LocalNow(), longitude, latitude, &sunrise, &sunset);
      // When the sun stays up or down all day there are no times to keep; the check below then
      // goes by m_sunResult alone.
      if (m_sunResult == kSunRisesAndSets) {
        m_sunrise = sunrise;
        m_sunset = sunset;
      }
      // Only the first sun times put the check off by a full interval; later ones leave its
      // schedule alone.
      if (!m_sunTimesKnown) m_nextCheck = now + kCheckIntervalMs;
      m_nextSunTimes = now + kSunTimesIntervalMs;
      m_sunTimesKnown = true;
      m_reportedNoPosition = false;
      StopOwnGps();
    } else if (!m_reportedNoPosition) {
      MXP_LOG_INFO("NightModeManager: no GPS fix and no stored position yet\n");
      m_reportedNoPosition = true;
    }
  }

  if (m_sunTimesKnown && Reached(now, m_nextCheck.load())) {
    bool night;
    if (m_sunResult == kSunAlwaysBelow) {
      night = true;
    } else if (m_sunResult == kSunAlwaysAbove) {
      night = false;
    } else {
      night = !IsDaytime(m_sunrise, m_sunset);
    }
    if (night != m_night.load()) {
      m_night = night;
      NotifyListeners(night);
    }
    m_nextCheck = now + kCheckIntervalMs;
  }
  return 0;
}

bool NightModeManager::IsDaytime(double sunrise, double sunset) {
  const plat::LocalTime local = plat::Clock::Get().LocalNow();
  return IsDaytimeAt(sunrise, sunset, local.hour, local.minute);
}

// Sunrise and sunset are hours with a fraction, cut to whole minutes, and both ends count as day.
// With 6.5 and 18.25 the day runs from minute 390 to 1095, so 18:15 is day and 18:16 is night.
bool NightModeManager::IsDaytimeAt(double sunrise, double sunset, int hour, int minute) {
  const int m = hour * 60 + minute;
  const int r = static_cast<int>(sunrise * 60.0);
  const int s = static_cast<int>(sunset * 60.0);
  if (sunrise < sunset) return r <= m && m <= s;
  // With sunrise later on the clock than sunset, the day spans midnight: for 20.0 and 8.0, 23:00
  // is day and 12:00 is night.
  return m >= r || m <= s;
}
