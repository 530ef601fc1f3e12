// Loading and saving the playlist cache file with 10,000 entries, through
// the cache's own load and the serializer's save (a working file, synced and
// renamed over the old one).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Platform/Core/Paths.h"
#include "VelaPanel/Music/PlaylistCache.h"
#include "VelaPanel/Music/PlaylistDataItem.h"
#include "bench/BenchSupport.h"

namespace {

int Entries() { return bench::Smoke() ? 100 : 10000; }

// A hundred entries share a folder and the track counts cycle from 12 to 51. Entry 250 is
// "Playlist 250" in "Folder 2" with 12 + 10 = 22 tracks.
std::vector<RefPtr<PlaylistDataItem>> MakeEntries(int count) {
  std::vector<RefPtr<PlaylistDataItem>> list;
  for (int i = 0; i < count; ++i) {
    const std::wstring name = L"Playlist " + std::to_wstring(i);
    RefPtr<PlaylistDataItem> item(new PlaylistDataItem(
        name, L"\\Storage Card\\Music\\Folder " + std::to_wstring(i / 100) + L"\\" + name + L".m3u",
        PlaylistDataItem::kKindPlaylist));
    item->SetTrackCount(12 + i % 40, true);
    list.push_back(item);
  }
  return list;
}

// The cache files go to the settings folder of a scratch data folder.
void UseScratchDataFolder() { plat::Environment::SetDataFolder(bench::DevicePath(bench::ScratchFolder())); }

void CacheSave(benchmark::State& state) {
  // The data folder is set first, so that the settings folder is made below the scratch folder.
  UseScratchDataFolder();
  SerializerBase::CreateSettingsFolder();
  const std::vector<RefPtr<PlaylistDataItem>> list = MakeEntries(Entries());
  Serializer<PlaylistDataItem> file(L"bench_pls_cache");
  bool saved = true;
  // After a first failure the && skips the remaining saves, and the run is then reported as an
  // error rather than as a time.
  for (auto _ : state) saved = saved && file.SaveObjects(PlaylistCache::kVersion, list);
  if (!saved) state.SkipWithError("the cache file was not saved");
  state.counters["entries"] = static_cast<double>(list.size());
}

void CacheLoad(benchmark::State& state) {
  UseScratchDataFolder();
  SerializerBase::CreateSettingsFolder();
  {
    // Written once, untimed, under the name and version the cache below reads. The block ends the
    // serializer's life before the cache is created.
    Serializer<PlaylistDataItem> file(L"pls_cache");
    if (!file.SaveObjects(PlaylistCache::kVersion, MakeEntries(Entries()))) {
      state.SkipWithError("the cache file was not saved");
      return;
    }
  }
  PlaylistCache cache(L"pls_cache");
  std::vector<RefPtr<PlaylistDataItem>> loaded;
  for (auto _ : state) {
    cache.LoadCache();
    // Only LoadCache is timed. The list is fetched with the clock stopped, and its size after the
    // last pass becomes the counter, which shows whether the load really delivered the entries.
    state.PauseTiming();
    loaded.clear();
    cache.GetList(loaded);
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(loaded.size());
}

void Register() {
  auto* save = benchmark::RegisterBenchmark("CacheFile/Save", CacheSave);
  auto* load = benchmark::RegisterBenchmark("CacheFile/Load", CacheLoad);
  for (auto* b : {save, load}) {
    b->Unit(benchmark::kMillisecond);
    if (bench::Smoke()) b->Iterations(1);
  }
}
// The comma expression runs Register while statics are initialized, so both benchmarks are known
// before main starts.
const bool g_registered = (Register(), true);

}  // namespace
