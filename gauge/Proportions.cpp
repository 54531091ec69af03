#include <gleamgauge/gauge/Proportions.h>

#include <cmath>
#include <limits>

namespace gleam {

static_assert(std::numeric_limits<long double>::digits >= 64,
              "the gauge's arithmetic needs a 64-bit-mantissa long double");

namespace {

using Extended = long double;

int64_t Saturate(Extended value) {
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr Extended limit = 9223372036854775808.0L;
    if (value >= limit) return std::numeric_limits<int64_t>::max();
    if (value < -limit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// Half to even without depending on the floating-point environment.
Extended RoundHalfEven(Extended value) {
    Extended nearest = std::round(value);  // halves away from zero
    if (std::fabs(value - std::trunc(value)) == 0.5L) nearest = 2.0L * std::round(value / 2.0L);
    return nearest;
}

}  // namespace

int64_t RoundScaled(int64_t scale, TRatio ratio) {
    Extended quotient = Extended(ratio.Num) / Extended(ratio.Den);
    Extended product = Extended(scale) * quotient;
    return Saturate(RoundHalfEven(product));
}

int64_t TruncScaled(TRatio ratio, int64_t scale) {
    Extended quotient = Extended(ratio.Num) / Extended(ratio.Den);
    Extended product = quotient * Extended(scale);
    return Saturate(std::trunc(product));
}

int32_t BlendFactor(uint8_t Percent) {
    Extended product = Extended(Percent) * 2.56L;
    return int32_t(Saturate(RoundHalfEven(product)) & 0xFF);
}

int32_t GlossBandSplit(int32_t Height) {
    return int32_t(std::trunc(Extended(Height) / 2.5L));
}

}  // namespace gleam
