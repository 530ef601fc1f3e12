// 16.16 fixed point: int32_t values, products and quotients through int64_t,
// results saturated to the 32-bit range so that nothing overflows.
#pragma once

#include <cstdint>
#include <limits>

using MxpFixed = int32_t;

constexpr MxpFixed kMxpFixedOne = 65536;

constexpr MxpFixed MxpFixedSaturate(int64_t value) {
  return value > std::numeric_limits<int32_t>::max()   ? std::numeric_limits<int32_t>::max()
         : value < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                       : static_cast<MxpFixed>(value);
}

constexpr MxpFixed MxpIntToFixed(int64_t value) { return MxpFixedSaturate(value * kMxpFixedOne); }

// Whole part, truncated towards zero.
constexpr int32_t MxpFixedToInt(MxpFixed value) { return value / kMxpFixedOne; }

constexpr MxpFixed MxpFixedMul(MxpFixed a, MxpFixed b) {
  return MxpFixedSaturate((static_cast<int64_t>(a) * b) / kMxpFixedOne);
}

// Division by zero gives 0.
constexpr MxpFixed MxpFixedDiv(MxpFixed a, MxpFixed b) {
  return b == 0 ? 0 : MxpFixedSaturate((static_cast<int64_t>(a) * kMxpFixedOne) / b);
}
