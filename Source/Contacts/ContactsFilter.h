// One incremental search over the contacts, kept from key to key. Each step
// is a set of characters (a dialer key's digit and letters); a contact stays
// a candidate while one of its name or number fields matches every step,
// position by position. The first step takes its candidates from the
// contacts cache's initial-character index; later steps re-test only the
// fields that still matched, and removing a step re-tests only those that
// had failed.
//
// The pages post requests from the UI thread; they wait in one queue and
// run in the order they were made, one at a time, on the priority-0
// background manager, each reporting its result count with its own cookie
// to the listener on that worker. The candidates are published as snapshots, so a
// result iterator stays valid while later requests run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"
#include "Platform/Phone/ContactsSession.h"
#include "Source/Contacts/ContactEntry.h"
#include "Source/Contacts/ContactSearchForms.h"
#include "Source/Contacts/ContactsRequestJob.h"
#include "Source/Contacts/IContactsCacheListener.h"
#include "Source/Runtime/RefPtr.h"

class IBackgroundMgr;

class ContactsFilter {
 public:
  // The steps of a search, bottom first, and the fields it may match.
  class FilterStack {
   public:
    explicit FilterStack(uint32_t mask) : m_mask(mask) {}
    void Push(const std::wstring& step);
    // Removes the top step; nothing when there is none.
    void Pop();
    void Clear();
    uint32_t GetDepth() const;
    uint32_t GetMask() const { return m_mask; }
    // One one-character step for each decimal digit or "+" of the number.
    void PushNumber(const std::wstring& number);

   private:
    friend class ContactsFilter;
    mutable plat::CriticalSection m_lock;
    std::vector<std::wstring> m_steps;
    std::vector<ContactSearchForms::Step> m_prepared;  // m_steps prepared for the search forms
    const uint32_t m_mask;
  };

  // A walk over the result: candidates whose bits are not 0. The contact is
  // fetched from the store on first use and kept until the iterator moves;
  // the iterator keeps the store and the candidates it walks alive.
  class ResultIterator {
   public:
    ResultIterator() = default;  // the end
    bool IsEnd() const;
    uint32_t GetOid() const;
    uint32_t GetBits() const;
    // Null at the end or when the store has no such contact.
    std::shared_ptr<const plat::ContactRecord> GetContact();
    ResultIterator& operator++();
    // Iterators at the end are equal, whatever they walked.
    bool operator==(const ResultIterator& other) const;

   private:
    friend class ContactsFilter;
    ResultIterator(std::shared_ptr<const std::vector<ContactEntry>> candidates, size_t index,
                   std::shared_ptr<plat::ContactsSession> application);
    void SkipEmpty();

    std::shared_ptr<const std::vector<ContactEntry>> m_candidates;
    size_t m_index = 0;
    std::shared_ptr<plat::ContactsSession> m_application;
    std::shared_ptr<const plat::ContactRecord> m_contact;
    bool m_fetched = false;
  };

  // `listener` may be null; `mask` is kContactAllFields or
  // kContactNumberFields. Jobs go to `manager` when one is given (not
  // owned; tests), else to the priority-0 manager of the registry.
  ContactsFilter(IContactsCacheListener* listener, uint32_t mask, IBackgroundMgr* manager = nullptr);
  ~ContactsFilter();
  ContactsFilter(const ContactsFilter&) = delete;
  ContactsFilter& operator=(const ContactsFilter&) = delete;

  // Requests (UI thread): each stores the cookie, queues the request behind
  // those before it and posts the job; E_FAIL (logged, the request taken
  // back) when the job could not be posted. Each is reported with its own
  // cookie, except a remove with no step left, which reports nothing.
  HRESULT RequestInitialize(uint32_t cookie);
  HRESULT RequestAddFilter(const std::wstring& step, uint32_t cookie);
  HRESULT RequestRemoveFilter(uint32_t cookie);
  HRESULT RequestEmpty(uint32_t cookie);

  // The work, run by the job; Reset, AddFilter and the iterators are also
  // called directly by the pages. Without a cookie a report carries the
  // latest request's.
  void Initialize();
  void AddFilterAndNotify(const std::wstring& step);
  // Pushes a non-empty step and narrows the candidates; the result count.
  // An empty step changes nothing.
  uint32_t AddFilter(const std::wstring& step);
  // Pops the top step, widens the candidates and reports; nothing happens
  // and nothing is reported when there is no step.
  void RemoveFilter();
  // Clears the steps and reports 0.
  void Empty();
  // Clears the steps; no report.
  void Reset();
  uint32_t GetFilterDepth();

  ResultIterator Begin();
  ResultIterator End();
  // The candidate with that object id whatever its bits, or the end.
  ResultIterator FindByOid(uint32_t oid);

  static bool MatchField(const FilterStack& stack, const std::wstring& text);
  static bool MatchNumber(const FilterStack& stack, const std::wstring& number);
  // The bits of the fields (among the stack's mask and `bits`) that match.
  static uint32_t MatchContact(const FilterStack& stack, const plat::ContactRecord& contact, uint32_t bits);

  // The contacts cache hands over the candidates.
  void SetCandidates(std::vector<ContactEntry> candidates);
  // The job, on the worker: runs one request, and keeps count of its
  // postings.
  void Run(const ContactsRequestJob::Request& request);
  void BeginJob();
  void EndJob();
  // The manager dropped a posting without running it.
  void ReleaseJob();

  // Candidates whose bits are not 0.
  uint32_t GetResultCount();

 private:
  HRESULT Request(ContactsRequestJob::Kind kind, const std::wstring& step, uint32_t cookie);
  void Initialize(uint32_t cookie);
  void RemoveFilter(uint32_t cookie);
  void Empty(uint32_t cookie);
  void Notify(uint32_t count);
  void Notify(uint32_t count, uint32_t cookie);
  std::shared_ptr<const std::vector<ContactEntry>> Candidates();
  static uint32_t CountMatching(const std::vector<ContactEntry>& candidates);
  std::vector<ContactSearchForms::Step> PreparedSteps() const;

  IContactsCacheListener* const m_listener;
  FilterStack m_stack;
  std::atomic<uint32_t> m_cookie{0};

  // Held over each operation on the candidates, so a direct call from a page and a job on
  // the worker never interleave.
  plat::CriticalSection m_workLock;
  plat::CriticalSection m_candidatesLock;
  std::shared_ptr<const std::vector<ContactEntry>> m_candidates;

  IBackgroundMgr* const m_ownManager;
  plat::CriticalSection m_jobLock;
  IBackgroundMgr* m_jobManager = nullptr;  // the manager the job was posted to
  int32_t m_queued = 0;   // postings of the job not yet run
  int32_t m_running = 0;
  std::condition_variable_any m_jobEnded;  // a running request ended (under the job lock)

  std::unique_ptr<ContactsRequestJob> m_job;
};
