// NMEA sentences line by line as the replay of a recorded track feeds the
// parser; every epoch it completes must hold values a receiver can report.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/Gps/NmeaParser.h"
#include "Platform/Gps/NmeaReplay.h"
#include "Platform/Gps/SimulatedGps.h"

namespace {

void CheckEpoch(const plat::GpsPosition& p) {
  if ((p.validFields & plat::kGpsValidLatitude) && !(std::fabs(p.latitude) <= 90.0)) std::abort();
  if ((p.validFields & plat::kGpsValidLongitude) && !(std::fabs(p.longitude) <= 180.0)) std::abort();
  if ((p.validFields & plat::kGpsValidSpeed) && !(p.speedKnots >= 0.0f)) std::abort();
  if ((p.validFields & plat::kGpsValidHeading) && !(p.headingDegrees >= 0.0f && p.headingDegrees <= 360.0f)) {
    std::abort();
  }
  if ((p.validFields & plat::kGpsValidSatellitesUsed) && p.satellitesUsed < 0) std::abort();
  if ((p.validFields & plat::kGpsValidSatellitesInView) && p.satellitesInView < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  plat::NmeaParser parser;
  plat::GpsPosition epoch;
  size_t epochs = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string reason;
    const plat::NmeaParser::Result result = parser.Feed(text.substr(start, end - start), &reason);
    if ((result == plat::NmeaParser::Result::BadChecksum || result == plat::NmeaParser::Result::Malformed) &&
        reason.empty()) {
      std::abort();  // a refused line always says why
    }
    for (; parser.TakeEpoch(&epoch); ++epochs) CheckEpoch(epoch);
    start = end + 1;
  }
  for (; parser.Finish(&epoch); ++epochs) CheckEpoch(epoch);

  // The replay reads the same text into as many epochs.
  plat::SimulatedGps gps;
  plat::NmeaReplay replay(gps);
  replay.LoadText(text);
  if (replay.EpochCount() != epochs) std::abort();
  return 0;
}
