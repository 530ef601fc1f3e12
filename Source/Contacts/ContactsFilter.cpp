/*
 * Narrows a list of contacts as search steps are pushed and widens it again as they are popped.
 * Requests are queued on a job for a background worker, and Run carries one out through the same
 * methods that can be called directly; changes to the search are serialised by m_workLock. The
 * first step takes its candidates from the cache's index, and deeper steps clear field bits but
 * keep the entries, so that removing a step can restore them. Lists are published as immutable
 * shared vectors, so an iterator keeps the one it began with. The listener is called after
 * m_workLock is released.
 */
#include "Source/Contacts/ContactsFilter.h"

#include <algorithm>
#include <mutex>

#include "Platform/Core/CharClass.h"
#include "Source/Contacts/ContactsCache.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Runtime/MxpKeepAlive.h"
#include "Source/Runtime/MxpLog.h"

namespace {
bool IsDecimalDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Folds both sides to lower case, as the prepared steps do, so that the two ways of matching agree
// on letters.
bool StepHas(const std::wstring& step, wchar_t c) {
  const wchar_t folded = plat::ToLowerChar(c);
  for (wchar_t s : step) {
    if (plat::ToLowerChar(s) == folded) return true;
  }
  return false;
}

// The fields in the order they are tested.
constexpr uint32_t kMatchOrder[] = {kContactLastName,    kContactFirstName,  kContactMiddleName,
                                    kContactMobileNumber, kContactWorkNumber, kContactWork2Number,
                                    kContactHomeNumber,  kContactHome2Number, kContactCarNumber};
constexpr uint32_t kNameFields = kContactFirstName | kContactLastName | kContactMiddleName;
}  // namespace

// ---- the filter stack ----

void ContactsFilter::FilterStack::Push(const std::wstring& step) {
  plat::Lock lock(m_lock);
  // Both vectors change together under this lock: entry i of each describes the same step, as text
  // for matching records and in prepared form for the packed ones.
  m_steps.push_back(step);
  m_prepared.emplace_back(step);
}

void ContactsFilter::FilterStack::Pop() {
  plat::Lock lock(m_lock);
  if (!m_steps.empty()) m_steps.pop_back();
  if (!m_prepared.empty()) m_prepared.pop_back();
}

void ContactsFilter::FilterStack::Clear() {
  plat::Lock lock(m_lock);
  m_steps.clear();
  m_prepared.clear();
}

uint32_t ContactsFilter::FilterStack::GetDepth() const {
  plat::Lock lock(m_lock);
  return static_cast<uint32_t>(m_steps.size());
}

void ContactsFilter::FilterStack::PushNumber(const std::wstring& number) {
  plat::Lock lock(m_lock);
  for (wchar_t c : number) {
    // Separators make no step: "+49-30" becomes the five steps "+", "4", "9", "3", "0".
    if (!IsDecimalDigit(c) && c != L'+') continue;
    m_steps.emplace_back(1, c);
    m_prepared.emplace_back(m_steps.back());
  }
}

// ---- the result iterator ----

ContactsFilter::ResultIterator::ResultIterator(std::shared_ptr<const std::vector<ContactEntry>> candidates,
                                               size_t index, std::shared_ptr<plat::ContactsSession> application)
    : m_candidates(std::move(candidates)), m_index(index), m_application(std::move(application)) {}

bool ContactsFilter::ResultIterator::IsEnd() const { return !m_candidates || m_index >= m_candidates->size(); }

uint32_t ContactsFilter::ResultIterator::GetOid() const { return IsEnd() ? 0 : (*m_candidates)[m_index].oid; }

uint32_t ContactsFilter::ResultIterator::GetBits() const { return IsEnd() ? 0 : (*m_candidates)[m_index].bits; }

std::shared_ptr<const plat::ContactRecord> ContactsFilter::ResultIterator::GetContact() {
  if (IsEnd()) return nullptr;
  if (!m_fetched) {
    // Set even when the fetch yields nothing, so a contact that cannot be had is not asked for
    // again at this position.
    m_fetched = true;
    if (m_application) m_contact = m_application->ItemFromOid((*m_candidates)[m_index].oid);
  }
  return m_contact;
}

