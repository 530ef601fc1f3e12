/*
 * Packs a contact's names and numbers into one byte record at the end of a shared buffer, and
 * later tests search steps against those bytes without going back to the contact. Calls to Add
 * come first, then Finish, then Match, because the look-up by id relies on the sort in Finish when
 * the ids have gaps. A contact that does not fit the packed form gets no record, and Match returns
 * false for it, which tells the caller to test it another way.
 */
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
      // The bits above the low six pick one of four words and the low six the bit in it: "a" is
      // 97, so word 1, bit 33.
      m_latin[u >> 6] |= uint64_t{1} << (u & 63);
    } else {
      m_other.push_back(folded);
    }
    if (c >= L'0' && c <= L'9') m_digits |= static_cast<uint16_t>(1u << (c - L'0'));
    if (c == L'+') m_plus = true;
  }
  // The binary search in HasOther needs this order.
  std::sort(m_other.begin(), m_other.end());
}

bool ContactSearchForms::Step::HasOther(wchar_t folded) const {
  return std::binary_search(m_other.begin(), m_other.end(), folded);
}

// ---- building ----

void ContactSearchForms::Reserve(size_t contacts) {
  m_offsets.reserve(contacts);
  m_bytes.reserve(contacts * 64);
}

void ContactSearchForms::Add(const plat::ContactRecord& contact) {
  uint8_t fields[kFields] = {};
  char16_t names[3 * UINT8_MAX];
  size_t nameCount = 0;
  uint8_t digits[6 * kDigitCount];
  size_t digitCount = 0;
  bool wide = false;
  for (int i = 0; i < kFields; ++i) {
    const uint32_t bit = 1u << i;
    const std::wstring& text = *ContactFieldByBit(contact, bit);
    if ((bit & kNameFields) != 0) {
      // No member has been changed yet, so a return from this loop leaves the contact out as a
      // whole. It also keeps names within its 3 * 255 characters.
      if (text.size() > UINT8_MAX) return;
      for (wchar_t c : text) {
        const uint32_t folded = static_cast<uint32_t>(plat::ToLowerChar(c));
        if (folded > 0xFFFF) return;
        wide = wide || folded > 0xFF;
        names[nameCount++] = static_cast<char16_t>(folded);
      }
      fields[i] = static_cast<uint8_t>(text.size());
      continue;
    }
    if (text.empty()) continue;
    size_t count = 0;
    for (wchar_t c : text) {
      if (c < L'0' || c > L'9') continue;
      // Checked before the digit is stored, so the 64th digit ends the call and digits cannot
      // overflow.
      if (++count > kDigitCount) return;
      digits[digitCount++] = static_cast<uint8_t>(c - L'0');
    }
    // "+49" gives 2 | 0x40 | 0x80 = 0xC2. kPresent tells a number without digits from an empty
    // field, as both have a count of 0.
    fields[i] = static_cast<uint8_t>(count | kPresent | (text[0] == L'+' ? kPlus : 0));
  }

  const size_t position = m_offsets.size();
  if (position == 0) {
    m_firstOid = contact.oid;
  } else if (m_consecutive && contact.oid != m_firstOid + position) {
    // The ids have run on until now, so the earlier pairs can be rebuilt from the first id. With
    // ids 5, 6, 9 the third call expects 5 + 2 = 7, and writes (5, 0) and (6, 1) before its own
    // pair.
    m_consecutive = false;
    m_byOid.reserve(position + 1);
    for (size_t i = 0; i < position; ++i) m_byOid.emplace_back(m_firstOid + static_cast<uint32_t>(i), i);
  }
  if (!m_consecutive) m_byOid.emplace_back(contact.oid, static_cast<uint32_t>(position));
  m_offsets.push_back(static_cast<uint32_t>(m_bytes.size()));
  m_bytes.push_back(wide ? kWideNames : 0);
  m_bytes.insert(m_bytes.end(), fields, fields + kFields);
  for (size_t i = 0; i < nameCount; ++i) {
    m_bytes.push_back(static_cast<uint8_t>(names[i] & 0xFF));
    if (wide) m_bytes.push_back(static_cast<uint8_t>(names[i] >> 8));
  }
  // The earlier digit of a pair sits in the low half: 4, 9, 1 become 0x94, 0x01. The zero that
  // fills an odd last byte is not read as a digit, because the field bytes hold the counts.
  for (size_t i = 0; i < digitCount; i += 2) {
    const uint8_t high = i + 1 < digitCount ? digits[i + 1] : 0;
    m_bytes.push_back(static_cast<uint8_t>(digits[i] | (high << 4)));
  }
}

