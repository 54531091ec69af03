// The integer proportions against x87 long double itself, where there is one.

#include "X87Proportions.h"

#ifdef GLEAM_HAVE_X87

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "ProportionsCases.h"
#include "gauge/Proportions.h"

namespace gleam {
namespace {

// Counts mismatches and reports the first few, so that a fault shows its
// inputs without flooding the log.
class TComparison {
public:
    void Scaled(int64_t scale, int64_t num, int64_t den) {
        ++FCompared;
        const int64_t round = RoundScaled(scale, {num, den});
        const int64_t trunc = TruncScaled({num, den}, scale);
        const int64_t expectedRound = x87::RoundScaled(scale, {num, den});
        const int64_t expectedTrunc = x87::TruncScaled({num, den}, scale);
        if (round == expectedRound && trunc == expectedTrunc) return;
        if (++FMismatches <= 10)
            ADD_FAILURE() << scale << " x " << num << " / " << den << ": round " << round << " (x87 " << expectedRound
                          << "), trunc " << trunc << " (x87 " << expectedTrunc << ")";
    }
    ~TComparison() {
        EXPECT_EQ(FMismatches, 0) << "of " << FCompared;
        std::printf("compared %lld inputs, %lld mismatches\n", (long long)FCompared, (long long)FMismatches);
    }

private:
    int64_t FCompared = 0;
    int64_t FMismatches = 0;
};

// Sizes from the environment: the sanitizer build runs the exhaustive ranges
// smaller (GLEAM_PROPORTIONS_BOUND in scripts/test-sanitizers.sh).
int64_t bound(const char* variable, int64_t normal) {
    const char* text = std::getenv(variable);
    return text != nullptr ? std::atoll(text) : normal;
}

TEST(ProportionsX87, EverySmallPositiveOperand) {
    const int64_t n = bound("GLEAM_PROPORTIONS_BOUND", 256);
    TComparison compare;
    for (int64_t scale = 0; scale <= n; ++scale)
        for (int64_t num = 0; num <= n; ++num)
            for (int64_t den = 1; den <= n; ++den) compare.Scaled(scale, num, den);
}

TEST(ProportionsX87, EverySmallOperandOfEitherSign) {
    const int64_t n = bound("GLEAM_PROPORTIONS_BOUND", 256) / 4;
    TComparison compare;
    for (int64_t scale = -n; scale <= n; ++scale)
        for (int64_t num = -n; num <= n; ++num)
            for (int64_t den = -n; den <= n; ++den)
                if (den != 0) compare.Scaled(scale, num, den);
}

TEST(ProportionsX87, HardCases) {
    const int64_t count = bound("GLEAM_PROPORTIONS_CASES", 4000000);
    TComparison compare;
    testing::THardCases cases(3);
    for (int64_t i = 0; i < count; ++i) {
        const testing::TScaledCase c = cases.Next();
        compare.Scaled(c.Scale, c.Num, c.Den);
    }
}

// One TScaledRatio kept for many scales, as the marquee band uses it for its
// feather steps: every scale, either sign, one at a time and in one
// TruncEach pass, gives what a fresh quotient does.
TEST(ProportionsX87, OneQuotientForManyScales) {
    const int64_t n = bound("GLEAM_PROPORTIONS_BOUND", 256);
    std::vector<int64_t> each(size_t(5 * n + 1));
    int64_t mismatches = 0;
    for (int64_t num : {int64_t(159), int64_t(-159), int64_t(53), int64_t(1), std::numeric_limits<int64_t>::max()})
        for (int64_t den = 1; den <= 4 * n; den += den < 700 ? 1 : 37) {
            const TScaledRatio ratio({num, den});
            ratio.TruncEach(-n, each.size(), each.data());
            for (int64_t scale = -n; scale <= 4 * n; ++scale) {
                const int64_t trunc = x87::TruncScaled({num, den}, scale);
                const bool same = ratio.Trunc(scale) == trunc && each[size_t(scale + n)] == trunc &&
                                  ratio.Round(scale) == x87::RoundScaled(scale, {num, den});
                if (!same && ++mismatches <= 10) ADD_FAILURE() << scale << " x " << num << " / " << den;
            }
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(ProportionsX87, EveryBlendFactor) {
    for (int p = 0; p <= 255; ++p) EXPECT_EQ(BlendFactor(uint8_t(p)), x87::BlendFactor(uint8_t(p))) << p;
}

TEST(ProportionsX87, GlossBandSplitOverAWideRangeAndTheExtremes) {
    const int64_t n = bound("GLEAM_PROPORTIONS_HEIGHTS", 1 << 24);
    int64_t mismatches = 0;
    auto check = [&](int64_t h) {
        if (GlossBandSplit(int32_t(h)) != x87::GlossBandSplit(int32_t(h)) && ++mismatches <= 10) ADD_FAILURE() << h;
    };
    for (int64_t h = -n; h <= n; ++h) check(h);
    // Every 997th height of the whole int32 range, and its ends.
    for (int64_t h = std::numeric_limits<int32_t>::min(); h <= std::numeric_limits<int32_t>::max(); h += 997) check(h);
    check(std::numeric_limits<int32_t>::max());
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace gleam

#endif
