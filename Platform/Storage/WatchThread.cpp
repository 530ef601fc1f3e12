/*
 * Runs one watch thread and stops it in a fixed order: deliveries are closed, the stop event is
 * set, then the thread is waited for.
 */
#include "Platform/Storage/WatchThread.h"

#include <utility>

#include "Platform/Core/PlatformLog.h"

namespace plat {

bool WatchThread::Start(const char* who, SystemThread::Procedure procedure) {
  std::lock_guard<std::mutex> lock(m_threadLock);
  if (m_thread != nullptr) return true;
  uint32_t error = 0;
  m_thread = SystemThread::Start(std::move(procedure), &error);
  if (m_thread == nullptr) PlatformLog("%s: cannot start the watch thread (error %u)", who, error);
  return m_thread != nullptr;
}

void WatchThread::Stop(const char* who) {
  {
    // Deliver holds this lock while it tells, so taking it waits for a running call; Stop must not
    // be called from inside one.
    std::lock_guard<std::mutex> lock(m_deliverLock);
    m_open = false;
  }
  m_stop.Set();
  std::lock_guard<std::mutex> lock(m_threadLock);
  if (m_thread == nullptr) return;
  if (m_thread->Wait(kStopTimeoutMs) != SystemThread::WaitResult::Ended) {
    PlatformLog("%s: the watch thread did not end within %u ms; it is left to end on its own", who,
                kStopTimeoutMs);
    m_thread->Detach();
  }
  m_thread.reset();
}

}  // namespace plat
