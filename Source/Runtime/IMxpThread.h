// One thread of the panel, created and released by MxpThreadManager.
#pragma once

#include <cstdint>

#include "Platform/Core/Result.h"

using MxpThreadProc = uint32_t (*)(void* parameter);

class IMxpThread {
 public:
  virtual ~IMxpThread() = default;
  virtual HRESULT start(void* parameter) = 0;
  // Waits for the thread's end within the time-out (0xFFFFFFFF: no limit).
  virtual HRESULT Stop(uint32_t timeoutMs) = 0;
  virtual uint32_t ThreadId() = 0;
  // True once the thread procedure has returned.
  virtual bool HasEnded() = 0;
};
