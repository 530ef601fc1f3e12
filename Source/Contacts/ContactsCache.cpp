/*
 * Builds the full contact list, an index by first character and the packed search forms once, then
 * hands candidate lists to filters. The public calls take the contacts lock themselves, while
 * LoadLocked and AddToIndex count on their caller holding it. SetCandidates is called with that
 * lock held, so the filter's candidates lock nests inside it. After a failed logon nothing is
 * loaded and filters receive empty lists.
 */
#include "Source/Contacts/ContactsCache.h"

#include <unordered_map>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/Sync.h"
#include "Platform/Phone/ContactsStore.h"
#include "Source/Contacts/ContactsFilter.h"
#include "Source/Runtime/MxpLog.h"

namespace {
// Made on first use; it lives as long as the library, which outlives every
// caller (the cache is released on the render thread before the library is
// unloaded).
plat::CriticalSection& ContactsLock() {
  static plat::CriticalSection lock;
  return lock;
}
ContactsCache* g_instance = nullptr;

bool IsDecimalDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
}  // namespace

ContactsCache::ContactsCache() {
  uint32_t error = 0;
  m_application = plat::ContactsStore::Get().Logon(&error);
  if (!m_application) {
    MXP_LOG_ERROR("Logon failed.\n");
    return;
  }
  m_itemCount = m_application->ItemCount();
}

ContactsCache::~ContactsCache() = default;

ContactsCache* ContactsCache::GetInstance() {
  plat::Lock lock(ContactsLock());
  // The constructor, with its logon, runs under the lock, so a second thread waits for the
  // finished instance instead of making another.
  if (g_instance == nullptr) g_instance = new ContactsCache();
  return g_instance;
}

void ContactsCache::ReleaseInstance() {
  plat::Lock lock(ContactsLock());
  // Pointers from an earlier GetInstance are dead after this, but a session or search forms
  // obtained as shared pointers stay alive with their holders.
  delete g_instance;
  g_instance = nullptr;
}

bool ContactsCache::Exists() {
  plat::Lock lock(ContactsLock());
  return g_instance != nullptr;
}

std::shared_ptr<plat::ContactsSession> ContactsCache::GetApplication() {
  plat::Lock lock(ContactsLock());
  return m_application;
}

std::shared_ptr<const ContactSearchForms> ContactsCache::GetSearchForms() {
  plat::Lock lock(ContactsLock());
  return m_forms;
}

int32_t ContactsCache::GetItemCount() {
  plat::Lock lock(ContactsLock());
  return m_itemCount;
}

bool ContactsCache::IsLoaded() {
  plat::Lock lock(ContactsLock());
  return m_loaded;
}

void ContactsCache::AddToIndex(wchar_t character, uint32_t oid, uint32_t bit) {
  std::vector<ContactEntry>& list = m_index[plat::ToUpperChar(character)];
  // The index is built one contact after the other: a contact already in
  // this list is its last entry, so the build stays linear.
  if (!list.empty() && list.back().oid == oid) {
    // Ann Abel gets a single entry under "A", with bits 0x1 | 0x2 = 0x3.
    list.back().bits |= bit;
    return;
  }
  list.push_back({oid, bit});
}

void ContactsCache::LoadLocked() {
  // Without a session m_loaded stays false, so later calls come here again and return at once.
  if (m_loaded || !m_application) return;
  // The store's items are numbered from 1 up to and including the count.
  for (int32_t i = 1; i <= m_itemCount; ++i) {
    std::shared_ptr<const plat::ContactRecord> item = m_application->ItemAt(i);
    if (!item) continue;
    m_allContacts.push_back({item->oid, kContactAllFields});
  }
  static const uint32_t kNameBits[] = {kContactLastName, kContactFirstName, kContactMiddleName};
  static const uint32_t kNumberBits[] = {kContactMobileNumber, kContactWorkNumber,  kContactWork2Number,
                                         kContactHomeNumber,   kContactHome2Number, kContactCarNumber};
  auto forms = std::make_shared<ContactSearchForms>();
  forms->Reserve(m_allContacts.size());
  for (const ContactEntry& entry : m_allContacts) {
    const plat::ContactRecord* contact = m_application->FindByOid(entry.oid);
    if (contact == nullptr) continue;
    forms->Add(*contact);
    for (uint32_t bit : kNameBits) {
      const std::wstring& text = *ContactFieldByBit(*contact, bit);
      if (!text.empty()) AddToIndex(text[0], entry.oid, bit);
    }
    for (uint32_t bit : kNumberBits) {
      const std::wstring& text = *ContactFieldByBit(*contact, bit);
      if (text.empty()) continue;
      // A leading "+" puts the number in two lists: "+49" goes under "+" and under "4", since a
      // first step may hold either.
      if (text[0] == L'+') AddToIndex(L'+', entry.oid, bit);
      for (wchar_t c : text) {
        // Punctuation ahead of the first digit is passed over, so "(030) 1" goes under "0".
        if (IsDecimalDigit(c)) {
          AddToIndex(c, entry.oid, bit);
          break;
        }
      }
    }
  }
  // The look-up order must be ready before the forms are published, because holders of the shared
  // pointer read them without this lock.
  forms->Finish();
  m_forms = std::move(forms);
  m_loaded = true;
}

void ContactsCache::EnsureLoaded(ContactsFilter* filter) {
  plat::Lock lock(ContactsLock());
  LoadLocked();
  if (filter != nullptr) filter->SetCandidates(m_allContacts);
}

void ContactsCache::GetCandidatesForCharacters(const std::wstring& step, ContactsFilter* filter) {
  plat::Lock lock(ContactsLock());
  // A search may start before any filter was initialised.
  LoadLocked();
  std::vector<ContactEntry> candidates;
  // A step such as "abc" can reach one contact through several lists. Merging the bits into one
  // entry keeps the contact from being listed and counted twice.
  std::unordered_map<uint32_t, size_t> position;  // oid -> index in candidates
  for (wchar_t c : step) {
    auto found = m_index.find(plat::ToUpperChar(c));
    if (found == m_index.end()) continue;
    for (const ContactEntry& entry : found->second) {
      auto at = position.find(entry.oid);
      if (at != position.end()) {
        candidates[at->second].bits |= entry.bits;
      } else {
        position.emplace(entry.oid, candidates.size());
        candidates.push_back(entry);
      }
    }
  }
  if (filter != nullptr) filter->SetCandidates(std::move(candidates));
}
