// Writes proportions-reference.txt beside this file: the proportions as the
// x87 computes them, for the tests to replay on any processor. Runs on x86:
//   build/bin/gleamgauge-proportions-reference > tests/data/proportions-reference.txt

#include <cstdint>
#include <cstdio>

#include "../ProportionsCases.h"
#include "../X87Proportions.h"

#ifndef GLEAM_HAVE_X87
#error "the reference results are made where long double is the x87 type"
#endif

namespace {

using namespace gleam;

// The two x87 functions take the scale and the fraction in opposite orders; these wrappers give
// both one signature, so the digest functions can take either.
int64_t roundScaled(int64_t scale, int64_t num, int64_t den) { return x87::RoundScaled(scale, {num, den}); }
int64_t truncScaled(int64_t scale, int64_t num, int64_t den) { return x87::TruncScaled({num, den}, scale); }

// Writes one line with the inputs first, then the rounded and the truncated result. The casts make
// int64_t match %lld on platforms where it is long.
void scaled(int64_t scale, int64_t num, int64_t den) {
    std::printf("scaled %lld %lld %lld %lld %lld\n", (long long)scale, (long long)num, (long long)den,
                (long long)roundScaled(scale, num, den), (long long)truncScaled(scale, num, den));
}

}  // namespace

int main() {
    std::printf(
        "# The gauge's proportions as x87 extended precision computes them, made by\n"
        "# tests/data/MakeProportionsReference.cpp. Lines:\n"
        "#   scaled SCALE NUM DEN ROUND TRUNC   RoundScaled(SCALE, {NUM, DEN}), TruncScaled({NUM, DEN}, SCALE)\n"
        "#   blend PERCENT FACTOR               BlendFactor(PERCENT)\n"
        "#   split HEIGHT ROWS                  GlossBandSplit(HEIGHT)\n"
        "#   small BOUND DIGEST                 both results for all |SCALE|, |NUM|, |DEN| <= BOUND, DEN not 0\n"
        "#   hard SEED COUNT DIGEST             both results for COUNT cases of tests/ProportionsCases.h's stream\n"
        "#   splits FROM TO DIGEST              GlossBandSplit of every height FROM..TO\n");
    // Steps the gauge takes: fill ends, percentages, band and feather lengths.
    scaled(100, 53, 100);
    scaled(150, 7, 100);
    scaled(100, 109, 200);
    // Scale and denominator are equal, so f cancels out of f * 159 / f; 234 lines, f = 1, 4, ..
    // 700, show whether the x87 steps keep that.
    for (int f = 1; f <= 700; f += 3) scaled(f, 159, f);
    // Seed 1 here and seed 2 for the digest below, so the listed cases and the digested ones start
    // from different seeds.
    gleam::testing::THardCases cases(1);
    for (int i = 0; i < 800; ++i) {
        const gleam::testing::TScaledCase c = cases.Next();
        scaled(c.Scale, c.Num, c.Den);
    }
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int p = 0; p <= 255; ++p) std::printf("blend %d %d\n", p, x87::BlendFactor(uint8_t(p)));
    // Both ends of the int32_t range, and small odd and even heights on either side of zero, where
    // halves and signs matter.
    const int32_t heights[] = {INT32_MIN, INT32_MIN + 1, -5, -3, -2, -1, 0, 1, 2, 3, 4, 5, 17, 64, 1 << 30, INT32_MAX - 1,
                               INT32_MAX};
    for (int32_t h : heights) std::printf("split %d %d\n", h, x87::GlossBandSplit(h));

    // One digest stands for 81 * 81 * 80 = 524880 cases. In this and the next two lines the
    // printed parameters repeat the call's arguments, so change both together.
    std::printf("small 40 %llu\n", (unsigned long long)gleam::testing::SmallCasesDigest(40, roundScaled, truncScaled));
    std::printf("hard 2 1000000 %llu\n", (unsigned long long)gleam::testing::HardCasesDigest(2, 1000000, roundScaled, truncScaled));
    std::printf("splits -1048576 1048576 %llu\n",
                (unsigned long long)gleam::testing::SplitDigest(-1048576, 1048576, x87::GlossBandSplit));
    return 0;
}