void ContactsFilter::ResultIterator::SkipEmpty() {
  while (!IsEnd() && (*m_candidates)[m_index].bits == 0) ++m_index;
}

ContactsFilter::ResultIterator& ContactsFilter::ResultIterator::operator++() {
  if (IsEnd()) return *this;
  ++m_index;
  // The fetched record belongs to the position just left, so it must go before GetContact is
  // called again.
  m_contact.reset();
  m_fetched = false;
  SkipEmpty();
  return *this;
}

bool ContactsFilter::ResultIterator::operator==(const ResultIterator& other) const {
  // Iterators at their end are equal whatever list they ran over; this lets a finished loop
  // compare equal to End(), which has no list.
  if (IsEnd() || other.IsEnd()) return IsEnd() == other.IsEnd();
  // Lists are compared by identity, so iterators taken before and after a change of the result
  // differ even when they stand on the same contact.
  return m_candidates == other.m_candidates && m_index == other.m_index;
}

// ---- the filter ----

ContactsFilter::ContactsFilter(IContactsCacheListener* listener, uint32_t mask, IBackgroundMgr* manager)
    : m_listener(listener),
      m_stack(mask),
      m_candidates(std::make_shared<const std::vector<ContactEntry>>()),
      m_ownManager(manager),
      m_job(new ContactsRequestJob(this)) {}

ContactsFilter::~ContactsFilter() {
  // The job is queued once for each request still waiting; every entry
  // goes, and a running request is waited for, before the job is deleted.
  // Each RemoveJob call takes away at least one entry while any is left.
  IBackgroundMgr* manager;
  int32_t entries;
  {
    plat::Lock lock(m_jobLock);
    manager = m_jobManager;
    entries = std::max(m_queued, 0) + std::max(m_running, 0);
  }
  // The manager is noted by the first request, so without one nothing was posted and nothing can
  // be running.
  if (manager == nullptr) return;
  bool leftRunning = false;
  for (int32_t i = 0; i < entries; ++i) {
    if (manager->RemoveJob(m_job.get())) continue;
    // A shutdown stopped waiting for a request that still runs. It works on
    // this filter, which cannot outlive its destructor: the filter waits for
    // it here, and then takes its remaining entries off as well.
    MXP_LOG_ERROR("A contacts request still runs after the shutdown's bound; its filter waits for it\n");
    std::unique_lock<plat::CriticalSection> lock(m_jobLock);
    // The condition is tested before sleeping, so an EndJob that came just ahead of this wait is
    // not missed.
    m_jobEnded.wait(lock, [this] { return m_running <= 0; });
    leftRunning = true;
  }
  // That request's step returns after its end: its job stays to the end of
  // the process.
  if (leftRunning) MxpKeepAlive::Keep(m_job.release());
}

HRESULT ContactsFilter::Request(ContactsRequestJob::Kind kind, const std::wstring& step, uint32_t cookie) {
  // Kept for the overloads without a cookie. A queued request carries its own, so a newer request
  // cannot change the cookie an older one reports.
  m_cookie = cookie;
  RefPtr<IBackgroundMgr> manager = m_ownManager;
  if (!manager) {
    RefPtr<BackgroundMgr> shared;
    BackgroundMgrRegistry::GetInstance()->GetMgr(shared, 0);
    manager = shared.Get();
  }
  if (!manager) {
    MXP_LOG_ERROR("No background worker for the contacts filter\n");
    return E_FAIL;
  }
  // The request waits behind those before it; a posting that is refused
  // takes back the newest request, which is its own.
  m_job->Push({kind, step, cookie});
  {
    plat::Lock lock(m_jobLock);
    // Counted before the posting, because the worker may start the job, and lower m_queued in
    // BeginJob, before AddJob has returned.
    ++m_queued;
    m_jobManager = manager.Get();
  }
  if (manager->AddJob(m_job.get(), 0, 0) == 0) {
    {
      plat::Lock lock(m_jobLock);
      --m_queued;
    }
    m_job->DropNewest();
    MXP_LOG_ERROR("The contacts filter's job was refused\n");
    return E_FAIL;
  }
  return S_OK;
}

