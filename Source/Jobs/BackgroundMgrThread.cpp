#include "Source/Jobs/BackgroundMgrThread.h"

#include "Platform/Core/Com.h"
#include "Platform/Core/SystemThread.h"
#include "Source/Runtime/MxpLog.h"

BackgroundMgrThread::BackgroundMgrThread() = default;

BackgroundMgrThread::~BackgroundMgrThread() { WaitForThreadEnd(); }

bool BackgroundMgrThread::start() {
  plat::Lock lock(m_threadLock);
  MxpPrint("BackgroundMgrThread::start CreateThread\n");
  uint32_t error = 0;
  m_thread = plat::SystemThread::Start(
      [this]() -> uint32_t {
        plat::ComInitialize(plat::kComMultithreaded);
        // The handle is stored before the worker goes on.
        { plat::Lock started(m_threadLock); }
        run();
        plat::ComUninitialize();
        return 0;
      },
      &error);
  if (m_thread == nullptr) {
    MXP_LOG_ERROR("Couldn't create the background worker thread (error %u)\n", error);
    return false;
  }
  return true;
}

bool BackgroundMgrThread::SetPriority(plat::SystemThread::Priority priority) {
  plat::Lock lock(m_threadLock);
  return m_thread != nullptr && m_thread->SetPriority(priority);
}

uint32_t BackgroundMgrThread::ThreadId() const { return m_thread != nullptr ? m_thread->Id() : 0; }

bool BackgroundMgrThread::WaitForThreadEnd(uint32_t timeoutMs) {
  if (m_thread == nullptr) return true;
  if (m_thread->Id() == plat::SystemThread::CurrentId()) {
    // Asked by the worker itself (a step dropped the last reference): it
    // cannot wait for its own end, and ends after that step on its own.
    m_thread->Detach();
    m_thread.reset();
    return false;
  }
  // A step is never cut short: a worker that does not end is left running.
  const bool ended = m_thread->Wait(timeoutMs) == plat::SystemThread::WaitResult::Ended;
  if (!ended) m_thread->Detach();
  m_thread.reset();
  return ended;
}
