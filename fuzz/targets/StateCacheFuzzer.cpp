// The music state's file as the player restores it at start-up (with the
// saved current track present); the state it restores is saved when it
// ends and must be restored the same the next time.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/Core/Paths.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "VelaPanel/Music/MusicSettings.h"
#include "VelaPanel/Music/MusicState.h"
#include "fuzz/FuzzSupport.h"

namespace {

struct Restored {
  bool any = false;
  std::wstring name;
  std::wstring path;
  int32_t kind = 0;
  int32_t count = 0;
  bool operator==(const Restored&) const = default;
};

// A start of the player: the state read, looked at, and saved at its end.
Restored Start(BackgroundMgr* manager) {
  MusicState state(manager, nullptr);
  Restored restored;
  const RefPtr<PlaylistDataItem> playlist = state.GetPlaylist();
  state.GetCurrentTrack();
  state.GetCurrentTrackNumber();
  if (playlist) {
    restored = {true, playlist->GetName(), playlist->GetPath(), playlist->GetKind(), state.GetTrackCount()};
  }
  return restored;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A manager without a worker: the rebuild a restored state queues never
  // runs, so a path from the input is never listed.
  static const RefPtr<BackgroundMgr> manager = [] {
    plat::Environment::SetDataFolder(fuzz::DevicePath(fuzz::InputFolder() + "/data"));
    fuzz::WriteInputFile("track.mp3", nullptr, 0);
    return RefPtr<BackgroundMgr>(new BackgroundMgr(0, false));
  }();
  MusicSettings::SetCurrentTrack(fuzz::DevicePath(fuzz::InputFolder() + "/track.mp3"));
  MusicSettings::SetCurrentTrackNumber(0);
  fuzz::WriteInputFile("data/settings/state_cache", data, size);
  const Restored first = Start(manager.Get());
  if (!first.any) return 0;
  if (Start(manager.Get()) != first) std::abort();
  return 0;
}