void ContactsFilter::Run(const ContactsRequestJob::Request& request) {
  switch (request.kind) {
    case ContactsRequestJob::kInitialize: Initialize(request.cookie); break;
    // AddFilter returns its count instead of notifying, so the listener is told here; the other
    // three methods notify by themselves.
    case ContactsRequestJob::kAddFilter: Notify(AddFilter(request.step), request.cookie); break;
    case ContactsRequestJob::kRemoveFilter: RemoveFilter(request.cookie); break;
    case ContactsRequestJob::kEmpty: Empty(request.cookie); break;
  }
}

void ContactsFilter::BeginJob() {
  plat::Lock lock(m_jobLock);
  // Both counts change under one lock, so the destructor cannot catch a starting request when it
  // is neither queued nor running.
  --m_queued;
  ++m_running;
}

void ContactsFilter::EndJob() {
  plat::Lock lock(m_jobLock);
  --m_running;
  // Notified with the lock still held: the waiting destructor needs that lock to go on, so the
  // condition variable outlives this call.
  m_jobEnded.notify_all();
}

void ContactsFilter::ReleaseJob() {
  plat::Lock lock(m_jobLock);
  // A dropped posting never began, so m_running is left alone.
  --m_queued;
}

HRESULT ContactsFilter::RequestInitialize(uint32_t cookie) {
  return Request(ContactsRequestJob::kInitialize, std::wstring(), cookie);
}

HRESULT ContactsFilter::RequestAddFilter(const std::wstring& step, uint32_t cookie) {
  return Request(ContactsRequestJob::kAddFilter, step, cookie);
}

HRESULT ContactsFilter::RequestRemoveFilter(uint32_t cookie) {
  return Request(ContactsRequestJob::kRemoveFilter, std::wstring(), cookie);
}

HRESULT ContactsFilter::RequestEmpty(uint32_t cookie) {
  return Request(ContactsRequestJob::kEmpty, std::wstring(), cookie);
}

void ContactsFilter::SetCandidates(std::vector<ContactEntry> candidates) {
  // The vector is built before the lock is taken, which keeps the locked part down to the change
  // of pointer.
  auto published = std::make_shared<const std::vector<ContactEntry>>(std::move(candidates));
  plat::Lock lock(m_candidatesLock);
  m_candidates = std::move(published);
}

std::shared_ptr<const std::vector<ContactEntry>> ContactsFilter::Candidates() {
  plat::Lock lock(m_candidatesLock);
  return m_candidates;
}

uint32_t ContactsFilter::CountMatching(const std::vector<ContactEntry>& candidates) {
  // Entries without bits stay in the list but are no results: bits of 0x3, 0 and 0x8 count as 2.
  return static_cast<uint32_t>(
      std::count_if(candidates.begin(), candidates.end(), [](const ContactEntry& e) { return e.bits != 0; }));
}

std::vector<ContactSearchForms::Step> ContactsFilter::PreparedSteps() const {
  plat::Lock lock(m_stack.m_lock);
  // Returns a copy, so a pass over the candidates does not hold the stack's lock.
  return m_stack.m_prepared;
}

uint32_t ContactsFilter::GetResultCount() { return CountMatching(*Candidates()); }

void ContactsFilter::Notify(uint32_t count) { Notify(count, m_cookie.load()); }

void ContactsFilter::Notify(uint32_t count, uint32_t cookie) {
  if (m_listener != nullptr) m_listener->OnFilterResult(count, cookie);
}

void ContactsFilter::Initialize() { Initialize(m_cookie.load()); }

void ContactsFilter::Initialize(uint32_t cookie) {
  uint32_t count;
  {
    plat::Lock work(m_workLock);
    ContactsCache::GetInstance()->EnsureLoaded(this);
    count = static_cast<uint32_t>(Candidates()->size());
  }
  Notify(count, cookie);
}

void ContactsFilter::AddFilterAndNotify(const std::wstring& step) { Notify(AddFilter(step)); }

