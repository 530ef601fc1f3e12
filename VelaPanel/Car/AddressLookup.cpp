/*
 * Wraps each address request for a log in a fresh AddressFetcherJob and passes it to a worker's
 * queue, so the caller gets its answer before any lookup has run.
 */
#include "VelaPanel/Car/AddressLookup.h"

#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "VelaPanel/Car/AddressFetcherJob.h"
#include "VelaPanel/Car/MapService.h"
#include "VelaPanel/Phone/PhoneCalling.h"

AddressLookup::AddressLookup(IBackgroundMgr* manager) : m_manager(manager) {}

bool AddressLookup::IsRoaming() { return IsPhoneRoaming(); }

bool AddressLookup::QueueDepartureLookup(int32_t logId, double latitude, double longitude) {
  return Queue(new AddressFetcherJob(logId, latitude, longitude));
}

bool AddressLookup::QueueEndpointsLookup(int32_t logId) { return Queue(new AddressFetcherJob(logId)); }

bool AddressLookup::Queue(AddressFetcherJob* job) {
  if (job == nullptr) return false;
  // Resolved at each call and held by the RefPtr until the queuing is over.
  RefPtr<IBackgroundMgr> manager = BackgroundMgrRegistry::GetMgrOr(m_manager.Get(), MapService::kWorkerKey);
  return AddressFetcherJob::Queue(manager.Get(), job);
}
