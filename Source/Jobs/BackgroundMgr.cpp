#include "Source/Jobs/BackgroundMgr.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "Platform/Core/Clock.h"
#include "Platform/Core/SystemThread.h"
#include "Source/Jobs/IBackgroundJob.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/Runtime/MxpKeepAlive.h"
#include "Source/Runtime/MxpLog.h"

using Guard = std::unique_lock<plat::CriticalSection>;

namespace {
std::atomic<uint32_t> g_stopWaitMs{BackgroundMgr::kStopWaitMs};
}  // namespace

BackgroundMgr::BackgroundMgr(int32_t key, bool startWorker) : m_key(key) {
  if (!startWorker || !start()) return;
  m_queue->workerId = ThreadId();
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
  Queue& queue = *m_queue;
  RequestStop();
  MxpPrint("BackgroundMgr::~BackgroundMgr 2\n");
  // An executing step is never cut short: the worker ends after it, or is
  // left to end on its own when it takes too long (or when this runs on the
  // worker itself, inside one of its steps).
  const bool ended = m_stopWaited ? m_workerEnded : WaitForStop(g_stopWaitMs.load());
  MxpPrint("BackgroundMgr::~BackgroundMgr 3\n");
  std::vector<RefPtr<JobHelper>> jobs;
  {
    Guard lock(queue.lock);
    // Taken out first: a job's releaseJob may call back into the manager.
    jobs.swap(queue.jobs);
    // The job of a step still running is its owner's to end, not told here.
    if (!ended && queue.current) {
      const IBackgroundJob* running = queue.current->m_job;
      jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                                [running](const RefPtr<JobHelper>& h) { return h->m_job == running; }),
                 jobs.end());
    }
    if (ended) queue.current.Release();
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

void BackgroundMgr::RequestStop() {
  Queue& queue = *m_queue;
  {
    Guard lock(queue.lock);
    queue.stop = true;
    queue.shuttingDown = true;
  }
  queue.stopEvent.Set();
  queue.wake.Set();
}

bool BackgroundMgr::WaitForStop(uint32_t timeoutMs) {
  if (m_stopWaited) return m_workerEnded;
  m_stopWaited = true;
  // Inside one of its own steps the worker cannot wait for itself: that
  // step is its caller's, not left behind.
  const bool onWorker = HasThread() && ThreadId() == plat::SystemThread::CurrentId();
  m_workerEnded = WaitForThreadEnd(timeoutMs);
  if (!m_workerEnded && !onWorker) {
    Queue& queue = *m_queue;
    Guard lock(queue.lock);
    // Said with the shutdown's bound: the registry shares it out among the
    // managers it stops together.
    if (queue.current) {
      queue.LeaveCurrentStep(g_stopWaitMs.load());
    } else {
      MXP_LOG_ERROR("background worker 0x%x did not end within %u ms; detached, left to finish on its own\n",
                    queue.workerId, g_stopWaitMs.load());
    }
  }
  return m_workerEnded;
}

void BackgroundMgr::Queue::LeaveCurrentStep(uint32_t waitedMs) {
  if (!current || current->m_leftRunning) return;
  current->m_leftRunning = true;
  MxpKeepAlive::LeftRunningBegins();
  MXP_LOG_ERROR(
      "a step of the background job %p on worker 0x%x did not end within %u ms; it is left to finish, and the job "
      "and what it uses are kept to the end of the process\n",
      static_cast<void*>(current->m_job), workerId, waitedMs);
}

uint32_t BackgroundMgr::StopWaitMs() { return g_stopWaitMs.load(); }

int32_t BackgroundMgr::AddJob(IBackgroundJob* job, int32_t parameter, uint32_t intervalMs) {
  if (job == nullptr) {
    MXP_LOG_ERROR("AddJob without a job\n");
    return 0;
  }
  Queue& queue = *m_queue;
  {
    Guard lock(queue.lock);
    if (queue.stop) return 0;
    queue.jobs.emplace_back(new JobHelper(job, parameter, intervalMs));
  }
  queue.wake.Set();
  return 1;
}

int32_t BackgroundMgr::IsJobRunning(IBackgroundJob* job) {
  Guard lock(m_queue->lock);
  return (m_queue->current && m_queue->current->m_job == job) ? 1 : 0;
}

bool BackgroundMgr::RemoveJob(IBackgroundJob* job) {
  Queue& queue = *m_queue;
  Guard lock(queue.lock);
  const auto running = [&] { return queue.current && queue.current->m_job == job; };
  bool stepEnded = true;
  // A step that removes its own job must not wait for itself.
  if (running() && queue.stepThreadId != plat::SystemThread::CurrentId()) {
    ++queue.removersWaiting;
    const auto ended = [&] { return !running(); };
    if (queue.current->m_leftRunning) {
      // Already given up on: no second wait, no second line.
      stepEnded = false;
    } else if (!queue.shuttingDown) {
      queue.changed.wait(lock, ended);
    } else {
      const uint32_t bound = g_stopWaitMs.load();
      if (!queue.changed.wait_for(lock, std::chrono::milliseconds(bound), ended)) {
        queue.LeaveCurrentStep(bound);
        stepEnded = false;
      }
    }
    --queue.removersWaiting;
  }
  auto it = std::find_if(queue.jobs.begin(), queue.jobs.end(),
                         [job](const RefPtr<JobHelper>& h) { return h->m_job == job; });
  if (it != queue.jobs.end()) queue.jobs.erase(it);
  // The worker holds still until every remover of the step's job is done.
  queue.changed.notify_all();
  return stepEnded;
}