uint32_t ContactsFilter::AddFilter(const std::wstring& step) {
  plat::Lock work(m_workLock);
  // An empty step (a key without characters) narrows nothing: the result
  // stays as it is.
  if (step.empty()) return CountMatching(*Candidates());
  m_stack.Push(step);
  ContactsCache* cache = ContactsCache::GetInstance();
  // The first step replaces the list instead of narrowing it. Entries from the index have at least
  // one bit set, so the size of the list is the count.
  if (m_stack.GetDepth() == 1) {
    cache->GetCandidatesForCharacters(step, this);
    return static_cast<uint32_t>(Candidates()->size());
  }
  std::shared_ptr<plat::ContactsSession> application = cache->GetApplication();
  if (!application) return 0;
  // Each candidate is tested through its prepared forms, which match as its
  // record does; the record is the way for one without them.
  const std::shared_ptr<const ContactSearchForms> forms = cache->GetSearchForms();
  const std::vector<ContactSearchForms::Step> steps = PreparedSteps();
  // Works on a copy, because iterators may still be reading the published list.
  std::vector<ContactEntry> candidates = *Candidates();
  for (ContactEntry& entry : candidates) {
    // A field that failed with fewer steps cannot match with more, so such an entry needs no test.
    // It stays in the list for RemoveFilter.
    if (entry.bits == 0) continue;
    // Match narrows entry.bits in place: if just the first name of 0x3 matches the new steps, 0x1
    // is left.
    if (forms && forms->Match(steps, entry.oid, &entry.bits, m_stack.GetMask())) continue;
    // The session is held for the step: its records stay.
    const plat::ContactRecord* contact = application->FindByOid(entry.oid);
    if (contact != nullptr) entry.bits = MatchContact(m_stack, *contact, entry.bits);
  }
  const uint32_t count = CountMatching(candidates);
  SetCandidates(std::move(candidates));
  return count;
}

void ContactsFilter::RemoveFilter() { RemoveFilter(m_cookie.load()); }

void ContactsFilter::RemoveFilter(uint32_t cookie) {
  uint32_t count = 0;
  {
    plat::Lock work(m_workLock);
    // With no step to take away the result stands, and the listener is not called.
    if (m_stack.GetDepth() == 0) return;
    m_stack.Pop();
    ContactsCache* cache = ContactsCache::GetInstance();
    // While steps remain, the list still holds the contacts the first step found, so the wider
    // result can be restored from it. Once the last step is gone it is too narrow, and the cache
    // supplies every contact again.
    if (m_stack.GetDepth() > 0) {
      std::shared_ptr<plat::ContactsSession> application = cache->GetApplication();
      if (application) {
        const std::shared_ptr<const ContactSearchForms> forms = cache->GetSearchForms();
        const std::vector<ContactSearchForms::Step> steps = PreparedSteps();
        std::vector<ContactEntry> candidates = *Candidates();
        for (ContactEntry& entry : candidates) {
          // Only the fields that had failed are tested again.
          uint32_t failed = entry.bits ^ kContactAllFields;
          // With bits 0x5, failed starts as 0x1FA. Match leaves in it the fields that match
          // without the removed step, and these join the bits that were still set; a field that
          // matched more steps also matches fewer.
          if (forms && forms->Match(steps, entry.oid, &failed, m_stack.GetMask())) {
            entry.bits |= failed;
            continue;
          }
          const plat::ContactRecord* contact = application->FindByOid(entry.oid);
          if (contact != nullptr) entry.bits |= MatchContact(m_stack, *contact, entry.bits ^ kContactAllFields);
        }
        count = CountMatching(candidates);
        SetCandidates(std::move(candidates));
      }
    } else {
      cache->EnsureLoaded(this);
      count = static_cast<uint32_t>(Candidates()->size());
    }
  }
  Notify(count, cookie);
}

void ContactsFilter::Empty() { Empty(m_cookie.load()); }

void ContactsFilter::Empty(uint32_t cookie) {
  {
    plat::Lock work(m_workLock);
    m_stack.Clear();
    ContactsCache::GetInstance()->EnsureLoaded(this);
  }
  // Reports 0, not the size of the full list just loaded.
  Notify(0, cookie);
}

