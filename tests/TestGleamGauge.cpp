/*
 * Drives a gauge on a headless window and checks its pixels, stored values, paint counts and
 * marquee timing. Most image tests draw the gauge onto a fresh bitmap and compare it with an
 * expected one, built from hand-set frame pixels with the same gloss and band routines laid over
 * them; a few read the window's surface to see what a paint put there. The backend and the test
 * hooks are shared by the whole process, so the fixture installs them before each test and resets
 * them afterwards. Marquee tests move a manual clock and then run the message loop, since time
 * passes only when a test advances it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>

#include "PixelTesting.h"
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/core/HeadlessBackend.h>
#include <gleamgauge/platform/controls/WinControl.h>
#include "support/TestHooks.h"

namespace gleam {
namespace {

using testing::Grey;
using testing::PixelAt;
using testing::Rgb;

// A gauge that counts its immediate paints and its deferred repaint requests.
class TProbeGauge : public TGleamGauge {
public:
    using TGleamGauge::TGleamGauge;
    // Counts the request and then forwards it, so the deferred repaint still takes place and the
    // probe behaves like a plain gauge.
    void Invalidate() override {
        ++Invalidates;
        TGleamGauge::Invalidate();
    }
    // Both counters are public because tests set them back to zero before the write they measure.
    int Paints = 0;
    int Invalidates = 0;

protected:
    // Counts before painting, so a paint that throws halfway is still counted; a count of 0
    // therefore means that painting was not even begun.
    void Paint() override {
        ++Paints;
        TGleamGauge::Paint();
    }
};

// A gauge on a hidden window of the headless backend.
class GaugeTest : public ::testing::Test {
protected:
    // The backend is set before the gauge exists, and the timers hook is switched on in case a
    // test needs a timer at once. The gauge gets FWindow both as owner and as parent: without a
    // parent its setters would store values but paint nothing.
    void SetUp() override {
        Application.SetBackend(&FBackend);
        TTestHooks::SetTimersAvailable(true);
        FWindow.SetClientSize(300, 40);
        Gauge = TComponent::Create<TProbeGauge>(&FWindow);
        Gauge->SetParent(&FWindow);
    }
    // Runs after a failed assertion too, so a test that stopped halfway can't leave allocations
    // failing or timers unavailable for the next one. The backend pointer must be cleared here
    // because FBackend is a member and dies with the fixture.
    void TearDown() override {
        TTestHooks::FailAllocations(0);
        TTestHooks::SetTimersAvailable(true);
        Application.SetBackend(nullptr);
    }

    // The gauge's image drawn onto a fresh bitmap of its size.
    TBitmap Image() {
        // Passes the gauge's current Position and Max, so the picture reflects the values stored
        // at the moment of the call. Call it again after a setter; an earlier bitmap does not
        // follow the gauge.
        TBitmap b(Gauge->Width(), Gauge->Height());
        Gauge->Draw(b.Canvas(), 0, 0, Gauge->Position(), Gauge->Max());
        return b;
    }

    // Drops the paints and requests caused by setup and earlier writes, so that the next
    // expectation counts only what follows.
    void ResetCounts() { Gauge->Paints = Gauge->Invalidates = 0; }

    // Declared before FWindow, so it is destroyed after it: members go in reverse order.
    THeadlessBackend FBackend;
    TWinControl FWindow{nullptr};
    // Not deleted by the fixture. A test that frees the gauge itself sets this to nullptr, so that
    // no stale pointer remains.
    TProbeGauge* Gauge = nullptr;
};

// The frame, corners and track of a w x h gauge, composed from the gloss
// renderer and hand-drawn frame pixels.
TBitmap FrameAndTrack(int32_t w, int32_t h, bool track = true) {
    // The order of the steps matters: white ground, top and bottom rows, side columns, corners,
    // then the track. Later steps overwrite earlier ones where they meet. The gloss rectangle
    // reaches to w and h, yet the gloss ends one column and one row short of that: for 150 x 17 it
    // covers columns 1 to 148 and rows 1 to 15, which leaves the right column and bottom row of
    // the frame intact.
    TBitmap b(w, h);
    testing::Fill(b, Grey(255));
    for (int32_t x = 0; x < w; ++x) {
        b.Row(0)[x] = {0xC0, 0xC0, 0xC0};  // silver top edge
        b.Row(h - 1)[x] = {0xA0, 0xA0, 0xA0};
    }
    // Replaces the ends of the silver top row as well, so the columns are 0xA0 from top to bottom
    // until the corners are set.
    for (int32_t y = 0; y < h; ++y) b.Row(y)[0] = b.Row(y)[w - 1] = {0xA0, 0xA0, 0xA0};
    // Must come after the rows and columns, which both write these four pixels.
    for (auto [x, y] : {std::pair{0, 0}, {0, h - 1}, {w - 1, 0}, {w - 1, h - 1}}) b.Row(y)[x] = {223, 223, 223};
    if (track) DrawGloss(b.Canvas(), TRect{1, 1, w, h}, clLime, true);
    return b;
}

// Uses a gauge of its own, without owner or parent, so nothing the fixture did can show. Other
// tests build on these values: the "same" rows of the repaint table write them back, and image
// tests count on a range of 0 to 100 and a size of 150 x 17.
TEST_F(GaugeTest, ConstructorDefaults) {
    TGleamGauge g(nullptr);
    EXPECT_EQ(g.Width(), 150);
    EXPECT_EQ(g.Height(), 17);
    EXPECT_EQ(g.Color(), clLime);
    EXPECT_TRUE(g.ControlStyle().Contains(csOpaque));
    EXPECT_EQ(g.Max(), 100);
    EXPECT_EQ(g.Min(), 0);
    EXPECT_EQ(g.Position(), 0);
    EXPECT_EQ(g.MarqueeSize(), 40);
    EXPECT_EQ(g.MarqueeFade(), 30);
    EXPECT_EQ(g.MarqueeSpeed(), 25);
    EXPECT_FALSE(g.Marquee());
    EXPECT_FALSE(g.AltMode());
    EXPECT_FALSE(g.Percentage());
    EXPECT_FALSE(g.ShowPosText());
    EXPECT_EQ(g.MarqueePhase(), 0);
    EXPECT_FALSE(g.MarqueeTimer().Enabled());
    // The timer's interval already matches the default MarqueeSpeed of 25 before the marquee is
    // first switched on.
    EXPECT_EQ(g.MarqueeTimer().Interval(), 25u);
}

// The literal pixel values check the helper as much as the gauge: the final comparison alone would
// pass if both had the same wrong frame. The last column is 149 and the last row 16.
TEST_F(GaugeTest, DefaultImageIsFrameCornersAndTrack) {
    const TBitmap image = Image();
    EXPECT_EQ(PixelAt(image, 0, 0), Grey(223));
    EXPECT_EQ(PixelAt(image, 149, 16), Grey(223));
    EXPECT_EQ(PixelAt(image, 5, 0), Grey(192));
    EXPECT_EQ(PixelAt(image, 0, 5), Grey(160));
    EXPECT_EQ(PixelAt(image, 149, 5), Grey(160));
    EXPECT_EQ(PixelAt(image, 5, 16), Grey(160));
    EXPECT_EQ(PixelAt(image, 1, 1), Grey(246));  // the track's column 0, top row
    EXPECT_TRUE(testing::SameImage(image, FrameAndTrack(150, 17), "gauge-default"));
}

TEST_F(GaugeTest, HalfFullDemoGaugeFillsColumns1To134) {
    Gauge->SetBounds(8, 8, 273, 17);
    Gauge->SetMax(50);
    Gauge->SetPosition(25);
    // Fill end round(273 x 0.5) = 136 (half to even): columns 1 .. 134.
    TBitmap expected = FrameAndTrack(273, 17);
    // The fill is laid over the finished track, not in place of it. Rounding 136.5 up to 137 would
    // make the fill one column longer, and the pixel at column 135 would no longer be track.
    DrawGloss(expected.Canvas(), TRect{1, 1, 136, 17}, clLime, false);
    const TBitmap image = Image();
    EXPECT_TRUE(testing::SameImage(image, expected, "gauge-half-full"));
    EXPECT_EQ(PixelAt(image, 134, 8), (Rgb{0, 169, 0}));     // fill, its right end column
    EXPECT_EQ(PixelAt(image, 135, 8), Grey(218));            // track
}

TEST_F(GaugeTest, FullAndOverfullFills) {
    Gauge->SetPosition(100);  // = Max: columns 1 .. W - 2
    TBitmap full = FrameAndTrack(150, 17);
    DrawGloss(full.Canvas(), TRect{1, 1, 150, 17}, clLime, false);
    EXPECT_TRUE(testing::SameImage(Image(), full, "gauge-full"));

    // Max 10 below Position 100: fraction 10, a fill of round(1500) that
    // covers the right frame column too.
    Gauge->SetMax(10);
    // Lowering Max leaves the stored position alone; that is the only way to get a fraction above
    // 1 here, since SetPosition clamps.
    EXPECT_EQ(Gauge->Position(), 100);
    TBitmap over = FrameAndTrack(150, 17);
    DrawGloss(over.Canvas(), TRect{1, 1, 1500, 17}, clLime, false);
    EXPECT_TRUE(testing::SameImage(Image(), over, "gauge-overfull"));

    // A fraction whose fill end does not fit 32 bits draws as any long fill.
    Gauge->SetMax(std::numeric_limits<int32_t>::max());
    // Max has to be raised first, or this write would be clamped to 10. With Max then set to 1 the
    // fraction is 2147483647, and 150 times that is about 3.2 x 10^11. Both this fill and the one
    // to 1500 run past the right edge, so the same expected image serves.
    Gauge->SetPosition(std::numeric_limits<int32_t>::max());
    Gauge->SetMax(1);
    EXPECT_TRUE(testing::SameImage(Image(), over, "gauge-huge-fraction"));
}

TEST_F(GaugeTest, FractionsUse64BitDifferences) {
    // Min .. Max spans 2^32 - 1; Position 0 lies just past the middle:
    // round(150 x 2^31 / (2^32 - 1)) = 75, a fill over columns 1 .. 73.
    Gauge->SetMin(std::numeric_limits<int32_t>::min());
    // Position is still 0, so the distance from Min is 2^31, one more than a signed 32-bit value
    // can hold. The subtraction has to be done in 64 bits to give 75.
    Gauge->SetMax(std::numeric_limits<int32_t>::max());
    TBitmap expected = FrameAndTrack(150, 17);
    DrawGloss(expected.Canvas(), TRect{1, 1, 75, 17}, clLime, false);
    EXPECT_TRUE(testing::SameImage(Image(), expected, "gauge-wide-range"));
}

TEST_F(GaugeTest, EqualOrInvertedRange) {
    // The range is 0 wide, so the fraction can't come from a division; the gauge treats it as
    // empty.
    Gauge->SetMax(0);  // Min = Max: fraction 0, no fill
    EXPECT_TRUE(testing::SameImage(Image(), FrameAndTrack(150, 17), "gauge-empty-range"));

    // Min 10 > Max 0: values above Max store Max, all others Min.
    Gauge->SetMin(10);
    // 5 is above Max 0, so Max is stored although 5 is also below Min 10: the upper limit decides
    // first.
    Gauge->SetPosition(5);
    EXPECT_EQ(Gauge->Position(), 0);
    Gauge->SetPosition(-3);
    EXPECT_EQ(Gauge->Position(), 10);
    // Position 10 = Min: (10 - 10) / (0 - 10) = 0, no fill. Position 0: 1, full.
    EXPECT_TRUE(testing::SameImage(Image(), FrameAndTrack(150, 17), "gauge-inverted-at-min"));
    // Again above Max 0, which moves the position from Min to the other end of the inverted range.
    Gauge->SetPosition(1);
    EXPECT_EQ(Gauge->Position(), 0);
    TBitmap full = FrameAndTrack(150, 17);
    DrawGloss(full.Canvas(), TRect{1, 1, 150, 17}, clLime, false);
    EXPECT_TRUE(testing::SameImage(Image(), full, "gauge-inverted-at-max"));
}

TEST_F(GaugeTest, AltModeLeavesTheInteriorWhiteUnderTheFill) {
    Gauge->SetAltMode(true);
    Gauge->SetPosition(50);
    TBitmap expected = FrameAndTrack(150, 17, /*track=*/false);
    DrawGloss(expected.Canvas(), TRect{1, 1, 75, 17}, clLime, false);
    EXPECT_TRUE(testing::SameImage(Image(), expected, "gauge-altmode"));
    // Column 100 lies well beyond the fill, which ends at column 73, so it shows the bare
    // interior.
    EXPECT_EQ(PixelAt(Image(), 100, 8), Grey(255));
}

