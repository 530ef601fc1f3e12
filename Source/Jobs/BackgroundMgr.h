// A background job manager: one worker thread and a list of jobs. Each pass
// the worker picks the next due job round-robin (starting after the one it
// ran last), runs one step of it outside the lock, and otherwise sleeps until
// the nearest job is due (at most 10000 ms) or new work arrives.
//
// At shutdown no wait for a step is endless: the registry's release stops
// every worker (no step starts after that) and waits for the steps that run
// at most kStopWaitMs; once BeginShutdown has been called, RemoveJob waits
// for a running step at most that long too, and the destructor always does.
// A step that outlasts the bound is logged once and left to finish on its
// worker: the queue stays alive until the worker ends, RemoveJob of its job
// answers false at once (its owner keeps the job and what the step uses),
// and MxpKeepAlive::LeftRunning counts it until it ends, so that the rest of
// the shutdown frees nothing such a step may reach. When the last reference
// goes inside one of the manager's own steps, the destructor runs on the
// worker and does not wait: the worker ends once that step returns.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Jobs/BackgroundMgrThread.h"
#include "Source/Jobs/IBackgroundMgr.h"
#include "Source/Runtime/RefPtr.h"

class BackgroundMgr final : public virtual IBackgroundMgr, public BackgroundMgrThread {
 public:
  // One queued job.
  class JobHelper : public RefObject {
   public:
    JobHelper(IBackgroundJob* job, int32_t parameter, uint32_t intervalMs)
        : m_job(job), m_parameter(parameter), m_interval(intervalMs) {}
    IBackgroundJob* GetJob() const { return m_job; }
    int32_t GetParameter() const { return m_parameter; }
    uint32_t GetInterval() const { return m_interval; }
    // Tick count of the last step that kept its touch flag; 0 when queued.
    uint32_t GetLastRun() const { return m_lastRun; }

   private:
    friend class BackgroundMgr;
    IBackgroundJob* const m_job;
    const int32_t m_parameter;
    const uint32_t m_interval;
    uint32_t m_lastRun = 0;
    // A shutdown stopped waiting for the step that runs now (under the
    // queue's lock).
    bool m_leftRunning = false;
  };

  static constexpr uint32_t kMaxWaitMs = 10000;
  // How long shutdown waits for a running step.
  static constexpr uint32_t kStopWaitMs = 5000;

  // A manager for a priority key; its worker starts at once unless
  // startWorker is false (tests drive such a manager with RunUntilIdle).
  explicit BackgroundMgr(int32_t key, bool startWorker = true);
  ~BackgroundMgr() override;

  int32_t AddJob(IBackgroundJob* job, int32_t parameter, uint32_t intervalMs) override;
  int32_t IsJobRunning(IBackgroundJob* job) override;
  bool RemoveJob(IBackgroundJob* job) override;

  int32_t Key() const { return m_key; }
  size_t JobCount();
  // A step runs, or a job is due within `soonMs`: work that what is on
  // screen may still be waiting for.
  bool HasWorkDue(uint32_t soonMs);

  // Without a worker: runs due steps on the calling thread until none is due
  // (at most maxSteps). Returns the steps run; *waitMs gets the time until
  // the next job is due (kMaxWaitMs at most).
  size_t RunUntilIdle(uint32_t* waitMs = nullptr, size_t maxSteps = 100000);
  // With a worker: wakes it and waits until it has found nothing due (false
  // when that did not happen within timeoutMs of real time).
  bool WaitUntilIdle(uint32_t timeoutMs = 10000);
  // Callers of RemoveJob waiting for the executing step.
  int32_t RemoversWaiting();

  // The shutdown has begun: waits for a running step are bounded from now on.
  void BeginShutdown();
  // Begins the shutdown and tells the worker to stop: it ends after the step
  // that runs, and no further step starts (AddJob refuses from now on).
  // Queued jobs stay queued until removed or told at destruction.
  void RequestStop();
  // After RequestStop: waits at most timeoutMs for the worker to end. A step
  // still running then is left to finish (logged once); false in that case.
  bool WaitForStop(uint32_t timeoutMs);
  // The bound of the shutdown waits (kStopWaitMs unless a test set another).
  static uint32_t StopWaitMs();
  // Tests: sets that bound.
  static void SetStopWaitForTests(uint32_t waitMs);

 protected:
  void run() override;

 private:
  // Everything the worker touches: shared with it, so that a worker left
  // running by a destructor that stopped waiting never reaches freed memory.
  struct Queue {
    // Picks the next due job under the lock; null and the wait time when none.
    RefPtr<JobHelper> PickNext(uint32_t now, uint32_t* waitMs);
    // One pass of the worker: runs one step of the next due job. False (with
    // the wait time) when nothing was due.
    bool RunOnePass(uint32_t* waitMs);
    // Under the lock: the running step is left to finish on its worker
    // (counted and logged once).
    void LeaveCurrentStep(uint32_t waitedMs);

    plat::CriticalSection lock;
    std::condition_variable_any changed;  // a step ended, a remover is done, the worker went idle
    std::vector<RefPtr<JobHelper>> jobs;
    int32_t lastIndex = -1;
    RefPtr<JobHelper> current;
    bool stop = false;
    bool shuttingDown = false;
    uint32_t stepThreadId = 0;  // the thread running the current step
    uint32_t workerId = 0;      // the worker thread, for the log
    int32_t removersWaiting = 0;
    uint64_t idlePasses = 0;
    plat::Event wake{false, true};  // auto-reset: AddJob and the destructor
    plat::Event stopEvent{true, false};
  };

  const int32_t m_key;
  const std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
  // WaitForStop has been done (by the owner's thread only), and whether the
  // worker ended in it.
  bool m_stopWaited = false;
  bool m_workerEnded = false;
};
