/*
 * Checks the time formatter against expected strings, then its return values for short buffers,
 * broken pictures, unknown flags and impossible times. The first test goes through a table by way
 * of a helper that turns a result into a string. The second calls the formatter directly, because
 * there the returned count is what matters, and ends by putting a fake clock in force.
 */
#include "Source/Util/MxpTimeFormat.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/FakeClock.h"

namespace {

SYSTEMTIME At(int hour, int minute, int second) {
  SYSTEMTIME t;
  t.wYear = 2024;
  t.wHour = static_cast<uint16_t>(hour);
  t.wMinute = static_cast<uint16_t>(minute);
  t.wSecond = static_cast<uint16_t>(second);
  return t;
}

std::wstring Format(uint32_t flags, const SYSTEMTIME& time, const wchar_t* picture = nullptr,
                    uint32_t locale = MxpTimeFormat::kUserDefaultLocale) {
  wchar_t buffer[32];
  const int n = MxpTimeFormat::GetTimeFormat(locale, flags, &time, picture, buffer, 32);
  // A failure becomes a visible marker, so it can't pass for an empty or stale buffer.
  return n > 0 ? std::wstring(buffer) : L"<failed>";
}

TEST(MxpTimeFormat, PicturesAndFlags) {
  struct Case {
    uint32_t flags;
    SYSTEMTIME time;
    const wchar_t* picture;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {0, At(13, 5, 9), nullptr, L"1:05:09 PM"},
      {MxpTimeFormat::kNoSeconds, At(13, 5, 9), nullptr, L"1:05 PM"},
      {MxpTimeFormat::kNoMinutesOrSeconds, At(13, 5, 9), nullptr, L"1 PM"},
      {MxpTimeFormat::kNoTimeMarker, At(13, 5, 9), nullptr, L"1:05:09"},
      {MxpTimeFormat::kForce24Hour | MxpTimeFormat::kNoTimeMarker, At(13, 5, 9), nullptr, L"13:05:09"},
      {MxpTimeFormat::kNoSeconds, At(0, 0, 0), nullptr, L"12:00 AM"},
      {MxpTimeFormat::kNoSeconds, At(12, 0, 0), nullptr, L"12:00 PM"},
      {MxpTimeFormat::kNoSeconds, At(23, 59, 59), nullptr, L"11:59 PM"},
      {0, At(7, 3, 2), L"HH':'mm':'ss", L"07:03:02"},
      {0, At(7, 3, 2), L"H.m.s t", L"7.3.2 A"},
      {0, At(19, 3, 2), L"hh 'o''clock' tt", L"07 o'clock PM"},
      {MxpTimeFormat::kNoTimeMarker, At(19, 3, 2), L"tt h:mm", L"7:03"},
      {MxpTimeFormat::kNoSeconds, At(1, 2, 3), L"HH:mm:ss", L"01:02"},
  };
  // Suppressing a part also removes its separator: kNoSeconds turns HH:mm:ss into 01:02, and
  // kNoTimeMarker leaves no leading blank from "tt h:mm".
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.flags, c.time, c.picture), c.expected) << (c.picture != nullptr ? c.picture : L"(default)");
  }
  EXPECT_EQ(Format(0, At(13, 5, 9), nullptr, MxpTimeFormat::kInvariantLocale), L"13:05:09");
}

TEST(MxpTimeFormat, FailuresAndBufferSizes) {
  wchar_t buffer[8];
  const SYSTEMTIME noon = At(12, 0, 0);
  // The count includes the terminator: "12:00" is five characters, so 6. A null buffer of size 0
  // only asks for that count.
  EXPECT_EQ(MxpTimeFormat::GetTimeFormat(0x400, 0, &noon, L"HH:mm", nullptr, 0), 6);
  EXPECT_EQ(MxpTimeFormat::GetTimeFormat(0x400, 0, &noon, L"HH:mm", buffer, 6), 6);
  EXPECT_EQ(std::wstring(buffer), L"12:00");
  // One short of the needed 6 fails outright instead of truncating.
  EXPECT_EQ(MxpTimeFormat::GetTimeFormat(0x400, 0, &noon, L"HH:mm", buffer, 5), 0);
  EXPECT_EQ(MxpTimeFormat::GetTimeFormat(0x400, 0, &noon, L"HH 'open", buffer, 8), 0);
  EXPECT_EQ(MxpTimeFormat::GetTimeFormat(0x400, 0x10, &noon, L"HH", buffer, 8), 0);
  // Each value is one past its range. The picture shows only hours, yet bad minutes and seconds
  // still fail.
  for (const SYSTEMTIME& bad : {At(24, 0, 0), At(0, 60, 0), At(0, 0, 60)}) {
    EXPECT_EQ(MxpTimeFormat::GetTimeFormat(0x400, 0, &bad, L"HH", buffer, 8), 0);
  }
  // Without a time: the local time of the clock in force.
  plat::FakeClock clock(0, 1704067200000LL + (9 * 3600 + 41 * 60) * 1000LL, 3600);
  plat::ScopedClock scoped(&clock);
  // The fake clock stands at 09:41 UTC with an offset of 3600 seconds, which gives 10:41.
  EXPECT_EQ(MxpTimeFormat::GetTimeFormat(0x400, 0, nullptr, L"HH:mm", buffer, 8), 6);
  EXPECT_EQ(std::wstring(buffer), L"10:41");
}

}  // namespace
