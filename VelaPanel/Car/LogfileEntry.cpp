/*
 * Turns one track point into bytes and back. Encode derives the check words from the values and
 * stores each field byte by byte, so the layout depends on neither the host's byte order nor
 * struct padding. Decode rebuilds the values, runs them through the same CheckWords and hands out
 * the point only when both words match. Nothing here keeps state; the caller owns the buffers.
 */
#include "VelaPanel/Car/LogfileEntry.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {
void PutU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutU64(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const uint8_t* in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
  return value;
}

uint64_t GetU64(const uint8_t* in) {
  uint64_t value = 0;
  // Widened before the shift: a byte promotes to int, too narrow for shifts up to 56.
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

uint64_t DoubleBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double BitsDouble(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
}  // namespace

void LogfileEntry::EncodeHeader(uint8_t out[kHeaderSize]) {
  PutU32(out, kMagicLow);
  PutU32(out + 4, kMagicHigh);
}

bool LogfileEntry::IsHeader(const uint8_t in[kHeaderSize]) {
  return GetU32(in) == kMagicLow && GetU32(in + 4) == kMagicHigh;
}

int64_t LogfileEntry::Truncate(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; everything below it in magnitude fits.
  constexpr double kLimit = 9223372036854775808.0;
  // 2^63 is one more than the largest int64_t, hence >=; -2^63 itself fits, hence the plain <
  // below.
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

void LogfileEntry::CheckWords(double latitude, double longitude, double distance, int64_t time, uint32_t* low,
                              uint32_t* high) {
  // Whole parts only: 48.7, 9.1 and 3.9 give 48 ^ 9 ^ 3 = 58.
  const uint64_t x = static_cast<uint64_t>(Truncate(latitude)) ^ static_cast<uint64_t>(Truncate(longitude)) ^
                     static_cast<uint64_t>(Truncate(distance));
  const uint64_t t = static_cast<uint64_t>(time);
  *low = static_cast<uint32_t>(x) ^ static_cast<uint32_t>(t) ^ kMagicLow;
  *high = static_cast<uint32_t>(x >> 32) ^ static_cast<uint32_t>(t >> 32) ^ kMagicHigh;
}

void LogfileEntry::Encode(double latitude, double longitude, double distance, uint32_t time, uint8_t out[kSize]) {
  // The check words must cover the widened time, as Decode computes them from the stored 64 bits:
  // 0x80000000 gives a high half of 0xFFFFFFFF.
  const int64_t wideTime = static_cast<int32_t>(time);  // sign-extended
  uint32_t low = 0, high = 0;
  CheckWords(latitude, longitude, distance, wideTime, &low, &high);
  PutU64(out, DoubleBits(latitude));
  PutU64(out + 8, DoubleBits(longitude));
  PutU64(out + 16, DoubleBits(distance));
  PutU64(out + 24, static_cast<uint64_t>(wideTime));
  PutU32(out + 32, low);
  PutU32(out + 36, high);
}

bool LogfileEntry::Decode(const uint8_t in[kSize], GPSWaypoint* waypoint) {
  const double latitude = BitsDouble(GetU64(in));
  const double longitude = BitsDouble(GetU64(in + 8));
  const double distance = BitsDouble(GetU64(in + 16));
  const int64_t time = static_cast<int64_t>(GetU64(in + 24));
  uint32_t low = 0, high = 0;
  CheckWords(latitude, longitude, distance, time, &low, &high);
  if (low != GetU32(in + 32) || high != GetU32(in + 36)) return false;
  // With a null waypoint the call only checks the entry.
  if (waypoint != nullptr) {
    waypoint->latitude = latitude;
    waypoint->longitude = longitude;
    waypoint->distance = distance;
    // Dropping the high half gives back the 32-bit time passed to Encode.
    waypoint->time = static_cast<uint32_t>(time);
  }
  return true;
}
