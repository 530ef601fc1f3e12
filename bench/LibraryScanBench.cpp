// Browsing a music tree the way the playlist page does (each folder's
// sub-folders listed, then the tracks of each counted), over a generated tree
// of nested folders, against find listing the same tree.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Source/Jobs/IBackgroundJob.h"
#include "VelaPanel/Music/IContentEventDispatcher.h"
#include "VelaPanel/Music/IContentEventListener.h"
#include "VelaPanel/Music/PlaylistDataItem.h"
#include "VelaPanel/Music/VelaContentMgr.h"
#include "bench/BenchSupport.h"

extern char** environ;

namespace {

struct TreeShape {
  int top;
  int inner;
  int files;
};

// top x inner folders of `files` tracks each: 20 x 10 x 50 = 10,000 files.
TreeShape Shape() { return bench::Smoke() ? TreeShape{2, 2, 5} : TreeShape{20, 10, 50}; }

const std::string& Tree() {
  static const std::string root = [] {
    const TreeShape shape = Shape();
    const std::string path = bench::ScratchFolder() + "/tree";
    char name[64];
    for (int a = 0; a < shape.top; ++a) {
      for (int b = 0; b < shape.inner; ++b) {
        for (int f = 0; f < shape.files; ++f) {
          std::snprintf(name, sizeof name, "/Artist %02d/Album %02d/%02d Track.mp3", a, b, f);
          bench::WriteTextFile(path + name, "");
        }
      }
    }
    // A library is copied to the device long before it is browsed: the
    // folders are dated a day back (a folder changed in the last seconds
    // is read again each time it is listed).
    namespace fs = std::filesystem;
    const fs::file_time_type copied = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path)) {
      if (entry.is_directory()) fs::last_write_time(entry.path(), copied);
    }
    fs::last_write_time(path, copied);
    return path;
  }();
  return root;
}

// Keeps the sub-folders a scan announces.
class ScanResult : public IContentEventListener {
 public:
  void OnContentEvent(int32_t event, void* data) override {
    if (event == kContentEventScanFinished && data != nullptr) {
      items = *static_cast<VelaContentMgr::ItemList*>(data);
    }
  }
  VelaContentMgr::ItemList items;
};

// Runs the folder's scan and its track counts to the end on this thread;
// then the same for each sub-folder. Returns the tracks counted.
int64_t Browse(const std::wstring& folder, int64_t* folders) {
  IContentEventDispatcher dispatcher;
  ScanResult result;
  dispatcher.AddListener(&result);
  {
    VelaContentMgr::ScanFolderJob job(&dispatcher, folder);
    bool touch = true;
    while (job.executeJob(&touch, nullptr) != MXP_E_JOB_FINISHED) {
    }
  }
  dispatcher.RemoveListener(&result);
  int64_t tracks = 0;
  for (const RefPtr<PlaylistDataItem>& item : result.items) {
    ++*folders;
    tracks += item->GetTrackCount() + Browse(item->GetPath(), folders);
  }
  return tracks;
}

void VelaScan(benchmark::State& state) {
  const std::wstring root = bench::DevicePath(Tree()) + L"\\";
  int64_t tracks = 0;
  int64_t folders = 0;
  for (auto _ : state) {
    folders = 0;
    tracks = Browse(root, &folders);
  }
  const TreeShape shape = Shape();
  state.counters["files"] = static_cast<double>(shape.top * shape.inner * shape.files);
  state.counters["tracks"] = static_cast<double>(tracks);
  state.counters["folders"] = static_cast<double>(folders);
}

void FindScan(benchmark::State& state) {
  const std::string root = Tree();
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("find"), const_cast<char*>(root.c_str()), nullptr};
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) {
      state.SkipWithError("find failed");
      break;
    }
  }
  const TreeShape shape = Shape();
  state.counters["files"] = static_cast<double>(shape.top * shape.inner * shape.files);
}

void Register() {
  auto* vela = benchmark::RegisterBenchmark("LibraryScan/Vela", VelaScan);
  auto* find = benchmark::RegisterBenchmark("LibraryScan/find", FindScan);
  for (auto* b : {vela, find}) {
    b->Unit(benchmark::kMillisecond);
    if (bench::Smoke()) b->Iterations(1);
  }
}
const bool g_registered = (Register(), true);

}  // namespace
