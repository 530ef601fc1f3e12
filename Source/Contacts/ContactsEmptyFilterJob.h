// The job of a contacts filter's request to clear its steps.
#pragma once

#include "Source/Jobs/IBackgroundJob.h"

class ContactsFilter;

class ContactsEmptyFilterJob : public IBackgroundJob {
 public:
  explicit ContactsEmptyFilterJob(ContactsFilter* filter) : m_filter(filter) {}
  // Runs once and finishes; the filter posts it again for its next request.
  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
  void releaseJob() override;

 private:
  ContactsFilter* const m_filter;
};
