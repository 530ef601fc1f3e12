#include <gtest/gtest.h>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/TextCodec.h"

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
