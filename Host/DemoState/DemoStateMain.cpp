// vela-demo-state DEMO_FOLDER: chooses the first playlist of the demo music
// with the panel's own music library, as the playlist page does on a device,
// and keeps the outcome in DEMO_FOLDER/music-state as the panel's data folder
// holds it: settings/state_cache and the panel's settings in registry.txt.
// The saved paths are device paths, so the state fits every demo device.
// The build runs it once the demo music is made; the host puts the state on
// a new device.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "Host/DemoDevice.h"
#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Host/ModulePaths.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "Source/Runtime/MxpEventWindow.h"
#include "VelaPanel/Music/AudioDataItem.h"
#include "VelaPanel/Music/MusicSettings.h"
#include "VelaPanel/Music/MusicState.h"
#include "VelaPanel/Music/VelaContentMgr.h"

namespace fs = std::filesystem;

namespace {

// Device form of a Linux path.
std::wstring DevicePath(const fs::path& path) {
  std::wstring wide = plat::Utf8ToWide(path.string());
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

// Runs the manager's jobs on this thread until none is left; false when
// that takes longer than a minute.
bool RunJobs(BackgroundMgr& jobs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    uint32_t waitMs = 0;
    jobs.RunUntilIdle(&waitMs);
    if (jobs.JobCount() == 0) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(waitMs, 50)));
  }
}

// The first playlist the playlist page would list, chosen; the current
// track as saved (a device path) in *track. The state is saved as it is
// set, and again when the content manager goes.
bool ChooseFirstPlaylist(std::string* track, std::string* error) {
  RefPtr<BackgroundMgr> jobs(new BackgroundMgr(0, false));
  VelaContentMgr content(jobs.Get());
  content.Init();
  if (!RunJobs(*jobs)) {
    *error = "the playlists were not listed within a minute";
    return false;
  }
  VelaContentMgr::ItemList playlists;
  content.GetPlaylists(playlists);
  if (playlists.empty()) {
    *error = "the demo music holds no playable playlist";
    return false;
  }
  MusicState* music = content.GetMusicState();
  if (FAILED(music->SetPlaylist(playlists[0])) || !RunJobs(*jobs) || !music->GetCurrentTrack() ||
      !(music->GetPlaylist() == playlists[0])) {
    *error = "the playlist " + plat::WideToUtf8(playlists[0]->GetPath()) + " cannot be chosen";
    return false;
  }
  *track = plat::WideToUtf8(MusicSettings::GetCurrentTrack());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DEMO_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path demo = fs::absolute(argv[1]);
  const fs::path out = demo / DemoDevice::kMusicStateFolder;
  // The panel's data folder while it chooses, with a device of its own.
  const fs::path device = out / "device";
  std::error_code ec;
  fs::remove_all(out, ec);
  if (ec || !fs::create_directories(device, ec)) {
    std::fprintf(stderr, "vela-demo-state: cannot make %s\n", device.c_str());
    return 1;
  }
  plat::Environment::SetDataFolder(DevicePath(out));
  plat::Environment::SetDeviceRoot(DevicePath(device));
  plat::RegistryStore& registry = plat::RegistryStore::Get();
  // The state is made for the build to keep: a registry file that cannot be
  // written fails the step instead of leaving the settings out.
  if (!registry.AttachFile((out / DemoDevice::kRegistryFile).string()) || registry.SaveFailing()) {
    std::fprintf(stderr, "vela-demo-state: cannot write the registry file in %s\n", out.c_str());
    return 1;
  }
  DemoDevice::PutDemoMusic(device.string(), demo.string());

  std::string track;
  std::string error;
  bool chosen = ChooseFirstPlaylist(&track, &error);
  if (chosen && registry.SaveFailing()) {
    error = "cannot write the registry file in " + out.string();
    chosen = false;
  }
  registry.DetachFile();
  MxpEventWindow::ReleaseInstance();
  ModulePaths::Destroy();
  // Only the state and the settings stay: the device, and the playlist
  // list the panel lists afresh on every device, go.
  fs::remove_all(device, ec);
  fs::remove(out / "settings" / "pls_cache", ec);
  if (!chosen) {
    std::fprintf(stderr, "vela-demo-state: %s\n", error.c_str());
    fs::remove_all(out, ec);
    return 1;
  }
  std::printf("vela-demo-state: %s is current in %s\n", track.c_str(), out.c_str());
  return 0;
}
