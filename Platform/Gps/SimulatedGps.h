// The simulated GPS receiver of the demo device. Its control API is used by
// the host and the tests: inject a fix, lose the fix, set the device state,
// make the next start fail. The NMEA replay feeds it from a recorded track.
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/Core/Sync.h"
#include "Platform/Gps/GpsReceiver.h"

namespace plat {

// A fix at the position with the given speed and horizontal dilution of
// precision, stamped with the clock's Unix time: latitude, longitude, speed,
// HDOP, time and satellite count valid.
GpsPosition GpsFix(double latitude, double longitude, float speedKnots, float hdop);

class SimulatedGps : public GpsReceiver {
 public:
  SimulatedGps();
  ~SimulatedGps() override;

  // The process's own simulator: in force unless another receiver was
  // installed.
  static SimulatedGps& Instance();

  // Control. Publishes the position as given (a report without latitude
  // and longitude is a report of no fix).
  void InjectFix(const GpsPosition& position);
  // Publishes a report without a fix (time and satellites in view only).
  void LoseFix();
  void SetDeviceState(GpsDeviceStatus status);
  // The next start (first session's open) fails with this system error.
  void FailNextOpen(uint32_t error);
  // Set while the receiver is started (a session is open), reset when the
  // last session closes: a feed waits on it instead of publishing to nobody.
  Event& Started() { return m_started; }

 protected:
  bool Activate(uint32_t* error) override;
  void Deactivate() override;

 private:
  std::atomic<uint32_t> m_failNextOpen{0};
  Event m_started{true, false};
};

}  // namespace plat
