// The panel's one GPS front end. A GPS thread runs while at least one user
// has started GPS (counted: every StartGPS is balanced by one StopGPS); it
// keeps the last position the device delivered while it runs (none once it
// has ended, so nobody takes an old fix for a live one), tells the registered
// listeners after every update (on the GPS thread, under the listener lock)
// and keeps the device awake while it runs. Position, speed and signal
// questions are answered from any thread.
//
// A user may release its start from inside a listener call (on the GPS
// thread): the thread then ends by itself and is collected by the next start
// or by the destructor. The destructor stops a thread that still runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"
#include "Platform/Gps/GpsReceiver.h"
#include "Source/Power/IMxpPowerControlCallback.h"
#include "Source/Power/MxpPowerControl.h"
#include "Source/Runtime/RefObject.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Car/GPSSettings.h"
#include "VelaPanel/Car/IGPSStateListener.h"

class IGPSDevice;
class IMxpThread;

class GPS : public RefObject, public IMxpPowerControlCallback {
 public:
  // Age of a position that the thread still takes from the device.
  static constexpr uint32_t kMaximumAgeMs = 300;
  static constexpr double kKmhPerKnot = 1.852;
  static constexpr double kMphPerKnot = 1.1507795;

  // No thread yet. The power control may be null (nothing is kept awake).
  GPS(const RefPtr<MxpPowerControl>& powerControl, const GPSSettings& settings);
  ~GPS() override;

  // Counts a start; the first one starts the GPS thread. The count stays
  // incremented even when the thread cannot be created (that code is
  // returned), so every start is balanced by one StopGPS.
  HRESULT StartGPS();
  // Counts a stop; the last one ends the GPS thread (and waits for it,
  // unless called on the GPS thread itself). Nothing with the count at 0.
  void StopGPS();

  // The last fix: S_OK when latitude, longitude and HDOP are valid and the
  // HDOP is at most MaxHDOP; speed in km/h (0 without a valid speed).
  // E_FAIL, outputs untouched, otherwise.
  HRESULT GetPosition(double* latitude, double* longitude, float* speedKmh);
  // E_FAIL without a valid speed; else km/h, or mph when DistanceUnits is
  // non-zero.
  HRESULT GetSpeed(float* speed);
  // The HDOP clamped to [1, 50]; 50 without a valid HDOP.
  float GetHDOP();

  // Great-circle distance in km (haversine on a sphere of radius 6371.01 km).
  static double GetDistance(double latitude1, double longitude1, double latitude2, double longitude2);
  static double GetDistanceRadians(double latitude1, double longitude1, double latitude2, double longitude2);

  void AddListener(IGPSStateListener* listener);
  // Waits for a notification pass in progress. Never call it from inside
  // IGPSStateListener::GPSStateChanged: answer false there.
  void RemoveListener(IGPSStateListener* listener);

  // A copy of the settings in force; the loggers read it on every update.
  GPSSettings GetSettings();
  void SetDistanceUnits(uint32_t units);
  void SetStopTimeout(uint32_t milliseconds);

  // True from the start that creates the GPS thread until the thread ends
  // (at once when the device does not open).
  bool KeepAwake() override;

  // Notification passes completed so far.
  uint32_t GetUpdateCount() const { return m_updates.load(); }
  // Starts not yet balanced by a stop.
  int32_t GetStartCount();

  static uint32_t GPSThreadProc(void* parameter);

 private:
  uint32_t GPSThread();
  void NotifyListeners();
  // Drops the last position: the thread has ended.
  void ForgetFix();
  // Joins and frees a thread that was told to stop (not the calling one).
  static void ReleaseStoppedThread(IMxpThread** thread);

  plat::Event m_locationEvent{false, false};
  plat::Event m_stateEvent{false, false};
  plat::Event m_stopEvent{false, false};

  plat::CriticalSection m_listenerLock;
  std::set<IGPSStateListener*> m_listeners;

  plat::CriticalSection m_positionLock;
  plat::GpsPosition m_position;

  plat::CriticalSection m_threadLock;  // serialises thread creation and joins
  plat::CriticalSection m_startLock;   // the count and the thread pointers
  int32_t m_startCount = 0;
  IMxpThread* m_thread = nullptr;          // the running thread
  IMxpThread* m_stoppedThread = nullptr;   // stopped from its own thread, not yet joined
  std::atomic<bool> m_threadExists{false};

  IGPSDevice* m_device;
  RefPtr<MxpPowerControl> m_powerControl;

  plat::CriticalSection m_settingsLock;
  GPSSettings m_settings;

  std::atomic<uint32_t> m_updates{0};
};
