#include "Source/Contacts/ContactsAddFilterJob.h"

#include "Source/Contacts/ContactsFilter.h"

HRESULT ContactsAddFilterJob::executeJob(bool* touch, BackgroundMgr::JobHelper* helper) {
  m_filter->BeginJob(ContactsFilter::kAddFilterJob);
  m_filter->AddFilterAndNotify(GetText());
  m_filter->EndJob(ContactsFilter::kAddFilterJob);
  return MXP_E_JOB_FINISHED;
}

void ContactsAddFilterJob::releaseJob() { m_filter->ReleaseJob(ContactsFilter::kAddFilterJob); }

void ContactsAddFilterJob::SetText(const std::wstring& text) {
  plat::Lock lock(m_lock);
  m_text = text;
}

std::wstring ContactsAddFilterJob::GetText() {
  plat::Lock lock(m_lock);
  return m_text;
}
