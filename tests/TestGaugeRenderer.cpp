#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "PixelTesting.h"
#include <gleamgauge/gauge/GaugeRenderer.h>
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/graphics/FontEngine.h>

namespace gleam {
namespace {

using testing::Rgb;

constexpr uint8_t Untouched = 0x5A;

// An offscreen gauge (no owner, no parent, not visible) of 9 x 5 pixels,
// half full: its frame pixels are known by hand (corners 223, left and
// right columns and the bottom row 0xA0, the top row silver 0xC0).
class GaugeRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        Gauge.SetVisible(false);
        Gauge.SetBounds(0, 0, 9, 5);
        Gauge.SetPosition(50);
    }

    // The gauge's image as the platform draws it on a canvas.
    Rgb Reference(int32_t x, int32_t y) {
        if (!FReference) {
            FReference = std::make_unique<TBitmap>(Gauge.Width(), Gauge.Height());
            Gauge.Draw(FReference->Canvas(), 0, 0, Gauge.Position(), Gauge.Max());
        }
        return testing::PixelAt(*FReference, x, y);
    }

    TGleamGauge Gauge{nullptr};

private:
    std::unique_ptr<TBitmap> FReference;
};

// A buffer of W x H pixels with `pad` spare bytes after each row, filled
// with Untouched; rows stored top first or bottom first.
struct TTestBuffer {
    TTestBuffer(int32_t w, int32_t h, TPixelLayout layout, int32_t pad, bool bottomUp)
        : RowBytes(w * BytesPerPixel(layout) + pad), Bytes(size_t(RowBytes) * size_t(h), Untouched) {
        Buffer.Width = w;
        Buffer.Height = h;
        Buffer.Layout = layout;
        Buffer.Stride = bottomUp ? -RowBytes : RowBytes;
        Buffer.Pixels = bottomUp ? Bytes.data() + size_t(RowBytes) * size_t(h - 1) : Bytes.data();
    }
    const uint8_t* At(int32_t x, int32_t y) const {
        return Buffer.Pixels + y * Buffer.Stride + x * BytesPerPixel(Buffer.Layout);
    }
    // The pixel as r, g, b whatever the layout; alpha separately.
    Rgb Pixel(int32_t x, int32_t y) const {
        const uint8_t* p = At(x, y);
        switch (Buffer.Layout) {
            case TPixelLayout::BGRA32:
            case TPixelLayout::BGR24: return {p[2], p[1], p[0]};
            default: return {p[0], p[1], p[2]};
        }
    }
    bool IsUntouched(int32_t x, int32_t y) const {
        const uint8_t* p = At(x, y);
        for (int32_t i = 0; i < BytesPerPixel(Buffer.Layout); ++i)
            if (p[i] != Untouched) return false;
        return true;
    }

    ptrdiff_t RowBytes;
    std::vector<uint8_t> Bytes;
    TPixelBuffer Buffer;
};

TEST_F(GaugeRendererTest, EveryLayoutStrideAndRowOrderGetsTheSamePixelsInItsByteOrder) {
    struct TCase {
        TPixelLayout Layout;
        int32_t Pad;
        bool BottomUp;
    };
    const TCase cases[] = {
        {TPixelLayout::BGRA32, 0, false}, {TPixelLayout::RGBA32, 0, false}, {TPixelLayout::BGR24, 0, false},
        {TPixelLayout::RGB24, 0, false},  {TPixelLayout::BGRA32, 12, true}, {TPixelLayout::RGBA32, 4, true},
        {TPixelLayout::BGR24, 1, false},  {TPixelLayout::RGB24, 7, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "layout " << int(c.Layout) << ", pad " << c.Pad << ", bottom-up "
                                          << c.BottomUp);
        // The gauge at (2, 1) inside a 13 x 8 buffer.
        TTestBuffer t(13, 8, c.Layout, c.Pad, c.BottomUp);
        RenderGauge(Gauge, t.Buffer, 2, 1);

        // Byte order, by hand: the top-left corner, the top edge, the left
        // column and the bottom row of the frame.
        EXPECT_EQ(t.Pixel(2, 1), (Rgb{223, 223, 223}));
        EXPECT_EQ(t.Pixel(5, 1), (Rgb{192, 192, 192}));
        EXPECT_EQ(t.Pixel(2, 3), (Rgb{160, 160, 160}));
        EXPECT_EQ(t.Pixel(6, 5), (Rgb{160, 160, 160}));
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 13; ++x) {
                const bool inside = x >= 2 && x < 11 && y >= 1 && y < 6;
                if (!inside) {
                    EXPECT_TRUE(t.IsUntouched(x, y)) << "outside the gauge at " << x << ", " << y;
                    continue;
                }
                EXPECT_EQ(t.Pixel(x, y), Reference(x - 2, y - 1)) << "at " << x << ", " << y;
                if (BytesPerPixel(c.Layout) == 4) {
                    EXPECT_EQ(t.At(x, y)[3], 255) << "alpha at " << x << ", " << y;
                }
            }
        }
        // Row padding is never written.
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t i = 0; i < c.Pad; ++i) EXPECT_EQ(t.At(13, y)[i], Untouched) << "padding of row " << y;
    }
}

