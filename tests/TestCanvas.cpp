#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "PixelTesting.h"
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Canvas.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/graphics/FontEngine.h>
#include "support/TestHooks.h"

namespace gleam {
namespace {

using testing::Rgb;
using TPicture = std::vector<std::string>;

// Pictures are one character a pixel: '.' black (untouched), 'P' the pen
// colour, 'B' the brush colour, lower-case letters for the source pixels of
// Draw tests.
const Rgb PenRgb{255, 0, 0};
const Rgb BrushRgb{0, 0, 255};

const std::map<char, Rgb>& Legend() {
    static const std::map<char, Rgb> legend = [] {
        std::map<char, Rgb> l{{'.', {0, 0, 0}}, {'P', PenRgb}, {'B', BrushRgb}};
        for (char c = 'a'; c <= 'i'; ++c) l[c] = {10 * (c - 'a' + 1), 100, 200};
        return l;
    }();
    return legend;
}

TPicture PictureOf(const TBitmap& bitmap) {
    TPicture rows;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            char shown = '?';
            for (const auto& [c, rgb] : Legend())
                if (testing::PixelAt(bitmap, x, y) == rgb) shown = c;
            row += shown;
        }
        rows.push_back(row);
    }
    return rows;
}

void Paint(TBitmap& bitmap, const TPicture& picture) {
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const Rgb p = Legend().at(picture[size_t(y)][size_t(x)]);
            bitmap.Row(y)[x] = {uint8_t(p.B), uint8_t(p.G), uint8_t(p.R)};
        }
}

// Compares every pixel; on a difference the test output folder gets the
// actual, expected and diff images.
::testing::AssertionResult ShowsPicture(const TBitmap& actual, const TPicture& expected, const std::string& name) {
    TBitmap wanted(int32_t(expected.front().size()), int32_t(expected.size()));
    Paint(wanted, expected);
    ::testing::AssertionResult result = testing::SameImage(actual, wanted, name);
    if (!result) {
        result << "\nactual picture:";
        for (const std::string& row : PictureOf(actual)) result << "\n  " << row;
    }
    return result;
}

void UsePenAndBrush(TCanvas& canvas) {
    canvas.Pen().SetColor(RGB(uint8_t(PenRgb.R), uint8_t(PenRgb.G), uint8_t(PenRgb.B)));
    canvas.Brush().SetColor(RGB(uint8_t(BrushRgb.R), uint8_t(BrushRgb.G), uint8_t(BrushRgb.B)));
}

// A canvas on part of a bitmap, as a control's canvas is: its (0, 0) lies at
// Origin and it draws only inside Clip. It records how often each operation
// asked for its target and which areas it reported as changed.
class TWindowCanvas : public TCanvas {
public:
    TWindowCanvas(TBitmap& bitmap, TPoint origin, TRect clip) : FTarget(bitmap), FOrigin(origin), FClip(clip) {}

    int Acquired = 0;
    std::vector<TRect> ChangedAreas;

protected:
    TCanvasTarget AcquireTarget() override {
        ++Acquired;
        return {&FTarget, FOrigin, FClip};
    }
    void Changed(const TRect& area) override { ChangedAreas.push_back(area); }

private:
    TBitmap& FTarget;
    TPoint FOrigin;
    TRect FClip;
};

// Every picture test runs over both row orders: renderers reach rows only
// through ScanLine and the stride, so the pictures must not differ.
class CanvasTest : public ::testing::TestWithParam<TRowOrder> {
protected:
    void SetUp() override { TTestHooks::SetDefaultRowOrder(GetParam()); }
    void TearDown() override {
        TTestHooks::SetDefaultRowOrder(TRowOrder::TopDown);
        ResetSystemColors();
    }
    std::string Name(const std::string& what) const {
        return what + (GetParam() == TRowOrder::TopDown ? "-topdown" : "-bottomup");
    }
};

std::string RowOrderName(const ::testing::TestParamInfo<TRowOrder>& param) {
    return param.param == TRowOrder::TopDown ? "TopDown" : "BottomUp";
}

INSTANTIATE_TEST_SUITE_P(RowOrders, CanvasTest, ::testing::Values(TRowOrder::TopDown, TRowOrder::BottomUp),
                         RowOrderName);

