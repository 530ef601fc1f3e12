// A logged-on view of the contacts store: the contacts in the store's stable
// order, reached by 1-based position or by object id. It does not change
// while it lives; contacts added to the store later are seen by the next
// session. Shared between threads; every operation is read-only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Phone/ContactRecord.h"

namespace plat {

class ContactsSession {
 public:
  // Contacts with an oid of 0 or an oid already taken are left out.
  explicit ContactsSession(std::vector<ContactRecord> contacts);
  ContactsSession(const ContactsSession&) = delete;
  ContactsSession& operator=(const ContactsSession&) = delete;

  int32_t ItemCount() const { return static_cast<int32_t>(m_items.size()); }
  // The contact at 1-based `position`; null outside 1..ItemCount().
  std::shared_ptr<const ContactRecord> ItemAt(int32_t position) const;
  // Null when no contact has the id.
  std::shared_ptr<const ContactRecord> ItemFromOid(uint32_t oid) const;
  // The same without sharing the record: valid while the session lives.
  const ContactRecord* FindByOid(uint32_t oid) const;
  // The name of the first contact with a number that is the same as
  // `number` once both are reduced to their digits and a leading plus sign;
  // its display name, else its first and last names. Empty when none.
  std::wstring NameForNumber(const std::wstring& number) const;

  // A number reduced to its digits, keeping a leading plus sign.
  static std::wstring NormalizeNumber(const std::wstring& number);

 private:
  std::vector<std::shared_ptr<const ContactRecord>> m_items;
  // The position of each id; when the ids run on one by one in store order
  // (as the store gives them), the position is found without it.
  std::map<uint32_t, size_t> m_byOid;
  bool m_consecutive = true;
  // The position of a contact by its id; ItemCount() when there is none.
  size_t PositionOf(uint32_t oid) const;
};

}  // namespace plat
