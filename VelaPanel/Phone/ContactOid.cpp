/*
 * Casts an object id through int32_t on its way to text and back, so 0xFFFFFFFF travels as "-1"
 * and reads back unchanged.
 */
#include "VelaPanel/Phone/ContactOid.h"

#include <charconv>
#include <string>

namespace contactoid {

std::wstring ToText(uint32_t oid) { return std::to_wstring(static_cast<int32_t>(oid)); }

bool Parse(const std::wstring& text, uint32_t* oid) {
  if (oid == nullptr || text.empty()) return false;
  std::string narrow;
  for (wchar_t c : text) {
    if ((c < L'0' || c > L'9') && c != L'-') return false;
    narrow.push_back(static_cast<char>(c));
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  // from_chars stops at a misplaced minus, so "12-3" fails the end test.
  if (error != std::errc() || end != narrow.data() + narrow.size()) return false;
  *oid = static_cast<uint32_t>(value);
  return true;
}

}  // namespace contactoid