// At height 3 there is a single row inside the frame, and neither track nor fill is drawn there
// even at position 50. At width 0 the drawing call must leave the target as it was.
TEST_F(GaugeTest, ShortGaugesShowOnlyTheFrame) {
    Gauge->SetBounds(0, 0, 20, 3);
    Gauge->SetPosition(50);
    const TBitmap image = Image();
    EXPECT_TRUE(testing::SameImage(image, FrameAndTrack(20, 3, false), "gauge-height-3"));
    Gauge->SetBounds(0, 0, 0, 17);
    TBitmap untouched(4, 4);
    testing::Fill(untouched, {1, 2, 3});
    Gauge->Draw(untouched.Canvas(), 0, 0, 0, 0);
    EXPECT_EQ(PixelAt(untouched, 0, 0), (Rgb{1, 2, 3}));
}

// The image of 150 x 17 placed at (5, 7) covers columns 5 to 154 and rows 7 to 23, so (4, 7) and
// (155, 24) lie just outside it, and (6, 8) is the image's own pixel (1, 1). Position 0 with Max 0
// gives an empty range and thus no fill.
TEST_F(GaugeTest, DrawPlacesTheImageAtAnOffset) {
    TBitmap target(160, 30);
    testing::Fill(target, {1, 2, 3});
    Gauge->Draw(target.Canvas(), 5, 7, 0, 0);
    EXPECT_EQ(PixelAt(target, 4, 7), (Rgb{1, 2, 3}));
    EXPECT_EQ(PixelAt(target, 5, 7), Grey(223));
    EXPECT_EQ(PixelAt(target, 6, 8), Grey(246));
    EXPECT_EQ(PixelAt(target, 155, 24), (Rgb{1, 2, 3}));
    // Drawing must leave the target canvas in plain copy mode for whatever is drawn on it next.
    EXPECT_EQ(target.Canvas().CopyMode(), SRCCOPY);
}

