#include <gtest/gtest.h>

#include <locale.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/FormatText.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Text/GraphemeBreaks.h"

using namespace plat;

TEST(TextCodec, Utf16RoundTripKeepsAstralCharactersWhole) {
  const std::wstring text = L"Caf\u00e9 \U0001F697 \u20ac";
  const std::vector<uint8_t> bytes = WideToUtf16Le(text, true);
  // 9 BMP units + one surrogate pair + NUL.
  ASSERT_EQ(bytes.size(), (text.size() + 1 + 1) * 2);
  EXPECT_EQ(bytes[bytes.size() - 1], 0);
  EXPECT_EQ(Utf16LeToWide(bytes.data(), bytes.size()), text);
}

TEST(TextCodec, BrokenUtf16DecodesToReplacement) {
  const uint8_t lone[] = {0x00, 0xD8, 'A', 0x00};  // high surrogate, then 'A'
  EXPECT_EQ(Utf16LeToWide(lone, sizeof lone), std::wstring(L"\uFFFDA"));
  const uint8_t odd[] = {'A', 0x00, 'B'};
  EXPECT_EQ(Utf16LeToWide(odd, sizeof odd), std::wstring(L"A\uFFFD"));
  const uint8_t nul[] = {'A', 0x00, 0x00, 0x00, 'B', 0x00};
  EXPECT_EQ(Utf16LeToWide(nul, sizeof nul, true), L"A");
}

TEST(TextCodec, InvalidUtf8DecodesAsWindows1252) {
  struct Case {
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"plain", L"plain"},
      {"caf\xc3\xa9", L"caf\u00e9"},        // valid UTF-8
      {"caf\xe9", L"caf\u00e9"},            // Latin-1 byte
      {"\x80 5", L"\u20ac 5"},              // euro sign in 1252
      {"\xc3", L"\u00c3"},                  // truncated sequence
      {"\xed\xa0\x80", L"\u00ed\u00a0\u20ac"},  // encoded surrogate is invalid
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(WideToUtf8(L"\u20ac\U0001F697"), "\xe2\x82\xac\xf0\x9f\x9a\x97");
}

