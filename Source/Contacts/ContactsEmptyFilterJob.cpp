/*
 * Clears the filter between a begin and an end report to it, or reports the posting as released
 * when it is dropped without a run.
 */
#include "Source/Contacts/ContactsEmptyFilterJob.h"

#include "Source/Contacts/ContactsFilter.h"

HRESULT ContactsEmptyFilterJob::executeJob(bool* touch, BackgroundMgr::JobHelper* helper) {
  m_filter->BeginJob(ContactsFilter::kEmptyJob);
  m_filter->Empty();
  m_filter->EndJob(ContactsFilter::kEmptyJob);
  return MXP_E_JOB_FINISHED;
}

void ContactsEmptyFilterJob::releaseJob() { m_filter->ReleaseJob(ContactsFilter::kEmptyJob); }