// Setters: how many immediate paints and deferred repaints each write causes.
TEST_F(GaugeTest, RepaintPolicyOfEverySetter) {
    // "Same" means equal to the constructor's default. The table shows four policies: most value
    // setters paint at once but only on a change; Marquee, MarqueeFade and MarqueeSize paint even
    // when nothing changed; colours and the font ask for a deferred repaint; MarqueeSpeed does
    // neither. AltMode asks for a deferred repaint on each write, changed or not. A new setter
    // needs a row here for its policy to be checked.
    struct Case {
        const char* what;
        void (*write)(TGleamGauge&);
        int paints;
        int invalidates;
    } cases[] = {
        {"AltMode, new", [](TGleamGauge& g) { g.SetAltMode(true); }, 0, 1},
        {"AltMode, same", [](TGleamGauge& g) { g.SetAltMode(false); }, 0, 1},
        {"Marquee on", [](TGleamGauge& g) { g.SetMarquee(true); }, 1, 0},
        {"Marquee, same", [](TGleamGauge& g) { g.SetMarquee(false); }, 1, 0},
        {"MarqueeFade, same", [](TGleamGauge& g) { g.SetMarqueeFade(30); }, 1, 0},
        {"MarqueeSize, same", [](TGleamGauge& g) { g.SetMarqueeSize(40); }, 1, 0},
        {"MarqueeSpeed", [](TGleamGauge& g) { g.SetMarqueeSpeed(30); }, 0, 0},
        {"Max, new", [](TGleamGauge& g) { g.SetMax(50); }, 1, 0},
        {"Max, same", [](TGleamGauge& g) { g.SetMax(100); }, 0, 0},
        {"Min, new", [](TGleamGauge& g) { g.SetMin(5); }, 1, 0},
        {"Min, same", [](TGleamGauge& g) { g.SetMin(0); }, 0, 0},
        {"Percentage, new", [](TGleamGauge& g) { g.SetPercentage(true); }, 1, 0},
        {"Percentage, same", [](TGleamGauge& g) { g.SetPercentage(false); }, 0, 0},
        {"Position, new", [](TGleamGauge& g) { g.SetPosition(30); }, 1, 0},
        {"Position, same", [](TGleamGauge& g) { g.SetPosition(0); }, 0, 0},
        {"PosTextPrefix, new", [](TGleamGauge& g) { g.SetPosTextPrefix("at "); }, 1, 0},
        {"PosTextPrefix, same", [](TGleamGauge& g) { g.SetPosTextPrefix(""); }, 0, 0},
        {"PosTextSuffix, new", [](TGleamGauge& g) { g.SetPosTextSuffix(" done"); }, 1, 0},
        {"PosTextSuffix, same", [](TGleamGauge& g) { g.SetPosTextSuffix(""); }, 0, 0},
        {"ShowPosText, new", [](TGleamGauge& g) { g.SetShowPosText(true); }, 1, 0},
        {"ShowPosText, same", [](TGleamGauge& g) { g.SetShowPosText(false); }, 0, 0},
        {"Color, new", [](TGleamGauge& g) { g.SetColor(clRed); }, 0, 1},
        {"Color, same", [](TGleamGauge& g) { g.SetColor(clLime); }, 0, 0},
        {"Font", [](TGleamGauge& g) { g.Font().SetHeight(-14); }, 0, 1},
        {"AddPosition", [](TGleamGauge& g) { g.AddPosition(7); }, 1, 0},
        {"AddPosition 0", [](TGleamGauge& g) { g.AddPosition(0); }, 0, 0},
        {"Orientation, new", [](TGleamGauge& g) { g.SetOrientation(goVertical); }, 1, 0},
        {"Orientation, same", [](TGleamGauge& g) { g.SetOrientation(goHorizontal); }, 0, 0},
        {"Inverted, new", [](TGleamGauge& g) { g.SetInverted(true); }, 1, 0},
        {"Inverted, same", [](TGleamGauge& g) { g.SetInverted(false); }, 0, 0},
        {"State, new", [](TGleamGauge& g) { g.SetState(gsError); }, 1, 0},
        {"State, same", [](TGleamGauge& g) { g.SetState(gsNormal); }, 0, 0},
        {"PosTextFormat, new", [](TGleamGauge& g) { g.SetPosTextFormat("%p%"); }, 1, 0},
        {"PosTextFormat, same", [](TGleamGauge& g) { g.SetPosTextFormat(""); }, 0, 0},
        {"PosTextContrast, new", [](TGleamGauge& g) { g.SetPosTextContrast(true); }, 1, 0},
        {"PosTextContrast, same", [](TGleamGauge& g) { g.SetPosTextContrast(false); }, 0, 0},
        {"TrackColor, new", [](TGleamGauge& g) { g.SetTrackColor(clRed); }, 0, 1},
        {"TrackColor, same", [](TGleamGauge& g) { g.SetTrackColor(clSilver); }, 0, 0},
        {"FrameColor, new", [](TGleamGauge& g) { g.SetFrameColor(clRed); }, 0, 1},
        {"FrameColor, same", [](TGleamGauge& g) { g.SetFrameColor(TColor(0xA0A0A0)); }, 0, 0},
        {"MarqueeColor, new", [](TGleamGauge& g) { g.SetMarqueeColor(clRed); }, 0, 1},
        {"MarqueeColor, same", [](TGleamGauge& g) { g.SetMarqueeColor(clNone); }, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh gauge for each row keeps the defaults in force, so no row depends on what an
        // earlier one wrote.
        TProbeGauge g(nullptr);
        g.SetParent(&FWindow);
        // Attaching to the window may itself cause repaints, which must not count towards the
        // write under test.
        g.Paints = g.Invalidates = 0;
        c.write(g);
        EXPECT_EQ(g.Paints, c.paints) << c.what;
        EXPECT_EQ(g.Invalidates, c.invalidates) << c.what;
        // Stops the timer that the "Marquee on" row started, then takes the gauge off the window
        // before it goes out of scope.
        g.SetMarquee(false);
        g.SetParent(nullptr);
    }
}

TEST_F(GaugeTest, PositionIsClampedAndStoredValuesAreNotReclamped) {
    Gauge->SetPosition(150);
    EXPECT_EQ(Gauge->Position(), 100);
    ResetCounts();
    Gauge->SetPosition(150);  // the unclamped value differs from 100: paints once more
    EXPECT_EQ(Gauge->Paints, 1);
    Gauge->SetPosition(-5);
    EXPECT_EQ(Gauge->Position(), 0);
    Gauge->SetPosition(25);
    // Neither write touches the stored 25, though it ends up above Max 10 and below Min 30.
    Gauge->SetMax(10);
    Gauge->SetMin(30);
    EXPECT_EQ(Gauge->Position(), 25);
}

TEST_F(GaugeTest, AddPositionSaturatesAtThe32BitRange) {
    constexpr int32_t max = std::numeric_limits<int32_t>::max();
    constexpr int32_t min = std::numeric_limits<int32_t>::min();
    // With the full 32-bit range allowed, a wrapped sum would pass the clamp unnoticed: max - 1 +
    // 10 would become min + 8, and -1 + min would become max. Only saturation gives the expected
    // values.
    Gauge->SetMax(max);
    Gauge->SetMin(min);
    Gauge->SetPosition(max - 1);
    Gauge->AddPosition(10);
    EXPECT_EQ(Gauge->Position(), max);
    Gauge->SetPosition(-1);
    Gauge->AddPosition(min);
    EXPECT_EQ(Gauge->Position(), min);
    // With an ordinary range the sum is clamped to the limits as well: 40 - 15 = 25 is stored as
    // it is, while 25 + 1000 ends at 100.
    Gauge->SetMax(100);
    Gauge->SetMin(0);
    Gauge->SetPosition(40);
    Gauge->AddPosition(-15);
    EXPECT_EQ(Gauge->Position(), 25);
    Gauge->AddPosition(1000);
    EXPECT_EQ(Gauge->Position(), 100);
}

TEST_F(GaugeTest, ImmediatePaintReachesTheParentWindowAtItsPlace) {
    Gauge->SetBounds(8, 8, 273, 17);
    Gauge->SetMax(50);  // paints now
    // The message loop is not run between the write and the check, so the pixels can only come
    // from a paint inside SetMax. Position is 0, hence a track without fill.
    TBitmap expected = FrameAndTrack(273, 17);
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 273; ++x) ASSERT_EQ(PixelAt(FWindow.Surface(), 8 + x, 8 + y), PixelAt(expected, x, y));
    // The paint has to give back its lock on the canvas.
    EXPECT_EQ(Gauge->Canvas().LockCount(), 0);
}

