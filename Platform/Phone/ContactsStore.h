// The phone's contacts store. Logging on gives a session: a fixed view of
// the contacts in the store's stable order (Platform/Phone/ContactsSession.h).
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Phone/ContactsSession.h"

namespace plat {

class ContactsStore {
 public:
  virtual ~ContactsStore() = default;

  // Null with a system error code in *error when the store cannot be opened.
  // A store without contacts gives an empty session.
  virtual std::shared_ptr<ContactsSession> Logon(uint32_t* error) = 0;

  // The store in force: the process's vCard store unless a test installed
  // another.
  static ContactsStore& Get();
  // Installs a store (not owned); nullptr restores the process's own.
  static void Install(ContactsStore* store);
};

// Installs a contacts store for the lifetime of a scope.
class ScopedContactsStore {
 public:
  explicit ScopedContactsStore(ContactsStore* store) { ContactsStore::Install(store); }
  ~ScopedContactsStore() { ContactsStore::Install(nullptr); }
  ScopedContactsStore(const ScopedContactsStore&) = delete;
  ScopedContactsStore& operator=(const ScopedContactsStore&) = delete;
};

}  // namespace plat
