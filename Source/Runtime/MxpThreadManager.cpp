/*
 * Keeps the list of worker threads behind one process-wide manager. A thread is started before it
 * enters the list, so the list holds only threads whose start succeeded. ReleaseThread takes the
 * thread out under the lock, then stops and deletes it outside the lock. Leaving the list first
 * decides who frees it: a second caller racing with the same pointer gets E_FAIL.
 */
#include "Source/Runtime/MxpThreadManager.h"

#include <algorithm>
#include <new>

#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpThread.h"

MxpThreadManager* MxpThreadManager::GetInstance() {
  static MxpThreadManager instance;
  return &instance;
}

HRESULT MxpThreadManager::CreateThread(MxpThreadProc procedure, IMxpThread** thread, void* parameter) {
  MxpPrint("MxpThreadManager::CreateThread start\n");
  if (procedure == nullptr) return E_INVALIDARG;
  if (thread == nullptr) return E_POINTER;
  auto* created = new (std::nothrow) MxpThread(procedure);
  if (created == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = created->start(parameter);
  if (FAILED(hr)) {
    delete created;
    return hr;
  }
  MxpPrint("MxpThreadManager::CreateThread push_back\n");
  {
    plat::Lock lock(m_lock);
    m_threads.push_back(created);
  }
  *thread = created;
  MxpPrint("MxpThreadManager::CreateThread done\n");
  return S_OK;
}

HRESULT MxpThreadManager::ReleaseThread(IMxpThread** thread) {
  MxpPrint("MxpThreadManager::ReleaseThread start\n");
  if (thread == nullptr || *thread == nullptr) return E_INVALIDARG;
  MxpPrint("MxpThreadManager::ReleaseThread 2\n");
  IMxpThread* target = *thread;
  {
    plat::Lock lock(m_lock);
    auto it = std::find(m_threads.begin(), m_threads.end(), target);
    // Only logs, one line for each entry ahead of the match: a thread third in the list prints
    // two.
    for (auto other = m_threads.begin(); other != it; ++other) {
      MxpPrint("MxpThreadManager::ReleaseThread wrong thread...\n");
    }
    if (it == m_threads.end()) {
      MxpPrint("MxpThreadManager::ReleaseThread done\n");
      return E_FAIL;
    }
    MxpPrint("MxpThreadManager::ReleaseThread 3\n");
    m_threads.erase(it);
  }
  MxpPrint("MxpThreadManager::ReleaseThread 4\n");
  // Called without the lock, so a slow stop does not block other creates and releases.
  target->Stop(0xFFFFFFFFu);
  MxpPrint("MxpThreadManager::ReleaseThread 5\n");
  delete target;
  MxpPrint("MxpThreadManager::ReleaseThread 6\n");
  *thread = nullptr;
  MxpPrint("MxpThreadManager::ReleaseThread 7\n");
  return S_OK;
}

size_t MxpThreadManager::ThreadCount() {
  plat::Lock lock(m_lock);
  return m_threads.size();
}