void ContactSearchForms::Finish() {
  if (m_consecutive) return;
  // Equal ids (were there any) come from the same record.
  std::sort(m_byOid.begin(), m_byOid.end(),
            [](const std::pair<uint32_t, uint32_t>& a, const std::pair<uint32_t, uint32_t>& b) {
              return a.first < b.first;
            });
}

size_t ContactSearchForms::PositionOf(uint32_t oid) const {
  const size_t count = m_offsets.size();
  if (m_consecutive) {
    // For an id below the first the unsigned subtraction wraps to a huge number, so the one
    // comparison rejects ids on both sides of the range.
    const uint32_t position = oid - m_firstOid;
    return position < count ? position : count;
  }
  auto found = std::lower_bound(m_byOid.begin(), m_byOid.end(), oid,
                                [](const std::pair<uint32_t, uint32_t>& entry, uint32_t id) { return entry.first < id; });
  return found != m_byOid.end() && found->first == oid ? found->second : count;
}

// ---- matching ----

bool ContactSearchForms::Match(const std::vector<Step>& steps, uint32_t oid, uint32_t* bits, uint32_t mask) const {
  const size_t position = PositionOf(oid);
  if (position >= m_offsets.size()) return false;
  const uint8_t* record = m_bytes.data() + m_offsets[position];
  const bool wide = (record[0] & kWideNames) != 0;
  const uint8_t* fields = record + 1;
  const uint8_t* names = fields + kFields;
  size_t nameChars = 0;
  for (int i = 0; i < kFields; ++i) {
    if (((1u << i) & kNameFields) != 0) nameChars += fields[i];
  }
  const uint8_t* digits = names + nameChars * (wide ? 2 : 1);
  const auto nameChar = [names, wide](size_t at) -> wchar_t {
    return wide ? static_cast<wchar_t>(names[2 * at] | (names[2 * at + 1] << 8)) : static_cast<wchar_t>(names[at]);
  };
  const auto digit = [digits](size_t at) -> uint8_t {
    const uint8_t pair = digits[at >> 1];
    return (at & 1) != 0 ? pair >> 4 : pair & 0xF;
  };

  const size_t depth = steps.size();
  uint32_t result = mask & *bits & kContactAllFields;
  size_t nameAt = 0;   // the field's first character among the names
  size_t digitAt = 0;  // the field's first digit among the numbers
  for (int i = 0; i < kFields; ++i) {
    const uint32_t bit = 1u << i;
    if ((bit & kNameFields) != 0) {
      // Every step takes the next character.
      const size_t length = fields[i];
      const size_t start = nameAt;
      // Moves on before the field can be skipped, because the next name begins after this one
      // whether or not it is tested. The digits below work the same way.
      nameAt += length;
      if ((result & bit) == 0) continue;
      bool matches = length > 0 && length >= depth;
      for (size_t s = 0; matches && s < depth; ++s) matches = steps[s].HasFolded(nameChar(start + s));
      if (!matches) result &= ~bit;
    } else {
      // A leading "+" is taken by a first step that holds "+"; every other
      // step takes the next digit.
      const size_t length = fields[i] & kDigitCount;
      const size_t start = digitAt;
      digitAt += length;
      if ((result & bit) == 0) continue;
      // For "+49" and the steps "+", "4", first is 1: one digit is needed and step 1 tests digit
      // 0. As first is 1 only when there is a step, depth - first cannot wrap.
      const size_t first = depth > 0 && (fields[i] & kPlus) != 0 && steps[0].HasPlus() ? 1 : 0;
      bool matches = (fields[i] & kPresent) != 0 && depth - first <= length;
      for (size_t s = first; matches && s < depth; ++s) matches = steps[s].HasDigit(digit(start + s - first));
      if (!matches) result &= ~bit;
    }
  }
  *bits = result;
  return true;
}
