/*
 * A receiver without hardware: callers inject reports, and these go out through the publishing of
 * the base class. Activate and Deactivate keep the published device status and the m_started event
 * in step, and a feed thread waits on that event.
 */
#include "Platform/Gps/SimulatedGps.h"

#include "Platform/Core/Clock.h"
#include "Platform/Core/Result.h"

namespace plat {

GpsPosition GpsFix(double latitude, double longitude, float speedKnots, float hdop) {
  GpsPosition position;
  position.validFields = kGpsValidUtcTime | kGpsValidLatitude | kGpsValidLongitude | kGpsValidSpeed |
                         kGpsValidHdop | kGpsValidSatellitesUsed;
  position.utcTimeMs = Clock::Get().UnixTimeMs();
  position.latitude = latitude;
  position.longitude = longitude;
  position.speedKnots = speedKnots;
  position.hdop = hdop;
  position.fixQuality = 1;
  position.fixType = 3;
  position.satellitesUsed = 8;
  return position;
}

SimulatedGps::SimulatedGps() {
  SetDeviceName(L"simulated");
  PublishStatus(GpsDeviceStatus::Off);
}

SimulatedGps::~SimulatedGps() = default;

SimulatedGps& SimulatedGps::Instance() {
  // Never deleted, so threads still using it at process exit do not meet a destroyed object.
  static SimulatedGps* instance = new SimulatedGps();  // lives as long as the process
  return *instance;
}

void SimulatedGps::InjectFix(const GpsPosition& position) { Publish(position); }

void SimulatedGps::LoseFix() {
  GpsPosition position;
  // Latitude and longitude stay out of the valid fields, which is what marks the report as having
  // no fix.
  position.validFields = kGpsValidUtcTime | kGpsValidSatellitesInView;
  position.utcTimeMs = Clock::Get().UnixTimeMs();
  position.fixType = 1;
  position.satellitesInView = 3;
  Publish(position);
}

void SimulatedGps::SetDeviceState(GpsDeviceStatus status) { PublishStatus(status); }

void SimulatedGps::FailNextOpen(uint32_t error) { m_failNextOpen.store(error); }

bool SimulatedGps::Activate(uint32_t* error) {
  // The exchange takes the error and clears it in one step, so one request fails exactly one
  // start.
  const uint32_t failure = m_failNextOpen.exchange(0);
  if (error != nullptr) *error = failure;
  if (failure != 0) return false;
  PublishStatus(GpsDeviceStatus::On);
  m_started.Set();
  return true;
}

void SimulatedGps::Deactivate() {
  m_started.Reset();
  PublishStatus(GpsDeviceStatus::Off);
}

}  // namespace plat
