#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Colors.h>

#include "gauge/Proportions.h"

namespace gleam {
namespace {

TEST(BlendFactor, RoundsPercentTimes256HundredthsAndKeepsTheLowByte) {
    // 5 x 2.56 = 12.8, 50 x 2.56 = 128, 60 x 2.56 = 153.6, 80 x 2.56 = 204.8;
    // 100 x 2.56 = 256 keeps only its low byte.
    EXPECT_EQ(BlendFactor(5), 13);
    EXPECT_EQ(BlendFactor(50), 128);
    EXPECT_EQ(BlendFactor(60), 154);
    EXPECT_EQ(BlendFactor(80), 205);
    EXPECT_EQ(BlendFactor(100), 0);
    EXPECT_EQ(BlendFactor(0), 0);
}

TEST(BlendColor, MixesEachChannelWithFloorDivision) {
    // 192 + floor(63 x 128 / 256) = 192 + 31 = 223.
    EXPECT_EQ(BlendColor(clWhite, clSilver, 50), RGB(223, 223, 223));
    // Downward steps round toward minus infinity: 255 + floor(-127.5) = 127.
    EXPECT_EQ(BlendColor(clBlack, clWhite, 50), RGB(127, 127, 127));
    // Lime into white at 5 %: red and blue 255 + floor(-255 x 13 / 256) = 242.
    EXPECT_EQ(BlendColor(clLime, clWhite, 5), RGB(242, 255, 242));
    // Lime into black at 60 %: green floor(255 x 154 / 256) = 153.
    EXPECT_EQ(BlendColor(clLime, clBlack, 60), RGB(0, 153, 0));
    // 100 % gives the base, because the factor wraps to 0.
    EXPECT_EQ(BlendColor(clRed, clBlue, 100), clBlue);
}

TEST(BlendColor, ResolvesSystemColoursAndIgnoresTheTopByte) {
    SetSystemColor(15, RGB(10, 20, 30));
    EXPECT_EQ(BlendColor(clBtnFace, clBlack, 100), clBlack);
    EXPECT_EQ(BlendColor(clBlack, clBtnFace, 100), RGB(10, 20, 30));
    ResetSystemColors();
    // A direct colour's top byte takes no part in the arithmetic.
    EXPECT_EQ(BlendColor(TColor(0x1E000000) | clWhite, clSilver, 50) & 0xFFFFFF, RGB(223, 223, 223));
}

TEST(Proportions, TruncatesInExtendedPrecisionInTheStatedOrder) {
    // 53 / 100 rounds below 0.53, and times 100 stays below 53.
    EXPECT_EQ(TruncScaled({53, 100}, 100), 52);
    EXPECT_EQ(TruncScaled({273, 100}, 40), 109);  // 109.2
    EXPECT_EQ(TruncScaled({109, 100}, 40), 43);   // 43.6
    EXPECT_EQ(TruncScaled({-7, 2}, 1), -3);       // toward zero
}

TEST(Proportions, FeatherStepFallsShortOf159ForTheListedLengths) {
    // truncate(159 / f x f) is 158 for these f below 700 and 159 for all others.
    const int shortOnes[] = {75, 150, 271, 300, 303, 542, 569, 600, 606, 629};
    int next = 0;
    for (int f = 1; f < 700; ++f) {
        const bool isShort = next < 10 && shortOnes[next] == f;
        if (isShort) ++next;
        EXPECT_EQ(TruncScaled({159, f}, f), isShort ? 158 : 159) << "f = " << f;
    }
}

TEST(Proportions, RoundsHalfToEven) {
    struct Case {
        int64_t scale, num, den, expected;
    } cases[] = {
        {273, 25, 50, 136},   // 136.5 -> 136
        {273, 1, 100, 3},     // 2.73
        {273, 40, 100, 109},  // 109.2
        {273, 140, 100, 382}, // 382.2
        {5, 130, 100, 6},     // the last marquee phase of a 5-pixel gauge, 6.5 -> 6
        {5, 30, 100, 2},      // 1.5 -> 2
        {271, 150, 100, 406}, // 406.5 -> 406
        {271, 50, 100, 136},  // 135.5 -> 136
        {3, 1, 2, 2},         // 1.5 -> 2
        {5, 1, 2, 2},         // 2.5 -> 2
        {-5, 1, 2, -2},       // -2.5 -> -2
        {100, 0, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundScaled(c.scale, {c.num, c.den}), c.expected) << c.scale << " x " << c.num << "/" << c.den;
    }
}

TEST(Proportions, SaturatesInsteadOfOverflowing) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(RoundScaled(max, {max, 1}), max);
    EXPECT_EQ(RoundScaled(-max, {max, 1}), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(TruncScaled({max, 1}, max), max);
}

TEST(Proportions, GlossBandSplitIsTheTruncatedQuotientBy2Point5) {
    EXPECT_EQ(GlossBandSplit(1), 0);
    EXPECT_EQ(GlossBandSplit(2), 0);
    EXPECT_EQ(GlossBandSplit(5), 2);
    EXPECT_EQ(GlossBandSplit(15), 6);
    EXPECT_EQ(GlossBandSplit(22), 8);  // 8.8
}

}  // namespace
}  // namespace gleam
