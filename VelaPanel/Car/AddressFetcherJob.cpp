#include "VelaPanel/Car/AddressFetcherJob.h"

#include "Source/Runtime/MxpLog.h"
#include "VelaPanel/Car/GoogleMapsGeocoder.h"
#include "VelaPanel/Car/LogfileHelper.h"

AddressFetcherJob::AddressFetcherJob(int32_t logId, double latitude, double longitude)
    : m_kind(kDeparture), m_logId(logId), m_latitude(latitude), m_longitude(longitude) {}

AddressFetcherJob::AddressFetcherJob(int32_t logId) : m_kind(kEndpoints), m_logId(logId) {}

HRESULT AddressFetcherJob::executeJob(bool* /*touch*/, BackgroundMgr::JobHelper* /*helper*/) {
  Fetch();
  delete this;
  return MXP_E_JOB_FINISHED;
}

void AddressFetcherJob::releaseJob() { delete this; }

void AddressFetcherJob::OnGeocoderResults(std::vector<RefPtr<GeocoderResult>> results) {
  m_results = std::move(results);
}

void AddressFetcherJob::Fetch() {
  std::vector<GoogleMapsGeocoder::Position> positions;
  if (m_kind == kDeparture) {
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

  if (m_results.size() == 2 && m_results[0] && m_results[1]) {
    LogfileHelper::WriteAddresses(m_logId, m_results[0]->GetAddress(), m_results[1]->GetAddress());
  } else if (!m_results.empty() && m_results[0]) {
    LogfileHelper::WriteAddresses(m_logId, m_results[0]->GetAddress(), std::wstring());
  } else {
    MXP_LOG_ERROR("AddressFetcherJob: no departure address for log %d; nothing written\n", m_logId);
  }
}
