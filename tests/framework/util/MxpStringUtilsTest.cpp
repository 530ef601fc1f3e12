/*
 * Runs the conversions of MxpStringUtils over inputs with known results: text to booleans and
 * numbers, durations, file and system times, calendar days, and wide to narrow text and back.
 * Tests that provoke a logged failure hold a StdoutCapture and search its text, because the return
 * value alone does not reveal the failure. A fake clock fixes the current time for the day checks.
 * Text the converters allocate is released with mxp_free.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "Platform/Core/FakeClock.h"
#include "Source/Runtime/MxpMemory.h"
#include "Source/Runtime/NumberFormatException.h"
#include "Source/Util/MxpStringUtils.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Prints what the code under test logged when the test failed.
class StdoutCapture {
 public:
  StdoutCapture() { CaptureStdout(); }
  // A capture still running must end here, since gtest allows only one at a time and a later one
  // could not start.
  ~StdoutCapture() {
    if (!m_taken) Take();
  }
  // Call this once per object, because gtest gives up the capture when it is read. A failure
  // raised after the call no longer gets the log printed.
  std::string Take() {
    m_taken = true;
    m_text = GetCapturedStdout();
    if (testing::Test::HasFailure()) std::printf("%s", m_text.c_str());
    return m_text;
  }

 private:
  bool m_taken = false;
  std::string m_text;
};

}  // namespace

// The whole text must match, case included: blanks are not trimmed, and 10 does not pass on its
// leading 1.
TEST(MxpStringUtils, ParseBoolAcceptsExactlyTrueAndOne) {
  const struct {
    const wchar_t* text;
    bool expected;
  } cases[] = {{L"true", true}, {L"1", true},      {L"True", false}, {L"TRUE", false}, {L"0", false},
               {L"false", false}, {L" 1", false}, {L"1 ", false},   {L"", false},     {L"10", false}};
  for (const auto& c : cases) EXPECT_EQ(MxpStringUtils::ParseBool(c.text), c.expected) << c.text;
}

// Leading whitespace and one sign are accepted, then digits up to the first other character. So
// 12abc gives 12, and 0x10 gives 0 because the scan stops at x.
TEST(MxpStringUtils, ParseIntReadsLikeADecimalScanWithin32Bits) {
  const struct {
    const wchar_t* text;
    int32_t expected;
  } valid[] = {{L"42", 42},           {L"  -7", -7},         {L"12abc", 12},      {L"+5", 5},
               {L"\t\n\v\f\r 3", 3}, {L"0x10", 0},          {L"007", 7},         {L"2147483647", INT32_MAX},
               {L"-2147483648", INT32_MIN}};
  for (const auto& c : valid) EXPECT_EQ(MxpStringUtils::ParseInt(c.text), c.expected) << c.text;

  // A sign needs a digit right behind it, and a value one past either 32-bit limit throws instead
  // of being clamped or wrapped.
  const wchar_t* invalid[] = {L"",           L"abc",         L"-",          L"+",    L"   ",
                              L"2147483648", L"-2147483649", L"99999999999999999999", L"- 1"};
  for (const wchar_t* text : invalid) {
    EXPECT_THROW(MxpStringUtils::ParseInt(text), NumberFormatException) << text;
  }
  try {
    MxpStringUtils::ParseInt(L"abc");
    ADD_FAILURE() << "no exception";
  } catch (const NumberFormatException& e) {
    EXPECT_EQ(e.GetMessage(), L"NumberFormatException: could not convert (abc) to a number\n.");
  }
}

TEST(MxpStringUtils, FormatDurationWidensHoursOnlyWhenNeeded) {
  // 3725 is 1 * 3600 + 2 * 60 + 5. Hours are padded to two digits but not capped: the largest
  // input gives 1193046 hours and 1695 seconds, which is 28:15.
  const struct {
    uint32_t seconds;
    const wchar_t* expected;
  } cases[] = {{0, L"00:00:00"},        {59, L"00:00:59"},         {3725, L"01:02:05"},
               {359999, L"99:59:59"},   {360000, L"100:00:00"},    {UINT32_MAX, L"1193046:28:15"}};
  std::wstring out = L"old";
  for (const auto& c : cases) {
    MxpStringUtils::FormatDuration(out, c.seconds);
    EXPECT_EQ(out, c.expected) << c.seconds;
  }
}

TEST(MxpStringUtils, TrimWhitespaceWorksInPlace) {
  const struct {
    const wchar_t* text;
    const wchar_t* expected;
  } cases[] = {{L"  a b\t", L"a b"}, {L"   ", L""},     {L"", L""},          {L"x", L"x"},
               {L"\r\nx\v\f", L"x"}, {L"\u00A0x", L"\u00A0x"}};
  for (const auto& c : cases) {
    // Trimming writes into the text, so each literal is copied first. Inner blanks stay, and the
    // no-break space U+00A0 does not count as whitespace.
    wchar_t buffer[32];
    std::wcscpy(buffer, c.text);
    MxpStringUtils::TrimWhitespace(buffer);
    EXPECT_STREQ(buffer, c.expected) << c.text;
  }
  MxpStringUtils::TrimWhitespace(nullptr);  // left alone
}

TEST(MxpStringUtils, FileTimesConvertAroundTheEpoch) {
  constexpr uint64_t kEpoch = 116444736000000000ull;
  // File times count 100 ns ticks, 10000000 to the second. Division must round down, not toward
  // zero: 10000001 ticks before the epoch give -2, where truncation would give -1.
  const struct {
    uint64_t fileTime;
    int32_t seconds;
  } cases[] = {{kEpoch, 0},
               {kEpoch + 10000000, 1},
               {kEpoch + 9999999, 0},
               {kEpoch - 1, -1},  // half a second before 1970 lies in its last second
               {kEpoch - 10000000, -1},
               {kEpoch - 10000001, -2},
               {kEpoch + 2147483647ull * 10000000, INT32_MAX}};
  for (const auto& c : cases) EXPECT_EQ(MxpStringUtils::FileTimeToUnixTime(c.fileTime), c.seconds) << c.fileTime;
  EXPECT_EQ(MxpStringUtils::FileTimeToUnixTime(static_cast<uint32_t>(kEpoch), static_cast<uint32_t>(kEpoch >> 32)), 0);
}

TEST(MxpStringUtils, SystemTimesRoundTripAroundTheEpoch) {
  // The rows include both 32-bit limits and the leap day of a century year. Weekdays count from
  // Sunday as 0, so Thursday, 1 January 1970, is 4.
  const struct {
    int32_t seconds;
    uint16_t year, month, day, dayOfWeek, hour, minute, second;
  } cases[] = {{0, 1970, 1, 1, 4, 0, 0, 0},
               {-1, 1969, 12, 31, 3, 23, 59, 59},
               {951782400, 2000, 2, 29, 2, 0, 0, 0},
               {INT32_MAX, 2038, 1, 19, 2, 3, 14, 7},
               {INT32_MIN, 1901, 12, 13, 5, 20, 45, 52}};
  for (const auto& c : cases) {
    SYSTEMTIME time;
    SYSTEMTIME& same = MxpStringUtils::UnixTimeToSystemTime(time, c.seconds);
    EXPECT_EQ(&same, &time);
    EXPECT_EQ(time.wYear, c.year) << c.seconds;
    EXPECT_EQ(time.wMonth, c.month) << c.seconds;
    EXPECT_EQ(time.wDay, c.day) << c.seconds;
    EXPECT_EQ(time.wDayOfWeek, c.dayOfWeek) << c.seconds;
    EXPECT_EQ(time.wHour, c.hour) << c.seconds;
    EXPECT_EQ(time.wMinute, c.minute) << c.seconds;
    EXPECT_EQ(time.wSecond, c.second) << c.seconds;
    EXPECT_EQ(time.wMilliseconds, 0) << c.seconds;
    EXPECT_EQ(MxpStringUtils::SystemTimeToUnixTime(time), c.seconds);
  }
  StdoutCapture capture;
  SYSTEMTIME invalid;
  invalid.wYear = 2001;
  invalid.wMonth = 2;
  invalid.wDay = 29;
  // 2001 has no 29 February. The 0 returned is also the valid result for the epoch, so only the
  // log line tells the two apart.
  EXPECT_EQ(MxpStringUtils::SystemTimeToUnixTime(invalid), 0);
  EXPECT_NE(capture.Take().find("SystemTimeToFileTime failed"), std::string::npos);
}

TEST(MxpStringUtils, LocalDaysCountFromLocalMidnight) {
  // Local time 2023-11-15 10:00:00 at UTC+2; times are local seconds.
  constexpr int64_t kLocalNow = 1700042400;  // 2023-11-15 10:00:00 as if UTC
  constexpr int32_t kOffset = 2 * 3600;
  // The clock is given UTC milliseconds, so the offset is taken off first: 10:00 local is 08:00
  // UTC.
  plat::FakeClock clock(0xFFFF0000u, (kLocalNow - kOffset) * 1000, kOffset);
  plat::ScopedClock scoped(&clock);
  constexpr int32_t midnight = static_cast<int32_t>(kLocalNow - 10 * 3600);
  // Days are calendar days, not 24-hour spans, and today counts as 1 just like yesterday. The
  // oldest time lies 3847490048 seconds before midnight, more than a signed 32-bit difference can
  // hold; divided by 86400 and rounded up, that is 44532.
  const struct {
    const char* what;
    int32_t time;
    bool today, yesterday;
    int32_t days;
  } cases[] = {
      {"09:00 today", midnight + 9 * 3600, true, false, 1},
      {"00:00:00 today", midnight, true, false, 1},
      {"later today", midnight + 20 * 3600, true, false, 1},
      {"23:59:59 yesterday", midnight - 1, false, true, 1},
      {"23:00 yesterday", midnight - 3600, false, true, 1},
      {"00:00:00 yesterday", midnight - 86400, false, true, 1},
      {"23:59:59 two days back", midnight - 86401, false, false, 2},
      {"23:00 two days back", midnight - 86400 - 3600, false, false, 2},
      {"00:00:00 two days back", midnight - 2 * 86400, false, false, 2},
      {"long ago", INT32_MIN, false, false, 44532},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MxpStringUtils::IsToday(c.time), c.today) << c.what;
    EXPECT_EQ(MxpStringUtils::IsYesterday(c.time), c.yesterday) << c.what;
    EXPECT_EQ(MxpStringUtils::DaysBeforeToday(c.time), c.days) << c.what;
  }
}

TEST(MxpStringUtils, ExplicitLengthsAreNeverReadPastAndResultsAreTerminated) {
  // No terminator anywhere: a read past the length would run off the array.
  const wchar_t wide[3] = {L'a', L'\u00E9', L'c'};
  // With no buffer given, the result is allocated and the caller frees it. Two wide characters
  // become three bytes, as U+00E9 takes two in UTF-8.
  char* narrow = MxpStringUtils::WideToMultiByte(wide, 2, nullptr, 0);
  ASSERT_NE(narrow, nullptr);
  EXPECT_STREQ(narrow, "a\xC3\xA9");
  mxp_free(narrow);

  const char bytes[3] = {'x', '\x80', 'z'};  // 0x80 is not UTF-8: read as Windows-1252
  wchar_t* widened = MxpStringUtils::MultiByteToWide(bytes, 2, nullptr, 0);
  ASSERT_NE(widened, nullptr);
  EXPECT_STREQ(widened, L"x\u20AC");
  mxp_free(widened);

  std::string s;
  MxpStringUtils::WideToString(s, wide, 1);
  EXPECT_EQ(s, "a");
  std::wstring w;
  MxpStringUtils::CharToWString(w, bytes, 1);
  EXPECT_EQ(w, L"x");

  // A given buffer one byte short of the text and its terminator stays
  // zeroed; with that byte it holds the terminated text.
  StdoutCapture capture;
  char buffer[6];
  std::memset(buffer, 'Q', sizeof buffer);
  // The text needs 4 bytes plus a terminator. With size 4 the call zeroes those four bytes, leaves
  // the fifth alone and still returns the buffer, so the pointer does not signal the failure.
  EXPECT_EQ(MxpStringUtils::WideToMultiByte(wide, 3, buffer, 4), buffer);
  EXPECT_EQ(std::string(buffer, 5), std::string(4, '\0') + "Q");
  EXPECT_EQ(MxpStringUtils::WideToMultiByte(wide, 3, buffer, 5), buffer);
  // The literal is split so that c is not read as part of the hex escape.
  EXPECT_STREQ(buffer, "a\xC3\xA9" "c");
  EXPECT_EQ(buffer[5], 'Q');
  EXPECT_NE(capture.Take().find("WideCharToMultiByte failed, error code 122"), std::string::npos);
}

TEST(MxpStringUtils, GivenBuffersAreZeroedAndFilledOrLeftZeroed) {
  StdoutCapture capture;
  char narrow[8];
  std::memset(narrow, 'Q', sizeof narrow);
  // Length 0 means the text runs to its terminator.
  EXPECT_EQ(MxpStringUtils::WideToMultiByte(L"abc", 0, narrow, sizeof narrow), narrow);
  EXPECT_STREQ(narrow, "abc");
  EXPECT_EQ(narrow[7], '\0');

  std::memset(narrow, 'Q', sizeof narrow);
  EXPECT_EQ(MxpStringUtils::WideToMultiByte(L"abc", 3, narrow, 3), narrow);  // no room for the terminator
  EXPECT_EQ(std::string(narrow, 3), std::string(3, '\0'));

  wchar_t wide[4];
  // Four characters and a terminator need five places, so the buffer is only zeroed.
  EXPECT_EQ(MxpStringUtils::MultiByteToWide("abcd", 0, wide, 4), wide);
  EXPECT_EQ(std::wstring(wide, 4), std::wstring(4, L'\0'));
  EXPECT_EQ(MxpStringUtils::MultiByteToWide("abc", 0, wide, 4), wide);
  EXPECT_STREQ(wide, L"abc");

  const std::string out = capture.Take();
  EXPECT_NE(out.find("[FB ERROR]"), std::string::npos);
  EXPECT_NE(out.find("WideCharToMultiByte failed, error code 122"), std::string::npos);
  EXPECT_NE(out.find("[FB WARNING]"), std::string::npos);
  EXPECT_NE(out.find("MultiByteToWideChar failed, error code 122"), std::string::npos);
}

TEST(MxpStringUtils, StringObjectsRoundTripThroughTheCodePage) {
  const std::wstring text = L"K\u00F6ln \u20AC \U0001F600";
  std::string narrow = "old";
  MxpStringUtils::WStringToString(narrow, text);
  EXPECT_EQ(narrow, "K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x98\x80");
  std::wstring back = L"old";
  MxpStringUtils::StringToWString(back, narrow);
  EXPECT_EQ(back, text);

  char* copy = MxpStringUtils::WStringToNewChar(L"");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "");
  mxp_free(copy);
  // Null input gives null, while the empty text above gives an allocated empty string that still
  // has to be freed.
  EXPECT_EQ(MxpStringUtils::WideToMultiByte(nullptr, 0, nullptr, 0), nullptr);

  // back still holds the earlier text, so an empty input has to clear it.
  MxpStringUtils::StringToWString(back, std::string());
  EXPECT_EQ(back, L"");
}