// Does the same work as Empty but does not tell the listener.
void ContactsFilter::Reset() {
  plat::Lock work(m_workLock);
  m_stack.Clear();
  ContactsCache::GetInstance()->EnsureLoaded(this);
}

uint32_t ContactsFilter::GetFilterDepth() { return m_stack.GetDepth(); }

ContactsFilter::ResultIterator ContactsFilter::Begin() {
  ResultIterator it(Candidates(), 0, ContactsCache::GetInstance()->GetApplication());
  // The entries at the front may have lost their bits, so the iterator moves to the first real
  // result before it is handed out.
  it.SkipEmpty();
  return it;
}

ContactsFilter::ResultIterator ContactsFilter::End() { return ResultIterator(); }

ContactsFilter::ResultIterator ContactsFilter::FindByOid(uint32_t oid) {
  std::shared_ptr<const std::vector<ContactEntry>> candidates = Candidates();
  for (size_t i = 0; i < candidates->size(); ++i) {
    // An entry is found even when its bits are 0, unlike in a walk from Begin, which skips those;
    // GetBits tells the difference.
    if ((*candidates)[i].oid == oid) {
      return ResultIterator(std::move(candidates), i, ContactsCache::GetInstance()->GetApplication());
    }
  }
  return End();
}

// ---- matching ----

namespace {

// Step i is tested against character i from the start of the text: "abc", "def" match "Beth"
// through "b" and "e". An empty text fails even when there are no steps.
bool FieldMatches(const std::vector<std::wstring>& steps, const std::wstring& text) {
  if (text.empty() || text.size() < steps.size()) return false;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!StepHas(steps[i], text[i])) return false;
  }
  return true;
}

bool NumberMatches(const std::vector<std::wstring>& steps, const std::wstring& number) {
  if (number.empty()) return false;
  size_t step = 0;
  size_t pos = 0;
  // A first step that holds "+" takes a leading "+", even if it holds a digit too. Otherwise the
  // loop passes over the "+" like any other non-digit, so the step "4" matches "+43".
  if (!steps.empty() && number[0] == L'+' && steps[0].find(L'+') != std::wstring::npos) {
    step = 1;
    pos = 1;
  }
  for (; step < steps.size(); ++step) {
    while (pos < number.size() && !IsDecimalDigit(number[pos])) ++pos;
    // The number has run out of digits while steps remain: "4", "3", "1" fail on "(4) 3".
    if (pos >= number.size()) return false;
    // Only the step's digits count.
    if (steps[step].find(number[pos]) == std::wstring::npos) return false;
    ++pos;
  }
  return true;
}

}  // namespace

// Takes the stack's lock for one field. MatchContact calls FieldMatches directly instead, as it
// already holds that lock for the whole contact.
bool ContactsFilter::MatchField(const FilterStack& stack, const std::wstring& text) {
  plat::Lock lock(stack.m_lock);
  return FieldMatches(stack.m_steps, text);
}

bool ContactsFilter::MatchNumber(const FilterStack& stack, const std::wstring& number) {
  plat::Lock lock(stack.m_lock);
  return NumberMatches(stack.m_steps, number);
}

uint32_t ContactsFilter::MatchContact(const FilterStack& stack, const plat::ContactRecord& contact, uint32_t bits) {
  // Fields outside the mask drop out before any text is read: mask 0x3 and bits 0x9 leave 0x1 to
  // test.
  uint32_t result = stack.GetMask() & bits & kContactAllFields;
  // The stack is locked once for all the fields.
  plat::Lock lock(stack.m_lock);
  for (uint32_t bit : kMatchOrder) {
    if ((result & bit) == 0) continue;
    const std::wstring& text = *ContactFieldByBit(contact, bit);
    const bool matches =
        (bit & kNameFields) != 0 ? FieldMatches(stack.m_steps, text) : NumberMatches(stack.m_steps, text);
    if (!matches) result &= ~bit;
  }
  return result;
}