TEST_F(GaugeTest, InvisibleGaugeStoresButPaintsNothing) {
    TGleamGauge g(nullptr);  // no parent either: nothing would be drawable
    g.SetVisible(false);
    EXPECT_NO_THROW(g.SetMax(7));
    EXPECT_NO_THROW(g.SetMarqueeSize(10));
    EXPECT_EQ(g.Max(), 7);
    EXPECT_EQ(g.MarqueeSize(), 10);
}

TEST_F(GaugeTest, GaugeWithoutParentStoresEveryValueAndPaintsNothing) {
    // Visible (the default) but offscreen: no setter paints, none throws,
    // and no bitmap is made for a paint.
    TGleamGauge g(nullptr);
    g.SetName("Lonely");
    // Taken after construction, so that only bitmaps still alive because of the writes below would
    // change the count.
    const int64_t bitmaps = TBitmap::LiveCount();
    EXPECT_NO_THROW(g.SetMax(5));
    EXPECT_NO_THROW(g.SetMin(-5));
    EXPECT_NO_THROW(g.SetPosition(3));
    EXPECT_NO_THROW(g.AddPosition(1));
    EXPECT_NO_THROW(g.SetMarqueeSize(10));
    EXPECT_NO_THROW(g.SetMarqueeFade(20));
    EXPECT_NO_THROW(g.SetPercentage(true));
    EXPECT_NO_THROW(g.SetShowPosText(true));
    EXPECT_NO_THROW(g.SetPosTextPrefix("a"));
    EXPECT_NO_THROW(g.SetPosTextSuffix("b"));
    EXPECT_NO_THROW(g.SetAltMode(true));
    EXPECT_NO_THROW(g.SetColor(clRed));
    EXPECT_NO_THROW(g.SetMarquee(true));
    // Called directly rather than by the clock; it moves the phase from 0 to 1, which the text
    // check below relies on.
    EXPECT_NO_THROW(g.TimerTick(nullptr));
    EXPECT_NO_THROW(g.Repaint());
    EXPECT_EQ(TBitmap::LiveCount(), bitmaps + 0);
    EXPECT_EQ(g.Canvas().LockCount(), 0);
    EXPECT_EQ(std::tuple(g.Max(), g.Min(), g.Position(), g.MarqueeSize(), g.MarqueeFade()),
              std::tuple(5, -5, 4, uint8_t(10), uint8_t(20)));
    EXPECT_EQ(g.PosText(), "a1%b") << "in marquee mode the percentage is the phase, 1 after one tick";
    EXPECT_TRUE(g.AltMode() && g.Marquee() && g.MarqueeTimer().Enabled());
    EXPECT_EQ(g.Color(), clRed);
}

