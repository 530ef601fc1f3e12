// Changes below one folder of the device, watched through inotify.
//
// A thread of its own waits on the inotify descriptor together with a stop
// event. Changes that come in a burst (a card being copied to) are told once,
// as the union of their kinds (FileChange.h), when the folder has been quiet
// for kSettleMs, or kMaxDelayMs after the first of them at the latest. These
// waits are on real time: they pace the kernel's own events.
//
// A folder that does not exist (a storage card that is out) is looked for
// again at Rescan; sub-folders made later are watched as they appear. A
// folder reached twice through links is watched once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Storage/WatchThread.h"

namespace plat {

class FolderWatch {
 public:
  // Called on the watch's thread with the kinds of change seen.
  using Callback = std::function<void(uint32_t changes)>;

  static constexpr uint32_t kSettleMs = 100;
  static constexpr uint32_t kMaxDelayMs = 1000;
  static constexpr size_t kMaxFolders = 4096;
  static constexpr int kMaxDepth = 64;
  static constexpr uint32_t kStopTimeoutMs = WatchThread::kStopTimeoutMs;

  // Watches `folder` (a device path) and, with `recursive`, its sub-folders.
  // Null when inotify or the thread cannot be had.
  static std::unique_ptr<FolderWatch> Start(const std::wstring& folder, bool recursive, Callback callback);

  // Stops the watch: no callback runs once this returns. The thread is
  // waited for; one that does not end in time is left to end on its own
  // with its state. Safe to call more than once.
  void Stop();
  // Stops the watch.
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Builds the watched tree anew (a card came or went) on the watch's
  // thread, and waits until that is done (at most kStopTimeoutMs), so that a
  // change made right after it is seen.
  void Rescan();
  // Folders watched after the last build or change; for tests and logs.
  size_t WatchedFolders() const;
  // Rebuilds done so far (the first build counts); tests wait on it.
  uint64_t Builds() const;

  struct State;

 private:
  FolderWatch() = default;
  std::shared_ptr<State> m_state;
};

}  // namespace plat
