/*
 * Converts between wide text, UTF-8, UTF-16 and the contents of text files with byte-order marks.
 * ValidSequence decides for Utf8ToWide whether bytes are UTF-8 or are read as Windows-1252, while
 * ForEachUtf16CodePoint serves two outputs: wide text, and UTF-8 through AppendUtf8. The text-file
 * readers detect the mark, cut it off by its size and then pick a decoder. Malformed input is
 * replaced or reinterpreted rather than reported, and no state is kept between calls.
 */
#include "Platform/Core/TextCodec.h"

namespace plat {
namespace {
constexpr wchar_t kReplacement = 0xFFFD;

// Windows-1252 0x80-0x9F; the five undefined bytes map to their C1 controls.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Surrogates and values above 0x10FFFF are written as U+FFFD, so the output stays valid UTF-8.
// Example: U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the valid UTF-8 sequence at p (1-4), or 0 when it is not valid.
size_t ValidSequence(const uint8_t* p, size_t left, uint32_t* cp) {
  // Read without a check, so the caller must have at least one byte left.
  const uint8_t b0 = p[0];
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t len;
  uint32_t value;
  uint32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2; value = b0 & 0x1F; minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3; value = b0 & 0x0F; minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4; value = b0 & 0x07; minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is invalid; this also keeps the loop below inside
  // the buffer.
  if (left < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  // The minimum refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
  // reach.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return len;
}
}  // namespace

wchar_t Cp1252ToWide(uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return static_cast<wchar_t>(kCp1252High[byte - 0x80]);
  return static_cast<wchar_t>(byte);
}

namespace {
// Calls `emit` with each code point of UTF-16 bytes of the given byte order:
// unpaired surrogates and a trailing odd byte come as U+FFFD; with
// `stopAtNul`, the first NUL unit ends the text.
template <typename Emit>
void ForEachUtf16CodePoint(const uint8_t* bytes, size_t byteCount, bool bigEndian, bool stopAtNul, Emit emit) {
  const size_t units = byteCount / 2;
  auto unit = [&](size_t i) -> uint32_t {
    const uint32_t first = bytes[2 * i];
    const uint32_t second = bytes[2 * i + 1];
    return bigEndian ? (first << 8 | second) : (second << 8 | first);
  };
  for (size_t i = 0; i < units; ++i) {
    const uint32_t u = unit(i);
    if (u == 0 && stopAtNul) return;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < units) {
        const uint32_t lo = unit(i + 1);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          emit(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
          ++i;
          continue;
        }
      }
      // Only the high unit is replaced. The next unit is read again on its own, so D800 0041 gives
      // U+FFFD and then A.
      emit(kReplacement);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      emit(kReplacement);
    } else {
      emit(u);
    }
  }
  // With stopAtNul, a last odd byte of zero counts as half a terminator and adds nothing.
  if ((byteCount & 1) != 0 && !(stopAtNul && bytes[byteCount - 1] == 0)) emit(kReplacement);
}

std::wstring Utf16ToWide(const uint8_t* bytes, size_t byteCount, bool bigEndian, bool stopAtNul) {
  std::wstring out;
  if (bytes == nullptr) return out;
  out.reserve(byteCount / 2);
  ForEachUtf16CodePoint(bytes, byteCount, bigEndian, stopAtNul,
                        [&out](uint32_t cp) { out.push_back(static_cast<wchar_t>(cp)); });
  return out;
}
}  // namespace

std::wstring Utf16LeToWide(const uint8_t* bytes, size_t byteCount, bool stopAtNul) {
  return Utf16ToWide(bytes, byteCount, false, stopAtNul);
}

std::vector<uint8_t> WideToUtf16Le(const std::wstring& text, bool withNul) {
  std::vector<uint8_t> out;
  // Enough for text without surrogate pairs and its NUL; pairs make the vector grow.
  out.reserve((text.size() + 1) * 2);
  auto put = [&out](uint32_t unit) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  };
  for (wchar_t wc : text) {
    uint32_t cp = static_cast<uint32_t>(wc);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp >= 0x10000) {
      // Example: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200
      // give DE00.
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  if (withNul) put(0);
  return out;
}

