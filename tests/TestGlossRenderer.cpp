#include <gtest/gtest.h>

#include "PixelTesting.h"
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include "support/TestHooks.h"

namespace gleam {
namespace {

using testing::Grey;
using testing::PixelAt;
using testing::Rgb;

// Runs every case over both row layouts: renderers must reach rows only
// through the row addressing, whichever way the rows are stored.
class GlossRenderer : public ::testing::TestWithParam<TRowOrder> {
protected:
    void SetUp() override { TTestHooks::SetDefaultRowOrder(GetParam()); }
    void TearDown() override { TTestHooks::SetDefaultRowOrder(TRowOrder::TopDown); }

    // A w x h gloss drawn at (0, 0) onto a blue bitmap one pixel larger each
    // way, so that pixels the renderer must not touch stay blue.
    TBitmap& Render(int32_t w, int32_t h, TColor color, bool track) {
        FTarget.SetSize(w + 1, h + 1);
        testing::Fill(FTarget, Blue);
        DrawGloss(FTarget.Canvas(), TRect{0, 0, w + 1, h + 1}, color, track);
        return FTarget;
    }

    static constexpr Rgb Blue{0, 0, 255};
    TBitmap FTarget;
};

// Track anchors: c1 253, c2 218, c3 160, c4 213, e1 200, e2 253 (grey).
// A 15-row image splits at 6: rows 0-5 run 253, 248, 242, 236, 230, 224;
// rows 6-14 are 160 + 53y div 15 (row 7: 184, row 10: 195, row 14: 209).
// Edge shades: column x < 25 is 200 + 53x div 25 (1: 202, 3: 206, 24: 250).
TEST_P(GlossRenderer, TrackPixelsFollowTheBandsAndTheEdgeShades) {
    const TBitmap& b = Render(50, 15, clLime, /*track=*/true);
    EXPECT_EQ(PixelAt(b, 0, 0), Grey(246));   // column 0: 253 + floor(-53 / 8)
    EXPECT_EQ(PixelAt(b, 0, 10), Grey(195));  // 195 + floor(5 / 8)
    EXPECT_EQ(PixelAt(b, 1, 0), Grey(240));   // upper band ring: 253 + floor(-51 / 4)
    EXPECT_EQ(PixelAt(b, 3, 2), Grey(233));   // 242 + floor(-36 / 4)
    EXPECT_EQ(PixelAt(b, 1, 7), Grey(193));   // body: 184 + 18 / 2
    EXPECT_EQ(PixelAt(b, 24, 7), Grey(217));  // body: 184 + 66 / 2
    EXPECT_EQ(PixelAt(b, 24, 14), Grey(219)); // bottom row ring: 209 + floor(41 / 4)
    // Columns 25-49 mirror columns 24-0.
    for (int32_t y = 0; y < 15; ++y)
        for (int32_t x = 0; x < 25; ++x) ASSERT_EQ(PixelAt(b, 49 - x, y), PixelAt(b, x, y)) << x << ", " << y;
    // Nothing outside the 50 x 15 image.
    for (int32_t y = 0; y <= 15; ++y) EXPECT_EQ(PixelAt(b, 50, y), Blue);
    for (int32_t x = 0; x <= 50; ++x) EXPECT_EQ(PixelAt(b, x, 15), Blue);
}

TEST_P(GlossRenderer, ColumnsPastTheEdgeShadesUseE2) {
    const TBitmap& b = Render(60, 15, clLime, /*track=*/true);
    for (int32_t x = 25; x <= 34; ++x) {
        EXPECT_EQ(PixelAt(b, x, 7), Grey(218)) << x;  // body: 184 + 69 / 2
        EXPECT_EQ(PixelAt(b, x, 3), Grey(240)) << x;  // ring: 236 + floor(17 / 4)
    }
    EXPECT_EQ(PixelAt(b, 59, 0), Grey(246));
}

// Fill anchors for lime: c1 (242,255,242), c3 (0,153,0), c4 (0,204,0),
// e1 (0,127,0), e2 (127,255,127). Row 7 is c3 + (c4 - c3) x 7 div 15 = (0,176,0).
TEST_P(GlossRenderer, FillUsesTheColourBlends) {
    const TBitmap& b = Render(60, 15, clLime, /*track=*/false);
    EXPECT_EQ(PixelAt(b, 0, 0), (Rgb{211, 239, 211}));  // c1 + floor((e1 - c1) / 8)
    EXPECT_EQ(PixelAt(b, 0, 7), (Rgb{0, 169, 0}));      // 176 + floor(-49 / 8)
    EXPECT_EQ(PixelAt(b, 30, 7), (Rgb{63, 215, 63}));   // halfway to e2, toward the row colour
}

TEST_P(GlossRenderer, BlackFillLeavesOnlyTheWhiteBlendsLit) {
    // With black, c3, c4 and e1 are black; c1 is 242 and c2, e2 are 127.
    const TBitmap& b = Render(60, 15, clBlack, /*track=*/false);
    EXPECT_EQ(PixelAt(b, 0, 0), Grey(211));  // 242 + floor(-242 / 8)
    EXPECT_EQ(PixelAt(b, 0, 10), Grey(0));
    EXPECT_EQ(PixelAt(b, 30, 10), Grey(63)); // 0 + 127 / 2
}

TEST_P(GlossRenderer, TrackIgnoresTheColour) {
    TBitmap lime;
    lime.SetSize(38, 9);
    DrawGloss(lime.Canvas(), TRect{0, 0, 38, 9}, clLime, true);
    TBitmap system;
    system.SetSize(38, 9);
    DrawGloss(system.Canvas(), TRect{0, 0, 38, 9}, clBtnFace, true);
    EXPECT_TRUE(testing::SameImage(lime, system, "gloss-track-colour"));
}

TEST_P(GlossRenderer, TwoRowsHaveNoUpperBand) {
    // Rows: 160 and 160 + 53 div 2 = 186. Row 0 is body except in column 0,
    // row 1 is the bottom row and so part of the outer ring.
    const TBitmap& b = Render(5, 2, clLime, true);
    EXPECT_EQ(PixelAt(b, 0, 0), Grey(165));  // 160 + floor(40 / 8)
    EXPECT_EQ(PixelAt(b, 1, 0), Grey(181));  // 160 + 42 / 2
    EXPECT_EQ(PixelAt(b, 1, 1), Grey(190));  // 186 + floor(16 / 4)
}

TEST_P(GlossRenderer, NarrowAndOddWidths) {
    // One column: shaded like column 0 and not mirrored.
    const TBitmap& one = Render(1, 15, clLime, true);
    EXPECT_EQ(PixelAt(one, 0, 0), Grey(246));
    EXPECT_EQ(PixelAt(one, 1, 0), Blue);
    // Seven columns: half is 4, column 3 is the middle one.
    const TBitmap& seven = Render(7, 15, clLime, true);
    EXPECT_EQ(PixelAt(seven, 3, 7), Grey(184 + (206 - 184) / 2));
    EXPECT_EQ(PixelAt(seven, 4, 7), PixelAt(seven, 2, 7));
    EXPECT_EQ(PixelAt(seven, 6, 7), PixelAt(seven, 0, 7));
}

TEST_P(GlossRenderer, TooSmallRectanglesDrawNothing) {
    // Width 0 (Right - Left - 1 = 0) and height 1 (Bottom - Top - 1 = 1).
    for (const TRect r : {TRect{0, 0, 1, 10}, TRect{0, 0, 10, 2}, TRect{5, 5, 0, 0}}) {
        TBitmap b;
        b.SetSize(12, 12);
        testing::Fill(b, Blue);
        DrawGloss(b.Canvas(), r, clLime, false);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 12; ++x) ASSERT_EQ(PixelAt(b, x, y), Blue);
    }
}

INSTANTIATE_TEST_SUITE_P(BothRowOrders, GlossRenderer, ::testing::Values(TRowOrder::TopDown, TRowOrder::BottomUp));

}  // namespace
}  // namespace gleam
