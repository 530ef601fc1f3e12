// The demo device around the panel: its contacts, call log, GPS track,
// storage card with its music, media sources and map service (or the one
// the user names). The demo content (demo/ beside the host, with the music
// the build made) is copied onto the device the first time, so what the
// panel or the user changes (the call log, the music) stays on the device
// and the shipped files stay as they are. A new device also starts with the
// first demo playlist chosen: the music state the build made with the
// panel's own code (vela-demo-state) is put in the data folder when the
// panel keeps none there.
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
  // Below the demo folder: the panel's music state for the demo music, as
  // the panel's data folder holds it (the state file, and the registry file
  // with the settings that go with it).
  static constexpr char kMusicStateFolder[] = "music-state";
  static constexpr char kRegistryFile[] = "registry.txt";

  DemoDevice();
  ~DemoDevice();
  DemoDevice(const DemoDevice&) = delete;
  DemoDevice& operator=(const DemoDevice&) = delete;

  // Sets the device up under `deviceRoot` (a Linux path) from `demoFolder`,
  // the panel's data in `dataFolder`; missing demo content is reported and
  // skipped. The panel's map service is `mapService` (HOST:PORT) when given,
  // else the simulated one; gpsd is read on `gpsd` (HOST:PORT) when given,
  // else on localhost at gpsd's port.
  void Prepare(const std::string& deviceRoot, const std::string& dataFolder, const std::string& demoFolder,
               GpsSource gps, const std::string& mapService = std::string(), const std::string& gpsd = std::string());
  // The storage card (a folder of the device root, named in the registry
  // unless a name is there) with the demo's music copied onto it once; an
  // empty `demoFolder` copies nothing.
  static void PutDemoMusic(const std::string& deviceRoot, const std::string& demoFolder);
  // Lets the simulated phone move its calls on (host loop).
  void Poll();
  // Milliseconds until Poll has something to do (UINT32_MAX: nothing).
  uint32_t MsUntilNextPoll();
  void Stop();

 private:
  // Puts the demo's music state into the data folder and its settings into
  // the registry, unless the panel keeps a music state of its own there or
  // the device does not hold the demo's chosen track.
  static void ChooseDemoPlaylist(const std::string& deviceRoot, const std::string& dataFolder,
                                 const std::string& demoFolder);

  std::unique_ptr<plat::NmeaReplay> m_replay;
  std::unique_ptr<plat::GpsdReceiver> m_gpsd;
  std::unique_ptr<plat::SimulatedMapService> m_maps;
};
