/*
 * Answers lookups over a fixed list of contacts, by place, by id and by telephone number. The
 * constructor fills the list and notes whether the ids run without gaps; lookups by id go through
 * PositionOf, which relies on that or on the map. Nothing is written after construction, so the
 * lookups take no lock.
 */
#include "Platform/Phone/ContactsSession.h"

#include "Platform/Core/CharClass.h"

namespace plat {

ContactsSession::ContactsSession(std::vector<ContactRecord> contacts) {
  m_items.reserve(contacts.size());
  for (ContactRecord& contact : contacts) {
    if (contact.oid == 0 || m_byOid.count(contact.oid) != 0) continue;
    auto item = std::make_shared<const ContactRecord>(std::move(contact));
    // Ids 5, 6, 7 keep the flag, as the third is checked against 5 + 2; 5, 6, 9 clear it for good.
    if (!m_items.empty() && item->oid != m_items.front()->oid + m_items.size()) m_consecutive = false;
    m_byOid.emplace(item->oid, m_items.size());
    m_items.push_back(std::move(item));
  }
}

size_t ContactsSession::PositionOf(uint32_t oid) const {
  if (m_items.empty()) return 0;
  if (m_consecutive) {
    const uint32_t first = m_items.front()->oid;
    // The first test keeps the unsigned subtraction from wrapping. With 3 contacts from id 100, id
    // 101 gives 1 and id 103 gives 3, meaning none.
    return oid >= first && oid - first < m_items.size() ? oid - first : m_items.size();
  }
  auto it = m_byOid.find(oid);
  return it == m_byOid.end() ? m_items.size() : it->second;
}

std::shared_ptr<const ContactRecord> ContactsSession::ItemAt(int32_t position) const {
  if (position < 1 || position > ItemCount()) return nullptr;
  return m_items[static_cast<size_t>(position - 1)];
}

std::shared_ptr<const ContactRecord> ContactsSession::ItemFromOid(uint32_t oid) const {
  const size_t position = PositionOf(oid);
  return position < m_items.size() ? m_items[position] : nullptr;
}

const ContactRecord* ContactsSession::FindByOid(uint32_t oid) const {
  const size_t position = PositionOf(oid);
  return position < m_items.size() ? m_items[position].get() : nullptr;
}

std::wstring ContactsSession::NormalizeNumber(const std::wstring& number) {
  std::wstring out;
  for (wchar_t c : number) {
    if (IsDigitChar(c)) {
      out.push_back(c);
    } else if (c == L'+' && out.empty()) {
      out.push_back(c);
    }
  }
  // A lone plus has no digits to compare, so it counts as no number.
  return out == L"+" ? std::wstring() : out;
}

std::wstring ContactsSession::NameForNumber(const std::wstring& number) const {
  const std::wstring wanted = NormalizeNumber(number);
  if (wanted.empty()) return std::wstring();
  for (const auto& item : m_items) {
    for (const std::wstring* field : {&item->mobileNumber, &item->workNumber, &item->work2Number, &item->homeNumber,
                                      &item->home2Number, &item->carNumber}) {
      if (field->empty() || NormalizeNumber(*field) != wanted) continue;
      // The first match settles the search, even if that contact has no names.
      if (!item->displayName.empty()) return item->displayName;
      std::wstring name = item->firstName;
      if (!item->lastName.empty()) name += (name.empty() ? L"" : L" ") + item->lastName;
      return name;
    }
  }
  return std::wstring();
}

}  // namespace plat
