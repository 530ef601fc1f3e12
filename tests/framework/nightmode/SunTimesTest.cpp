/*
 * Checks the sun time calculation against known local times, its results near the poles, the time
 * zone offset and the day test built on them. Times are hours as doubles within one day, so a
 * sunset after midnight is smaller than the sunrise. GetLocalSunTimes is given no offset: it
 * follows the clock that ScopedClock installs, which must therefore be in place before the call.
 * The functions take longitude before latitude, while the tables here list latitude first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/Core/FakeClock.h"
#include "VelaPanel/Car/NightModeManager.h"
#include "VelaPanel/Car/SunTimes.h"

namespace {

plat::LocalTime Date(int year, int month, int day) {
  plat::LocalTime date;
  date.year = year;
  date.month = month;
  date.day = day;
  // Noon lies after a clock change in the early morning, so the day of the change already gets its
  // new offset.
  date.hour = 12;
  return date;
}

// Minutes between two clock times, across midnight.
double MinutesApart(double hoursA, double hoursB) {
  const double d = std::fabs(hoursA - hoursB) * 60.0;
  // For 23.9 and 0.1 the plain difference is 1428 minutes; the way across midnight gives 1440 -
  // 1428 = 12.
  return std::min(d, 24.0 * 60.0 - d);
}

// A zone one hour ahead of UTC, two hours in summer (2024-03-31 01:00 UTC to
// 2024-10-27 01:00 UTC).
class CentralEuropeanClock : public plat::FakeClock {
 public:
  int32_t UtcOffsetSeconds(int64_t unixSeconds) override {
    // The start second belongs to summer time, the end second no longer does.
    return unixSeconds >= 1711846800 && unixSeconds < 1729990800 ? 7200 : 3600;
  }
};

}  // namespace

// Published local sunrise and sunset times, rounded to the minute.
TEST(SunTimesTest, LocalTimesMatchPublishedTables) {
  const struct {
    const char* place;
    int year, month, day;
    double latitude, longitude;
    int32_t utcOffsetSeconds;
    int riseHour, riseMinute, setHour, setMinute;
  } cases[] = {
      {"London", 2024, 6, 21, 51.5074, -0.1278, 3600, 4, 43, 21, 21},
      {"New York", 2024, 12, 21, 40.7128, -74.0060, -18000, 7, 16, 16, 32},
      {"Sydney", 2024, 6, 21, -33.8688, 151.2093, 36000, 7, 0, 16, 54},  // sunrise before 0:00 UTC
      {"Cape Town", 2024, 12, 21, -33.9249, 18.4241, 7200, 5, 32, 19, 57},
      {"Reykjavik", 2024, 6, 21, 64.1466, -21.9426, 0, 2, 55, 0, 3},  // sunset after midnight
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    // Each case brings its own fixed offset, so the zone of the machine plays no part.
    plat::FakeClock clock(0xFFFF0000u, 1700000000000LL, c.utcOffsetSeconds);
    plat::ScopedClock scoped(&clock);
    // Both start outside the valid range, so a result that was not written fails the checks below.
    double sunrise = -1, sunset = -1;
    ASSERT_EQ(GetLocalSunTimes(Date(c.year, c.month, c.day), c.longitude, c.latitude, &sunrise, &sunset),
              kSunRisesAndSets);
    EXPECT_GE(sunrise, 0.0);
    EXPECT_LT(sunrise, 24.0);
    EXPECT_GE(sunset, 0.0);
    EXPECT_LT(sunset, 24.0);
    EXPECT_LE(MinutesApart(sunrise, c.riseHour + c.riseMinute / 60.0), 3.0) << sunrise;
    EXPECT_LE(MinutesApart(sunset, c.setHour + c.setMinute / 60.0), 3.0) << sunset;
  }
}

// Where the sun does not cross the horizon there is no time to give, yet both outputs must be
// finite numbers. They start as NaN to show that the function writes them in these cases too. A
// position of NaN counts as sun below the horizon.
TEST(SunTimesTest, PolarDayAndNightGiveTheirResultsWithoutNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* place;
    int month;
    double latitude, longitude;
    SunTimesResult expected;
  } cases[] = {
      {"Tromso summer", 6, 69.6492, 18.9553, kSunAlwaysAbove},
      {"Tromso winter", 12, 69.6492, 18.9553, kSunAlwaysBelow},
      {"North Pole summer", 6, 90.0, 0.0, kSunAlwaysAbove},
      {"North Pole winter", 12, 90.0, 0.0, kSunAlwaysBelow},
      {"South Pole June", 6, -90.0, 0.0, kSunAlwaysBelow},
      {"South Pole December", 12, -90.0, 180.0, kSunAlwaysAbove},
      {"no position", 6, nan, nan, kSunAlwaysBelow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    double sunrise = nan, sunset = nan;
    EXPECT_EQ(ComputeSunRiseSet(2024, c.month, 21, c.longitude, c.latitude, &sunrise, &sunset), c.expected);
    EXPECT_TRUE(std::isfinite(sunrise));
    EXPECT_TRUE(std::isfinite(sunset));
  }
}

TEST(SunTimesTest, HoursAreBroughtIntoOneDay) {
  const struct {
    double in, out;
  } cases[] = {{-3.0, 21.0}, {24.07, 0.07}, {48.5, 0.5}, {-26.0, 22.0}, {23.5, 23.5}, {0.0, 0.0}};
  for (const auto& c : cases) EXPECT_NEAR(NormalizeHours(c.in), c.out, 1e-9) << c.in;
  // Adding 24 to so small a negative number rounds to exactly 24.0, which is outside the day; the
  // result must still be below 24.
  const double tiny = NormalizeHours(-1e-18);
  EXPECT_GE(tiny, 0.0);
  EXPECT_LT(tiny, 24.0);
  EXPECT_EQ(NormalizeHours(std::numeric_limits<double>::infinity()), 0.0);
}

// Both changes fall at 01:00 UTC, before the noon that Date sets, so 31 March already has two
// hours and 27 October one.
TEST(SunTimesTest, ZoneOffsetFollowsDaylightSavingOnTheDate) {
  CentralEuropeanClock clock;
  plat::ScopedClock scoped(&clock);
  EXPECT_EQ(GetTimeZoneOffsetHours(Date(2024, 3, 30)), 1.0);
  EXPECT_EQ(GetTimeZoneOffsetHours(Date(2024, 3, 31)), 2.0);
  EXPECT_EQ(GetTimeZoneOffsetHours(Date(2024, 10, 26)), 2.0);
  EXPECT_EQ(GetTimeZoneOffsetHours(Date(2024, 10, 27)), 1.0);
  // Munich in summer time: about 05:15 and 21:17 local on midsummer day.
  double sunrise = 0, sunset = 0;
  ASSERT_EQ(GetLocalSunTimes(Date(2024, 6, 21), 11.5755, 48.1372, &sunrise, &sunset), kSunRisesAndSets);
  EXPECT_LE(MinutesApart(sunrise, 5 + 12 / 60.0), 5.0) << sunrise;
  EXPECT_LE(MinutesApart(sunset, 21 + 17 / 60.0), 5.0) << sunset;
}

TEST(SunTimesTest, DaytimeIncludesSunriseAndSunsetMinutes) {
  // 21:10 has no exact binary form in hours, so the case at that very minute shows that rounding
  // does not cut off the last minute of the day.
  const double sunset2110 = 21.0 + 10.0 / 60.0;
  const struct {
    double sunrise, sunset;
    int hour, minute;
    bool day;
  } cases[] = {
      {5.5, sunset2110, 5, 29, false}, {5.5, sunset2110, 5, 30, true},  {5.5, sunset2110, 21, 10, true},
      {5.5, sunset2110, 21, 11, false}, {5.5, sunset2110, 0, 0, false},
      // Daylight over midnight on the local clock.
      {4.0, 0.5, 2, 0, false}, {4.0, 0.5, 4, 0, true}, {4.0, 0.5, 12, 0, true}, {4.0, 0.5, 0, 15, true},
      {4.0, 0.5, 0, 31, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NightModeManager::IsDaytimeAt(c.sunrise, c.sunset, c.hour, c.minute), c.day)
        << c.sunrise << "-" << c.sunset << " at " << c.hour << ":" << c.minute;
  }
}