TEST_F(GaugeTest, DrawingOnTheCanvasOfAGaugeWithoutParentStillFails) {
    // The paint hook has nothing to paint on; a caller that draws on the
    // control's canvas itself is told so.
    TGleamGauge g(nullptr);
    // The name must be set because it appears in the expected message.
    g.SetName("Lonely");
    try {
        g.Draw(g.Canvas(), 0, 0, 0, 0);
        FAIL() << "expected the no-parent-window error";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(std::string(e.what()), "Control 'Lonely' has no parent window");
    }
}

TEST_F(GaugeTest, FailedAllocationsReleaseEverythingAndTheNextPaintWorks) {
    Gauge->SetBounds(8, 8, 273, 17);
    // Taken once the bounds are set, so that the bitmaps already in use belong to the baseline and
    // only a leak from the failing paint would show.
    const int64_t bitmaps = TBitmap::LiveCount();
    const int64_t bytes = TBitmap::LiveBytes();
    // The gauge's own bitmap (the glosses are written straight into it).
    TTestHooks::FailAllocations(1);
    // The value is stored before the paint starts, so the exception reports a failed paint and not
    // a refused write: Max is 51 afterwards. The lock and any memory taken must be released on the
    // way out.
    EXPECT_THROW(Gauge->SetMax(51), EInvalidGraphic);
    EXPECT_EQ(Gauge->Max(), 51);
    EXPECT_EQ(Gauge->Canvas().LockCount(), 0);
    EXPECT_EQ(TBitmap::LiveCount(), bitmaps);
    EXPECT_EQ(TBitmap::LiveBytes(), bytes);
    TTestHooks::FailAllocations(0);
    // Painting again without any repair in between shows that the failed paint left the gauge
    // usable.
    Gauge->SetPosition(25);
    TBitmap expected = FrameAndTrack(273, 17);
    DrawGloss(expected.Canvas(), TRect{1, 1, 134, 17}, clLime, false);  // 25 / 51 of 273: round(133.82)
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 273; ++x) ASSERT_EQ(PixelAt(FWindow.Surface(), 8 + x, 8 + y), PixelAt(expected, x, y));
}

