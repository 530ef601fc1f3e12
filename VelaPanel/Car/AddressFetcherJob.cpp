/*
 * Looks up street addresses for a log's positions and writes them to that log, with at most one
 * listed job per log id. Queue enters a job in a shared map or folds it into the one already
 * there; executeJob then runs Fetch, which geocodes one or two positions and stores the result,
 * until TakeNextKind finds no further request. One mutex guards the map and each listed job's kind
 * and flags, so requests can arrive while a job runs.
 */
#include "VelaPanel/Car/AddressFetcherJob.h"

#include <map>
#include <mutex>

#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/NeverDestroyed.h"
#include "VelaPanel/Car/GoogleMapsGeocoder.h"
#include "VelaPanel/Car/LogfileHelper.h"

namespace {

// The address jobs queued and not yet ended, by log id.
struct PendingJobs {
  std::mutex lock;
  // Holds plain pointers that own nothing; a job leaves the map in TakeNextKind or, failing that,
  // in its destructor.
  std::map<int32_t, AddressFetcherJob*> jobs;
};

// Never destroyed: a worker that outlived the shutdown may still end a job.
PendingJobs& Pending() {
  static NeverDestroyed<PendingJobs> pending;
  return pending.Get();
}

}  // namespace

AddressFetcherJob::AddressFetcherJob(int32_t logId, double latitude, double longitude)
    : m_logId(logId), m_latitude(latitude), m_longitude(longitude), m_kind(kDeparture) {}

AddressFetcherJob::AddressFetcherJob(int32_t logId) : m_logId(logId), m_kind(kEndpoints) {}

AddressFetcherJob::~AddressFetcherJob() {
  PendingJobs& pending = Pending();
  std::lock_guard<std::mutex> lock(pending.lock);
  // A job that was merged away never entered the map, and its log id there belongs to another job.
  if (!m_listed) return;
  auto it = pending.jobs.find(m_logId);
  if (it != pending.jobs.end() && it->second == this) pending.jobs.erase(it);
}

// Takes ownership of the job whatever the outcome. True also covers a merge, where the caller's
// job is deleted and the pending one does the work.
bool AddressFetcherJob::Queue(IBackgroundMgr* manager, AddressFetcherJob* job) {
  if (job == nullptr) return false;
  PendingJobs& pending = Pending();
  bool merged = false;
  {
    std::lock_guard<std::mutex> lock(pending.lock);
    auto it = pending.jobs.find(job->m_logId);
    if (it != pending.jobs.end()) {
      AddressFetcherJob* other = it->second;
      // Only this pairing needs action, as an end-point lookup already covers the departure. A
      // waiting job is simply upgraded; a running one has already read its kind, so it gets a flag
      // for another round.
      if (job->m_kind == kEndpoints && other->m_kind == kDeparture) {
        if (other->m_running) {
          other->m_endpointsWanted = true;
        } else {
          other->m_kind = kEndpoints;
        }
      }
      merged = true;
    } else {
      pending.jobs.emplace(job->m_logId, job);
      job->m_listed = true;
    }
  }
  // Deletion waits until the lock is released, because the destructor takes the same non-recursive
  // mutex.
  if (merged) {
    MXP_LOG_INFO("AddressFetcherJob: an address job of log %d is pending; no other is queued\n", job->m_logId);
    delete job;
    return true;
  }
  if (manager == nullptr || manager->AddJob(job, 0, 0) == 0) {
    MXP_LOG_ERROR("AddressFetcherJob: the address job of log %d was not queued\n", job->m_logId);
    delete job;
    return false;
  }
  return true;
}

bool AddressFetcherJob::IsPending(int32_t logId) {
  PendingJobs& pending = Pending();
  std::lock_guard<std::mutex> lock(pending.lock);
  return pending.jobs.count(logId) != 0;
}

AddressFetcherJob::Kind AddressFetcherJob::GetKind() const {
  std::lock_guard<std::mutex> lock(Pending().lock);
  return m_kind;
}

HRESULT AddressFetcherJob::executeJob(bool* /*touch*/, BackgroundMgr::JobHelper* /*helper*/) {
  Kind kind;
  {
    // Marking the job as running and reading its kind under one lock leaves Queue no gap in which
    // an upgrade could go unnoticed.
    std::lock_guard<std::mutex> lock(Pending().lock);
    m_running = true;
    kind = m_kind;
  }
  do {
    Fetch(kind);
  } while (TakeNextKind(&kind));
  delete this;
  return MXP_E_JOB_FINISHED;
}

bool AddressFetcherJob::TakeNextKind(Kind* kind) {
  PendingJobs& pending = Pending();
  std::lock_guard<std::mutex> lock(pending.lock);
  if (!m_endpointsWanted) {
    // Done: unlisted in the same step as the last look, so that a lookup
    // asked for from now on queues a job of its own instead of being left
    // to this one, which would not look again.
    auto it = pending.jobs.find(m_logId);
    if (it != pending.jobs.end() && it->second == this) pending.jobs.erase(it);
    m_listed = false;
    return false;
  }
  m_endpointsWanted = false;
  m_kind = kEndpoints;
  *kind = kEndpoints;
  return true;
}

void AddressFetcherJob::releaseJob() { delete this; }

void AddressFetcherJob::OnGeocoderResults(std::vector<RefPtr<GeocoderResult>> results) {
  m_results = std::move(results);
}

void AddressFetcherJob::Fetch(Kind kind) {
  // A second round must not mistake the first round's results for its own.
  m_results.clear();
  std::vector<GoogleMapsGeocoder::Position> positions;
  if (kind == kDeparture) {
    std::wstring departure, destination;
    if (SUCCEEDED(LogfileHelper::ReadAddresses(m_logId, departure, destination)) && !destination.empty()) {
      MXP_LOG_INFO("AddressFetcherJob: log %d already has both addresses\n", m_logId);
      return;
    }
    positions.push_back({m_latitude, m_longitude});
  } else {
    std::vector<GPSWaypoint> ends;
    if (FAILED(LogfileHelper::GetEndpoints(m_logId, ends)) || ends.size() != 2) {
      MXP_LOG_ERROR("AddressFetcherJob: log %d has no two end points; no lookup\n", m_logId);
      return;
    }
    positions.push_back({ends[0].latitude, ends[0].longitude});
    positions.push_back({ends[1].latitude, ends[1].longitude});
  }

  GoogleMapsGeocoder geocoder(this, positions);
  bool touch = true;
  geocoder.executeJob(&touch, nullptr);

  // With two results both addresses are written; if only the first is present, the destination is
  // written empty. A missing first result writes nothing, even when the second was found.
  if (m_results.size() == 2 && m_results[0] && m_results[1]) {
    LogfileHelper::WriteAddresses(m_logId, m_results[0]->GetAddress(), m_results[1]->GetAddress());
  } else if (!m_results.empty() && m_results[0]) {
    LogfileHelper::WriteAddresses(m_logId, m_results[0]->GetAddress(), std::wstring());
  } else {
    MXP_LOG_ERROR("AddressFetcherJob: no departure address for log %d; nothing written\n", m_logId);
  }
}
