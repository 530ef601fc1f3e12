// Text conversion between wide text and 8-bit text in the system code page
// (UTF-8; invalid bytes read as Windows-1252), number and boolean parsing,
// durations, and conversion between time records and seconds since 1970.
// Stateless; buffers it allocates come from mxp_malloc and are freed by the
// caller with mxp_free.
#pragma once

#include <cstdint>
#include <string>

#include "Source/Util/SystemTime.h"

class MxpStringUtils {
 public:
  MxpStringUtils() = delete;

  // Converts `length` characters of `text` (0: the whole text with its
  // terminator). Without a buffer, allocates one of the needed size; with
  // one, zeroes all `bufferSize` bytes and fills it. The result is always
  // NUL-terminated: a given buffer without room for the text and a
  // terminator is left zeroed and the failure logged. Null when nothing
  // would be converted.
  static char* WideToMultiByte(const wchar_t* text, int length, char* buffer, int bufferSize);
  // The same in the other direction; `length` in bytes (0: strlen + 1),
  // `bufferSize` in characters.
  static wchar_t* MultiByteToWide(const char* text, int length, wchar_t* buffer, int bufferSize);
  // The whole string in a newly allocated buffer.
  static char* WStringToNewChar(const std::wstring& text);
  // `out` receives the converted text up to its first NUL.
  static void WideToString(std::string& out, const wchar_t* text, int length);
  static void WStringToString(std::string& out, const std::wstring& text);
  static void CharToWString(std::wstring& out, const char* text, int length);
  static void StringToWString(std::wstring& out, const std::string& text);

  // Removes leading and trailing blanks, tabs, line feeds, vertical tabs,
  // form feeds and carriage returns in place.
  static void TrimWhitespace(wchar_t* text);
  // True for exactly "true" and "1".
  static bool ParseBool(const std::wstring& text);
  // A signed decimal number after optional white space; what follows it is
  // ignored. Throws NumberFormatException when there is no number or it
  // does not fit 32 bits.
  static int32_t ParseInt(const std::wstring& text);
  // H:MM:SS with at least two digits of hours.
  static void FormatDuration(std::wstring& out, uint32_t seconds);

  // Seconds since 1970 of a file time (floored; the low 32 bits).
  static int32_t FileTimeToUnixTime(uint64_t fileTime);
  static int32_t FileTimeToUnixTime(uint32_t lowWord, uint32_t highWord);
  static SYSTEMTIME& UnixTimeToSystemTime(SYSTEMTIME& time, int32_t seconds);
  // 0 (with a log line) for a record that is not a valid time.
  static int32_t SystemTimeToUnixTime(const SYSTEMTIME& time);

  // The local-day operations compare `seconds` with the local wall-clock
  // time read as if it were UTC.
  // 1 for today and yesterday, 2 for the day before, and so on.
  static int32_t DaysBeforeToday(int32_t seconds);
  // True from local midnight on.
  static bool IsToday(int32_t seconds);
  // True from 00:00:00 yesterday up to local midnight.
  static bool IsYesterday(int32_t seconds);
};