// A text file reads the same whichever way an editor saved it: with a
// UTF-8 mark, as UTF-16 of either byte order after its mark, or as 8-bit
// text without one (UTF-8, other bytes as Windows-1252, as before).
TEST(TextCodec, TextFilesReadAlikeWithOrWithoutAByteOrderMark) {
  struct Case {
    const char* what;
    std::string bytes;
    std::wstring text;
    std::string as8Bit;
  } cases[] = {
      {"UTF-8", "Caf\xC3\xA9\n", L"Caf\u00e9\n", "Caf\xC3\xA9\n"},
      {"8-bit Windows-1252, kept as bytes", "Caf\xE9 \x80", L"Caf\u00e9 \u20ac", "Caf\xE9 \x80"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" "Caf\xC3\xA9", L"Caf\u00e9", "Caf\xC3\xA9"},
      {"UTF-16LE", std::string("\xFF\xFEW\0\xE9\0\n\0\x3D\xD8\x97\xDE\0\0x\0", 16),
       std::wstring(L"W\u00e9\n\U0001F697\0x", 6), std::string("W\xC3\xA9\n\xF0\x9F\x9A\x97\0x", 10)},
      {"UTF-16BE", std::string("\xFE\xFF\0W\0\xE9\0\n\xD8\x3D\xDE\x97", 12), L"W\u00e9\n\U0001F697",
       "W\xC3\xA9\n\xF0\x9F\x9A\x97"},
      {"UTF-16LE cut in a unit", std::string("\xFF\xFEW\0X", 5), L"W\uFFFD", "W\xEF\xBF\xBD"},
      {"a mark alone", "\xFF\xFE", L"", ""},
      {"nothing", "", L"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeTextFile(c.bytes), c.text);
    std::string converted;
    EXPECT_EQ(TextFileAs8Bit(c.bytes, &converted), c.as8Bit);
    EXPECT_EQ(Utf8ToWide(std::string(TextFileAs8Bit(c.bytes, &converted))), c.text);
  }
}

// What the panel writes is UTF-8 without a mark, and reads back whole: text
// that itself begins with U+FEFF is written after a mark of its own.
TEST(TextCodec, TextFilesThePanelWritesReadBackWhole) {
  EXPECT_EQ(EncodeTextFile(L"Caf\u00e9\n"), "Caf\xC3\xA9\n");
  for (const std::wstring text : {L"", L"Caf\u00e9\n", L"\ufeff", L"\ufeffCaf\u00e9", L"\ufeff\ufeffx"}) {
    EXPECT_EQ(DecodeTextFile(EncodeTextFile(text)), text);
  }
}

TEST(CharClass, FoldsCaseWithoutLocale) {
  EXPECT_EQ(ToLower(L"ABC \u00c9\u00d7\u0106\u0416"), L"abc \u00e9\u00d7\u0107\u0436");
  EXPECT_EQ(ToUpper(L"abc \u00e9\u00f7\u00ff"), L"ABC \u00c9\u00f7\u0178");
  EXPECT_TRUE(EqualsNoCase(L"MenuBarHeight", L"menubarheight"));
  EXPECT_LT(CompareNoCase(L"abc", L"ABD"), 0);
  EXPECT_FALSE(EqualsNoCase(L"abc", L"abcd"));
}

// Boundaries of user-perceived characters around line breaks (each
// paragraph is handed to ICU alone) and in text that holds values that are no
// code points.
TEST(GraphemeBreaks, BoundariesHoldAcrossLineBreaksAndBrokenValues) {
  const struct {
    std::wstring text;
    std::vector<size_t> bounds;
  } cases[] = {
      {L"", {0}},
      {L"a\r\nb", {0, 1, 3, 4}},
      {L"\r\r\n\n", {0, 1, 3, 4}},
      {L"a\n\u0301b", {0, 1, 2, 3, 4}},  // a mark after a line break stands alone
      {L"\U0001F1E9\U0001F1EA\U0001F1EB\n\U0001F1F7\U0001F1FA", {0, 2, 3, 4, 6}},
      {L"xe\u0301\u0302y", {0, 1, 4, 5}},
      {std::wstring{L'a', static_cast<wchar_t>(0xD800), L'\u0301', static_cast<wchar_t>(0x110000), L'b'},
       {0, 1, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text));
    const size_t length = c.text.size();
    for (size_t p = 0; p <= length + 1; ++p) {
      SCOPED_TRACE(p);
      const size_t at = std::min(p, length);
      const bool boundary = std::find(c.bounds.begin(), c.bounds.end(), at) != c.bounds.end();
      const auto after = std::upper_bound(c.bounds.begin(), c.bounds.end(), at);
      const size_t next = after == c.bounds.end() ? length : *after;
      const size_t previous = at == 0 ? 0 : *(std::lower_bound(c.bounds.begin(), c.bounds.end(), at) - 1);
      EXPECT_EQ(GraphemeBreaks::IsBoundary(c.text, p), boundary);
      EXPECT_EQ(GraphemeBreaks::Previous(c.text, p), previous);
      EXPECT_EQ(GraphemeBreaks::Next(c.text, p), next);
      EXPECT_EQ(GraphemeBreaks::Floor(c.text, p), boundary ? at : previous);
      EXPECT_EQ(GraphemeBreaks::Ceiling(c.text, p), boundary ? at : next);
    }
  }
}

namespace {
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = FormatText(buffer, sizeof buffer, format, args);
  va_end(args);
  EXPECT_GE(n, 0);
  return std::string(buffer, static_cast<size_t>(std::min(n, 511)));
}

// vsnprintf's own text under a UTF-8 locale object.
std::string Vsnprintf(const char* format, ...) {
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  const locale_t previous = uselocale(utf8);
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  uselocale(previous);
  freelocale(utf8);
  EXPECT_GE(n, 0);
  return std::string(buffer, static_cast<size_t>(std::clamp(n, 0, 511)));
}
}  // namespace

// A format that writes wide text goes directive by directive: each
// directive reads its own argument and looks as vsnprintf has it, every
// unit that is no character (a lone surrogate, a value past U+10FFFF, a
// negative one) as U+FFFD.
TEST(FormatText, WideTextIsWrittenAsVsnprintfDoesWithBadUnitsReplaced) {
  const wchar_t replaced[] = {L'a', static_cast<wchar_t>(0xFFFD), L'b', L'\0'};
  const std::string format =
      "%d|%5i|%-3hhd|%hd|%+ld|%lld|%jd|%zd|%td|%u|%o|%#x|%X|%lu|%llx|%zu|%.2f|%e|%G|%La|%c|%s|%.3s|%*d|%*d|"
      "%.*f|%p|%%|%ls|%8ls|%-6ls|%.4ls|%.3ls|%S|%lc|%C|%m|%hhu|end";
  int local = 0;
  const auto with = [&](std::string (*print)(const char*, ...), const wchar_t* text, wint_t unit) {
    errno = ENOENT;
    return print(format.c_str(), -12, 34, 5, static_cast<short>(-6), 7L, 8LL, static_cast<intmax_t>(9),
                 static_cast<ssize_t>(-10), static_cast<ptrdiff_t>(11), 12u, 8u, 255u, 255u, 13UL, 0xabcULL,
                 static_cast<size_t>(14), 3.14159, 1.5e10, 0.0001, 1.0L, 'z', "narrow", "truncated", 6, 15, -6, 16, 3,
                 2.71828, static_cast<void*>(&local), text, text, text, text, text, text, unit, unit, 300u);
  };
  const std::string expected = with(Vsnprintf, replaced, 0xFFFD);
  EXPECT_NE(expected.find("|%|a\xef\xbf\xbd" "b|"), std::string::npos) << expected;
  EXPECT_NE(expected.find("|a\xef\xbf\xbd|a|"), std::string::npos) << expected;  // no character cut
  EXPECT_NE(expected.find("No such file or directory"), std::string::npos) << expected;
  EXPECT_EQ(with(Format, replaced, 0xFFFD), expected);
  for (const uint32_t bad : {0xD800u, 0xDFFFu, 0x110000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    const wchar_t text[] = {L'a', static_cast<wchar_t>(bad), L'b', L'\0'};
    EXPECT_EQ(with(Format, text, static_cast<wint_t>(bad)), expected) << std::hex << bad;
  }
  // No wide text: vsnprintf's text as it stands.
  errno = EACCES;
  const std::string plain = Format("%s %5.1f %m", "plain", 2.25);
  errno = EACCES;
  EXPECT_EQ(plain, Vsnprintf("%s %5.1f %m", "plain", 2.25));
}

// The result is vsnprintf's: the length the whole text needs, the buffer
// cut and ended with a NUL.
TEST(FormatText, ACutTextReportsItsWholeLength) {
  const wchar_t bad[] = {static_cast<wchar_t>(0x110000), L'x', L'\0'};
  char buffer[4];
  const auto format = [&](const char* f, ...) {
    va_list args;
    va_start(args, f);
    const int n = FormatText(buffer, sizeof buffer, f, args);
    va_end(args);
    return n;
  };
  EXPECT_EQ(format("%ls-%d", bad, 123), 8);
  EXPECT_STREQ(buffer, "\xef\xbf\xbd");
  EXPECT_EQ(format("abcdef"), 6);
  EXPECT_STREQ(buffer, "abc");
}

// The platform layer's diagnostics: a line whole, with its wide text in
// UTF-8 and a bad unit as U+FFFD.
TEST(FormatText, PlatformLogWritesWideTextWhole) {
  const wchar_t text[] = {L'c', L'a', L'f', 0xE9, L' ', static_cast<wchar_t>(0xD834), L'!', L'\0'};
  testing::internal::CaptureStderr();
  PlatformLog("file %ls: %d", text, 3);
  PlatformLog("next");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[platform] file caf\xc3\xa9 \xef\xbf\xbd!: 3\n[platform] next\n");
}