TEST_P(CanvasTest, RectangleDrawsItsOutlineOnTheOuterColumnsAndRows) {
    struct TCase {
        const char* Name;
        TRect Rect;
        TBrushStyle Style;
        TPicture Expected;
    };
    const TCase cases[] = {
        {"solid", {1, 1, 5, 4}, bsSolid, {"......", ".PPPP.", ".PBBP.", ".PPPP.", "......"}},
        {"clear", {0, 0, 6, 5}, bsClear, {"PPPPPP", "P....P", "P....P", "P....P", "PPPPPP"}},
        // Too small to have an inside: all outline.
        {"two-by-two", {2, 1, 4, 3}, bsSolid, {"......", "..PP..", "..PP..", "......", "......"}},
        {"one-wide", {3, 0, 4, 5}, bsSolid, {"...P..", "...P..", "...P..", "...P..", "...P.."}},
        {"one-high", {0, 2, 6, 3}, bsSolid, {"......", "......", "PPPPPP", "......", "......"}},
        {"one-pixel", {4, 3, 5, 4}, bsClear, {"......", "......", "......", "....P.", "......"}},
        // Empty and inverted rectangles draw nothing.
        {"no-width", {3, 1, 3, 4}, bsSolid, {"......", "......", "......", "......", "......"}},
        {"no-height", {1, 3, 5, 3}, bsSolid, {"......", "......", "......", "......", "......"}},
        {"inverted", {4, 3, 2, 1}, bsSolid, {"......", "......", "......", "......", "......"}},
        // Outline edges beyond the bitmap are clipped away, the inside stays.
        {"overhanging", {-1, -1, 7, 6}, bsSolid, {"BBBBBB", "BBBBBB", "BBBBBB", "BBBBBB", "BBBBBB"}},
        {"left-cut", {-1, 1, 3, 4}, bsSolid, {"......", "PPP...", "BBP...", "PPP...", "......"}},
        {"huge", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, bsSolid,
         {"BBBBBB", "BBBBBB", "BBBBBB", "BBBBBB", "BBBBBB"}},
    };
    for (const TCase& c : cases) {
        TBitmap bitmap(6, 5);
        TCanvas& canvas = bitmap.Canvas();
        UsePenAndBrush(canvas);
        canvas.Brush().SetStyle(c.Style);
        canvas.Rectangle(c.Rect);
        EXPECT_TRUE(ShowsPicture(bitmap, c.Expected, Name(std::string("rectangle-") + c.Name))) << c.Name;
    }
}

TEST_P(CanvasTest, FillRectIgnoresTheBrushStyle) {
    TBitmap bitmap(5, 3);
    TCanvas& canvas = bitmap.Canvas();
    UsePenAndBrush(canvas);
    canvas.Brush().SetStyle(bsClear);
    canvas.FillRect({1, 1, 4, 9});
    EXPECT_TRUE(ShowsPicture(bitmap, {".....", ".BBB.", ".BBB."}, Name("fillrect")));
}

TEST_P(CanvasTest, LineToCoversItsStartButNotItsEnd) {
    struct TCase {
        const char* Name;
        TPoint From, To;
        TPicture Expected;
    };
    const TCase cases[] = {
        {"right", {1, 1}, {5, 1}, {"......", ".PPPP.", "......", "......", "......"}},
        {"left", {5, 2}, {1, 2}, {"......", "......", "..PPPP", "......", "......"}},
        {"up", {2, 4}, {2, 0}, {"......", "..P...", "..P...", "..P...", "..P..."}},
        {"diagonal", {0, 0}, {4, 4}, {"P.....", ".P....", "..P...", "...P..", "......"}},
        // Offsets i * 2 / 4 = 0, 0.5, 1, 1.5 round (halves away from the
        // start) to 0, 1, 1, 2.
        {"shallow", {0, 0}, {4, 2}, {"P.....", ".PP...", "...P..", "......", "......"}},
        {"shallow-back", {5, 4}, {1, 2}, {"......", "......", "..P...", "...PP.", ".....P"}},
        // Steep: one row per step, offsets i * 1 / 3 = 0, 0.33, 0.67 -> 0, 0, 1.
        {"steep", {4, 0}, {5, 3}, {"....P.", "....P.", ".....P", "......", "......"}},
        {"no-length", {3, 3}, {3, 3}, {"......", "......", "......", "......", "......"}},
        // Ends far outside the bitmap: 64-bit spans, clipped before stepping.
        {"huge-diagonal", {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX},
         {"P.....", ".P....", "..P...", "...P..", "....P."}},
        // From y = -2^31 to 2^31 - 1 the column changes half-way, at y = 0.
        {"huge-steep", {0, INT32_MIN}, {1, INT32_MAX}, {".P....", ".P....", ".P....", ".P....", ".P...."}},
        {"outside", {-3, -1}, {9, -1}, {"......", "......", "......", "......", "......"}},
    };
    for (const TCase& c : cases) {
        TBitmap bitmap(6, 5);
        TCanvas& canvas = bitmap.Canvas();
        UsePenAndBrush(canvas);
        canvas.MoveTo(c.From.X, c.From.Y);
        canvas.LineTo(c.To.X, c.To.Y);
        EXPECT_EQ(canvas.PenPos(), c.To) << c.Name;
        EXPECT_TRUE(ShowsPicture(bitmap, c.Expected, Name(std::string("line-") + c.Name))) << c.Name;
    }
}

