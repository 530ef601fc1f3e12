/*
 * Removes the filter's top step in one background pass, between BeginJob and EndJob; a posting
 * dropped unrun goes to ReleaseJob instead.
 */
#include "Source/Contacts/ContactsRemoveFilterJob.h"

#include "Source/Contacts/ContactsFilter.h"

HRESULT ContactsRemoveFilterJob::executeJob(bool* touch, BackgroundMgr::JobHelper* helper) {
  m_filter->BeginJob(ContactsFilter::kRemoveFilterJob);
  m_filter->RemoveFilter();
  m_filter->EndJob(ContactsFilter::kRemoveFilterJob);
  return MXP_E_JOB_FINISHED;
}

void ContactsRemoveFilterJob::releaseJob() { m_filter->ReleaseJob(ContactsFilter::kRemoveFilterJob); }
