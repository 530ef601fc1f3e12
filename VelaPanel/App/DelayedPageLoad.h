// Builds the seven tab pages after start-up, on the priority-1 background
// worker, while the render thread already draws: the car tab's pages, then
// the music tab's, then the phone tab's, one step a run (the job's interval
// of 1 ms lets the steps follow each other at once). Each page gets the page
// set-up of VelaApplication::SetUpPage with the tab bar as its transition
// listener, and the set-up listener hears its id. The last step deletes the
// job.
#pragma once

#include <atomic>
#include <cstdint>

#include "Source/Jobs/IBackgroundJob.h"

class IPageTransitionEventListener;
class IPhoneCallLogListener;
class IUIDelayedPageSetup;

class DelayedPageLoad : public IBackgroundJob {
 public:
  static constexpr int32_t kJobParameter = 3000;
  static constexpr uint32_t kJobIntervalMs = 1;
  static constexpr int32_t kLastStep = 2;

  // None is owned; any may be null.
  DelayedPageLoad(IUIDelayedPageSetup* setupListener, IPageTransitionEventListener* transitionListener,
                  IPhoneCallLogListener* callLogListener);

  // Steps 0 and 1 return 0 (the job stays queued); the last step (and any
  // step above it) deletes the job and returns MXP_E_JOB_FINISHED.
  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
  // The manager went with the job still queued.
  void releaseJob() override { delete this; }

  int32_t GetStep() const { return m_step.load(); }

 private:
  ~DelayedPageLoad() override = default;

  std::atomic<int32_t> m_step{0};
  IUIDelayedPageSetup* m_setupListener;
  IPageTransitionEventListener* m_transitionListener;
  IPhoneCallLogListener* m_callLogListener;
};
