/*
 * Pairs each posting with one queued request: whether run or dropped, a posting takes the oldest,
 * and the queue lock is released before the filter works.
 */
#include "Source/Contacts/ContactsRequestJob.h"

#include <utility>

#include "Source/Contacts/ContactsFilter.h"

HRESULT ContactsRequestJob::executeJob(bool* touch, BackgroundMgr::JobHelper* helper) {
  m_filter->BeginJob();
  Request request;
  if (Take(&request)) m_filter->Run(request);
  m_filter->EndJob();
  return MXP_E_JOB_FINISHED;
}

void ContactsRequestJob::releaseJob() {
  Request request;
  // The request is discarded unrun; left in the queue, it would be taken by the next posting.
  Take(&request);
  m_filter->ReleaseJob();
}

void ContactsRequestJob::Push(Request request) {
  plat::Lock lock(m_lock);
  m_requests.push_back(std::move(request));
}

bool ContactsRequestJob::Take(Request* request) {
  plat::Lock lock(m_lock);
  if (m_requests.empty()) return false;
  *request = std::move(m_requests.front());
  m_requests.pop_front();
  return true;
}

void ContactsRequestJob::DropNewest() {
  plat::Lock lock(m_lock);
  if (!m_requests.empty()) m_requests.pop_back();
}
