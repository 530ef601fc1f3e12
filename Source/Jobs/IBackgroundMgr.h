// A queue of background jobs served by one worker thread; shared through
// RefPtr.
#pragma once

#include <cstdint>

#include "Source/Runtime/RefObject.h"

class IBackgroundJob;

class IBackgroundMgr : public virtual RefObject {
 public:
  // Queues the job (not owned); it is due at once and then every intervalMs.
  // Returns 1 when queued, 0 when refused (no job, or the manager is stopping).
  virtual int32_t AddJob(IBackgroundJob* job, int32_t parameter, uint32_t intervalMs) = 0;
  // 1 while a step of that job is executing, else 0.
  virtual int32_t IsJobRunning(IBackgroundJob* job) = 0;
  // Removes the first queued entry of the job; waits for its running step to
  // end first. Neither releases nor deletes the job. True when no step of
  // the job runs any more (or the caller is that step): its owner may free
  // it. False when a shutdown stopped waiting for a step of it that still
  // runs: the job and whatever that step uses must stay alive to the end of
  // the process.
  virtual bool RemoveJob(IBackgroundJob* job) = 0;
};
