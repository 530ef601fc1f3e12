#include "Platform/Text/Utf16Units.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <climits>

namespace plat {

void Utf16Units::Assign(std::wstring_view text) {
  m_units.clear();
  m_owner.clear();
  m_length = 0;
  // ICU counts units in int32_t; a text that long is left empty.
  if (text.size() > INT32_MAX / 2) return;
  m_length = text.size();
  m_units.reserve(text.size());
  m_owner.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<uint32_t>(text[i]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c > 0xFFFF) {
      m_units.push_back(U16_LEAD(c));
      m_units.push_back(U16_TRAIL(c));
      m_owner.push_back(i);
      m_owner.push_back(i);
    } else {
      m_units.push_back(static_cast<UChar>(c));
      m_owner.push_back(i);
    }
  }
}

size_t Utf16Units::CharOf(int32_t unit) const {
  if (unit < 0) return 0;
  if (static_cast<size_t>(unit) >= m_owner.size()) return m_length;
  return m_owner[static_cast<size_t>(unit)];
}

int32_t Utf16Units::UnitOf(size_t position) const {
  if (position >= m_length) return Size();
  // Units of one character are neighbours, in text order.
  return static_cast<int32_t>(std::lower_bound(m_owner.begin(), m_owner.end(), position) - m_owner.begin());
}

}  // namespace plat
