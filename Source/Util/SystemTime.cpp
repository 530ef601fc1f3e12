/*
 * Converts between file times and calendar fields by splitting a time into whole days and the rest
 * of the day; the chrono calendar types handle the days. The day count moves between the 1601 and
 * 1970 epochs through one shared constant, so fields turned into a file time come back the same to
 * the millisecond.
 */
#include "Source/Util/SystemTime.h"

#include <chrono>

namespace {
// 134774 days of 86400 seconds are 11644473600 seconds, which in file-time steps is
// kFileTimeUnixEpoch.
constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr int64_t kStepsPerDay = 86400 * SystemTime::kFileTimeSecond;
}  // namespace

int64_t SystemTime::DaysFromCivil(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  return sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day))
      .time_since_epoch()
      .count();
}

bool SystemTime::FileTimeToSystemTime(uint64_t fileTime, SYSTEMTIME* time) {
  // Without the top bit the value stays non-negative as int64_t, so neither the division nor the
  // remainder below goes negative.
  if (time == nullptr || fileTime >= 0x8000000000000000ull) return false;
  const int64_t steps = static_cast<int64_t>(fileTime);
  const int64_t days = steps / kStepsPerDay;
  const int64_t rest = steps % kStepsPerDay;
  using namespace std::chrono;
  // File time 0 gives day -134774, which is Monday 1601-01-01, the same date as the defaults of
  // SYSTEMTIME.
  const sys_days date{std::chrono::days(days - kDaysFrom1601To1970)};
  const year_month_day ymd(date);
  const weekday wd(date);
  time->wYear = static_cast<uint16_t>(static_cast<int>(ymd.year()));
  time->wMonth = static_cast<uint16_t>(static_cast<unsigned>(ymd.month()));
  time->wDay = static_cast<uint16_t>(static_cast<unsigned>(ymd.day()));
  time->wDayOfWeek = static_cast<uint16_t>(wd.c_encoding());
  // 10000 steps make a millisecond; what is left over is dropped.
  const int64_t milliseconds = rest / 10000;
  time->wHour = static_cast<uint16_t>(milliseconds / 3600000);
  time->wMinute = static_cast<uint16_t>(milliseconds / 60000 % 60);
  time->wSecond = static_cast<uint16_t>(milliseconds / 1000 % 60);
  time->wMilliseconds = static_cast<uint16_t>(milliseconds % 1000);
  return true;
}

bool SystemTime::SystemTimeToFileTime(const SYSTEMTIME& time, uint64_t* fileTime) {
  if (fileTime == nullptr || time.wYear < 1601 || time.wYear > 30827 || time.wMonth < 1 || time.wMonth > 12 ||
      time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59 || time.wMilliseconds > 999) {
    return false;
  }
  using namespace std::chrono;
  const year_month_day ymd(std::chrono::year(time.wYear), std::chrono::month(time.wMonth),
                           std::chrono::day(time.wDay));
  // The day is tested here, against its month: 30 April passes, 31 April and day 0 do not.
  if (!ymd.ok()) return false;
  const int64_t days = sys_days(ymd).time_since_epoch().count() + kDaysFrom1601To1970;
  const int64_t milliseconds =
      ((static_cast<int64_t>(time.wHour) * 60 + time.wMinute) * 60 + time.wSecond) * 1000 + time.wMilliseconds;
  *fileTime = static_cast<uint64_t>(days * kStepsPerDay + milliseconds * 10000);
  return true;
}
