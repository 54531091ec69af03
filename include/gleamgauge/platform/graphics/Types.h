#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>

namespace gleam {

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
    int32_t cx = 0;
    int32_t cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

// A rectangle whose Right and Bottom are exclusive: it covers the columns
// Left .. Right - 1 and the rows Top .. Bottom - 1.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    // Widths are 64-bit so that no pair of 32-bit edges can overflow.
    int64_t Width() const { return int64_t(Right) - Left; }
    int64_t Height() const { return int64_t(Bottom) - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(int32_t x, int32_t y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// The overlap of two rectangles; an empty rectangle when they do not overlap.
TRect Intersect(const TRect& a, const TRect& b);
// The smallest rectangle holding both; an empty operand is ignored.
TRect Union(const TRect& a, const TRect& b);
// The rectangle moved by (dx, dy), saturating at the 32-bit range.
TRect Offset(const TRect& r, int32_t dx, int32_t dy);

// number * numerator / denominator rounded to the nearest integer, halves
// away from zero, in 64-bit integers (no intermediate overflow): the scaling
// of lengths and font heights between densities. The result is held within
// +-INT32_MAX, so that callers may negate it; a zero denominator gives 0.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);

}  // namespace gleam
