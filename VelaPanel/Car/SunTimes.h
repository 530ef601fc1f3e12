// Sunrise and sunset of a date at a place: the published sunriset
// computation (the sun's upper limb at -35' altitude, refraction included),
// in UTC hours, and the same turned into local hours by the clock's zone.
#pragma once

#include <cstdint>

#include "Platform/Core/Clock.h"

// Results of the sun-times computations.
enum SunTimesResult : int32_t {
  kSunRisesAndSets = 0,
  kSunAlwaysAbove = 1,  // polar day
  kSunAlwaysBelow = 2,  // polar night
};

// Days since 2000-01-00 0:00 UTC of the date's local noon at the longitude.
double SunDayNumber(int year, int month, int day, double longitude);
// Greenwich mean sidereal time at 0h UT, degrees in [0, 360).
double ComputeGmst0(double d);
// The sun's ecliptic longitude (degrees) and distance (astronomical units).
void ComputeSunPosition(double d, double* longitude, double* distance);
// The sun's right ascension and declination (degrees) and distance.
void ComputeSunRaDec(double d, double* rightAscension, double* declination, double* distance);
// Sunrise and sunset in UTC hours of the date (they may lie outside [0, 24):
// sunset after midnight UTC is above 24). For a polar day the rise is 12
// hours before and the set 12 hours after noon; for a polar night both are
// noon. Latitude and longitude in degrees (north and east positive); a
// position that is not finite counts as a polar night (both times 12).
SunTimesResult ComputeSunRiseSet(int year, int month, int day, double longitude, double latitude, double* sunrise,
                                 double* sunset);
// Hours brought into [0, 24).
double NormalizeHours(double hours);
// Hours local time is ahead of UTC on the local date (daylight saving time
// included), from the clock's zone.
double GetTimeZoneOffsetHours(const plat::LocalTime& date);
// Local sunrise and sunset hours in [0, 24) for the local date; they are
// set only for kSunRisesAndSets.
SunTimesResult GetLocalSunTimes(const plat::LocalTime& date, double longitude, double latitude, double* sunrise,
                                double* sunset);
