// Watches the place where a storage card appears on the device: its folder
// coming or going in the folder above it (inotify on that parent, since a
// mount point fires no events of its own), and the system's mount table
// changing (/proc/self/mountinfo), as it does when a card is mounted on the
// folder, or on what a link there points to, or unmounted from it.
//
// A thread of its own waits for either together with a stop event and calls
// the callback after each such change; the callback looks at the folder
// itself to tell what changed.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace plat {

class CardWatch {
 public:
  // Called on the watch's thread when the folder may have come or gone.
  using Callback = std::function<void()>;

  // Watches `folder` (a device path). Null (with a log line) when neither
  // its parent folder nor the mount table can be watched, or no thread can
  // be had.
  static std::unique_ptr<CardWatch> Start(const std::wstring& folder, Callback callback);

  // No callback runs once this returns; the thread is waited for, and one
  // that does not end in time (WatchThread::kStopTimeoutMs) is left to end
  // on its own with its state.
  void Stop();
  ~CardWatch();
  CardWatch(const CardWatch&) = delete;
  CardWatch& operator=(const CardWatch&) = delete;

  struct State;

 private:
  CardWatch() = default;
  std::shared_ptr<State> m_state;
};

}  // namespace plat