TEST_P(CanvasTest, OriginAndClipApplyToEveryOperation) {
    // An 8 x 6 bitmap; the canvas's (0, 0) is at (2, 1) and it may draw on
    // columns 2 .. 5 and rows 1 .. 3 only.
    struct TCase {
        const char* Name;
        std::function<void(TCanvas&)> Draw;
        TPicture Expected;
        std::vector<TRect> Changed;
    };
    TBitmap source(3, 3);
    Paint(source, {"abc", "def", "ghi"});
    const TCase cases[] = {
        {"fill", [](TCanvas& c) { c.FillRect({-100, -100, 100, 100}); },
         {"........", "..BBBB..", "..BBBB..", "..BBBB..", "........", "........"},
         {{2, 1, 6, 4}}},
        // The outline lies on bitmap columns 1 and 4 and rows 0 and 2.
        {"rectangle", [](TCanvas& c) { c.Rectangle(-1, -1, 3, 2); },
         {"........", "..BBP...", "..PPP...", "........", "........", "........"},
         {{2, 1, 5, 3}}},
        {"rectangle-outside", [](TCanvas& c) { c.Rectangle(4, 0, 9, 3); },
         {"........", "........", "........", "........", "........", "........"},
         {}},
        {"horizontal", [](TCanvas& c) { c.MoveTo(-2, 2); c.LineTo(8, 2); },
         {"........", "........", "........", "..PPPP..", "........", "........"},
         {{2, 3, 6, 4}}},
        {"vertical", [](TCanvas& c) { c.MoveTo(1, 10); c.LineTo(1, -5); },
         {"........", "...P....", "...P....", "...P....", "........", "........"},
         {{3, 1, 4, 4}}},
        {"diagonal", [](TCanvas& c) { c.MoveTo(5, -2); c.LineTo(-1, 4); },
         {"........", ".....P..", "....P...", "...P....", "........", "........"},
         {{3, 1, 6, 4}}},
        {"pixels", [](TCanvas& c) { c.SetPixel(-1, 0, clRed); c.SetPixel(3, 2, clRed); c.SetPixel(4, 0, clRed); },
         {"........", "........", "........", ".....P..", "........", "........"},
         {{5, 3, 6, 4}}},
        {"draw", [&](TCanvas& c) { c.Draw(-1, -1, source); },
         {"........", "..ef....", "..hi....", "........", "........", "........"},
         {{2, 1, 4, 3}}},
    };
    for (const TCase& c : cases) {
        TBitmap bitmap(8, 6);
        TWindowCanvas canvas(bitmap, {2, 1}, {2, 1, 6, 4});
        UsePenAndBrush(canvas);
        c.Draw(canvas);
        EXPECT_TRUE(ShowsPicture(bitmap, c.Expected, Name(std::string("clip-") + c.Name))) << c.Name;
        EXPECT_EQ(canvas.ChangedAreas, c.Changed) << c.Name;
    }

    // A clip reaching past the bitmap is cut to the bitmap.
    TBitmap small(3, 2);
    TWindowCanvas loose(small, {0, 0}, {-10, -10, 100, 100});
    UsePenAndBrush(loose);
    loose.FillRect({-5, -5, 50, 50});
    EXPECT_TRUE(ShowsPicture(small, {"BBB", "BBB"}, Name("clip-loose")));
    EXPECT_EQ(loose.ChangedAreas, (std::vector<TRect>{{0, 0, 3, 2}}));

    // One target per operation, however much it draws.
    TBitmap bitmap(8, 6);
    TWindowCanvas canvas(bitmap, {2, 1}, {2, 1, 6, 4});
    canvas.Rectangle(0, 0, 4, 3);
    EXPECT_EQ(canvas.Acquired, 1);
    // Pixel reads the canvas's coordinates too, and nothing outside the clip.
    canvas.SetPixel(0, 0, RGB(1, 2, 3));
    EXPECT_EQ(canvas.Pixel(0, 0), RGB(1, 2, 3));
    EXPECT_EQ(canvas.Pixel(-1, 0), clNone);
    EXPECT_EQ(canvas.Pixel(4, 0), clNone);
    EXPECT_EQ(canvas.Pixel(0, 3), clNone);
}

