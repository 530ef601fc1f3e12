/*
 * Runs the filter's initialization as one background pass, bracketed by BeginJob and EndJob; a
 * posting dropped unrun reaches ReleaseJob instead.
 */
#include "Source/Contacts/ContactsInitializeJob.h"

#include "Source/Contacts/ContactsFilter.h"

HRESULT ContactsInitializeJob::executeJob(bool* touch, BackgroundMgr::JobHelper* helper) {
  m_filter->BeginJob(ContactsFilter::kInitializeJob);
  m_filter->Initialize();
  m_filter->EndJob(ContactsFilter::kInitializeJob);
  return MXP_E_JOB_FINISHED;
}

void ContactsInitializeJob::releaseJob() { m_filter->ReleaseJob(ContactsFilter::kInitializeJob); }
