// The address lookup the application installs for the track loggers
// (GPSLogger::SetAddressLookup): it queues AddressFetcherJobs on the
// map-service worker (MapService::kWorkerKey), or on the manager it is
// given.
#pragma once

#include <cstdint>

#include "Source/Jobs/IBackgroundMgr.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Car/IAddressLookup.h"

class AddressFetcherJob;

class AddressLookup : public IAddressLookup {
 public:
  // Null: the map-service manager of BackgroundMgrRegistry, asked at each
  // queuing.
  explicit AddressLookup(IBackgroundMgr* manager = nullptr);

  // The phone's roaming bit.
  bool IsRoaming() override;
  bool QueueDepartureLookup(int32_t logId, double latitude, double longitude) override;
  bool QueueEndpointsLookup(int32_t logId) override;

  // Queues the job (AddressFetcherJob::Queue: at most one per log); a
  // refused job is deleted.
  bool Queue(AddressFetcherJob* job);

 private:
  RefPtr<IBackgroundMgr> m_manager;
};