int32_t BackgroundMgr::RemoversWaiting() {
  Guard lock(m_queue->lock);
  return m_queue->removersWaiting;
}

void BackgroundMgr::BeginShutdown() {
  Guard lock(m_queue->lock);
  m_queue->shuttingDown = true;
}

void BackgroundMgr::SetStopWaitForTests(uint32_t waitMs) { g_stopWaitMs = waitMs; }

size_t BackgroundMgr::JobCount() {
  Guard lock(m_queue->lock);
  return m_queue->jobs.size();
}

bool BackgroundMgr::HasWorkDue(uint32_t soonMs) {
  Queue& queue = *m_queue;
  Guard lock(queue.lock);
  if (queue.current) return true;
  const uint32_t now = plat::Clock::Get().TickCount();
  return std::any_of(queue.jobs.begin(), queue.jobs.end(), [now, soonMs](const RefPtr<JobHelper>& helper) {
    const uint32_t elapsed = plat::TicksSince(now, helper->m_lastRun);
    return elapsed >= helper->m_interval || helper->m_interval - elapsed <= soonMs;
  });
}

RefPtr<BackgroundMgr::JobHelper> BackgroundMgr::Queue::PickNext(uint32_t now, uint32_t* waitMs) {
  *waitMs = kMaxWaitMs;
  const size_t count = jobs.size();
  if (count == 0) return nullptr;
  // The start value -1 counts as past the end.
  if (static_cast<uint32_t>(lastIndex) >= count) lastIndex = static_cast<int32_t>(count - 1);
  const size_t last = static_cast<size_t>(lastIndex);
  size_t i = last;
  do {
    i = (i + 1) % count;
    JobHelper* helper = jobs[i].Get();
    const uint32_t elapsed = plat::TicksSince(now, helper->m_lastRun);
    if (elapsed >= helper->m_interval) {
      *waitMs = 0;
      lastIndex = static_cast<int32_t>(i);
      return jobs[i];
    }
    *waitMs = std::min(*waitMs, helper->m_interval - elapsed);
  } while (i != last);
  return nullptr;
}

bool BackgroundMgr::Queue::RunOnePass(uint32_t* waitMs) {
  RefPtr<JobHelper> helper;
  {
    Guard guard(lock);
    // Once stopped no step starts.
    helper = stop ? nullptr : PickNext(plat::Clock::Get().TickCount(), waitMs);
    if (!helper) {
      ++idlePasses;
      changed.notify_all();
      return false;
    }
    current = helper;
    stepThreadId = plat::SystemThread::CurrentId();
  }
  bool touch = true;
  const HRESULT hr = helper->m_job->executeJob(&touch, helper.Get());
  {
    Guard guard(lock);
    if (touch) helper->m_lastRun = plat::Clock::Get().TickCount();
    if (helper->m_leftRunning) {
      helper->m_leftRunning = false;
      MxpKeepAlive::LeftRunningEnds();
    }
    current.Release();
    stepThreadId = 0;
    // The entry that ran goes, found by its identity: the job may have
    // deleted itself, and the same job may be queued more than once.
    if (hr == MXP_E_JOB_FINISHED) {
      auto it = std::find(jobs.begin(), jobs.end(), helper);
      if (it != jobs.end()) jobs.erase(it);
    }
    changed.notify_all();
    changed.wait(guard, [this] { return removersWaiting == 0; });
  }
  // What the step made is for the frame loop to show; woken only now, so
  // that the pass it wakes finds the step over.
  MxpFrameScheduler::Wake();
  return true;
}

void BackgroundMgr::run() {
  // Held by the worker itself: the manager may be gone when a long step ends.
  const std::shared_ptr<Queue> queue = m_queue;
  char name[16];
  std::snprintf(name, sizeof name, "vela-bg%d", static_cast<int>(m_key));
  plat::SystemThread::SetCurrentName(name);
  for (;;) {
    {
      Guard lock(queue->lock);
      if (queue->stop) break;
    }
    uint32_t waitMs = kMaxWaitMs;
    if (queue->RunOnePass(&waitMs)) continue;
    plat::Event::WaitForAny({&queue->wake, &queue->stopEvent}, waitMs);
  }
}

size_t BackgroundMgr::RunUntilIdle(uint32_t* waitMs, size_t maxSteps) {
  uint32_t wait = kMaxWaitMs;
  size_t steps = 0;
  if (HasThread()) {
    MXP_LOG_ERROR("RunUntilIdle on a manager with a worker; use WaitUntilIdle\n");
  } else {
    while (steps < maxSteps && m_queue->RunOnePass(&wait)) ++steps;
  }
  if (waitMs != nullptr) *waitMs = wait;
  return steps;
}

bool BackgroundMgr::WaitUntilIdle(uint32_t timeoutMs) {
  if (!HasThread()) return false;
  Queue& queue = *m_queue;
  Guard lock(queue.lock);
  const uint64_t before = queue.idlePasses;
  queue.wake.Set();
  return queue.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return queue.idlePasses != before || queue.stop; });
}
