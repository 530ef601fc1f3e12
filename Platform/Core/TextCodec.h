// Conversions between wide text (one code point per wchar_t) and the byte
// forms used at file, registry and host boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

// How a text file's bytes are encoded, as its byte-order mark says. A file
// without a mark is 8-bit text in the system code page (UTF-8, other bytes
// as Windows-1252), as files written on the old device are.
enum class TextFileEncoding {
  kNoMark,
  kUtf8,     // after EF BB BF
  kUtf16Le,  // after FF FE
  kUtf16Be,  // after FE FF
};
TextFileEncoding DetectTextFileEncoding(std::string_view bytes);
// The size of the mark of that encoding (0 for none).
size_t TextFileMarkSize(TextFileEncoding encoding);

// The text of a file that an editor may have saved with a byte-order mark
// (Windows editors save UTF-8 with one, and "Unicode" as UTF-16LE with one):
// UTF-16 of either byte order after its mark, else UTF-8 (as Utf8ToWide)
// with or without its mark. The mark itself is never part of the text.
std::wstring DecodeTextFile(std::string_view bytes);

// The bytes of a text file the panel writes: UTF-8 without a mark, except
// that text beginning with U+FEFF gets a mark before it, so that
// DecodeTextFile gives it back whole.
std::string EncodeTextFile(const std::wstring& text);

// The same text as 8-bit text, for readers that work on the bytes of a line
// (their own character sets, 8-bit entries): a file without a mark as it
// stands, a UTF-8 file after its mark, UTF-16 converted to UTF-8 into
// `converted`. The result points into `bytes` or `converted`.
std::string_view TextFileAs8Bit(std::string_view bytes, std::string* converted);

// Windows-1252 byte -> code point.
wchar_t Cp1252ToWide(uint8_t byte);

}  // namespace plat
