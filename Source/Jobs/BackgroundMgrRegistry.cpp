#include "Source/Jobs/BackgroundMgrRegistry.h"

#include <algorithm>
#include <chrono>
#include <vector>

BackgroundMgrRegistry* BackgroundMgrRegistry::GetInstance() {
  // Managers left at the end of the process stop their workers through
  // events when the registry goes; the events' shared state is set up first
  // so that it is torn down after the registry.
  static const bool eventsReady = (plat::Event().Set(), true);
  (void)eventsReady;
  // Lives as long as the library: a caller that got the pointer can use it
  // also while another thread runs Release.
  static BackgroundMgrRegistry instance;
  return &instance;
}

RefPtr<IBackgroundMgr> BackgroundMgrRegistry::GetMgrOr(IBackgroundMgr* given, int32_t key) {
  if (given != nullptr) return RefPtr<IBackgroundMgr>(given);
  RefPtr<BackgroundMgr> shared;
  GetInstance()->GetMgr(shared, key);
  return RefPtr<IBackgroundMgr>(shared.Get());
}

RefPtr<BackgroundMgr>& BackgroundMgrRegistry::GetMgr(RefPtr<BackgroundMgr>& out, int32_t key) {
  plat::Lock lock(m_lock);
  auto it = m_mgrs.find(key);
  if (it != m_mgrs.end()) {
    out = it->second;
    return out;
  }
  RefPtr<BackgroundMgr> mgr(new BackgroundMgr(key));
  if (!mgr->HasThread()) {
    out.Release();
    return out;
  }
  m_mgrs.emplace(key, mgr);
  out = mgr;
  return out;
}

RefPtr<BackgroundMgr>& BackgroundMgrRegistry::FindMgr(RefPtr<BackgroundMgr>& out, int32_t key) {
  plat::Lock lock(m_lock);
  const auto it = m_mgrs.find(key);
  if (it != m_mgrs.end()) {
    out = it->second;
  } else {
    out.Release();
  }
  return out;
}

void BackgroundMgrRegistry::Release() {
  BackgroundMgrRegistry* self = GetInstance();
  std::map<int32_t, RefPtr<BackgroundMgr>> mgrs;
  {
    plat::Lock lock(self->m_lock);
    mgrs.swap(self->m_mgrs);
  }
  // Outside the lock: a job step that asks for a manager while its own is
  // being stopped must not wait for it. Every worker is told first, so that
  // they all finish their steps within one bound; holders that remove their
  // jobs later find them stopped, or their step left running.
  for (auto& [key, mgr] : mgrs) mgr->RequestStop();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BackgroundMgr::StopWaitMs());
  for (auto& [key, mgr] : mgrs) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    mgr->WaitForStop(static_cast<uint32_t>(std::max<int64_t>(left.count(), 0)));
  }
  mgrs.clear();
}

size_t BackgroundMgrRegistry::MgrCount() {
  plat::Lock lock(m_lock);
  return m_mgrs.size();
}

bool BackgroundMgrRegistry::HasWorkDue(uint32_t soonMs) {
  std::vector<RefPtr<BackgroundMgr>> mgrs;
  {
    plat::Lock lock(m_lock);
    for (const auto& entry : m_mgrs) mgrs.push_back(entry.second);
  }
  // Asked outside the registry's lock: a manager's lock may be held by a
  // step that asks the registry for a manager.
  return std::any_of(mgrs.begin(), mgrs.end(), [soonMs](const RefPtr<BackgroundMgr>& mgr) {
    return mgr->HasWorkDue(soonMs);
  });
}
