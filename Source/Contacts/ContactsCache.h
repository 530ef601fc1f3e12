// The contacts cache: a process-wide singleton over the phone's contacts
// store. It logs on once when it is made (by the UI/render thread before
// the UI exists), keeps the list of every contact and, on first use, an
// index from the upper-cased initial characters of the contacts' names and
// numbers to the contacts and fields that begin with them, with every
// contact's search forms. Searches start from that index (ContactsFilter). Contacts changed in the store later are
// not seen until the cache is made again.
//
// One process-wide lock, the contacts lock, guards the instance pointer,
// the first-use load, the lists and the index.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Phone/ContactsSession.h"
#include "Source/Contacts/ContactEntry.h"
#include "Source/Contacts/ContactSearchForms.h"

class ContactsFilter;

class ContactsCache {
 public:
  // Makes the instance on the first call (logging on to the store).
  static ContactsCache* GetInstance();
  static void ReleaseInstance();
  static bool Exists();

  // Loads the lists on first use, then gives the filter every contact with
  // every field bit set.
  void EnsureLoaded(ContactsFilter* filter);
  // Gives the filter the contacts and fields that begin with any of the
  // step's characters (compared upper-cased).
  void GetCandidatesForCharacters(const std::wstring& step, ContactsFilter* filter);

  // The logged-on store, through which contacts are fetched by object id;
  // null when logging on failed.
  std::shared_ptr<plat::ContactsSession> GetApplication();
  // The contacts' prepared search forms, built with the index; null before
  // the first use or when logging on failed.
  std::shared_ptr<const ContactSearchForms> GetSearchForms();
  int32_t GetItemCount();
  bool IsLoaded();

 private:
  ContactsCache();
  ~ContactsCache();
  ContactsCache(const ContactsCache&) = delete;
  ContactsCache& operator=(const ContactsCache&) = delete;

  void LoadLocked();
  void AddToIndex(wchar_t character, uint32_t oid, uint32_t bit);

  std::shared_ptr<plat::ContactsSession> m_application;
  int32_t m_itemCount = 0;
  bool m_loaded = false;
  std::vector<ContactEntry> m_allContacts;
  std::map<wchar_t, std::vector<ContactEntry>> m_index;
  std::shared_ptr<const ContactSearchForms> m_forms;
};
