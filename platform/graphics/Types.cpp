/*
 * Rectangle set operations and scaled division on 32-bit coordinates, with sums and products
 * formed in 64 bits and clamped on the way back, so extreme inputs stick at the range's ends
 * instead of wrapping.
 */
#include <gleamgauge/platform/graphics/Types.h>

#include <algorithm>
#include <limits>

namespace gleam {

namespace {

int32_t saturate(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

}  // namespace

TRect Intersect(const TRect& a, const TRect& b) {
    const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                  std::min(a.Bottom, b.Bottom)};
    // One canonical empty value, so that callers may compare with TRect{}.
    return r.IsEmpty() ? TRect{} : r;
}

TRect Union(const TRect& a, const TRect& b) {
    // An empty operand is skipped, or its coordinates would stretch the result: TRect{} would pull
    // it to the origin.
    if (a.IsEmpty()) return b.IsEmpty() ? TRect{} : b;
    if (b.IsEmpty()) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}

TRect Offset(const TRect& r, int32_t dx, int32_t dy) {
    // Each edge saturates separately, so a rectangle pushed past the range narrows and may become
    // empty.
    return {saturate(int64_t(r.Left) + dx), saturate(int64_t(r.Top) + dy), saturate(int64_t(r.Right) + dx),
            saturate(int64_t(r.Bottom) + dy)};
}

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
    if (denominator == 0) return 0;
    // |product| <= 2^62, so its negation and the rounding sums stay in range.
    int64_t product = int64_t(number) * numerator;
    // Widened before the sign flip, as -INT32_MIN does not fit 32 bits.
    int64_t divisor = denominator;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    const int64_t half = divisor / 2;
    // Halves round away from zero: -7 * 1 / 2 gives (-7 - 1) / 2 = -4.
    const int64_t quotient = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
    constexpr int64_t limit = std::numeric_limits<int32_t>::max();
    // The symmetric clamp means INT32_MIN is never returned: INT32_MIN * 1 / 1 gives -2147483647.
    return int32_t(std::clamp(quotient, -limit, limit));
}

}  // namespace gleam
