/*
 * Takes one step from the front of a locked queue for a run of the job or a dropped posting, so
 * queue and postings shrink together. The queue's lock is not held while the filter works.
 */
#include "Source/Contacts/ContactsAddFilterJob.h"

#include "Source/Contacts/ContactsFilter.h"

HRESULT ContactsAddFilterJob::executeJob(bool* touch, BackgroundMgr::JobHelper* helper) {
  m_filter->BeginJob(ContactsFilter::kAddFilterJob);
  std::wstring step;
  uint32_t cookie = 0;
  if (TakeStep(&step, &cookie)) m_filter->AddFilterAndNotify(step, cookie);
  m_filter->EndJob(ContactsFilter::kAddFilterJob);
  return MXP_E_JOB_FINISHED;
}

void ContactsAddFilterJob::releaseJob() {
  std::wstring step;
  uint32_t cookie = 0;
  // The step is taken just to be thrown away; otherwise a later run would pick it up.
  TakeStep(&step, &cookie);
  m_filter->ReleaseJob(ContactsFilter::kAddFilterJob);
}

void ContactsAddFilterJob::PushStep(const std::wstring& step, uint32_t cookie) {
  plat::Lock lock(m_lock);
  m_steps.emplace_back(step, cookie);
}

bool ContactsAddFilterJob::TakeStep(std::wstring* step, uint32_t* cookie) {
  plat::Lock lock(m_lock);
  if (m_steps.empty()) return false;
  *step = std::move(m_steps.front().first);
  *cookie = m_steps.front().second;
  m_steps.pop_front();
  return true;
}

void ContactsAddFilterJob::DropNewestStep() {
  plat::Lock lock(m_lock);
  if (!m_steps.empty()) m_steps.pop_back();
}
