#include <gleamgauge/gauge/Proportions.h>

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

int32_t bitLength(TUint128 v) {
    const auto high = uint64_t(v >> 64);
    return high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(uint64_t(v));
}

// Rounds Value x 2^Exponent to a 64-bit significand, to nearest, ties to
// even. Sticky says that nonzero bits lie below Value's lowest bit (they can
// only decide a tie). Value is not 0.
TExtended roundToExtended(TUint128 value, bool sticky, int32_t exponent) {
    const int32_t length = bitLength(value);
    if (length <= 64) return {uint64_t(value) << (64 - length), exponent - (64 - length)};
    const int32_t dropped = length - 64;
    auto significand = uint64_t(value >> dropped);
    const TUint128 rest = value & ((TUint128(1) << dropped) - 1);
    const TUint128 half = TUint128(1) << (dropped - 1);
    const bool up = rest > half || (rest == half && (sticky || (significand & 1) != 0));
    int32_t e = exponent + dropped;
    if (up && ++significand == 0) {  // carried out of the top bit
        significand = uint64_t(1) << 63;
        ++e;
    }
    return {significand, e};
}

// The quotient a / b rounded to extended; a and b are not 0.
TExtended extendedQuotient(uint64_t a, uint64_t b) {
    // a x 2^k has 64 + bitLength(b) <= 128 bits, so the integer quotient lies
    // in [2^63, 2^65): at least 64 significant bits.
    const int32_t k = 64 + bitLength(b) - bitLength(a);
    const TUint128 shifted = TUint128(a) << k;
    TUint128 quotient = shifted / b;
    TUint128 remainder = shifted % b;
    int32_t exponent = -k;
    if (quotient >> 64 == 0) {
        // Only 64 bits: one more quotient bit from the remainder, so that the
        // rounding bit is known and only the sticky bit comes from what is left.
        remainder <<= 1;
        quotient <<= 1;
        if (remainder >= b) {
            remainder -= b;
            quotient |= 1;
        }
        --exponent;
    }
    return roundToExtended(quotient, remainder != 0, exponent);
}

enum class TToInteger { RoundHalfEven, Truncate };

// Value x 2^Exponent as an integer of the given sign, saturated to int64.
int64_t toInteger(TExtended value, bool negative, TToInteger mode) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    // The significand is at least 2^63: from exponent 0 up nothing fits,
    // except -2^63 itself, which saturating gives as well.
    if (value.Exponent >= 0) return negative ? min : max;
    const int32_t shift = -value.Exponent;
    uint64_t magnitude = 0;
    if (shift <= 64) {
        magnitude = shift == 64 ? 0 : value.Significand >> shift;
        if (mode == TToInteger::RoundHalfEven) {
            const TUint128 fraction = TUint128(value.Significand) & ((TUint128(1) << shift) - 1);
            const TUint128 half = TUint128(1) << (shift - 1);
            if (fraction > half || (fraction == half && (magnitude & 1) != 0)) ++magnitude;
        }
    }
    // Beyond 64 the value is below 1/2: it rounds and truncates to 0.
    if (negative) return magnitude > uint64_t(1) << 63 ? min : int64_t(0 - magnitude);
    return magnitude > uint64_t(max) ? max : int64_t(magnitude);
}

uint64_t magnitudeOf(int64_t v) { return v < 0 ? 0 - uint64_t(v) : uint64_t(v); }

// scale x (Num / Den) in the order written: the quotient rounded, then the
// product rounded, then made an integer. Rounding to nearest is symmetric,
// so magnitudes are rounded and the sign is put back at the end.
int64_t scaled(int64_t scale, TRatio ratio, TToInteger mode) {
    if (ratio.Num == 0 || scale == 0) return 0;
    const TExtended quotient = extendedQuotient(magnitudeOf(ratio.Num), magnitudeOf(ratio.Den));
    // Both factors have at most 64 bits: the product is exact before rounding.
    const TExtended product =
        roundToExtended(TUint128(magnitudeOf(scale)) * quotient.Significand, false, quotient.Exponent);
    const bool negative = ((ratio.Num < 0) != (ratio.Den < 0)) != (scale < 0);
    return toInteger(product, negative, mode);
}

}  // namespace

int64_t RoundScaled(int64_t scale, TRatio ratio) { return scaled(scale, ratio, TToInteger::RoundHalfEven); }

int64_t TruncScaled(TRatio ratio, int64_t scale) { return scaled(scale, ratio, TToInteger::Truncate); }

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