// Marquee mode on the demo gauge: 273 x 17, band 40 %, feather 40 %, 30 ms.
class MarqueeTest : public GaugeTest {
protected:
    // Position 25 of 50 would give a half-full gauge outside marquee mode, so a fill drawn by
    // mistake shows up in the image tests.
    void SetUp() override {
        GaugeTest::SetUp();
        Gauge->SetBounds(8, 8, 273, 17);
        Gauge->SetMarqueeSize(40);
        Gauge->SetMarqueeFade(40);
        Gauge->SetMarqueeSpeed(30);
        Gauge->SetMax(50);
        Gauge->SetPosition(25);
    }
    // Lets the manual clock run one timer interval and the loop handle it.
    void Tick() {
        // Both steps are needed: advancing makes the timer due, and the loop delivers the tick and
        // the repaint it asks for. The 30 ms equal the MarqueeSpeed from SetUp, so one call is one
        // tick; with another speed the count would differ.
        FBackend.Advance(30);
        Application.ProcessMessages();
    }
};

TEST_F(MarqueeTest, SwitchingOnPaintsAtOnceWithNoFillAndNoBand) {
    Gauge->SetMarquee(true);
    EXPECT_TRUE(Gauge->MarqueeTimer().Enabled());
    const TBitmap trackOnly = FrameAndTrack(273, 17);
    EXPECT_TRUE(testing::SameImage(Image(), trackOnly, "marquee-phase-0"));
    // Read without running the loop, so the switch itself must have painted. Window row 16 is the
    // gauge's row 8, as its top is at 8.
    for (int32_t x = 0; x < 273; ++x) ASSERT_EQ(PixelAt(FWindow.Surface(), 8 + x, 16), PixelAt(trackOnly, x, 8));
}

