// Locale-independent case folding and character classes for wide text.
#pragma once

#include <string>

namespace plat {

wchar_t ToLowerChar(wchar_t c);
wchar_t ToUpperChar(wchar_t c);
std::wstring ToLower(const std::wstring& text);
std::wstring ToUpper(const std::wstring& text);
// Compares case-insensitively: <0, 0, >0.
int CompareNoCase(const std::wstring& a, const std::wstring& b);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);

bool IsDigitChar(wchar_t c);
bool IsSpaceChar(wchar_t c);
bool IsAlphaChar(wchar_t c);

}  // namespace plat
