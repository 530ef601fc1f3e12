// Conversions between wide text (one code point per wchar_t) and the byte
// forms used at file, registry and host boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// UTF-16LE bytes <-> wide text. Decoding stops at the first NUL unit when
// `stopAtNul` is set; unpaired surrogates and a trailing odd byte decode as
// U+FFFD.
std::wstring Utf16LeToWide(const uint8_t* bytes, size_t byteCount, bool stopAtNul = true);
// Encodes text as UTF-16LE, with a terminating NUL unit when `withNul`.
std::vector<uint8_t> WideToUtf16Le(const std::wstring& text, bool withNul = true);

// The 8-bit "system code page" is UTF-8; bytes that are not valid UTF-8 are
// decoded as Windows-1252 so that text written by older devices still reads.
std::wstring Utf8ToWide(const char* bytes, size_t byteCount);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(const wchar_t* text, size_t count);

// The text of a file that an editor may have saved with a byte-order mark:
// UTF-16LE after its mark, else UTF-8 (as Utf8ToWide) with or without its
// mark. The mark itself is never part of the text.
std::wstring DecodeTextFile(const std::string& bytes);

// Windows-1252 byte -> code point.
wchar_t Cp1252ToWide(uint8_t byte);

}  // namespace plat