TEST_P(CanvasTest, DrawCopiesOpaquelyAndClipsAtEveryEdge) {
    struct TCase {
        const char* Name;
        TPoint At;
        TPicture Expected;
    };
    const TCase cases[] = {
        {"inside", {1, 0}, {".abc", ".def", ".ghi", "...."}},
        {"above-left", {-1, -2}, {"hi..", "....", "....", "...."}},
        {"below-right", {2, 3}, {"....", "....", "....", "..ab"}},
        {"gone-left", {-3, 0}, {"....", "....", "....", "...."}},
        {"gone-below", {0, 4}, {"....", "....", "....", "...."}},
    };
    // The source has the other row order, so rows must be matched by number.
    const TRowOrder other = GetParam() == TRowOrder::TopDown ? TRowOrder::BottomUp : TRowOrder::TopDown;
    TBitmap source(other);
    source.SetSize(3, 3);
    Paint(source, {"abc", "def", "ghi"});
    for (const TCase& c : cases) {
        TBitmap bitmap(4, 4);
        bitmap.Canvas().Draw(c.At.X, c.At.Y, source);
        EXPECT_TRUE(ShowsPicture(bitmap, c.Expected, Name(std::string("draw-") + c.Name))) << c.Name;
    }
    // Opaque: black source pixels replace what was there.
    TBitmap bitmap(4, 4);
    Paint(bitmap, {"PPPP", "PPPP", "PPPP", "PPPP"});
    TBitmap black(2, 1);
    bitmap.Canvas().Draw(1, 2, black);
    EXPECT_TRUE(ShowsPicture(bitmap, {"PPPP", "PPPP", "P..P", "PPPP"}, Name("draw-opaque")));
}

