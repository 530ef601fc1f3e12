/*
 * Converts text between wide and UTF-8, parses numbers, and turns time records into seconds since
 * 1970 and back. The two buffer converters do the text work; the std::string variants call them
 * without a buffer, copy the allocated result and free it. Conversions to Unix seconds end in the
 * 64-bit FileTimeToUnixTime, which floors. The day comparisons each take one reading of the local
 * clock through ReadLocalDay and measure the given seconds against its midnight.
 */
#include "Source/Util/MxpStringUtils.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "Platform/Core/Clock.h"
#include "Platform/Core/Result.h"
#include "Platform/Core/TextCodec.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpMemory.h"
#include "Source/Runtime/NumberFormatException.h"

namespace {

constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr int64_t kDaySeconds = 86400;

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// Characters to convert: `length`, or the whole text with its terminator.
size_t CountOf(const wchar_t* text, int length) {
  // A negative length is treated like 0, so the text must then be NUL-terminated. With a positive
  // length exactly that many characters are read, and no terminator is needed.
  return length > 0 ? static_cast<size_t>(length) : std::wcslen(text) + 1;
}
size_t CountOf(const char* text, int length) {
  return length > 0 ? static_cast<size_t>(length) : std::strlen(text) + 1;
}

// The local wall-clock time as seconds since 1970 and the seconds passed
// today, from one reading.
struct LocalDay {
  // Both fields use local time. At 01:00:00 on 2 January 1970 now is 90000 and secondsToday 3600,
  // so Midnight gives 86400.
  int64_t now;
  int64_t secondsToday;
  int64_t Midnight() const { return now - secondsToday; }
};

LocalDay ReadLocalDay() {
  // One reading supplies both date and time of day; two readings around midnight could pair the
  // old date with the new time.
  const plat::LocalTime local = plat::Clock::Get().LocalNow();
  LocalDay day;
  day.secondsToday = local.hour * 3600 + local.minute * 60 + local.second;
  day.now = SystemTime::DaysFromCivil(local.year, static_cast<unsigned>(local.month),
                                      static_cast<unsigned>(local.day)) *
                kDaySeconds +
            day.secondsToday;
  return day;
}

// Floor division: a time before 1970 lies in the second it started in.
int64_t FloorDiv(int64_t a, int64_t b) {
  // C++ division rounds toward zero, so a quotient with a remainder and operands of unlike sign is
  // lowered by one: -1 / 10 gives 0 and becomes -1.
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

char* MxpStringUtils::WideToMultiByte(const wchar_t* text, int length, char* buffer, int bufferSize) {
  std::string converted;
  if (text != nullptr) converted = plat::WideToUtf8(text, CountOf(text, length));
  // The converted text carries a terminator only if the input range included one. For "abc",
  // length 0 converts 4 characters and length 3 converts 3; needed is 4 bytes in both cases.
  const bool terminated = !converted.empty() && converted.back() == '\0';
  const size_t needed = converted.size() + (terminated ? 0 : 1);
  if (buffer == nullptr) {
    if (converted.empty()) return nullptr;
    char* out = static_cast<char*>(mxp_malloc(needed));
    std::memcpy(out, converted.data(), converted.size());
    out[needed - 1] = '\0';
    return out;
  }
  // A size of 0 or less leaves the buffer untouched and unlogged, and must not reach the cast
  // below, where a negative number would become a huge size.
  if (bufferSize <= 0) return buffer;
  std::memset(buffer, 0, static_cast<size_t>(bufferSize));
  if (text == nullptr) {
    MXP_LOG_ERROR("WideCharToMultiByte failed, error code %u\n", plat::kErrorInvalidParameter);
  } else if (needed > static_cast<size_t>(bufferSize)) {
    MXP_LOG_ERROR("WideCharToMultiByte failed, error code %u\n", kErrorInsufficientBuffer);
  } else {
    std::memcpy(buffer, converted.data(), converted.size());
  }
  return buffer;
}

wchar_t* MxpStringUtils::MultiByteToWide(const char* text, int length, wchar_t* buffer, int bufferSize) {
  std::wstring converted;
  if (text != nullptr) converted = plat::Utf8ToWide(text, CountOf(text, length));
  const bool terminated = !converted.empty() && converted.back() == L'\0';
  // Counted in wide characters, not bytes, which is why the allocation below multiplies by the
  // size of wchar_t while the check against bufferSize does not.
  const size_t needed = converted.size() + (terminated ? 0 : 1);
  if (buffer == nullptr) {
    if (converted.empty()) return nullptr;
    wchar_t* out = static_cast<wchar_t*>(mxp_malloc(needed * sizeof(wchar_t)));
    std::wmemcpy(out, converted.data(), converted.size());
    out[needed - 1] = L'\0';
    return out;
  }
  if (bufferSize <= 0) return buffer;
  std::wmemset(buffer, L'\0', static_cast<size_t>(bufferSize));
  if (text == nullptr) {
    MXP_LOG_WARNING("MultiByteToWideChar failed, error code %u\n", plat::kErrorInvalidParameter);
  } else if (needed > static_cast<size_t>(bufferSize)) {
    MXP_LOG_WARNING("MultiByteToWideChar failed, error code %u\n", kErrorInsufficientBuffer);
  } else {
    std::wmemcpy(buffer, converted.data(), converted.size());
  }
  return buffer;
}

char* MxpStringUtils::WStringToNewChar(const std::wstring& text) {
  // The length passed on is size + 1 as an int, so a size of INT_MAX or more has to be refused
  // before the cast. Including the terminator also gives an empty string a one-byte result instead
  // of null.
  if (text.size() >= static_cast<size_t>(INT_MAX)) return nullptr;
  return WideToMultiByte(text.c_str(), static_cast<int>(text.size()) + 1, nullptr, 0);
}

void MxpStringUtils::WideToString(std::string& out, const wchar_t* text, int length) {
  out.clear();
  char* converted = WideToMultiByte(text, length, nullptr, 0);
  if (converted == nullptr) return;
  // Assigning from a plain pointer stops at the first NUL, so the terminator, and whatever follows
  // an embedded NUL, stays out of the string.
  out.assign(converted);
  mxp_free(converted);
}

void MxpStringUtils::WStringToString(std::string& out, const std::wstring& text) {
  if (text.size() >= static_cast<size_t>(INT_MAX)) {
    out.clear();
    return;
  }
  WideToString(out, text.c_str(), static_cast<int>(text.size()) + 1);
}

void MxpStringUtils::CharToWString(std::wstring& out, const char* text, int length) {
  out.clear();
  // MultiByteToWide without a buffer returns null for null text without logging, so the warning
  // has to be written here.
  if (text == nullptr) {
    MXP_LOG_WARNING("MultiByteToWideChar failed, error code %u\n", plat::kErrorInvalidParameter);
    return;
  }
  wchar_t* converted = MultiByteToWide(text, length, nullptr, 0);
  if (converted == nullptr) return;
  out.assign(converted);
  mxp_free(converted);
}

void MxpStringUtils::StringToWString(std::wstring& out, const std::string& text) {
  if (text.size() >= static_cast<size_t>(INT_MAX)) {
    out.clear();
    return;
  }
  CharToWString(out, text.c_str(), static_cast<int>(text.size()) + 1);
}

void MxpStringUtils::TrimWhitespace(wchar_t* text) {
  if (text == nullptr || text[0] == L'\0') return;
  size_t begin = 0;
  while (IsBlank(text[begin])) ++begin;
  // NUL is not blank, so the scan above stops at the end of an all-blank text; begin and end then
  // meet and the result is empty. For "  ab " begin is 2 and end goes from 5 to 4.
  size_t end = begin + std::wcslen(text + begin);
  while (end > begin && IsBlank(text[end - 1])) --end;
  // Source and destination overlap within the same buffer, so this must be a move rather than a
  // copy.
  std::wmemmove(text, text + begin, end - begin);
  text[end - begin] = L'\0';
}

bool MxpStringUtils::ParseBool(const std::wstring& text) { return text == L"true" || text == L"1"; }

int32_t MxpStringUtils::ParseInt(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  // One sign at most is consumed: "+-5" leaves no digit after the plus and throws.
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  int64_t value = 0;
  size_t digits = 0;
  bool fits = true;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) {
    // The limit is one above INT32_MAX so that the digits of "-2147483648" still pass. Past it
    // value stops growing, which keeps a long run of digits from overflowing 64 bits.
    if (fits) value = value * 10 + (text[i] - L'0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1) fits = false;
  }
  if (negative) value = -value;
  // The range is checked after the sign is applied: 2147483648 fails as a positive number and
  // passes as a negative one.
  if (digits == 0 || !fits || value > INT32_MAX || value < INT32_MIN) {
    throw NumberFormatException(L"NumberFormatException: could not convert (" + text + L") to a number\n.");
  }
  return static_cast<int32_t>(value);
}

void MxpStringUtils::FormatDuration(std::wstring& out, uint32_t seconds) {
  // Hours are not wrapped into days: 3661 gives "01:01:01" and 360000 gives "100:00:00". The
  // largest input has seven digits of hours, well within the buffer.
  const uint32_t hours = seconds / 3600;
  const uint32_t minutes = seconds / 60 - hours * 60;
  char text[32];
  // Integers only: the text does not depend on the locale.
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", hours, minutes, seconds % 60);
  out.assign(text, text + std::strlen(text));
}

int32_t MxpStringUtils::FileTimeToUnixTime(uint64_t fileTime) {
  // Signed, so that times before 1970 come out negative instead of wrapping.
  const int64_t steps = static_cast<int64_t>(fileTime - SystemTime::kFileTimeUnixEpoch);
  // Going through uint32_t keeps the low 32 bits, so second 2147483648 comes out as -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(FloorDiv(steps, SystemTime::kFileTimeSecond)));
}

int32_t MxpStringUtils::FileTimeToUnixTime(uint32_t lowWord, uint32_t highWord) {
  return FileTimeToUnixTime((static_cast<uint64_t>(highWord) << 32) | lowWord);
}

SYSTEMTIME& MxpStringUtils::UnixTimeToSystemTime(SYSTEMTIME& time, int32_t seconds) {
  // The seconds are widened to 64 bits before the offset is added. Even the lowest 32-bit input
  // stays positive after it, so the cast to unsigned loses nothing.
  const uint64_t fileTime =
      static_cast<uint64_t>((static_cast<int64_t>(seconds) + 11644473600LL) * SystemTime::kFileTimeSecond);
  SystemTime::FileTimeToSystemTime(fileTime, &time);
  return time;
}

int32_t MxpStringUtils::SystemTimeToUnixTime(const SYSTEMTIME& time) {
  uint64_t fileTime = 0;
  // The 0 returned on failure is also the valid result for the first second of 1970; only the log
  // line tells them apart.
  if (!SystemTime::SystemTimeToFileTime(time, &fileTime)) {
    MXP_LOG_WARNING("SystemTimeToFileTime failed for %04u-%02u-%02u %02u:%02u:%02u\n", time.wYear, time.wMonth,
                    time.wDay, time.wHour, time.wMinute, time.wSecond);
    return 0;
  }
  return FileTimeToUnixTime(fileTime);
}

int32_t MxpStringUtils::DaysBeforeToday(int32_t seconds) {
  const int64_t midnight = ReadLocalDay().Midnight();
  // The quotient is 0 for all of today, giving 1. From the next midnight on it turns negative, so
  // tomorrow gives 0 and the day after -1.
  if (seconds >= midnight) return static_cast<int32_t>(1 + (midnight - seconds) / kDaySeconds);
  // Before midnight: every second of yesterday counts 1, of the day before 2.
  return static_cast<int32_t>(1 + (midnight - 1 - seconds) / kDaySeconds);
}

bool MxpStringUtils::IsToday(int32_t seconds) {
  const LocalDay day = ReadLocalDay();
  // Equivalent to seconds >= midnight, so a time later than today counts as today too. At
  // 01:00:00, 3600 seconds ago is still today and 3601 is not.
  return day.now - seconds <= day.secondsToday;
}

bool MxpStringUtils::IsYesterday(int32_t seconds) {
  const int64_t midnight = ReadLocalDay().Midnight();
  return seconds < midnight && seconds >= midnight - kDaySeconds;
}
