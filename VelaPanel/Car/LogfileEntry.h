// One 40-byte track entry of log.dat, little endian, fields without gaps:
// f64 latitude, f64 longitude, f64 distance (km), i64 time (Unix seconds,
// the 32-bit time sign-extended), u32 check low, u32 check high. The check
// words tie the entry together: x = t(latitude) ^ t(longitude) ^ t(distance)
// with t() truncating towards zero to a signed 64-bit integer; check low =
// low(x) ^ low(time) ^ 0x67452301, check high = high(x) ^ high(time) ^
// 0xEFCDAB89. The file begins with the two magic words 0x67452301 and
// 0xEFCDAB89.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VelaPanel/Car/GPSWaypoint.h"

class LogfileEntry {
 public:
  LogfileEntry() = delete;

  static constexpr size_t kSize = 40;
  static constexpr size_t kHeaderSize = 8;
  static constexpr uint32_t kMagicLow = 0x67452301u;
  static constexpr uint32_t kMagicHigh = 0xEFCDAB89u;

  static void EncodeHeader(uint8_t out[kHeaderSize]);
  static bool IsHeader(const uint8_t in[kHeaderSize]);

  static void Encode(double latitude, double longitude, double distance, uint32_t time, uint8_t out[kSize]);
  // False when the check words do not match (the waypoint is then untouched).
  static bool Decode(const uint8_t in[kSize], GPSWaypoint* waypoint);

  // t(): truncation towards zero; NaN reads as 0 and values beyond the
  // 64-bit range as its ends, so a damaged entry is never undefined.
  static int64_t Truncate(double value);
  static void CheckWords(double latitude, double longitude, double distance, int64_t time, uint32_t* low,
                         uint32_t* high);
};