TEST_F(MarqueeTest, TicksAdvanceThePhaseOnePercentAndWrapAfterSizePlus100) {
    Gauge->SetMarquee(true);
    Tick();
    EXPECT_EQ(Gauge->MarqueePhase(), 1);
    // Phase 1: the band's right end at round(2.73) = 3, its left at 3 - 109;
    // every row of columns 0..2 is tinted, frame rows included.
    TBitmap expected = FrameAndTrack(273, 17);
    // The band is 40 % of 273, rounded to 109 columns, which puts its left end at 3 - 109 = -106.
    // Only its last three columns fall inside the image.
    DrawMarqueeBand(expected, TRect{-106, 1, 3, 17}, clLime, 40, 40);
    EXPECT_TRUE(testing::SameImage(Image(), expected, "marquee-phase-1"));
    // The tick's invalidation was painted in the same round of the loop.
    for (int32_t x = 0; x < 273; ++x) ASSERT_EQ(PixelAt(FWindow.Surface(), 8 + x, 8), PixelAt(expected, x, 0)) << x;

    // 139 more ticks after the first. At phase 140 the right end is round(382.2) = 382 and the
    // left 382 - 109 = 273.
    for (int i = 2; i <= 140; ++i) Tick();
    EXPECT_EQ(Gauge->MarqueePhase(), 140);
    // The last phase: the band starts at 273, outside the bitmap.
    EXPECT_TRUE(testing::SameImage(Image(), FrameAndTrack(273, 17), "marquee-phase-140"));
    // The cycle wraps from 140 to 1, not to 0; phase 0 occurs only before the first tick.
    Tick();
    EXPECT_EQ(Gauge->MarqueePhase(), 1);
}

