#include "VelaPanel/Car/GPS.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "Platform/Core/SystemThread.h"
#include "Source/Runtime/IMxpThread.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpThreadManager.h"
#include "VelaPanel/Car/IGPSDevice.h"

namespace {
// The GPS object whose thread is the calling thread, if any.
thread_local GPS* t_currentGps = nullptr;

constexpr uint32_t kPositionFields =
    plat::kGpsValidLatitude | plat::kGpsValidLongitude | plat::kGpsValidHdop;
constexpr double kDegreesToRadians = 0.0174532925;
constexpr double kEarthDiameterKm = 12742.02;
constexpr float kMinHdop = 1.0f;
constexpr float kMaxHdop = 50.0f;
// Beyond this no road vehicle goes: such a speed is a receiver fault.
constexpr float kMaxSpeedKnots = 1000.0f;

// Drops the fields of a record that hold no usable value (not a number,
// outside the globe, a negative or absurd speed), so that no user takes
// them for a fix or a speed.
void DropUnusableFields(plat::GpsPosition* record) {
  const uint32_t position = plat::kGpsValidLatitude | plat::kGpsValidLongitude;
  if ((record->validFields & position) != 0 &&
      !(std::isfinite(record->latitude) && std::isfinite(record->longitude) &&
        std::fabs(record->latitude) <= 90.0 && std::fabs(record->longitude) <= 180.0)) {
    MXP_LOG_ERROR("GPS: position (%f, %f) is not on the globe; not a fix\n", record->latitude, record->longitude);
    record->validFields &= ~position;
  }
  if ((record->validFields & plat::kGpsValidSpeed) != 0 &&
      !(record->speedKnots >= 0.0f && record->speedKnots <= kMaxSpeedKnots)) {
    MXP_LOG_ERROR("GPS: speed %f knots is not usable; ignored\n", static_cast<double>(record->speedKnots));
    record->validFields &= ~plat::kGpsValidSpeed;
  }
  if ((record->validFields & plat::kGpsValidHdop) != 0 && !(record->hdop >= 0.0f)) {
    MXP_LOG_ERROR("GPS: HDOP %f is not usable; ignored\n", static_cast<double>(record->hdop));
    record->validFields &= ~plat::kGpsValidHdop;
  }
}
}  // namespace

GPS::GPS(const RefPtr<MxpPowerControl>& powerControl, const GPSSettings& settings)
    : m_device(CreateGPSDevice()), m_powerControl(powerControl), m_settings(settings) {}

GPS::~GPS() {
  IMxpThread* running = nullptr;
  IMxpThread* stopped = nullptr;
  {
    plat::Lock lock(m_startLock);
    running = std::exchange(m_thread, nullptr);
    stopped = std::exchange(m_stoppedThread, nullptr);
    m_startCount = 0;
  }
  // The thread works on this object: it must end before the object does.
  if (running != nullptr) {
    if (!running->HasEnded()) MXP_LOG_WARNING("GPS released while its thread runs; stopping the thread\n");
    m_stopEvent.Set();
    ReleaseStoppedThread(&running);
  }
  if (stopped != nullptr) ReleaseStoppedThread(&stopped);
  delete m_device;
}

void GPS::ReleaseStoppedThread(IMxpThread** thread) {
  if (*thread == nullptr) return;
  // A thread cannot wait for its own end (the last reference let go inside
  // a notification): it is left to finish on its own.
  if ((*thread)->ThreadId() == plat::SystemThread::CurrentId()) {
    MXP_LOG_ERROR("GPS released on its own thread; the thread is left to end on its own\n");
    (*thread)->Stop(0);
  }
  const HRESULT hr = MxpThreadManager::GetInstance()->ReleaseThread(thread);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Failed to stop the GPS thread (0x%X)\n", static_cast<uint32_t>(hr));
    *thread = nullptr;
  }
}