TEST_F(GaugeRendererTest, APositionPartlyOrWhollyOutsideTheBufferIsCutOff) {
    struct TCase {
        int32_t X, Y;
    };
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    const TCase cases[] = {{-3, -2}, {4, 3}, {-8, 0}, {6, -4}, {-9, 0}, {7, 5}, {lo, lo}, {hi, hi}, {hi, 0}, {lo + 1, 2}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "at " << c.X << ", " << c.Y);
        TTestBuffer t(7, 5, TPixelLayout::BGRA32, 0, false);
        RenderGauge(Gauge, t.Buffer, c.X, c.Y);
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 7; ++x) {
                const int64_t gx = int64_t(x) - c.X;
                const int64_t gy = int64_t(y) - c.Y;
                if (gx >= 0 && gx < 9 && gy >= 0 && gy < 5) {
                    EXPECT_EQ(t.Pixel(x, y), Reference(int32_t(gx), int32_t(gy))) << "at " << x << ", " << y;
                } else {
                    EXPECT_TRUE(t.IsUntouched(x, y)) << "at " << x << ", " << y;
                }
            }
        }
    }
}

TEST_F(GaugeRendererTest, TheOffscreenGaugeStoresEveryValueWithoutAWindowOrAnException) {
    EXPECT_NO_THROW({
        Gauge.SetMax(20);
        Gauge.SetMin(-20);
        Gauge.SetPosition(10);
        Gauge.SetShowPosText(true);
        Gauge.SetPercentage(true);
        Gauge.SetPosTextPrefix("<");
        Gauge.SetMarqueeSize(30);
        Gauge.SetMarqueeFade(20);
        Gauge.SetMarquee(true);
        Gauge.SetAltMode(true);
        Gauge.SetMarquee(false);
    });
    EXPECT_EQ(Gauge.Position(), 10);
    EXPECT_EQ(Gauge.PosTextPrefix(), "<");
    EXPECT_FALSE(Gauge.MarqueeTimer().Enabled());

    // A gauge of no area writes nothing.
    Gauge.SetWidth(0);
    TTestBuffer t(4, 4, TPixelLayout::RGB24, 0, false);
    RenderGauge(Gauge, t.Buffer, 0, 0);
    EXPECT_TRUE(t.IsUntouched(0, 0));
}

TEST_F(GaugeRendererTest, ABufferThatCannotHoldItsSizeIsRefusedBeforeAnythingIsWritten) {
    TTestBuffer t(4, 4, TPixelLayout::BGRA32, 0, false);
    TPixelBuffer shortRows = t.Buffer;
    shortRows.Stride = 15;
    TPixelBuffer noPixels = t.Buffer;
    noPixels.Pixels = nullptr;
    TPixelBuffer negative = t.Buffer;
    negative.Width = -1;
    for (const TPixelBuffer& bad : {shortRows, noPixels, negative})
        EXPECT_THROW(RenderGauge(Gauge, bad, 0, 0), EInvalidOperation);
    EXPECT_TRUE(t.IsUntouched(0, 0));
    // An empty buffer is no fault: there is simply nothing to write.
    TPixelBuffer empty;
    EXPECT_NO_THROW(RenderGauge(Gauge, empty, 0, 0));
}