TEST_F(MarqueeTest, SwitchingOffKeepsThePhaseAndStopsTheTimer) {
    Gauge->SetMarquee(true);
    for (int i = 0; i < 5; ++i) Tick();
    Gauge->SetMarquee(false);
    EXPECT_FALSE(Gauge->MarqueeTimer().Enabled());
    // The clock keeps running while the marquee is off, so these rounds would move the phase if
    // the timer were still alive.
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(Gauge->MarqueePhase(), 5);
    Gauge->SetMarquee(true);
    // The band goes on from phase 5 instead of starting over.
    Tick();
    EXPECT_EQ(Gauge->MarqueePhase(), 6);
}

TEST_F(MarqueeTest, NoTimerAvailable) {
    TTestHooks::SetTimersAvailable(false);
    // Setup has painted several times already; without this the zero below could not be checked.
    ResetCounts();
    try {
        Gauge->SetMarquee(true);
        FAIL() << "expected the no-timer error";
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(std::string(e.what()), "Not enough timers available");
    }
    // The flag is stored before the timer is requested, so it stays set although the write threw.
    EXPECT_TRUE(Gauge->Marquee());
    EXPECT_EQ(Gauge->Paints, 0);  // a failing Marquee write does not repaint

    TTestHooks::SetTimersAvailable(true);
    Gauge->SetMarquee(true);
    TTestHooks::SetTimersAvailable(false);
    // Changing the speed of a running marquee needs a timer again, and as with Marquee the new
    // value is kept despite the exception.
    EXPECT_THROW(Gauge->SetMarqueeSpeed(50), EOutOfResources);
    EXPECT_EQ(Gauge->MarqueeSpeed(), 50);
}

// An interval of 0 leaves the timer enabled but silent, so the phase stays at 0 while 300 ms go
// by.
TEST_F(MarqueeTest, ZeroSpeedGivesNoTicks) {
    Gauge->SetMarqueeSpeed(0);
    Gauge->SetMarquee(true);
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_EQ(Gauge->MarqueePhase(), 0);
    EXPECT_TRUE(Gauge->MarqueeTimer().Enabled());
}

TEST_F(MarqueeTest, AltModeBandTintsTheWhiteInteriorAndTheFrame) {
    Gauge->SetAltMode(true);
    Gauge->SetMarquee(true);
    for (int i = 0; i < 50; ++i) Tick();
    // Phase 50: right end round(136.5) = 136, left 136 - 109 = 27.
    TBitmap expected = FrameAndTrack(273, 17, /*track=*/false);
    // The band alone is expected. A normal fill at 25 of 50 would also end at 136, but it would
    // start at column 1 instead of 27.
    DrawMarqueeBand(expected, TRect{27, 1, 136, 17}, clLime, 40, 40);
    EXPECT_TRUE(testing::SameImage(Image(), expected, "marquee-altmode"));
}

TEST_F(MarqueeTest, DestroyingTheGaugeStopsItsTimer) {
    Gauge->SetMarquee(true);
    EXPECT_EQ(Application.ActiveTimerCount(), 1u);
    TComponent::Free(Gauge);
    // The object is gone, so the pointer is cleared; Tick below uses only the backend and the
    // application.
    Gauge = nullptr;
    EXPECT_EQ(Application.ActiveTimerCount(), 0u);
    // Moves the clock past the moment the next tick was due, to show that nothing still calls into
    // the freed gauge.
    EXPECT_NO_THROW(Tick());
}

// Marquee written every 10 ms (a program that sets it from a busy loop)
// keeps the timer's period: 300 ms give 10 ticks of 30 ms.
TEST_F(MarqueeTest, WritingMarqueeOftenKeepsTheBandMoving) {
    Gauge->SetMarquee(true);
    for (int i = 0; i < 30; ++i) {
        FBackend.Advance(10);
        // If each write restarted the 30 ms period, the timer would never become due between
        // writes 10 ms apart and the phase would stay at 0.
        Gauge->SetMarquee(true);
        Application.ProcessMessages();
    }
    EXPECT_EQ(Gauge->MarqueePhase(), 10);
}

}  // namespace
}  // namespace gleam
