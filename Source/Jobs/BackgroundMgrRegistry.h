// The background managers by priority key: key 0 is the general queue, key 1
// the delayed page loading. A manager is made on the first request for its
// key and kept until Release.
#pragma once

#include <cstdint>
#include <map>

#include "Platform/Core/Sync.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "Source/Runtime/RefPtr.h"

class BackgroundMgrRegistry {
 public:
  static BackgroundMgrRegistry* GetInstance();

  // The manager of the key, made when the key has none; `out` holds its own
  // reference. `out` stays empty when the manager's worker could not start.
  RefPtr<BackgroundMgr>& GetMgr(RefPtr<BackgroundMgr>& out, int32_t key);
  // The manager of the key when there is one; `out` stays empty otherwise
  // (nothing is made, so a late caller during shutdown starts no worker).
  RefPtr<BackgroundMgr>& FindMgr(RefPtr<BackgroundMgr>& out, int32_t key);
  // `given` when it is not null (a test's manager), else the manager of the
  // key: where an object that may be given a manager queues its jobs.
  static RefPtr<IBackgroundMgr> GetMgrOr(IBackgroundMgr* given, int32_t key = 0);

  // Stops every manager's worker, waiting for the steps that run at most
  // BackgroundMgr::StopWaitMs in all (a step that takes longer is left to
  // finish, MxpKeepAlive::LeftRunning), and drops the managers; their
  // holders keep them, stopped. Called once by the UI/render thread at
  // shutdown; a later GetMgr starts afresh.
  static void Release();

  size_t MgrCount();
  // Some manager runs a step or has a job due within `soonMs`.
  bool HasWorkDue(uint32_t soonMs);

 private:
  BackgroundMgrRegistry() = default;

  // Called from the UI/render thread and from services' threads.
  plat::CriticalSection m_lock;
  std::map<int32_t, RefPtr<BackgroundMgr>> m_mgrs;
};
