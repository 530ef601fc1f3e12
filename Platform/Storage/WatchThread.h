// The thread of a watch of the file system (FolderWatch, CardWatch) and the
// way it tells what it saw. The thread waits on the watch's descriptors
// together with the stop event and tells through Deliver, which calls
// nothing once the watch is stopping. The watch's state shared with the
// thread holds this object, so a thread that does not end in time keeps
// what it uses.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Platform/Core/SystemThread.h"
#include "Platform/Net/FdEvent.h"

namespace plat {

class WatchThread {
 public:
  static constexpr uint32_t kStopTimeoutMs = 5000;

  // False when the system gave no stop event: the watch cannot be had.
  bool Valid() const { return m_stop.Valid(); }
  // Set once the watch is stopping; readable (POLLIN) from then on.
  const FdEvent& StopEvent() const { return m_stop; }

  // Calls `tell` unless the watch is stopping; Stop waits for a call that
  // runs.
  template <typename Tell>
  void Deliver(Tell&& tell) {
    std::lock_guard<std::mutex> lock(m_deliverLock);
    if (m_open) tell();
  }

  // Starts `procedure` on a thread of its own (once); false, with a log line
  // naming `who`, when no thread can be had.
  bool Start(const char* who, SystemThread::Procedure procedure);
  // No Deliver calls anything once this returns. The stop event is set and
  // the thread waited for; one that does not end within kStopTimeoutMs is
  // logged and left to end on its own. Safe to call more than once.
  void Stop(const char* who);

 private:
  FdEvent m_stop;
  std::mutex m_deliverLock;
  bool m_open = true;
  std::mutex m_threadLock;  // guards m_thread
  std::shared_ptr<SystemThread> m_thread;
};

}  // namespace plat
