/*
 * Folds case by arithmetic on code point ranges, without tables or the locale. Latin-1, Latin
 * Extended-A and the main Greek and Cyrillic letters are covered; other characters come back
 * unchanged. The string functions, the comparison and IsAlphaChar all build on the two character
 * mappings, and folding never changes a string's length.
 */
#include "Platform/Core/CharClass.h"

namespace plat {

wchar_t ToLowerChar(wchar_t c) {
  const uint32_t u = static_cast<uint32_t>(c);
  if (u >= 'A' && u <= 'Z') return static_cast<wchar_t>(u + 32);
  if (u < 0xC0) return c;
  // Latin-1 letters, except the multiplication sign.
  if (u <= 0xDE) return u == 0xD7 ? c : static_cast<wchar_t>(u + 32);
  // Latin Extended-A: upper case at even code points (with two exceptions ranges).
  if (u >= 0x100 && u <= 0x17F) {
    // In these two ranges upper case is odd, so 0x139 becomes 0x13A; in the rest of the block it
    // is even, so 0x100 becomes 0x101.
    if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E)) return (u & 1) ? static_cast<wchar_t>(u + 1) : c;
    // Its lower case lies in Latin-1. The parity rule below would wrongly give 0x179.
    if (u == 0x178) return static_cast<wchar_t>(0xFF);
    // These have no partner beside them; the parity rule would turn 0x130 into 0x131.
    if (u == 0x130 || u == 0x131 || u == 0x138 || u == 0x149 || u == 0x17F) return c;
    return (u & 1) ? c : static_cast<wchar_t>(u + 1);
  }
  // Greek and Cyrillic.
  if (u >= 0x391 && u <= 0x3AB && u != 0x3A2) return static_cast<wchar_t>(u + 32);
  if (u >= 0x410 && u <= 0x42F) return static_cast<wchar_t>(u + 32);
  // This row lies 80 below its lower case: 0x401 becomes 0x451.
  if (u >= 0x400 && u <= 0x40F) return static_cast<wchar_t>(u + 80);
  return c;
}

wchar_t ToUpperChar(wchar_t c) {
  const uint32_t u = static_cast<uint32_t>(c);
  if (u >= 'a' && u <= 'z') return static_cast<wchar_t>(u - 32);
  // Also keeps 0xDF (sharp s), which has no single upper-case character in Latin-1.
  if (u < 0xE0) return c;
  if (u <= 0xFE) return u == 0xF7 ? c : static_cast<wchar_t>(u - 32);
  if (u == 0xFF) return static_cast<wchar_t>(0x178);
  if (u >= 0x100 && u <= 0x17F) {
    if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E)) return (u & 1) ? c : static_cast<wchar_t>(u - 1);
    if (u == 0x130 || u == 0x131 || u == 0x138 || u == 0x149 || u == 0x17F) return c;
    return (u & 1) ? static_cast<wchar_t>(u - 1) : c;
  }
  // Final sigma, 0x3C2, is left alone: 32 below it is 0x3A2, which is not a letter.
  if (u >= 0x3B1 && u <= 0x3CB && u != 0x3C2) return static_cast<wchar_t>(u - 32);
  if (u >= 0x430 && u <= 0x44F) return static_cast<wchar_t>(u - 32);
  if (u >= 0x450 && u <= 0x45F) return static_cast<wchar_t>(u - 80);
  return c;
}

std::wstring ToLower(const std::wstring& text) {
  std::wstring out(text);
  for (auto& c : out) c = ToLowerChar(c);
  return out;
}

std::wstring ToUpper(const std::wstring& text) {
  std::wstring out(text);
  for (auto& c : out) c = ToUpperChar(c);
  return out;
}

// Orders by lower-case code point, not by dictionary rules. When one text is a prefix of the
// other, the shorter comes first: "ab" before "ABC".
int CompareNoCase(const std::wstring& a, const std::wstring& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const wchar_t x = ToLowerChar(a[i]);
    const wchar_t y = ToLowerChar(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool IsDigitChar(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool IsSpaceChar(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f' || c == 0xA0;
}

// A letter is a character that changes under either mapping. Sharp s changes under neither and is
// added by hand; letters of scripts without case do not count.
bool IsAlphaChar(wchar_t c) { return ToLowerChar(c) != ToUpperChar(c) || c == 0xDF; }

}  // namespace plat
