#include <gtest/gtest.h>

#include <vector>

#include "PixelTesting.h"
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include "support/TestHooks.h"

namespace gleam {
namespace {

using testing::PixelAt;

// The band tints in white over a black bitmap, so that a pixel reads
// 255 + floor(weight x (0 - 255) / 256) = 255 - weight: each column shows its
// weight exactly. Untouched pixels stay 0, a weight the band never has.
class MarqueeBand : public ::testing::TestWithParam<TRowOrder> {
protected:
    void SetUp() override { TTestHooks::SetDefaultRowOrder(GetParam()); }
    void TearDown() override { TTestHooks::SetDefaultRowOrder(TRowOrder::TopDown); }

    // Weights by column across the bitmap; -1 where the pixel was left alone.
    std::vector<int> Weights(int32_t width, int32_t height, int32_t left, uint8_t size, uint8_t fade,
                             int32_t row = 0) {
        FBitmap.SetSize(width, height);
        testing::Fill(FBitmap, {0, 0, 0});
        DrawMarqueeBand(FBitmap, TRect{left, 1, left + 200, height}, clWhite, size, fade);
        std::vector<int> weights;
        for (int32_t x = 0; x < width; ++x) {
            const int v = PixelAt(FBitmap, x, row).G;
            weights.push_back(v == 0 ? -1 : 255 - v);
        }
        return weights;
    }

