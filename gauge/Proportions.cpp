#include "Proportions.h"

#include <bit>
#include <limits>

namespace gleam {

namespace {

// GCC and Clang have a 128-bit integer on every 64-bit target; __extension__
// keeps -Wpedantic quiet about it.
__extension__ typedef unsigned __int128 TUint128;

// A positive extended value, Significand x 2^Exponent, with the significand's
// top bit set (the x87 format without its range limits, which the gauge's
// values stay far inside: no overflow, no subnormals).
struct TExtended {
    uint64_t Significand;
    int32_t Exponent;
};

constexpr uint64_t TopBit = uint64_t(1) << 63;

// Rounds to nearest, ties to even: `rest` holds the bits below the
// significand's last one, left-aligned (its top bit is worth half a unit;
// any bit below it, also one that stands for a longer tail, makes it more).
TExtended roundNearest(uint64_t significand, int32_t exponent, uint64_t rest) {
    const bool up = rest > TopBit || (rest == TopBit && (significand & 1) != 0);
    if (up && ++significand == 0) return {TopBit, exponent + 1};  // carried out of the top bit
    return {significand, exponent};
}

// x / d and its remainder, for a quotient known to fit 64 bits (the high
// half of x is below d). x86-64 does that in one instruction; elsewhere the
// compiler's 128-bit division does it.
uint64_t divide(TUint128 x, uint64_t d, uint64_t& remainder) {
#if defined(__x86_64__)
    uint64_t quotient;
    __asm__("divq %[d]" : "=a"(quotient), "=d"(remainder) : [d] "rm"(d), "a"(uint64_t(x)), "d"(uint64_t(x >> 64)));
    return quotient;
#else
    const auto quotient = uint64_t(x / d);
    remainder = uint64_t(x - TUint128(quotient) * d);
    return quotient;
#endif
}

// The quotient a / b rounded to extended; a is not 0, b is not 0 and at most
// 2^63.
TExtended extendedQuotient(uint64_t a, uint64_t b) {
    const int za = std::countl_zero(a);
    const int zb = std::countl_zero(b);
    // With k chosen so, a x 2^k / b lies in [2^63, 2^64): one 64-bit integer
    // quotient holds the whole significand.
    const int32_t k = 63 + za - zb + ((a << za) < (b << zb) ? 1 : 0);
    uint64_t remainder = 0;
    const uint64_t quotient = divide(TUint128(a) << k, b, remainder);
    // The bits below: half a unit when 2 x remainder = b, more or less as it
    // is above or below b, with a low bit standing for the tail (sticky bit);
    // 2 x remainder < 2 b still fits 64 bits.
    const uint64_t twice = remainder << 1;
    const uint64_t rest = twice > b ? TopBit | 1 : twice == b ? TopBit : twice != 0 ? 1 : 0;
    return roundNearest(quotient, -k, rest);
}

// factor x value rounded to extended; factor is not 0. The product of two
// 64-bit numbers is exact in 128 bits before it is rounded.
TExtended extendedProduct(uint64_t factor, TExtended value) {
    const TUint128 product = TUint128(factor) * value.Significand;
    const auto high = uint64_t(product >> 64);
    const auto low = uint64_t(product);
    if (high == 0) return {low, value.Exponent};  // factor 1: exact
    const int z = std::countl_zero(high);
    const uint64_t significand = z == 0 ? high : high << z | low >> (64 - z);
    return roundNearest(significand, value.Exponent + 64 - z, low << z);
}

enum class TToInteger { RoundHalfEven, Truncate };

// The value as an integer of the given sign, saturated to int64.
int64_t toInteger(TExtended value, bool negative, TToInteger mode) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    // The significand is at least 2^63: from exponent 0 up nothing fits,
    // except -2^63 itself, which saturating gives as well.
    if (value.Exponent >= 0) return negative ? min : max;
    const int32_t shift = -value.Exponent;
    // Beyond 64 the value is below 1/2: it rounds and truncates to 0.
    if (shift > 64) return 0;
    uint64_t magnitude = shift == 64 ? 0 : value.Significand >> shift;
    if (mode == TToInteger::RoundHalfEven) {
        const uint64_t fraction = shift == 64 ? value.Significand : value.Significand << (64 - shift);
        if (fraction > TopBit || (fraction == TopBit && (magnitude & 1) != 0)) ++magnitude;
    }
    if (negative) return magnitude >= TopBit ? min : -int64_t(magnitude);
    return magnitude >= TopBit ? max : int64_t(magnitude);
}

uint64_t magnitudeOf(int64_t v) { return v < 0 ? 0 - uint64_t(v) : uint64_t(v); }

// scale x quotient, rounded, then made an integer of the product's sign.
int64_t scaled(uint64_t significand, int32_t exponent, bool negative, int64_t scale, TToInteger mode) {
    const TExtended product = extendedProduct(magnitudeOf(scale), {significand, exponent});
    return toInteger(product, negative != (scale < 0), mode);
}

}  // namespace

// scale x (Num / Den) in the order written: the quotient rounded, then the
// product rounded, then made an integer. Rounding to nearest is symmetric,
// so magnitudes are rounded and the sign is put back at the end.
TScaledRatio::TScaledRatio(TRatio ratio) {
    if (ratio.Num == 0) return;
    const TExtended quotient = extendedQuotient(magnitudeOf(ratio.Num), magnitudeOf(ratio.Den));
    FSignificand = quotient.Significand;
    FExponent = quotient.Exponent;
    FNegative = (ratio.Num < 0) != (ratio.Den < 0);
    FZero = false;
}

int64_t TScaledRatio::Round(int64_t scale) const {
    return FZero || scale == 0 ? 0 : scaled(FSignificand, FExponent, FNegative, scale, TToInteger::RoundHalfEven);
}

int64_t TScaledRatio::Trunc(int64_t scale) const {
    return FZero || scale == 0 ? 0 : scaled(FSignificand, FExponent, FNegative, scale, TToInteger::Truncate);
}

// One loop in this file, so that the product and its rounding are inlined
// into it rather than called for every scale.
void TScaledRatio::TruncEach(int64_t first, size_t count, int64_t* out) const {
    for (size_t i = 0; i < count; ++i) out[i] = Trunc(first + int64_t(i));
}

int64_t RoundScaled(int64_t scale, TRatio ratio) { return TScaledRatio(ratio).Round(scale); }

int64_t TruncScaled(TRatio ratio, int64_t scale) { return TScaledRatio(ratio).Trunc(scale); }

// The extended 2.56 is 2.56 + e with |e| <= 2^-63. Percent x 2.56 = 64 p / 25
// lies at least 1/50 from every half-integer (128 p - 25 (2k + 1) is odd,
// never 0), while the extended product is off by at most 255 |e| plus half a
// unit in its last place, below 2^-54. So the rounded extended product is
// the rounded exact one, floor((128 p + 25) / 50), never a tie.
int32_t BlendFactor(uint8_t Percent) { return (128 * int32_t(Percent) + 25) / 50 & 0xFF; }

// 2.5 and every int32 are exact in extended. Height / 2.5 = 2 h / 5 is an
// integer (then exact) or lies at least 1/5 from one, while its rounding
// error is below 2^31 x 2^-64: truncating the rounded quotient truncates the
// exact one.
int32_t GlossBandSplit(int32_t Height) { return int32_t(2 * int64_t(Height) / 5); }

}  // namespace gleam