TEST(GaugeMarqueeClock, AdvancingByNTicksIsNTimerTicks) {
    for (int64_t ticks : {0, 1, 139, 140, 141, 281, 1000}) {
        TGleamGauge byTicks(nullptr);
        TGleamGauge advanced(nullptr);
        byTicks.SetVisible(false);
        advanced.SetVisible(false);
        for (int64_t i = 0; i < ticks; ++i) byTicks.TimerTick(nullptr);
        advanced.AdvanceMarquee(ticks);
        EXPECT_EQ(advanced.MarqueePhase(), byTicks.MarqueePhase()) << ticks << " ticks";
    }
    // A phase left beyond a shrunk cycle wraps as a tick would, and a huge
    // count costs only whole-cycle arithmetic: 2^40 = 2 (mod 130) after the first tick.
    TGleamGauge gauge(nullptr);
    gauge.SetVisible(false);
    gauge.AdvanceMarquee(139);
    gauge.SetMarqueeSize(30);
    gauge.AdvanceMarquee(int64_t(1) << 40);
    EXPECT_EQ(gauge.MarqueePhase(), 1 + int32_t(((int64_t(1) << 40) - 1) % 130));
}

TEST(GaugeMarqueeClock, TicksBetweenTwoReadingsCountEachMultipleOfTheSpeedOnce) {
    struct TCase {
        int64_t From, To;
        uint8_t Speed;
        int64_t Ticks;
    };
    const TCase cases[] = {
        {0, 24, 25, 0}, {0, 25, 25, 1}, {24, 25, 25, 1}, {25, 49, 25, 0}, {10, 110, 25, 4},
        {-30, 0, 25, 2}, {-50, -26, 25, 0}, {-50, -25, 25, 1}, {0, 1000, 0, 0}, {100, 50, 25, 0}, {7, 7, 1, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MarqueeTicksBetween(c.From, c.To, c.Speed), c.Ticks) << c.From << " .. " << c.To << " / " << int(c.Speed);

    // Readings at uneven steps add up to the ticks of the whole span.
    int64_t sum = 0;
    for (int64_t t = 0; t < 1000; t += 7) sum += MarqueeTicksBetween(t, std::min<int64_t>(t + 7, 1000), 30);
    EXPECT_EQ(sum, 1000 / 30);
}

// An emoji in the gauge's text keeps its colours: on the white inside of
// an empty gauge in AltMode, with black text, only the emoji can be coloured.
TEST(GaugeText, AColourEmojiInTheTextIsDrawnInColour) {
#ifdef _WIN32
    GTEST_SKIP() << "colour glyphs are drawn by the FreeType engine only";
#endif
    TFont probe;
    probe.SetName("Noto Color Emoji");
    if (TFontEngine::Instance().ResolvedFile(probe).find("NotoColorEmoji") == std::string::npos)
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    TGleamGauge gauge(nullptr);
    gauge.SetBounds(0, 0, 120, 17);
    gauge.SetAltMode(true);
    gauge.SetShowPosText(true);
    gauge.Font().SetColor(clBlack);
    auto mostChroma = [&gauge] {
        std::vector<uint8_t> pixels(120 * 17 * 3);
        RenderGauge(gauge, {pixels.data(), 120, 17, 120 * 3, TPixelLayout::RGB24}, 0, 0);
        int most = 0;
        for (size_t i = 0; i < pixels.size(); i += 3)
            most = std::max(most, std::max({pixels[i], pixels[i + 1], pixels[i + 2]}) -
                                      std::min({pixels[i], pixels[i + 1], pixels[i + 2]}));
        return most;
    };
    EXPECT_EQ(mostChroma(), 0) << "grey frame, white inside, black text";
    gauge.SetPosTextSuffix(" \xF0\x9F\x98\x80");
    EXPECT_GT(mostChroma(), 100);
}

}  // namespace
}  // namespace gleam
