// Calendar time records and the 64-bit file time (100-nanosecond steps since
// 1601-01-01 00:00:00), proleptic Gregorian, without any time-zone change.
#pragma once

#include <cstdint>

struct SYSTEMTIME {
  uint16_t wYear = 1601;
  uint16_t wMonth = 1;      // 1-12
  uint16_t wDayOfWeek = 1;  // 0 = Sunday
  uint16_t wDay = 1;        // 1-31
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

class SystemTime {
 public:
  SystemTime() = delete;

  // One second in file-time steps, and the file time of 1970-01-01.
  static constexpr int64_t kFileTimeSecond = 10000000;
  static constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

  // False for a file time of year 30828 or later (the top bit set).
  static bool FileTimeToSystemTime(uint64_t fileTime, SYSTEMTIME* time);
  // False when a field is out of range (month, day of that month, hour,
  // minute, second, millisecond, or a year before 1601). The day of the week
  // is ignored.
  static bool SystemTimeToFileTime(const SYSTEMTIME& time, uint64_t* fileTime);
  // Days from 1970-01-01 to the given date (negative before it).
  static int64_t DaysFromCivil(int year, unsigned month, unsigned day);
};
