#include "Host/DemoDevice.h"

#include <cstdio>
#include <filesystem>

#include "Platform/Gps/GpsReceiver.h"
#include "Platform/Gps/GpsdReceiver.h"
#include "Platform/Gps/NmeaReplay.h"
#include "Platform/Gps/SimulatedGps.h"
#include "Platform/Bluetooth/BluetoothStack.h"
#include "Platform/Core/Paths.h"
#include "Platform/Core/SpecialFolders.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/MapService/SimulatedMapService.h"
#include "Platform/Media/MediaSourceRegistry.h"
#include "Platform/Phone/SimulatedPhone.h"
#include "Platform/Power/PowerService.h"
#include "Platform/Phone/VCardContactsStore.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Storage/SimulatedStorageCard.h"

namespace fs = std::filesystem;

namespace {
void Say(const std::string& line) {
  std::printf("[host] %s\n", line.c_str());
  std::fflush(stdout);
}

// Copies `from` to `to` unless `to` exists; false (with a line) on failure.
bool CopyOnce(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(to, ec)) return true;
  if (!fs::exists(from, ec)) {
    Say("demo content " + from.string() + " is missing; the device goes without it");
    return false;
  }
  fs::create_directories(to.parent_path(), ec);
  fs::copy(from, to, fs::copy_options::recursive, ec);
  if (ec) {
    Say("cannot copy " + from.string() + " to " + to.string() + ": " + ec.message());
    return false;
  }
  return true;
}

constexpr wchar_t kStorageCardKey[] = L"System\\StorageManager\\Profiles\\SDMemory";
// Where the panel looks for its map service's host.
constexpr wchar_t kPanelKey[] = L"\\Software\\Valmora\\DozadOdiroru\\Panels\\Valmora Kestrel Panel\\";
constexpr wchar_t kMapServiceHostValue[] = L"MapServiceHost";
// The panel's current track: set once a playlist has been chosen.
constexpr wchar_t kCurrentTrackValue[] = L"CurrentTrack";
// The panel's music state file, in the data folder.
constexpr char kStateFile[] = "settings/state_cache";
}  // namespace

DemoDevice::DemoDevice() = default;

DemoDevice::~DemoDevice() { Stop(); }

void DemoDevice::PutDemoMusic(const std::string& deviceRoot, const std::string& demoFolder) {
  // The storage card is a folder of the device root; the demo music is on it.
  const fs::path root(deviceRoot);
  if (!demoFolder.empty()) {
    std::error_code ec;
    fs::create_directories(root / "Storage Card", ec);
    CopyOnce(fs::path(demoFolder) / "music", root / "Storage Card" / "Music");
  }
  plat::RegistryStore& registry = plat::RegistryStore::Get();
  if (!registry.GetString(plat::RegistryRoot::LocalMachine, kStorageCardKey, L"Folder", nullptr)) {
    registry.SetString(plat::RegistryRoot::LocalMachine, kStorageCardKey, L"Folder", L"Storage Card");
  }
}

void DemoDevice::ChooseDemoPlaylist(const std::string& deviceRoot, const std::string& dataFolder,
                                    const std::string& demoFolder) {
  const fs::path made = fs::path(demoFolder) / kMusicStateFolder;
  const fs::path madeState = made / kStateFile;
  const fs::path state = fs::path(dataFolder) / kStateFile;
  std::error_code ec;
  if (!fs::exists(madeState, ec)) return;  // a demo without music, or another demo folder
  // A state the panel keeps (its file, a save that stopped half-way, or a
  // current track) is the user's: it stays.
  plat::RegistryStore& registry = plat::RegistryStore::Get();
  for (const char* suffix : {"", ".wrk", ".tmp"}) {
    if (fs::exists(state.string() + suffix, ec) || ec) return;
  }
  if (registry.GetString(plat::RegistryRoot::LocalMachine, kPanelKey, kCurrentTrackValue, nullptr)) return;

  // The panel's settings that go with the state (the current track), then
  // the state file itself: the file's presence marks the choice as made.
  plat::RegistryStore settings;
  std::string bytes;
  if (!settings.LoadFile((made / kRegistryFile).string()) || !plat::ReadWholeFile(madeState.string(), &bytes)) {
    Say("the demo music state in " + made.string() + " cannot be read; no playlist is chosen");
    return;
  }
  // A device without the demo's music (another device root) gets nothing.
  std::wstring track;
  if (!settings.GetString(plat::RegistryRoot::LocalMachine, kPanelKey, kCurrentTrackValue, &track) ||
      !fs::is_regular_file(plat::ToNativePath(plat::Utf8ToWide(deviceRoot) + track), ec)) {
    return;
  }
  for (const std::wstring& name : settings.ValueNames(plat::RegistryRoot::LocalMachine, kPanelKey)) {
    plat::RegistryValue value;
    if (registry.QueryValue(plat::RegistryRoot::LocalMachine, kPanelKey, name, nullptr) ||
        !settings.QueryValue(plat::RegistryRoot::LocalMachine, kPanelKey, name, &value)) {
      continue;
    }
    registry.SetValue(plat::RegistryRoot::LocalMachine, kPanelKey, name, value);
  }
  fs::create_directories(state.parent_path(), ec);
  if (!plat::WriteFileAtomically(state.string(), bytes.data(), bytes.size())) {
    Say("cannot write " + state.string() + "; no playlist is chosen");
    return;
  }
  Say("the first demo playlist is chosen");
}

