// A thread whose stop waits within a time-out. A thread is never killed: when
// the time-out runs out, the stop logs, detaches the thread and leaves it to
// finish on its own with its shared state kept alive.
#pragma once

#include <memory>

#include "Source/Runtime/IMxpThread.h"

namespace plat {
class SystemThread;
}

class MxpThread : public IMxpThread {
 public:
  explicit MxpThread(MxpThreadProc procedure);
  ~MxpThread() override;

  HRESULT start(void* parameter) override;
  HRESULT Stop(uint32_t timeoutMs) override;
  uint32_t ThreadId() override;
  bool HasEnded() override;

  // The result Stop returns for a thread that did not end in time.
  static constexpr HRESULT kStopTimedOut = static_cast<HRESULT>(0x800705B4u);

 private:
  MxpThreadProc m_procedure;
  std::shared_ptr<plat::SystemThread> m_thread;
  uint32_t m_threadId = 0;
};