HRESULT GPS::StartGPS() {
  const bool onGpsThread = t_currentGps == this;
  // Creations and joins happen one at a time; the GPS thread never waits
  // for this lock, so a join can never wait for a thread that waits here.
  std::unique_lock<plat::CriticalSection> serial(m_threadLock, std::defer_lock);
  if (!onGpsThread) serial.lock();
  IMxpThread* stopped = nullptr;
  {
    plat::Lock lock(m_startLock);
    ++m_startCount;
    if (m_startCount != 1 || m_thread != nullptr) return S_OK;
    if (onGpsThread) {
      // Started again from inside a notification after the last stop: this
      // thread simply goes on.
      if (m_stoppedThread != nullptr) {
        m_thread = std::exchange(m_stoppedThread, nullptr);
        m_stopEvent.Reset();
        return S_OK;
      }
      MXP_LOG_ERROR("GPS::StartGPS(): Could not create thread.\n");
      return E_UNEXPECTED;
    }
    stopped = std::exchange(m_stoppedThread, nullptr);
  }
  // A thread that stopped itself ends on its own; it is joined before the
  // next one takes the events.
  if (stopped != nullptr) ReleaseStoppedThread(&stopped);
  // A stop that no thread took (the last one ended early) must not end the
  // new thread.
  m_stopEvent.Reset();
  // The thread exists from here on, before it is scheduled: a keep-awake
  // question right after the start must not find it missing. Set before the
  // thread may clear it (a device that does not open).
  m_threadExists = true;
  IMxpThread* thread = nullptr;
  const HRESULT hr = MxpThreadManager::GetInstance()->CreateThread(&GPS::GPSThreadProc, &thread, this);
  if (FAILED(hr)) {
    m_threadExists = false;
    MXP_LOG_ERROR("GPS::StartGPS(): Could not create thread.\n");
    return hr;
  }
  plat::Lock lock(m_startLock);
  m_thread = thread;
  return S_OK;
}

void GPS::StopGPS() {
  const bool onGpsThread = t_currentGps == this;
  std::unique_lock<plat::CriticalSection> serial(m_threadLock, std::defer_lock);
  if (!onGpsThread) serial.lock();
  IMxpThread* thread = nullptr;
  {
    plat::Lock lock(m_startLock);
    if (m_startCount <= 0) return;
    --m_startCount;
    if (m_startCount != 0 || m_thread == nullptr) return;
    thread = std::exchange(m_thread, nullptr);
    m_stopEvent.Set();
    if (onGpsThread) {
      // The thread leaves its loop after this notification pass; the next
      // start or the destructor collects it.
      m_stoppedThread = thread;
      return;
    }
  }
  ReleaseStoppedThread(&thread);
}

int32_t GPS::GetStartCount() {
  plat::Lock lock(m_startLock);
  return m_startCount;
}

uint32_t GPS::GPSThreadProc(void* parameter) {
  plat::SystemThread::SetCurrentName("vela-gps");
  if (parameter == nullptr) return 1;
  return static_cast<GPS*>(parameter)->GPSThread();
}

uint32_t GPS::GPSThread() {
  t_currentGps = this;
  IGPSDevice* device = m_device;
  if (device == nullptr || !device->Open(&m_locationEvent, &m_stateEvent, nullptr, 0)) {
    MXP_LOG_ERROR("GPS::GPSThread(): Could not open the GPS device.\n");
    ForgetFix();
    m_threadExists = false;
    t_currentGps = nullptr;
    return 0;
  }
  if (m_powerControl) m_powerControl->RegisterCallback(false, this);
  for (;;) {
    const int which = plat::Event::WaitForAny({&m_stopEvent, &m_locationEvent, &m_stateEvent}, plat::kInfinite);
    if (which == 0) break;
    if (which == 1) {
      plat::GpsPosition record;
      if (device->GetPosition(&record, kMaximumAgeMs, 0) == 0) {
        DropUnusableFields(&record);
        {
          plat::Lock lock(m_positionLock);
          m_position = record;
        }
        NotifyListeners();
      }
    }
    // A device-state change needs nothing.
  }
  if (m_powerControl) m_powerControl->UnregisterCallback(this);
  device->Close();
  ForgetFix();
  m_threadExists = false;
  t_currentGps = nullptr;
  return 0;
}