// PaintInPlace hands out the bitmap only for an image that shows whole: at
// the canvas's origin, inside its clip; one cut by the clip is refused and
// one wholly clipped away is done, in both cases with nothing written.
TEST_P(CanvasTest, PaintInPlaceWritesOnlyAnImageThatShowsWhole) {
    struct TCase {
        const char* Name;
        TPoint At;
        bool Done;
        bool Called;
        TRect Changed;  // in the bitmap, when called
    };
    // The canvas's (0, 0) lies at (1, 1) of a 6 x 5 bitmap; it draws in 1..5 x 1..4.
    const TCase cases[] = {
        {"inside", {1, 1}, true, true, {2, 2, 4, 4}},
        {"at-the-clip's-corner", {2, 1}, true, true, {3, 2, 5, 4}},
        {"cut-right", {3, 1}, false, false, {}},
        {"cut-above", {0, -1}, false, false, {}},
        {"clipped-away", {10, 0}, true, false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap bitmap(6, 5);
        TWindowCanvas canvas(bitmap, {1, 1}, {1, 1, 5, 4});
        bool called = false;
        const bool done = canvas.PaintInPlace(c.At.X, c.At.Y, 2, 2, [&](TBitmap& b, int32_t left, int32_t top) {
            called = true;
            EXPECT_EQ(&b, &bitmap);
            EXPECT_EQ(left, c.Changed.Left);
            EXPECT_EQ(top, c.Changed.Top);
        });
        EXPECT_EQ(done, c.Done);
        EXPECT_EQ(called, c.Called);
        if (c.Called) {
            ASSERT_EQ(canvas.ChangedAreas.size(), 1u);
            EXPECT_EQ(canvas.ChangedAreas[0], c.Changed);
        } else {
            EXPECT_TRUE(canvas.ChangedAreas.empty());
        }
    }
}

TEST_P(CanvasTest, ColoursResolveSystemColoursAndUseTheLowThreeBytes) {
    TBitmap bitmap(3, 1);
    TCanvas& canvas = bitmap.Canvas();
    canvas.SetPixel(0, 0, clBtnFace);
    canvas.SetPixel(1, 0, TColor(0x12345678));
    SetSystemColor(15, RGB(9, 8, 7));
    canvas.Pen().SetColor(clBtnFace);
    canvas.MoveTo(2, 0);
    canvas.LineTo(3, 0);
    EXPECT_EQ(testing::PixelAt(bitmap, 0, 0), testing::Grey(240));
    EXPECT_EQ(testing::PixelAt(bitmap, 1, 0), (Rgb{0x78, 0x56, 0x34}));
    EXPECT_EQ(testing::PixelAt(bitmap, 2, 0), (Rgb{9, 8, 7}));
    EXPECT_EQ(canvas.Pixel(1, 0), 0x00345678);
}

TEST(CanvasTextTest, TextOutFillsTheTextCellWithASolidBrush) {
    TBitmap bitmap(60, 30);
    TWindowCanvas canvas(bitmap, {5, 5}, {0, 0, 60, 30});
    // Text and brush in one colour: the cell is uniform whatever the glyphs.
    canvas.Font().SetColor(clBlue);
    canvas.Brush().SetColor(clBlue);
    const TSize extent = canvas.TextExtent("Hi");
    EXPECT_EQ(canvas.Acquired, 0);  // measuring needs no target
    if (extent.cx == 0) GTEST_SKIP() << "no font installed";
    canvas.TextOut(2, 3, "Hi");
    EXPECT_EQ(canvas.Acquired, 1);
    EXPECT_EQ(canvas.PenPos(), (TPoint{2 + extent.cx, 3}));
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 60; ++x) {
            const bool inCell = x >= 7 && x < 7 + extent.cx && y >= 8 && y < 8 + extent.cy;
            ASSERT_EQ(testing::PixelAt(bitmap, x, y), inCell ? (Rgb{0, 0, 255}) : (Rgb{0, 0, 0})) << x << ", " << y;
        }
}

TEST(CanvasModeTest, OnlyThePlainCopyModeIsOffered) {
    TBitmap bitmap(1, 1);
    TCanvas& canvas = bitmap.Canvas();
    canvas.SetCopyMode(SRCCOPY);
    try {
        canvas.SetCopyMode(0x00EE0086);
        FAIL() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_NE(e.Message().find("$00EE0086"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(canvas.CopyMode(), SRCCOPY);

    // A canvas without a bitmap has nowhere to draw.
    TCanvas detached;
    EXPECT_THROW(detached.FillRect({0, 0, 1, 1}), EInvalidOperation);
}

TEST(CanvasLockTest, TheLockIsReentrantForItsHolderOnly) {
    TBitmap bitmap(1, 1);
    TCanvas& canvas = bitmap.Canvas();
    const auto otherThreadGetsIt = [&] {
        bool got = false;
        std::thread([&] {
            got = canvas.TryLock();
            if (got) canvas.Unlock();
        }).join();
        return got;
    };
    {
        TCanvasLock outer(canvas);
        canvas.Lock();
        EXPECT_TRUE(canvas.TryLock());
        EXPECT_EQ(canvas.LockCount(), 3);
        EXPECT_FALSE(otherThreadGetsIt());
        canvas.Unlock();
        canvas.Unlock();
        EXPECT_EQ(canvas.LockCount(), 1);
        EXPECT_FALSE(otherThreadGetsIt());
    }
    EXPECT_EQ(canvas.LockCount(), 0);
    EXPECT_TRUE(otherThreadGetsIt());

    // The scope guard gives the lock back when the scope ends by an exception.
    try {
        TCanvasLock locked(canvas);
        throw EInvalidOperation("paint failed");
    } catch (const EInvalidOperation&) {
    }
    EXPECT_EQ(canvas.LockCount(), 0);
    EXPECT_TRUE(otherThreadGetsIt());
}

}  // namespace
}  // namespace gleam
