/*
 * Pins down how a bitmap stores its rows, what resizing does to its pixels, and how refused sizes
 * and failed allocations leave it, plus the defaults of a new canvas. The live count and byte
 * total cover the whole process, so tests compare them with readings taken beforehand, not with
 * fixed numbers. Failures are forced through global hooks, which the fixture resets, and errors
 * are compared by their exact message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Canvas.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include "support/TestHooks.h"

namespace gleam {
namespace {

class BitmapTest : public ::testing::Test {
protected:
    // Both hooks outlive the test that sets them. Without this reset, which also runs after a
    // failed assertion, a later test could get bottom-up bitmaps or an allocation failure it never
    // asked for.
    void TearDown() override {
        TTestHooks::FailAllocations(0);
        TTestHooks::SetDefaultRowOrder(TRowOrder::TopDown);
    }
};

// The message of the EInvalidGraphic that `action` throws; empty when it throws none.
template <class F>
std::string invalidGraphicMessage(F action) {
    // Only EInvalidGraphic is turned into text; any other exception escapes and fails the test.
    // Comparing the result with "" therefore asserts that the action succeeded.
    try {
        action();
    } catch (const EInvalidGraphic& e) {
        return e.Message();
    }
    return {};
}

TEST_F(BitmapTest, RowsArePaddedAndOrderedAsDeclared) {
    // 5 pixels are 15 bytes, padded to 16.
    for (const TRowOrder order : {TRowOrder::TopDown, TRowOrder::BottomUp}) {
        TBitmap bitmap(order);
        bitmap.SetSize(5, 3);
        // The stride is the step from one row to the next, so it is negative when row 1 lies below
        // row 0 in memory.
        const ptrdiff_t stride = order == TRowOrder::TopDown ? 16 : -16;
        EXPECT_EQ(bitmap.RowStride(), stride);
        for (int32_t y = 0; y + 1 < 3; ++y) EXPECT_EQ(bitmap.ScanLine(y + 1) - bitmap.ScanLine(y), stride);
        // The whole block, padding included, starts black.
        const uint8_t* lowest = std::min(bitmap.ScanLine(0), bitmap.ScanLine(2));
        // 48 is 3 rows of 16 bytes. Starting from the lower of the two outer rows keeps the range
        // inside the block for either order.
        EXPECT_TRUE(std::all_of(lowest, lowest + 48, [](uint8_t b) { return b == 0; }));
    }
    // BottomUp keeps row 0 at the highest address.
    TBitmap bottomUp(TRowOrder::BottomUp);
    bottomUp.SetSize(2, 4);
    EXPECT_GT(bottomUp.ScanLine(0), bottomUp.ScanLine(3));

    // Constructors that are given no order take the current default, with or without a size.
    TTestHooks::SetDefaultRowOrder(TRowOrder::BottomUp);
    EXPECT_EQ(TBitmap().RowOrder(), TRowOrder::BottomUp);
    EXPECT_EQ(TBitmap(2, 2).RowOrder(), TRowOrder::BottomUp);
}

TEST_F(BitmapTest, ResizingGivesABlackImageAndCountsItsBytes) {
    const int64_t count = TBitmap::LiveCount();
    const int64_t bytes = TBitmap::LiveBytes();
    {
        TBitmap bitmap(5, 3);
        EXPECT_EQ(TBitmap::LiveCount(), count + 1);
        // 3 rows of 15 bytes, each padded to 16, make 48.
        EXPECT_EQ(TBitmap::LiveBytes(), bytes + 48);
        bitmap.Row(1)[2] = {1, 2, 3};
        bitmap.SetSize(5, 3);  // the same size still clears
        EXPECT_EQ(bitmap.Row(1)[2].r, 0);
        // A negative width becomes 0 while the height is kept. The image then holds no bytes,
        // though the object still counts as live.
        bitmap.SetSize(-4, 7);
        EXPECT_EQ(bitmap.Width(), 0);
        EXPECT_EQ(bitmap.Height(), 7);
        EXPECT_EQ(TBitmap::LiveBytes(), bytes);
        bitmap.SetSize(1, 2);  // 3 bytes a row, padded to 4
        EXPECT_EQ(TBitmap::LiveBytes(), bytes + 8);
    }
    EXPECT_EQ(TBitmap::LiveCount(), count);
    EXPECT_EQ(TBitmap::LiveBytes(), bytes);
}

TEST_F(BitmapTest, ImpossibleSizesAreRefusedWithoutTouchingTheBitmap) {
    struct TCase {
        int32_t Width, Height;
        const char* Message;
    };
    // The messages show that MaxSide is 1048576. In the third case both sides are within it, so
    // the refusal comes from the pixel count, 32768 x 16384 = 536870912.
    const TCase cases[] = {
        {TBitmap::MaxSide + 1, 1, "Bitmap size 1048577 x 1 is too large"},
        {1, TBitmap::MaxSide + 1, "Bitmap size 1 x 1048577 is too large"},
        {1 << 15, 1 << 14, "Bitmap size 32768 x 16384 is too large"},  // 2^29 pixels
        {INT32_MAX, INT32_MAX, "Bitmap size 2147483647 x 2147483647 is too large"},
    };
    TBitmap bitmap(3, 2);
    bitmap.Row(1)[2] = {7, 8, 9};
    const int64_t count = TBitmap::LiveCount();
    const int64_t bytes = TBitmap::LiveBytes();
    for (const TCase& c : cases) {
        EXPECT_EQ(invalidGraphicMessage([&] { bitmap.SetSize(c.Width, c.Height); }), c.Message);
        // The constructor has to refuse with the same words as SetSize, and the refused object
        // must not stay in the live count checked below.
        EXPECT_EQ(invalidGraphicMessage([&] { TBitmap refused(c.Width, c.Height); }), c.Message);
    }
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.Row(1)[2].g, 8);
    EXPECT_EQ(TBitmap::LiveCount(), count);
    EXPECT_EQ(TBitmap::LiveBytes(), bytes);
}

TEST_F(BitmapTest, FailedAllocationsThrowAndLeaveNothingBehind) {
    TBitmap existing(4, 4);
    existing.Row(3)[3] = {1, 1, 1};
    const int64_t count = TBitmap::LiveCount();
    const int64_t bytes = TBitmap::LiveBytes();

    // One success, then two failures, then normal again.
    TTestHooks::FailAllocations(2, 1);
    // The order of these four calls matters: the first uses up the allowed success, the next two
    // one failure each, and the last shows that allocation works again.
    EXPECT_EQ(invalidGraphicMessage([] { TBitmap first(10, 10); }), "");
    EXPECT_EQ(invalidGraphicMessage([] { TBitmap second(10, 20); }), "Not enough memory for a 10 x 20 bitmap");
    EXPECT_EQ(invalidGraphicMessage([&] { existing.SetSize(6, 6); }), "Not enough memory for a 6 x 6 bitmap");
    EXPECT_EQ(invalidGraphicMessage([] { TBitmap fourth(10, 10); }), "");

    // A failed resize keeps the old size and pixels, so the old storage may not be given up before
    // the new one is obtained.
    EXPECT_EQ(existing.Width(), 4);
    EXPECT_EQ(existing.Row(3)[3].b, 1);
    EXPECT_EQ(TBitmap::LiveCount(), count);
    EXPECT_EQ(TBitmap::LiveBytes(), bytes);

    // An empty image needs no memory, so it cannot fail.
    TTestHooks::FailAllocations(1);
    EXPECT_EQ(invalidGraphicMessage([] { TBitmap empty(0, 10); }), "");
    // The empty image did not use up the armed failure, so it is cancelled before a bitmap that
    // does need memory.
    TTestHooks::FailAllocations(0);
    EXPECT_EQ(invalidGraphicMessage([] { TBitmap fine(3, 3); }), "");
}

TEST_F(BitmapTest, ANewCanvasHasAWhiteSolidBrushAndABlackPen) {
    TBitmap bitmap(2, 2);
    TCanvas& canvas = bitmap.Canvas();
    // Each call returns the same canvas, so brush and pen settings made through one call are still
    // there at the next.
    EXPECT_EQ(&bitmap.Canvas(), &canvas);
    EXPECT_EQ(canvas.Brush().Color(), clWhite);
    EXPECT_EQ(canvas.Brush().Style(), bsSolid);
    EXPECT_EQ(canvas.Pen().Color(), clBlack);
    EXPECT_EQ(canvas.Pen().Width(), 1);
    EXPECT_EQ(canvas.CopyMode(), SRCCOPY);
}

}  // namespace
}  // namespace gleam
