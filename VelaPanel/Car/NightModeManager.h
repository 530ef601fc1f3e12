// Decides between the day and the night images: computes today's local
// sunrise and sunset at the current GPS position (without a fix, at the
// position stored at the last fix), checks every five minutes whether the
// local time lies between them and tells its listeners when the answer
// changes. ForceDayMode shows day for five minutes.
//
// Enabled, the manager holds one GPS start until it has a position, and is
// a job on the priority-0 background manager (every 10 s) that never
// finishes. Sun times are recomputed every hour, the first decision is made
// five minutes after the first computation. The position of the last fix is
// kept in the registry ("NightModeLongitude", "NightModeLatitude": the 8
// bytes of an f64, little endian, as REG_SZ under the panel's key).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Jobs/IBackgroundJob.h"
#include "Source/Jobs/IBackgroundMgr.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Car/INightModeListener.h"

class GPS;

class NightModeManager : public IBackgroundJob {
 public:
  static constexpr int32_t kJobParameter = 1000;
  static constexpr uint32_t kJobIntervalMs = 10000;
  static constexpr uint32_t kCheckIntervalMs = 300000;
  static constexpr uint32_t kSunTimesIntervalMs = 3600000;
  static constexpr const wchar_t* kLongitudeValue = L"NightModeLongitude";
  static constexpr const wchar_t* kLatitudeValue = L"NightModeLatitude";

  // The GPS is neither counted nor owned; it may be null (then the manager
  // cannot be enabled). Null `manager`: the priority-0 manager of
  // BackgroundMgrRegistry.
  explicit NightModeManager(GPS* gps, IBackgroundMgr* manager = nullptr);
  // When enabled: removes the job and releases the GPS start it holds. The
  // listeners are not told.
  ~NightModeManager() override;
  NightModeManager(const NightModeManager&) = delete;
  NightModeManager& operator=(const NightModeManager&) = delete;

  // On: starts the GPS and queues the job; the first decision is made no
  // earlier than five minutes from now. Logs "Failed to start GPS" or
  // "Failed to add NightModeManager job" and stays disabled when that fails.
  // Off: removes the job, releases the GPS start and returns to day mode,
  // telling the listeners when it was night.
  void SetEnabled(bool on);
  bool IsEnabled();
  // Day mode now (the listeners are told false) and for the next five
  // minutes.
  void ForceDayMode();
  // Adds the listener (not owned) unless it is null or already there.
  void AddListener(INightModeListener* listener);
  // Removes the listener; once it returns, the listener is not called any
  // more (a notification under way is waited for). Not from a listener's
  // own call.
  void RemoveListener(INightModeListener* listener);
  size_t GetListenerCount();
  // The state last told to the listeners.
  bool IsNight() const { return m_night.load(); }

  // One step of the job: see the class comment. Always 0: the job stays
  // queued.
  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
  void releaseJob() override {}

  // Whether the local time (hour and minute) lies between sunrise and sunset
  // (local hours); a sunset before the sunrise means daylight over midnight.
  static bool IsDaytime(double sunrise, double sunset);
  static bool IsDaytimeAt(double sunrise, double sunset, int hour, int minute);

 private:
  void NotifyListeners(bool night);
  // The fix's position written to the registry, or the stored one.
  bool GetPosition(double* latitude, double* longitude);
  void StopOwnGps();

  plat::CriticalSection m_lock;
  GPS* const m_gps;
  RefPtr<IBackgroundMgr> m_givenManager;
  RefPtr<IBackgroundMgr> m_manager;  // the manager the job is queued on
  // Held start of the GPS. Changed by SetEnabled while the job is not
  // queued, and by the job.
  bool m_gpsStarted = false;
  std::atomic<bool> m_enabled{false};
  std::atomic<bool> m_night{false};
  std::vector<INightModeListener*> m_listeners;

  // The job's own state.
  bool m_sunTimesKnown = false;
  int32_t m_sunResult = 0;
  double m_sunrise = 0.0;
  double m_sunset = 0.0;
  uint32_t m_nextSunTimes = 0;
  std::atomic<uint32_t> m_nextCheck{0};
  bool m_reportedNoPosition = false;
};