void DemoDevice::Prepare(const std::string& deviceRoot, const std::string& dataFolder, const std::string& demoFolder,
                         GpsSource gps, const std::string& mapService, const std::string& gpsd) {
  const fs::path root(deviceRoot);
  const fs::path demo(demoFolder);

  // On the user's real home nothing of the demo is copied there; the music
  // library finds the desktop's music folder.
  const bool userHome = plat::SpecialFolders::DeviceIsUserHome();
  if (userHome) Say("the device is the user's home: no demo content is copied");
  if (!userHome) CopyOnce(demo / "phone" / "contacts", root / "Contacts");
  plat::VCardContactsStore::Instance().SetFolder((root / "Contacts").string());
  if (!userHome) CopyOnce(demo / "phone" / "CallLog.txt", root / "Phone" / "CallLog.txt");
  plat::SimulatedPhone::Instance().SetCallLogFile((root / "Phone" / "CallLog.txt").string());

  // A card the script took out in an earlier run is the device's card: it
  // goes back in before anything is put on a card.
  plat::SimulatedStorageCard& card = plat::SimulatedStorageCard::Instance();
  if (card.IsTakenOut()) {
    std::string error;
    if (card.PutBack(&error)) {
      Say("the storage card taken out in an earlier run is put back");
    } else {
      Say("the storage card taken out in an earlier run stays out: " + error);
    }
  }
  PutDemoMusic(deviceRoot, userHome ? std::string() : demoFolder);
  // The first demo playlist is chosen on a new device.
  if (!userHome) ChooseDemoPlaylist(deviceRoot, dataFolder, demoFolder);
  plat::RegistryStore& registry = plat::RegistryStore::Get();

  // The phone's Bluetooth radio starts off with no device linked; a stored
  // state (from the registry file) stays.
  if (!registry.GetDword(plat::RegistryRoot::LocalMachine, plat::kBluetoothStatePath, plat::kBluetoothStateValue,
                         nullptr)) {
    registry.SetDword(plat::RegistryRoot::LocalMachine, plat::kBluetoothStatePath, plat::kBluetoothStateValue, 0);
  }

  // The battery starts full, without external power; a stored state stays.
  if (!registry.GetDword(plat::RegistryRoot::LocalMachine, plat::kBatteryStatePath, plat::kBatteryStateValue,
                         nullptr)) {
    registry.SetDword(plat::RegistryRoot::LocalMachine, plat::kBatteryStatePath, plat::kBatteryStateValue,
                      100u << plat::kBatteryStateLevelShift);
  }

  // Media files other than those the player control plays go through the
  // file source.
  plat::MediaSourceRegistry::RegisterFileSource(registry, plat::MediaSourceRegistry::DefaultExtensions());

  // Addresses and route maps come from the map service named, or from the
  // simulated one.
  std::string mapHost = mapService;
  if (mapHost.empty()) {
    m_maps = std::make_unique<plat::SimulatedMapService>();
    if (m_maps->Start()) {
      mapHost = m_maps->HostAndPort();
    } else {
      Say("map service: cannot start; no addresses or maps");
      m_maps.reset();
    }
  }
  if (!mapHost.empty()) {
    registry.SetString(plat::RegistryRoot::LocalMachine, kPanelKey, kMapServiceHostValue,
                       std::wstring(mapHost.begin(), mapHost.end()));
    Say("map service on " + mapHost);
  }

  if (gps == GpsSource::DemoTrack) {
    m_replay = std::make_unique<plat::NmeaReplay>(plat::SimulatedGps::Instance());
    const fs::path track = demo / "gps" / "demo-drive.nmea";
    if (m_replay->Load(track.string()) && m_replay->Start(1000, true)) {
      Say("GPS: replaying " + track.string());
    } else {
      Say("GPS: cannot replay " + track.string() + "; no fixes");
      m_replay.reset();
    }
  } else if (gps == GpsSource::Gpsd) {
    if (gpsd.empty()) {
      m_gpsd = std::make_unique<plat::GpsdReceiver>();
    } else {
      // HOST:PORT; an IPv6 address loses its brackets.
      const size_t colon = gpsd.rfind(':');
      std::string host = gpsd.substr(0, colon);
      if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
      m_gpsd = std::make_unique<plat::GpsdReceiver>(host, gpsd.substr(colon + 1));
    }
    plat::GpsReceiver::Install(m_gpsd.get());
    Say("GPS: reading gpsd on " + (gpsd.empty() ? std::string("localhost") : gpsd));
  }
}

void DemoDevice::Poll() { plat::SimulatedPhone::Instance().Poll(); }

uint32_t DemoDevice::MsUntilNextPoll() { return plat::SimulatedPhone::Instance().MsUntilNextStep(); }

void DemoDevice::Stop() {
  if (m_replay) m_replay->Stop();
  m_replay.reset();
  if (m_gpsd) plat::GpsReceiver::Install(nullptr);
  m_gpsd.reset();
  if (m_maps) m_maps->Stop();
  m_maps.reset();
}
