#include "Source/Contacts/ContactSearchForms.h"

#include <algorithm>

#include "Platform/Core/CharClass.h"
#include "Source/Contacts/ContactEntry.h"

namespace {
constexpr uint32_t kNameFields = kContactFirstName | kContactLastName | kContactMiddleName;
}  // namespace

// ---- a step ----

ContactSearchForms::Step::Step(const std::wstring& characters) {
  for (wchar_t c : characters) {
    const wchar_t folded = plat::ToLowerChar(c);
    const uint32_t u = static_cast<uint32_t>(folded);
    if (u < 256) {
      m_latin[u >> 6] |= uint64_t{1} << (u & 63);
    } else {
      m_other.push_back(folded);
    }
    if (c >= L'0' && c <= L'9') m_digits |= static_cast<uint16_t>(1u << (c - L'0'));
    if (c == L'+') m_plus = true;
  }
  std::sort(m_other.begin(), m_other.end());
}

bool ContactSearchForms::Step::HasOther(wchar_t folded) const {
  return std::binary_search(m_other.begin(), m_other.end(), folded);
}

// ---- building ----

void ContactSearchForms::Reserve(size_t contacts) {
  m_contacts.reserve(contacts);
  m_names.reserve(contacts * 32);
  m_digits.reserve(contacts * 32);
}

void ContactSearchForms::Add(const plat::ContactRecord& contact) {
  Contact prepared{};
  prepared.oid = contact.oid;
  prepared.names = static_cast<uint32_t>(m_names.size());
  prepared.digits = static_cast<uint32_t>(m_digits.size());
  bool fits = true;
  for (int i = 0; i < kFields && fits; ++i) {
    const uint32_t bit = 1u << i;
    const std::wstring& text = *ContactFieldByBit(contact, bit);
    if (text.empty()) continue;
    prepared.present |= static_cast<uint16_t>(bit);
    size_t length = 0;
    if ((bit & kNameFields) != 0) {
      for (wchar_t c : text) {
        const uint32_t folded = static_cast<uint32_t>(plat::ToLowerChar(c));
        fits = fits && folded <= 0xFFFF;
        m_names.push_back(static_cast<char16_t>(folded));
      }
      length = text.size();
    } else {
      if (text[0] == L'+') prepared.plus |= static_cast<uint16_t>(bit);
      for (wchar_t c : text) {
        if (c < L'0' || c > L'9') continue;
        m_digits.push_back(static_cast<uint8_t>(c - L'0'));
        ++length;
      }
    }
    fits = fits && length <= UINT8_MAX;
    prepared.length[i] = static_cast<uint8_t>(length);
  }
  if (!fits) {
    m_names.resize(prepared.names);
    m_digits.resize(prepared.digits);
    return;
  }
  if (!m_contacts.empty() && contact.oid != m_contacts.front().oid + m_contacts.size()) m_consecutive = false;
  m_contacts.push_back(prepared);
}

void ContactSearchForms::Finish() {
  m_byOid.clear();
  if (m_consecutive) return;
  m_byOid.reserve(m_contacts.size());
  for (size_t i = 0; i < m_contacts.size(); ++i) m_byOid.emplace_back(m_contacts[i].oid, static_cast<uint32_t>(i));
  // Equal ids (were there any) come from the same record.
  std::sort(m_byOid.begin(), m_byOid.end(),
                   [](const std::pair<uint32_t, uint32_t>& a, const std::pair<uint32_t, uint32_t>& b) {
                     return a.first < b.first;
                   });
}

size_t ContactSearchForms::PositionOf(uint32_t oid) const {
  if (m_contacts.empty()) return 0;
  if (m_consecutive) {
    const uint32_t position = oid - m_contacts.front().oid;
    return position < m_contacts.size() ? position : m_contacts.size();
  }
  auto found = std::lower_bound(m_byOid.begin(), m_byOid.end(), oid,
                                [](const std::pair<uint32_t, uint32_t>& entry, uint32_t id) { return entry.first < id; });
  return found != m_byOid.end() && found->first == oid ? found->second : m_contacts.size();
}

// ---- matching ----

bool ContactSearchForms::Match(const std::vector<Step>& steps, uint32_t oid, uint32_t* bits, uint32_t mask) const {
  const size_t position = PositionOf(oid);
  if (position >= m_contacts.size()) return false;
  const Contact& contact = m_contacts[position];
  const size_t depth = steps.size();
  uint32_t result = mask & *bits & kContactAllFields;
  const char16_t* name = m_names.data() + contact.names;
  const uint8_t* digits = m_digits.data() + contact.digits;
  for (int i = 0; i < kFields; ++i) {
    const uint32_t bit = 1u << i;
    const size_t length = contact.length[i];
    const bool present = (contact.present & bit) != 0;
    if ((bit & kNameFields) != 0) {
      // Every step takes the next character.
      const char16_t* text = name;
      name += length;
      if ((result & bit) == 0) continue;
      bool matches = present && length >= depth;
      for (size_t s = 0; matches && s < depth; ++s) matches = steps[s].HasFolded(text[s]);
      if (!matches) result &= ~bit;
    } else {
      // A leading "+" is taken by a first step that holds "+"; every other
      // step takes the next digit.
      const uint8_t* number = digits;
      digits += length;
      if ((result & bit) == 0) continue;
      const size_t first = depth > 0 && (contact.plus & bit) != 0 && steps[0].HasPlus() ? 1 : 0;
      bool matches = present && depth - first <= length;
      for (size_t s = first; matches && s < depth; ++s) matches = steps[s].HasDigit(number[s - first]);
      if (!matches) result &= ~bit;
    }
  }
  *bits = result;
  return true;
}
