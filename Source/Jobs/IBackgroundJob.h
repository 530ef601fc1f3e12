// A unit of background work, run one step at a time by a BackgroundMgr on its
// worker thread, outside the manager's lock.
#pragma once

#include "Platform/Core/Result.h"
#include "Source/Jobs/BackgroundMgr.h"

class IBackgroundJob {
 public:
  // Runs one step. *touch is true on entry; leave it true to have the job's
  // last-run time renewed, set it false to keep the old time. Returning
  // MXP_E_JOB_FINISHED removes the job from the queue.
  virtual HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) = 0;
  // Told when the manager is destroyed with the job still queued.
  virtual void releaseJob() = 0;
  virtual ~IBackgroundJob() = default;
};
