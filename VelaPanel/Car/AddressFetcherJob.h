// The background job that turns one or both ends of a drive log into
// addresses.txt: the departure form looks up the given position, the
// endpoints form reads the first and the last good entry of log.dat when it
// runs. The job looks the positions up with a GoogleMapsGeocoder run in
// place, writes the file through LogfileHelper (which tells the observers:
// code 4 for the departure only, 5 for both) and deletes itself.
//
// Both ends found: both lines. Only the departure found: the departure line.
// No departure: nothing is written. A departure lookup leaves a file that
// already holds both addresses alone (it may run after the endpoints
// lookup of the same log).
//
// Queued through Queue, a log has at most one address job queued or
// running: a silent service makes each job wait for its requests' limits,
// and jobs piling up for one log would hold the map-service worker (and
// the map downloads behind them) for minutes.
#pragma once

#include <cstdint>
#include <vector>

#include "Source/Jobs/IBackgroundJob.h"
#include "Source/Jobs/IBackgroundMgr.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Car/GeocoderResult.h"
#include "VelaPanel/Car/IGoogleMapsGeocoderListener.h"

class AddressFetcherJob : public IBackgroundJob, public IGoogleMapsGeocoderListener {
 public:
  enum Kind : int32_t { kDeparture = 0, kEndpoints = 1 };

  // The departure address at the position.
  AddressFetcherJob(int32_t logId, double latitude, double longitude);
  // Both ends, read from log.dat when the job runs.
  explicit AddressFetcherJob(int32_t logId);
  ~AddressFetcherJob() override;

  // Queues the new job on the manager unless an address job of its log is
  // queued or running; then the new one is deleted, and an endpoints lookup
  // turns the pending departure lookup into one (or, when that is running,
  // has it look both ends up next). True when a job of the log is pending;
  // false when the manager (or null) refused the job, which is deleted.
  static bool Queue(IBackgroundMgr* manager, AddressFetcherJob* job);
  // Whether an address job queued through Queue is pending for the log.
  static bool IsPending(int32_t logId);

  // Does the whole lookup, deletes the job and returns MXP_E_JOB_FINISHED.
  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
  // Deletes the job.
  void releaseJob() override;
  // Keeps a copy of the results.
  void OnGeocoderResults(std::vector<RefPtr<GeocoderResult>> results) override;

  Kind GetKind() const;
  int32_t GetLogId() const { return m_logId; }

 private:
  void Fetch(Kind kind);
  // The kind of the next lookup: the endpoints when they were asked for
  // while the departure lookup ran. False when there is none; the job is
  // then no longer pending.
  bool TakeNextKind(Kind* kind);

  int32_t m_logId;
  double m_latitude = 0.0;
  double m_longitude = 0.0;
  std::vector<RefPtr<GeocoderResult>> m_results;
  // Guarded by the lock of the pending jobs.
  Kind m_kind;
  bool m_listed = false;           // in the pending jobs
  bool m_running = false;          // its lookup has begun
  bool m_endpointsWanted = false;  // both ends to be looked up after it
};
