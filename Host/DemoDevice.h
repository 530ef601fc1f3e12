// The demo device around the panel: its contacts, call log, GPS track,
// storage card with its music, media sources and map service (or the one
// the user names). The demo content (demo/ beside the host, with the music
// the build made) is copied onto the device the first time, so what the
// panel or the user changes (the call log, the music) stays on the device
// and the shipped files stay as they are.
#pragma once

#include <memory>
#include <string>

namespace plat {
class GpsdReceiver;
class NmeaReplay;
class SimulatedMapService;
}  // namespace plat

class DemoDevice {
 public:
  enum class GpsSource { DemoTrack, Gpsd, None };

  DemoDevice();
  ~DemoDevice();
  DemoDevice(const DemoDevice&) = delete;
  DemoDevice& operator=(const DemoDevice&) = delete;

  // Sets the device up under `deviceRoot` (a Linux path) from `demoFolder`;
  // missing demo content is reported and skipped. The panel's map service is
  // `mapService` (HOST:PORT) when given, else the simulated one; gpsd is read
  // on `gpsd` (HOST:PORT) when given, else on localhost at gpsd's port.
  void Prepare(const std::string& deviceRoot, const std::string& demoFolder, GpsSource gps,
               const std::string& mapService = std::string(), const std::string& gpsd = std::string());
  // Lets the simulated phone move its calls on (host loop).
  void Poll();
  // Milliseconds until Poll has something to do (UINT32_MAX: nothing).
  uint32_t MsUntilNextPoll();
  void Stop();

 private:
  std::unique_ptr<plat::NmeaReplay> m_replay;
  std::unique_ptr<plat::GpsdReceiver> m_gpsd;
  std::unique_ptr<plat::SimulatedMapService> m_maps;
};
