// Watches the machine's IP addresses while HTTP connections are open and
// tells each of them every time the address table changes. A lazily created
// singleton with one monitor thread, which runs from the first connection's
// open to the last one's close (connections of several workers may be open
// at once); HasIpAddress answers for any caller whether a usable address
// exists.
//
// Connections hold the monitor they opened with (Acquire) until they are
// destroyed: the application releases the singleton at shutdown while a
// request may still run on a background worker, and the monitor must stay
// alive under that request. A released monitor tells its connections to
// give their requests up.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "Platform/Core/Sync.h"

class HTTPConnection;

namespace plat {
class FdEvent;
class SystemThread;
}  // namespace plat

class InternetConnectionListener {
 public:
  // Monitor's answer when a thread already runs.
  static constexpr uint32_t kErrorAlreadyRunning = 1247;
  // Monitor's answer once the monitor has been released.
  static constexpr uint32_t kErrorReleased = 1062;
  static constexpr uint32_t kStopWaitMs = 1000;

  // The singleton, created on first use; null when it cannot be made. The
  // pointer stays valid until Release.
  static InternetConnectionListener* GetInstance();
  // The singleton as a shared reference, which keeps the monitor alive
  // after a Release until the holder lets it go.
  static std::shared_ptr<InternetConnectionListener> Acquire();

  // Adds `connection` to those told about changes (not owned).
  void SetConnection(HTTPConnection* connection);
  // Stops telling `connection` (nothing when it is not told).
  void ClearConnection(HTTPConnection* connection);
  // An open connection: told about changes, and the monitor thread runs
  // (Monitor's answer) ...
  uint32_t Watch(HTTPConnection* connection);
  // ... until the last connection watched is closed.
  void Unwatch(HTTPConnection* connection);
  // Starts the monitor thread: 0, kErrorAlreadyRunning, or a system error.
  uint32_t Monitor();
  // Stops the monitor thread; 1 when none runs or it stopped. A thread that
  // does not end in time is logged and left to end on its own.
  int StopMonitor();
  // 0 when the machine has a usable IP address, 1 otherwise.
  static uint32_t HasIpAddress();
  // Marks the monitor released (connections that hold it give their
  // requests up), stops its thread and drops the singleton: the monitor is
  // freed once no connection holds it any more. The next GetInstance makes
  // a new one.
  void Release();
  bool IsReleased() const { return m_released.load(); }

 private:
  // What the monitor thread shares with the singleton; it stays alive as
  // long as a thread that was left to end on its own still runs.
  struct Shared {
    plat::CriticalSection lock;
    std::vector<HTTPConnection*> connections;  // told about changes, in the order set
  };

  InternetConnectionListener();
  ~InternetConnectionListener();
  static uint32_t NetworkMonitorThread(const std::shared_ptr<Shared>& shared,
                                       const std::shared_ptr<plat::FdEvent>& stop);

  uint32_t MonitorLocked();
  void StopMonitorLocked();

  std::mutex m_controlLock;  // over the thread, the stop event and the watchers
  std::set<HTTPConnection*> m_watchers;
  std::shared_ptr<plat::SystemThread> m_thread;
  std::shared_ptr<Shared> m_shared;
  std::shared_ptr<plat::FdEvent> m_stop;
  std::atomic<bool> m_released{false};
};
