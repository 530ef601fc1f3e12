// The job of a contacts filter's requests: initialize, add a step, remove
// the top step, empty. The requests of every kind wait in one queue under
// the job's own lock, each with its cookie (and an add with its step); each
// run of the job takes the oldest, so they run in the order they were made
// and none is lost or run twice however fast they come.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "Platform/Core/Sync.h"
#include "Source/Jobs/IBackgroundJob.h"

class ContactsFilter;

class ContactsRequestJob : public IBackgroundJob {
 public:
  enum Kind { kInitialize, kAddFilter, kRemoveFilter, kEmpty };
  struct Request {
    Kind kind = kInitialize;
    std::wstring step;  // of an add
    uint32_t cookie = 0;
  };

  explicit ContactsRequestJob(ContactsFilter* filter) : m_filter(filter) {}
  // Runs the oldest waiting request and finishes; the filter posts the job
  // once for each request.
  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
  // The manager dropped one posting without running it: its request goes.
  void releaseJob() override;

  void Push(Request request);
  // False when no request waits.
  bool Take(Request* request);
  // Takes back the request just pushed, when its posting was refused.
  void DropNewest();

 private:
  ContactsFilter* const m_filter;
  plat::CriticalSection m_lock;
  std::deque<Request> m_requests;
};
