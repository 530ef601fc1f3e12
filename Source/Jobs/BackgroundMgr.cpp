#include "Source/Jobs/BackgroundMgr.h"

#include <algorithm>
#include <chrono>

#include "Platform/Core/Clock.h"
#include "Platform/Core/SystemThread.h"
#include "Source/Jobs/IBackgroundJob.h"
#include "Source/Runtime/MxpLog.h"

using Guard = std::unique_lock<plat::CriticalSection>;

BackgroundMgr::BackgroundMgr(int32_t key, bool startWorker) : m_key(key) {
  if (!startWorker || !start()) return;
  // The general queue yields to the render thread; the page loader runs
  // beside it at normal priority. Other keys keep the default.
  using Priority = plat::SystemThread::Priority;
  if (key == 0) {
    SetPriority(Priority::BelowNormal);
  } else if (key == 1) {
    SetPriority(Priority::Normal);
  } else if (key == 2) {
    SetPriority(Priority::AboveNormal);
  }
}

BackgroundMgr::~BackgroundMgr() {
  MxpPrint("BackgroundMgr::~BackgroundMgr start\n");
  {
    Guard lock(m_lock);
    m_stop = true;
  }
  m_stopEvent.Set();
  m_wake.Set();
  MxpPrint("BackgroundMgr::~BackgroundMgr 2\n");
  // An executing step is never cut short: the worker ends after it.
  WaitForThreadEnd();
  MxpPrint("BackgroundMgr::~BackgroundMgr 3\n");
  std::vector<RefPtr<JobHelper>> jobs;
  {
    Guard lock(m_lock);
    // Taken out first: a job's releaseJob may call back into the manager.
    jobs.swap(m_jobs);
    m_current.Release();
  }
  MxpPrint("BackgroundMgr::~BackgroundMgr 4\n");
  for (const auto& helper : jobs) helper->m_job->releaseJob();
  MxpPrint("BackgroundMgr::~BackgroundMgr 5\n");
  jobs.clear();
  MxpPrint("BackgroundMgr::~BackgroundMgr 6\n");
  MxpPrint("BackgroundMgr::~BackgroundMgr 7\n");
  MxpPrint("BackgroundMgr::~BackgroundMgr 8\n");
  MxpPrint("BackgroundMgr::~BackgroundMgr 9\n");
  MxpPrint("BackgroundMgr::~BackgroundMgr done\n");
}

int32_t BackgroundMgr::AddJob(IBackgroundJob* job, int32_t parameter, uint32_t intervalMs) {
  if (job == nullptr) {
    MXP_LOG_ERROR("AddJob without a job\n");
    return 0;
  }
  {
    Guard lock(m_lock);
    if (m_stop) return 0;
    m_jobs.emplace_back(new JobHelper(job, parameter, intervalMs));
  }
  m_wake.Set();
  return 1;
}

int32_t BackgroundMgr::IsJobRunning(IBackgroundJob* job) {
  Guard lock(m_lock);
  return (m_current && m_current->m_job == job) ? 1 : 0;
}

void BackgroundMgr::RemoveJob(IBackgroundJob* job) {
  Guard lock(m_lock);
  // A step that removes its own job must not wait for itself.
  if (m_current && m_current->m_job == job && m_stepThreadId != plat::SystemThread::CurrentId()) {
    ++m_removersWaiting;
    m_changed.wait(lock, [&] { return !(m_current && m_current->m_job == job); });
    --m_removersWaiting;
  }
  auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [job](const RefPtr<JobHelper>& h) { return h->m_job == job; });
  if (it != m_jobs.end()) m_jobs.erase(it);
  // The worker holds still until every remover of the step's job is done.
  m_changed.notify_all();
}

int32_t BackgroundMgr::RemoversWaiting() {
  Guard lock(m_lock);
  return m_removersWaiting;
}

size_t BackgroundMgr::JobCount() {
  Guard lock(m_lock);
  return m_jobs.size();
}

RefPtr<BackgroundMgr::JobHelper> BackgroundMgr::PickNext(uint32_t now, uint32_t* waitMs) {
  *waitMs = kMaxWaitMs;
  const size_t count = m_jobs.size();
  if (count == 0) return nullptr;
  // The start value -1 counts as past the end.
  if (static_cast<uint32_t>(m_lastIndex) >= count) m_lastIndex = static_cast<int32_t>(count - 1);
  const size_t last = static_cast<size_t>(m_lastIndex);
  size_t i = last;
  do {
    i = (i + 1) % count;
    JobHelper* helper = m_jobs[i].Get();
    const uint32_t elapsed = plat::TicksSince(now, helper->m_lastRun);
    if (elapsed >= helper->m_interval) {
      *waitMs = 0;
      m_lastIndex = static_cast<int32_t>(i);
      return m_jobs[i];
    }
    *waitMs = std::min(*waitMs, helper->m_interval - elapsed);
  } while (i != last);
  return nullptr;
}

bool BackgroundMgr::RunOnePass(uint32_t* waitMs) {
  RefPtr<JobHelper> helper;
  {
    Guard lock(m_lock);
    helper = PickNext(plat::Clock::Get().TickCount(), waitMs);
    if (!helper) {
      ++m_idlePasses;
      m_changed.notify_all();
      return false;
    }
    m_current = helper;
    m_stepThreadId = plat::SystemThread::CurrentId();
  }
  bool touch = true;
  const HRESULT hr = helper->m_job->executeJob(&touch, helper.Get());
  {
    Guard lock(m_lock);
    if (touch) helper->m_lastRun = plat::Clock::Get().TickCount();
    m_current.Release();
    m_stepThreadId = 0;
    // The entry that ran goes, found by its identity: the job may have
    // deleted itself, and the same job may be queued more than once.
    if (hr == MXP_E_JOB_FINISHED) {
      auto it = std::find(m_jobs.begin(), m_jobs.end(), helper);
      if (it != m_jobs.end()) m_jobs.erase(it);
    }
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_removersWaiting == 0; });
  }
  return true;
}

void BackgroundMgr::run() {
  for (;;) {
    {
      Guard lock(m_lock);
      if (m_stop) break;
    }
    uint32_t waitMs = kMaxWaitMs;
    if (RunOnePass(&waitMs)) continue;
    plat::Event::WaitForAny({&m_wake, &m_stopEvent}, waitMs);
  }
}

size_t BackgroundMgr::RunUntilIdle(uint32_t* waitMs, size_t maxSteps) {
  uint32_t wait = kMaxWaitMs;
  size_t steps = 0;
  if (HasThread()) {
    MXP_LOG_ERROR("RunUntilIdle on a manager with a worker; use WaitUntilIdle\n");
  } else {
    while (steps < maxSteps && RunOnePass(&wait)) ++steps;
  }
  if (waitMs != nullptr) *waitMs = wait;
  return steps;
}

bool BackgroundMgr::WaitUntilIdle(uint32_t timeoutMs) {
  if (!HasThread()) return false;
  Guard lock(m_lock);
  const uint64_t before = m_idlePasses;
  m_wake.Set();
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_idlePasses != before || m_stop; });
}
