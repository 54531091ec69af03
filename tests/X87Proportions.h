#pragma once

// The proportions as the x87 computes them, in long double with a 64-bit
// significand, each operation rounded to nearest: the definition the integer
// versions in gauge/Proportions.cpp are checked against. Only where long
// double is the x87 type (x86 with GCC or Clang); GLEAM_HAVE_X87 says so.

#if (defined(__x86_64__) || defined(__i386__)) && defined(__LDBL_MANT_DIG__) && __LDBL_MANT_DIG__ == 64
#define GLEAM_HAVE_X87 1

#include <cmath>
#include <cstdint>
#include <limits>

#include "gauge/Proportions.h"

namespace gleam::x87 {

using Extended = long double;

inline int64_t Saturate(Extended value) {
    constexpr Extended limit = 9223372036854775808.0L;  // 2^63
    if (value >= limit) return std::numeric_limits<int64_t>::max();
    if (value < -limit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// Halves away from zero, written out: mingw's std::round(long double) gives
// 1 for 0.5 - 2^-65, where the correct answer is 0. The fraction is exact:
// subtracting the integer part of a long double loses no bits.
inline Extended RoundHalfAway(Extended value) {
    const Extended whole = std::trunc(value);
    const Extended fraction = value - whole;
    if (fraction >= 0.5L) return whole + 1.0L;
    if (fraction <= -0.5L) return whole - 1.0L;
    return whole;
}

// Half to even without depending on the rounding mode.
inline Extended RoundHalfEven(Extended value) {
    Extended nearest = RoundHalfAway(value);
    if (std::fabs(value - std::trunc(value)) == 0.5L) nearest = 2.0L * RoundHalfAway(value / 2.0L);
    return nearest;
}

inline int64_t RoundScaled(int64_t scale, TRatio ratio) {
    const Extended quotient = Extended(ratio.Num) / Extended(ratio.Den);
    return Saturate(RoundHalfEven(Extended(scale) * quotient));
}

inline int64_t TruncScaled(TRatio ratio, int64_t scale) {
    const Extended quotient = Extended(ratio.Num) / Extended(ratio.Den);
    return Saturate(std::trunc(quotient * Extended(scale)));
}

inline int32_t BlendFactor(uint8_t percent) {
    return int32_t(Saturate(RoundHalfEven(Extended(percent) * 2.56L)) & 0xFF);
}

inline int32_t GlossBandSplit(int32_t height) { return int32_t(std::trunc(Extended(height) / 2.5L)); }

}  // namespace gleam::x87

#endif
