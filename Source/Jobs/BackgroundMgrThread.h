// The worker thread of a background manager: started by start(), runs run()
// and is waited for by the destructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Core/Sync.h"
#include "Platform/Core/SystemThread.h"

class BackgroundMgrThread {
 public:
  BackgroundMgrThread();
  // Waits for the worker to end; the derived class has asked it to stop.
  virtual ~BackgroundMgrThread();
  BackgroundMgrThread(const BackgroundMgrThread&) = delete;
  BackgroundMgrThread& operator=(const BackgroundMgrThread&) = delete;

  // Creates the worker thread, which runs run() at once. False when the
  // thread could not be created.
  virtual bool start();
  bool HasThread() const { return m_thread != nullptr; }
  // System id of the worker thread, 0 when none.
  uint32_t ThreadId() const;

 protected:
  // The worker's body.
  virtual void run() {}
  // Waits for the worker to end (true at once without a worker). A worker
  // that does not end within timeoutMs is left to finish on its own (false);
  // the derived class logs it and keeps what it uses alive. Called on the
  // worker itself, it returns false at once: the worker ends after it.
  bool WaitForThreadEnd(uint32_t timeoutMs = plat::kInfinite);
  // The worker's scheduling priority; false without a worker or when refused.
  bool SetPriority(plat::SystemThread::Priority priority);

 private:
  plat::CriticalSection m_threadLock;
  std::shared_ptr<plat::SystemThread> m_thread;
  std::wstring m_threadName = L"not set";
};
