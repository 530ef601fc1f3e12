// Shared by the phone tests: a contacts store in memory.
#pragma once

#include <memory>
#include <vector>

#include "Platform/Core/Result.h"
#include "Platform/Phone/ContactsStore.h"

namespace phonetest {

class MemoryContactsStore : public plat::ContactsStore {
 public:
  // Counts failed logons too. The error is written on failure alone, so a caller that checks it
  // after a success must have set it beforehand.
  std::shared_ptr<plat::ContactsSession> Logon(uint32_t* error) override {
    ++logons;
    if (failLogon) {
      if (error != nullptr) *error = plat::kErrorAccessDenied;
      return nullptr;
    }
    return std::make_shared<plat::ContactsSession>(contacts);
  }

  std::vector<plat::ContactRecord> contacts;
  bool failLogon = false;
  int logons = 0;
};

// The record has no telephone numbers; a test that looks contacts up by number sets them itself.
inline plat::ContactRecord Contact(uint32_t oid, const wchar_t* first, const wchar_t* last = L"") {
  plat::ContactRecord record;
  record.oid = oid;
  record.firstName = first;
  record.lastName = last;
  return record;
}

}  // namespace phonetest
