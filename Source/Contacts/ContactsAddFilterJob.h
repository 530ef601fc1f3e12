// The job of a contacts filter's request to add a step. The step is kept
// under the job's own lock: a request while the job is queued replaces it.
#pragma once

#include <string>

#include "Platform/Core/Sync.h"
#include "Source/Jobs/IBackgroundJob.h"

class ContactsFilter;

class ContactsAddFilterJob : public IBackgroundJob {
 public:
  explicit ContactsAddFilterJob(ContactsFilter* filter) : m_filter(filter) {}
  // Runs once and finishes; the filter posts it again for its next request.
  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
  void releaseJob() override;

  void SetText(const std::wstring& text);
  std::wstring GetText();

 private:
  ContactsFilter* const m_filter;
  plat::CriticalSection m_lock;
  std::wstring m_text;
};
