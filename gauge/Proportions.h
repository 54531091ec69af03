#pragma once

#include <cstddef>
#include <cstdint>

namespace gleam {

// The gauge's few non-integer steps: blend factors, the gloss band split,
// fill ends, band and feather lengths, percentages. Each is defined in x87
// extended precision (64-bit significand), every operation rounded to
// nearest, ties to even, in the order written, then rounded half to even or
// truncated toward zero. Results near an integer depend on that: 53 / 100 x
// 100 truncates to 52. The steps are computed here with integers only, so
// every compiler, processor and floating-point setting gives the same pixels;
// this is the one place those rules live.

// An exact ratio of two integers, the fraction before it is divided out.
// Den is never 0.
struct TRatio {
    int64_t Num;
    int64_t Den;
};

// round(scale x (Num / Den)), half to even; the quotient is formed first.
// Saturates at the int64 range.
int64_t RoundScaled(int64_t scale, TRatio ratio);

// truncate((Num / Den) x scale), toward zero; the quotient is formed first.
// Saturates at the int64 range.
int64_t TruncScaled(TRatio ratio, int64_t scale);

// One ratio's rounded quotient, for many scales: Round(scale) is
// RoundScaled(scale, ratio) and Trunc(scale) is TruncScaled(ratio, scale),
// but the division is done once, in the constructor, not once a scale.
class TScaledRatio {
public:
    explicit TScaledRatio(TRatio ratio);
    int64_t Round(int64_t scale) const;
    int64_t Trunc(int64_t scale) const;
    // Trunc(first + i) into out[i] for i = 0 .. count - 1.
    void TruncEach(int64_t first, size_t count, int64_t* out) const;

private:
    // |Num / Den| as Significand x 2^Exponent (top bit set); 0 when Zero.
    uint64_t FSignificand = 0;
    int32_t FExponent = 0;
    bool FNegative = false;
    bool FZero = true;
};

// round(Percent x 2.56), of which only the low byte counts: 100 gives 0.
int32_t BlendFactor(uint8_t Percent);

// truncate(Height / 2.5): the number of rows in the gloss's upper band.
int32_t GlossBandSplit(int32_t Height);

}  // namespace gleam
