// The job of a contacts filter's requests to add a step. The steps wait in
// order under the job's own lock, each with the cookie of its request; each
// run of the job takes the oldest, so no step is lost or run twice however
// fast the requests come.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "Platform/Core/Sync.h"
#include "Source/Jobs/IBackgroundJob.h"

class ContactsFilter;

class ContactsAddFilterJob : public IBackgroundJob {
 public:
  explicit ContactsAddFilterJob(ContactsFilter* filter) : m_filter(filter) {}
  // Runs the oldest waiting step and finishes; the filter posts the job
  // once for each request.
  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
  // The manager dropped one posting without running it: its step goes.
  void releaseJob() override;

  void PushStep(const std::wstring& step, uint32_t cookie);
  // False when no step waits.
  bool TakeStep(std::wstring* step, uint32_t* cookie);
  // Takes back the step just pushed, when its posting was refused.
  void DropNewestStep();

 private:
  ContactsFilter* const m_filter;
  plat::CriticalSection m_lock;
  std::deque<std::pair<std::wstring, uint32_t>> m_steps;
};
