// What the track loggers need of the address lookup: whether lookups may go
// out now, and queuing the lookups of a log's departure and of both its
// ends. The application installs its AddressLookup with
// GPSLogger::SetAddressLookup for as long as it runs; without one, no
// address is looked up.
#pragma once

#include <cstdint>

class IAddressLookup {
 public:
  virtual ~IAddressLookup() = default;
  // True while the phone roams: nothing is looked up then.
  virtual bool IsRoaming() = 0;
  // Queues the lookup of the departure address of a log at the position
  // (called when the track has started). False when it was not queued.
  virtual bool QueueDepartureLookup(int32_t logId, double latitude, double longitude) = 0;
  // Queues the lookup of both ends of a closed log, read from its entries
  // when the lookup runs. False when it was not queued.
  virtual bool QueueEndpointsLookup(int32_t logId) = 0;
};
