// The simulated phone's contacts store: the vCard files (*.vcf, *.vcard) of
// one folder, by default "Contacts" under the device root. Each logon reads
// the files in the order of their names, cards in file order, and gives the
// contacts object ids from kFirstOid up in that order, so the ids stay the
// same while the files do. Files and cards that do not read are logged and
// skipped.
//
// A card's numbers fill the store's fields by kind, preferred numbers first:
// CELL the mobile number, CAR the car number, WORK the work and second work
// numbers, HOME the home and second home numbers. Numbers without one of
// those kinds, and those beyond the fields of their kind, take the first
// free of home, second home, work, second work, mobile and car; fax and
// pager numbers are left out. A card whose N gives no name has its FN as
// the first name.
#pragma once

#include <mutex>
#include <string>

#include "Platform/Phone/ContactsStore.h"
#include "Platform/Phone/VCardParser.h"

namespace plat {

class VCardContactsStore : public ContactsStore {
 public:
  static constexpr uint32_t kFirstOid = 100001;
  // Files are read whatever their size; the decoded photos of one logon
  // are kept up to this many bytes, and contacts past it go without theirs.
  static constexpr size_t kPhotoBudget = 64u << 20;
  static constexpr size_t kMaxContacts = 20000;

  // Reads the default folder until SetFolder is called.
  VCardContactsStore() = default;
  explicit VCardContactsStore(std::string folder) : m_folder(std::move(folder)) {}

  // The process's own store: in force unless a test installed another.
  static VCardContactsStore& Instance();

  // A Linux folder; empty: "Contacts" under the device root.
  void SetFolder(const std::string& folder);
  // The folder that the next logon reads; empty when there is none (no
  // folder set and no device root).
  std::string Folder() const;

  // A missing folder gives an empty session; a folder that cannot be read
  // gives null.
  std::shared_ptr<ContactsSession> Logon(uint32_t* error) override;

  static ContactRecord ToContactRecord(VCard card, uint32_t oid);

 private:
  mutable std::mutex m_lock;
  std::string m_folder;
};

}  // namespace plat