    TBitmap FBitmap;
};

TEST_P(MarqueeBand, DemoBandRisesFrom95To254AtBothEnds) {
    // 273 wide, size 40, fade 40: n = 109, f = 43.
    const std::vector<int> w = Weights(273, 17, 0, 40, 40);
    EXPECT_EQ(w[0], 254);
    EXPECT_EQ(w[108], 254);
    EXPECT_EQ(w[1], 250);   // truncate(159 / 43 x 42) = 155, + 95
    EXPECT_EQ(w[107], 250);
    EXPECT_EQ(w[2], 246);   // truncate(159 / 43 x 41) = 151, + 95
    EXPECT_EQ(w[42], 98);   // 95 + truncate(159 / 43)
    EXPECT_EQ(w[66], 98);
    for (int x = 43; x <= 65; ++x) EXPECT_EQ(w[size_t(x)], 95) << x;
    for (int x = 109; x < 273; ++x) ASSERT_EQ(w[size_t(x)], -1) << x;
}

TEST_P(MarqueeBand, TintsEveryRowOfTheCoveredColumns) {
    for (int32_t row : {0, 8, 16}) EXPECT_EQ(Weights(273, 17, 0, 40, 40, row)[0], 254) << row;
}

TEST_P(MarqueeBand, ColumnsOutsideTheBitmapAreSkipped) {
    // The first phase of the demo gauge: the band starts at -106, so only its
    // three faintest columns (106..108) fall inside, at x = 0..2.
    const std::vector<int> w = Weights(273, 17, -106, 40, 40);
    EXPECT_EQ(w[0], 246);
    EXPECT_EQ(w[1], 250);
    EXPECT_EQ(w[2], 254);
    for (int x = 3; x < 273; ++x) ASSERT_EQ(w[size_t(x)], -1) << x;
    // Running off the right edge: columns 250..272 show band columns 0..22.
    const std::vector<int> right = Weights(273, 17, 250, 40, 40);
    EXPECT_EQ(right[249], -1);
    EXPECT_EQ(right[250], 254);
    EXPECT_EQ(right[272], 172);  // band column 22: truncate(159 / 43 x 21) = 77, + 95
}

TEST_P(MarqueeBand, FeatherLengths) {
    // Fade 0: a uniform band with hard ends.
    const std::vector<int> hard = Weights(273, 4, 0, 40, 0);
    for (int x = 0; x < 109; ++x) ASSERT_EQ(hard[size_t(x)], 95) << x;
    // Fade 70 over n = 100 (250 x 40 %): f = 70; 0..29 and 70..99 feathered,
    // 30..69 never set and so the pure colour.
    const std::vector<int> wide = Weights(250, 4, 0, 40, 70);
    EXPECT_EQ(wide[0], 254);
    EXPECT_EQ(wide[29], 188);  // truncate(159 / 70 x 41) = 93, + 95
    EXPECT_EQ(wide[70], 188);
    for (int x = 30; x <= 69; ++x) ASSERT_EQ(wide[size_t(x)], 0) << x;
    // Fade 200: f >= n, the whole band is the pure colour.
    const std::vector<int> pure = Weights(273, 4, 0, 40, 200);
    for (int x = 0; x < 109; ++x) ASSERT_EQ(pure[size_t(x)], 0) << x;
}

TEST_P(MarqueeBand, FullFadeOverAnAwkwardLengthLeavesTheOuterColumns) {
    // n = 53 (5300 x 1 %); 53 / 100 x 100 truncates to 52, so f = 52 and only
    // i = 0 is stepped: the two outermost columns get 254, the rest stay 0.
    const std::vector<int> w = Weights(5300, 4, 0, 1, 100);
    EXPECT_EQ(w[0], 254);
    EXPECT_EQ(w[52], 254);
    for (int x = 1; x <= 51; ++x) ASSERT_EQ(w[size_t(x)], 0) << x;
    EXPECT_EQ(w[53], -1);
}

TEST_P(MarqueeBand, EveryByteOfAClippedRunIsTintedOnce) {
    // A 100 x 4 bitmap, size 40: n = 40, f = 16. Sliding the band across its
    // left and right edges shows runs of 1 .. 40 columns (3 .. 120 bytes), so
    // every run length is tinted in whole blocks and in a last part block.
    const std::vector<int> full = Weights(100, 4, 0, 40, 40);
    // Over a background that differs in every byte, in a colour whose
    // channels differ: c + floor(w (p - c) / 256) per byte, from those weights.
    const testing::Rgb colour{200, 10, 90};
    auto background = [](int32_t x, int32_t y, int channel) { return (x * 37 + y * 11 + channel * 101) % 256; };
    auto tinted = [](int p, int c, int w) {
        const int d = w * (p - c);
        return c + (d >= 0 ? d / 256 : -((255 - d) / 256));
    };
    for (int32_t left = -41; left <= 101; ++left) {
        FBitmap.SetSize(100, 4);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 100; ++x)
                FBitmap.Row(y)[x] = {uint8_t(background(x, y, 2)), uint8_t(background(x, y, 1)), uint8_t(background(x, y, 0))};
        DrawMarqueeBand(FBitmap, TRect{left, 1, left + 200, 4}, RGB(200, 10, 90), 40, 40);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 100; ++x) {
                const int32_t j = x - left;
                const int w = j >= 0 && j < 40 ? full[size_t(j)] : 256;  // 256: left alone
                const testing::Rgb got = PixelAt(FBitmap, x, y);
                ASSERT_EQ(got.R, tinted(background(x, y, 0), colour.R, w)) << left << " " << x << " " << y;
                ASSERT_EQ(got.G, tinted(background(x, y, 1), colour.G, w)) << left << " " << x << " " << y;
                ASSERT_EQ(got.B, tinted(background(x, y, 2), colour.B, w)) << left << " " << x << " " << y;
            }
    }
}

TEST_P(MarqueeBand, DrawsNothingForAnEmptyBandOrAFlatRectangle) {
    const std::vector<int> empty = Weights(273, 4, 0, 0, 40);
    for (int v : empty) ASSERT_EQ(v, -1);
    FBitmap.SetSize(50, 4);
    testing::Fill(FBitmap, {0, 0, 0});
    DrawMarqueeBand(FBitmap, TRect{0, 1, 50, 3}, clWhite, 40, 40);  // height guard: 3 - 1 - 1 = 1
    DrawMarqueeBand(FBitmap, TRect{5, 1, 6, 4}, clWhite, 40, 40);   // width guard: 6 - 5 - 1 = 0
    for (int32_t x = 0; x < 50; ++x) ASSERT_EQ(PixelAt(FBitmap, x, 2).G, 0) << x;
}

INSTANTIATE_TEST_SUITE_P(BothRowOrders, MarqueeBand, ::testing::Values(TRowOrder::TopDown, TRowOrder::BottomUp));

}  // namespace
}  // namespace gleam
