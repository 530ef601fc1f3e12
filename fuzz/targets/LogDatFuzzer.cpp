// A drive log's track (log.dat) read the ways the panel reads it: the end
// points for the log page and the address look-up, the thinned route for
// the map request.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "VelaPanel/Car/GoogleStaticMapRetriever.h"
#include "VelaPanel/Car/LogfileEntry.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "fuzz/DriveLogFolder.h"

namespace {

bool Same(const GPSWaypoint& a, const GPSWaypoint& b) {
  return std::memcmp(&a.latitude, &b.latitude, sizeof a.latitude) == 0 &&
         std::memcmp(&a.longitude, &b.longitude, sizeof a.longitude) == 0 &&
         std::memcmp(&a.distance, &b.distance, sizeof a.distance) == 0 && a.time == b.time;
}

// Every waypoint read is one of the log's good entries, and all of them
// come back when they fit.
void CheckRoute(const std::vector<GPSWaypoint>& route, const std::vector<GPSWaypoint>& good, size_t entries,
                uint32_t maxCount) {
  if (route.size() > maxCount) std::abort();
  for (const GPSWaypoint& point : route) {
    bool found = false;
    for (const GPSWaypoint& entry : good) found = found || Same(point, entry);
    if (!found) std::abort();
  }
  if (entries <= maxCount && route.size() != good.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteDriveLogFile("log.dat", data, size);
  const int32_t id = fuzz::kDriveLogId;

  // The good entries, straight from the bytes.
  std::vector<GPSWaypoint> good;
  const bool isLog = size >= LogfileEntry::kHeaderSize && LogfileEntry::IsHeader(data);
  size_t entries = 0;
  for (size_t at = LogfileEntry::kHeaderSize; isLog && at + LogfileEntry::kSize <= size; at += LogfileEntry::kSize) {
    GPSWaypoint point;
    if (LogfileEntry::Decode(data + at, &point)) good.push_back(point);
    ++entries;
  }

  if (!LogfileHelper::HasLogData(id) || LogfileHelper::IsBeingRecorded(id)) std::abort();
  std::vector<GPSWaypoint> ends;
  if (SUCCEEDED(LogfileHelper::GetEndpoints(id, ends))) CheckRoute(ends, good, entries, 2);
  std::vector<GPSWaypoint> route;
  if (SUCCEEDED(LogfileHelper::GetRouteWaypoints(id, route, GoogleStaticMapRetriever::kMaxWaypoints))) {
    CheckRoute(route, good, entries, GoogleStaticMapRetriever::kMaxWaypoints);
  } else if (isLog && entries > 0 && entries <= GoogleStaticMapRetriever::kMaxWaypoints) {
    std::abort();  // a log whose entries all fit always reads
  }
  std::wstring url;
  GoogleStaticMapRetriever::GetUrl(id, url);

  // A partial entry at the end was cut off: whole entries remain.
  struct stat st{};
  const std::string path = fuzz::InputFolder() + "/data/logs/" + std::to_string(id) + "/log.dat";
  if (::stat(path.c_str(), &st) != 0) std::abort();
  if (isLog && entries > 0 &&
      static_cast<size_t>(st.st_size) != LogfileEntry::kHeaderSize + entries * LogfileEntry::kSize) {
    std::abort();
  }
  return 0;
}
