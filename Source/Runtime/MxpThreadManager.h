// Creates the panel's threads and releases them; its list is locked because
// threads are created and released from several threads.
#pragma once

#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Runtime/IMxpThread.h"

class MxpThreadManager {
 public:
  static MxpThreadManager* GetInstance();

  HRESULT CreateThread(MxpThreadProc procedure, IMxpThread** thread, void* parameter);
  // Stops the thread without a time-limit, frees it and clears the caller's pointer.
  HRESULT ReleaseThread(IMxpThread** thread);

  size_t ThreadCount();

 private:
  MxpThreadManager() = default;
  plat::CriticalSection m_lock;
  std::vector<IMxpThread*> m_threads;
};
