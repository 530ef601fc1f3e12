// The playlist cache file as the content manager's cache loads it at
// start-up; what it keeps is saved and must load back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "VelaPanel/Music/PlaylistCache.h"
#include "fuzz/FuzzSupport.h"

namespace {

struct Shown {
  std::wstring name;
  std::wstring path;
  int32_t count;
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> Listed(PlaylistCache& cache) {
  std::vector<RefPtr<PlaylistDataItem>> items;
  cache.GetList(items);
  std::vector<Shown> shown;
  for (const RefPtr<PlaylistDataItem>& item : items) {
    if (!item || item->GetKind() != PlaylistDataItem::kKindPlaylist) std::abort();
    shown.push_back({item->GetName(), item->GetPath(), item->GetTrackCount()});
  }
  return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A manager without a worker: nothing runs behind the target's back.
  static const RefPtr<BackgroundMgr> manager = [] {
    plat::Environment::SetDataFolder(fuzz::DevicePath(fuzz::InputFolder() + "/data"));
    return RefPtr<BackgroundMgr>(new BackgroundMgr(0, false));
  }();
  fuzz::WriteInputFile("data/settings/pls_cache", data, size);
  PlaylistCache cache(L"pls_cache", manager.Get());
  cache.LoadCache();
  const std::vector<Shown> loaded = Listed(cache);
  if (loaded.empty()) return 0;
  if (!cache.Save()) std::abort();
  cache.LoadCache();
  if (Listed(cache) != loaded) std::abort();
  return 0;
}
