/*
 * Turns a date and a position into sunrise and sunset hours, first in UTC and then in local time.
 * GetLocalSunTimes calls ComputeSunRiseSet, which takes the day number at the place's noon, finds
 * the sun's position for that one instant and lays half the day's length to either side of solar
 * noon. The functions share no state. Angles are in degrees, and the small helpers convert to and
 * from radians.
 */
#include "VelaPanel/Car/SunTimes.h"

#include <cmath>

#include "Source/Util/SystemTime.h"

namespace {

constexpr double kRadians = 0.017453292519943295;
constexpr double kDegrees = 57.29577951308232;

double Revolution(double x) { return x - 360.0 * std::floor(x / 360.0); }
double Rev180(double x) { return x - 360.0 * std::floor(x / 360.0 + 0.5); }
double SinD(double x) { return std::sin(x * kRadians); }
double CosD(double x) { return std::cos(x * kRadians); }
double Atan2D(double y, double x) { return kDegrees * std::atan2(y, x); }

}  // namespace

double SunDayNumber(int year, int month, int day, double longitude) {
  const int64_t y = year, m = month;
  // The divisions must stay integer ones, as the dropped remainders place the leap days. 1 January
  // 2000 gives 734000 - 3500 + 30 + 1 - 730530 = 1.
  const int64_t days = 367 * y - (7 * (y + (m + 9) / 12)) / 4 + (275 * m) / 9 + day - 730530;
  return static_cast<double>(days) + 0.5 - longitude / 360.0;
}

double ComputeGmst0(double d) { return Revolution(818.9874 + 0.985647352 * d); }

void ComputeSunPosition(double d, double* longitude, double* distance) {
  const double M = Revolution(356.047 + 0.9856002585 * d);
  const double w = 282.9404 + 4.70935e-5 * d;
  const double e = 0.016709 - 1.151e-9 * d;
  // One correction step in place of solving Kepler's equation by iteration; kDegrees turns the
  // term from radians into the degrees of M.
  const double E = M + e * kDegrees * SinD(M) * (1.0 + e * CosD(M));
  const double x = CosD(E) - e;
  const double y = std::sqrt(1.0 - e * e) * SinD(E);
  *distance = std::sqrt(x * x + y * y);
  double lon = Atan2D(y, x) + w;
  if (lon >= 360.0) lon -= 360.0;
  *longitude = lon;
}

void ComputeSunRaDec(double d, double* rightAscension, double* declination, double* distance) {
  double lon = 0.0, r = 0.0;
  ComputeSunPosition(d, &lon, &r);
  const double obliquity = 23.4393 - 3.563e-7 * d;
  const double x = r * CosD(lon);
  double y = r * SinD(lon);
  // Needs the ecliptic y, so it has to come before y is overwritten with the equatorial one.
  const double z = y * SinD(obliquity);
  y = y * CosD(obliquity);
  *rightAscension = Atan2D(y, x);
  *declination = Atan2D(z, std::sqrt(x * x + y * y));
  *distance = r;
}

SunTimesResult ComputeSunRiseSet(int year, int month, int day, double longitude, double latitude, double* sunrise,
                                 double* sunset) {
  if (!std::isfinite(longitude) || !std::isfinite(latitude)) {
    *sunrise = *sunset = 12.0;
    return kSunAlwaysBelow;
  }
  const double d = SunDayNumber(year, month, day, longitude);
  const double siderealTime = Revolution(ComputeGmst0(d) + 180.0 + longitude);
  double rightAscension = 0.0, declination = 0.0, distance = 1.0;
  ComputeSunRaDec(d, &rightAscension, &declination, &distance);
  // Fifteen degrees make an hour. Without Rev180 a difference of 350 degrees would move noon by
  // 23.3 hours instead of 0.7.
  const double noon = 12.0 - Rev180(siderealTime - rightAscension) / 15.0;
  const double altitude = -35.0 / 60.0 - 0.2666 / distance;
  const double cosH =
      (SinD(altitude) - SinD(latitude) * SinD(declination)) / (CosD(latitude) * CosD(declination));
  SunTimesResult result = kSunRisesAndSets;
  double halfDay;
  // NaN fails both comparisons and would reach acos, so it is caught here together with the sun
  // that stays below.
  if (cosH >= 1.0 || std::isnan(cosH)) {
    result = kSunAlwaysBelow;
    halfDay = 0.0;
  } else if (cosH <= -1.0) {
    result = kSunAlwaysAbove;
    halfDay = 12.0;
  } else {
    halfDay = kDegrees * std::acos(cosH) / 15.0;
  }
  *sunrise = noon - halfDay;
  *sunset = noon + halfDay;
  return result;
}

double NormalizeHours(double hours) {
  if (!std::isfinite(hours)) return 0.0;
  // fmod keeps the sign: 25.5 gives 1.5, while -1.5 stays negative and becomes 22.5 below.
  double h = std::fmod(hours, 24.0);
  if (h < 0.0) h += 24.0;
  if (h >= 24.0) h -= 24.0;  // a tiny negative value rounds up to 24
  return h;
}

double GetTimeZoneOffsetHours(const plat::LocalTime& date) {
  plat::Clock& clock = plat::Clock::Get();
  // The instant of local noon of the date: noon UTC moved by the zone's
  // offset there, then the offset in force at that instant.
  const int64_t noonUtc = SystemTime::DaysFromCivil(date.year, static_cast<unsigned>(date.month),
                                                    static_cast<unsigned>(date.day)) *
                              86400 +
                          43200;
  const int64_t localNoon = noonUtc - clock.UtcOffsetSeconds(noonUtc);
  return clock.UtcOffsetSeconds(localNoon) / 3600.0;
}

SunTimesResult GetLocalSunTimes(const plat::LocalTime& date, double longitude, double latitude, double* sunrise,
                                double* sunset) {
  double rise = 0.0, set = 0.0;
  const SunTimesResult result = ComputeSunRiseSet(date.year, date.month, date.day, longitude, latitude, &rise, &set);
  // A polar day's two times lie 24 hours apart and would normalise to the same hour, so the result
  // code alone reports it.
  if (result != kSunRisesAndSets) return result;
  const double offset = GetTimeZoneOffsetHours(date);
  *sunrise = NormalizeHours(rise + offset);
  *sunset = NormalizeHours(set + offset);
  return result;
}