std::wstring Utf8ToWide(const char* bytes, size_t byteCount) {
  std::wstring out;
  if (bytes == nullptr) return out;
  out.reserve(byteCount);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
  size_t i = 0;
  while (i < byteCount) {
    uint32_t cp = 0;
    const size_t len = ValidSequence(p + i, byteCount - i, &cp);
    if (len == 0) {
      // Only one byte is taken as Windows-1252 before UTF-8 is tried again, so E9 74 gives U+00E9
      // and then t.
      out.push_back(Cp1252ToWide(p[i]));
      ++i;
    } else {
      out.push_back(static_cast<wchar_t>(cp));
      i += len;
    }
  }
  return out;
}

std::wstring Utf8ToWide(const std::string& text) { return Utf8ToWide(text.data(), text.size()); }

TextFileEncoding DetectTextFileEncoding(std::string_view bytes) {
  // substr shortens its count at the end of the view, so input shorter than a mark compares
  // unequal instead of throwing.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return TextFileEncoding::kUtf8;
  if (bytes.substr(0, 2) == "\xFF\xFE") return TextFileEncoding::kUtf16Le;
  if (bytes.substr(0, 2) == "\xFE\xFF") return TextFileEncoding::kUtf16Be;
  return TextFileEncoding::kNoMark;
}

size_t TextFileMarkSize(TextFileEncoding encoding) {
  switch (encoding) {
    case TextFileEncoding::kUtf8: return 3;
    case TextFileEncoding::kUtf16Le:
    case TextFileEncoding::kUtf16Be: return 2;
    case TextFileEncoding::kNoMark: break;
  }
  return 0;
}

std::wstring DecodeTextFile(std::string_view bytes) {
  const TextFileEncoding encoding = DetectTextFileEncoding(bytes);
  // Cannot pass the end, because a mark is reported only when its bytes are present.
  const std::string_view text = bytes.substr(TextFileMarkSize(encoding));
  if (encoding == TextFileEncoding::kUtf16Le || encoding == TextFileEncoding::kUtf16Be) {
    return Utf16ToWide(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                       encoding == TextFileEncoding::kUtf16Be, false);
  }
  return Utf8ToWide(text.data(), text.size());
}

std::string EncodeTextFile(const std::wstring& text) {
  const std::string utf8 = WideToUtf8(text);
  // U+FEFF itself encodes as EF BB BF, which DecodeTextFile would strip as a mark. With a second
  // one in front, only that one is lost and the text's own stays.
  return !text.empty() && text[0] == 0xFEFF ? "\xEF\xBB\xBF" + utf8 : utf8;
}

std::string_view TextFileAs8Bit(std::string_view bytes, std::string* converted) {
  const TextFileEncoding encoding = DetectTextFileEncoding(bytes);
  const std::string_view text = bytes.substr(TextFileMarkSize(encoding));
  // Here the result points into the caller's bytes and `converted` is left untouched.
  if (encoding != TextFileEncoding::kUtf16Le && encoding != TextFileEncoding::kUtf16Be) return text;
  converted->clear();
  converted->reserve(text.size() / 2);
  ForEachUtf16CodePoint(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                        encoding == TextFileEncoding::kUtf16Be, false,
                        [converted](uint32_t cp) { AppendUtf8(*converted, cp); });
  // The view lasts only until `converted` is changed or destroyed.
  return *converted;
}

std::string WideToUtf8(const wchar_t* text, size_t count) {
  std::string out;
  if (text == nullptr) return out;
  out.reserve(count);
  // A value outside Unicode, such as a negative wchar_t, becomes U+FFFD in AppendUtf8.
  for (size_t i = 0; i < count; ++i) AppendUtf8(out, static_cast<uint32_t>(text[i]));
  return out;
}

std::string WideToUtf8(const std::wstring& text) { return WideToUtf8(text.data(), text.size()); }

}  // namespace plat