void GPS::ForgetFix() {
  plat::Lock lock(m_positionLock);
  m_position.validFields = 0;
}

void GPS::NotifyListeners() {
  plat::Lock lock(m_listenerLock);
  for (auto it = m_listeners.begin(); it != m_listeners.end();) {
    if ((*it)->GPSStateChanged()) {
      ++it;
    } else {
      it = m_listeners.erase(it);
    }
  }
  m_updates.fetch_add(1);
}

HRESULT GPS::GetPosition(double* latitude, double* longitude, float* speedKmh) {
  const float maxHdop = GetSettings().MaxHDOP;
  plat::Lock lock(m_positionLock);
  if ((m_position.validFields & kPositionFields) != kPositionFields || !(m_position.hdop <= maxHdop)) return E_FAIL;
  if (latitude != nullptr) *latitude = m_position.latitude;
  if (longitude != nullptr) *longitude = m_position.longitude;
  if (speedKmh != nullptr) {
    *speedKmh = (m_position.validFields & plat::kGpsValidSpeed) != 0
                    ? static_cast<float>(m_position.speedKnots * kKmhPerKnot)
                    : 0.0f;
  }
  return S_OK;
}

HRESULT GPS::GetSpeed(float* speed) {
  const uint32_t units = GetSettings().DistanceUnits;
  plat::Lock lock(m_positionLock);
  if ((m_position.validFields & plat::kGpsValidSpeed) == 0) return E_FAIL;
  if (speed != nullptr) {
    *speed = static_cast<float>(m_position.speedKnots * (units != 0 ? kMphPerKnot : kKmhPerKnot));
  }
  return S_OK;
}

float GPS::GetHDOP() {
  plat::Lock lock(m_positionLock);
  if ((m_position.validFields & plat::kGpsValidHdop) == 0 || std::isnan(m_position.hdop)) return kMaxHdop;
  return std::clamp(m_position.hdop, kMinHdop, kMaxHdop);
}

double GPS::GetDistance(double latitude1, double longitude1, double latitude2, double longitude2) {
  return GetDistanceRadians(latitude1 * kDegreesToRadians, longitude1 * kDegreesToRadians,
                            latitude2 * kDegreesToRadians, longitude2 * kDegreesToRadians);
}

double GPS::GetDistanceRadians(double latitude1, double longitude1, double latitude2, double longitude2) {
  const double halfLatitude = std::sin((latitude2 - latitude1) / 2.0);
  const double halfLongitude = std::sin((longitude2 - longitude1) / 2.0);
  const double a =
      halfLatitude * halfLatitude + std::cos(latitude1) * std::cos(latitude2) * halfLongitude * halfLongitude;
  // Rounding can lift the term of nearly opposite points a little above 1,
  // where asin has no value.
  return kEarthDiameterKm * std::asin(std::sqrt(std::min(a, 1.0)));
}

void GPS::AddListener(IGPSStateListener* listener) {
  if (listener == nullptr) return;
  plat::Lock lock(m_listenerLock);
  m_listeners.insert(listener);
}

void GPS::RemoveListener(IGPSStateListener* listener) {
  plat::Lock lock(m_listenerLock);
  m_listeners.erase(listener);
}

GPSSettings GPS::GetSettings() {
  plat::Lock lock(m_settingsLock);
  return m_settings;
}

void GPS::SetDistanceUnits(uint32_t units) {
  plat::Lock lock(m_settingsLock);
  m_settings.DistanceUnits = units;
}

void GPS::SetStopTimeout(uint32_t milliseconds) {
  plat::Lock lock(m_settingsLock);
  m_settings.StopTimeoutMs = milliseconds;
}

bool GPS::KeepAwake() { return m_threadExists.load(); }
