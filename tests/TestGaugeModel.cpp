// The gauge against its independent model (GaugeModel.h) and hand-computed
// pixels: colours whose red and blue differ, so that a swapped channel shows,
// and the position text (its number, place, background, font and colour).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GaugeModel.h"
#include "PixelTesting.h"
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/core/HeadlessBackend.h>
#include <gleamgauge/platform/controls/WinControl.h>

namespace gleam {
namespace {

using model::Px;

TBitmap ToBitmap(const std::vector<Px>& image, int32_t w, int32_t h) {
    TBitmap b(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const Px p = image[size_t(y) * size_t(w) + size_t(x)];
            b.Row(y)[x] = {uint8_t(p.B), uint8_t(p.G), uint8_t(p.R)};
        }
    return b;
}

class GaugeModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application.SetBackend(&FBackend);
        FWindow.SetClientSize(400, 60);
        Gauge = TComponent::Create<TGleamGauge>(&FWindow);
        Gauge->SetParent(&FWindow);
    }
    void TearDown() override {
        ResetSystemColors();
        Application.SetBackend(nullptr);
    }

    TBitmap Image() {
        TBitmap b(Gauge->Width(), Gauge->Height());
        Gauge->Draw(b.Canvas(), 0, 0, Gauge->Position(), Gauge->Max());
        return b;
    }
    model::GaugeState State() const {
        model::GaugeState s;
        s.W = Gauge->Width(), s.H = Gauge->Height();
        s.Min = Gauge->Min(), s.Max = Gauge->Max(), s.Position = Gauge->Position();
        s.AltMode = Gauge->AltMode(), s.Marquee = Gauge->Marquee(), s.Phase = Gauge->MarqueePhase();
        s.Size = Gauge->MarqueeSize(), s.Fade = Gauge->MarqueeFade(), s.Color = Gauge->Color();
        return s;
    }
    TBitmap Modelled() const {
        const model::GaugeState s = State();
        return ToBitmap(model::Image(s), s.W, s.H);
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) Gauge->TimerTick(nullptr);
    }

    THeadlessBackend FBackend;
    TWinControl FWindow{nullptr};
    TGleamGauge* Gauge = nullptr;
};

// The model itself, anchored to pixels worked out by hand for pure red on a
// gauge 150 x 17 (interior 148 x 15, band split 6), half full (fill end 75).
//   Fill anchors for red (r, g, b): c1 = (255, 242, 242), c3 = (153, 0, 0),
//   c4 = (204, 0, 0), e2 = (255, 127, 127).
//   Interior (29, 0), upper band, ring, s = 2: c1 + floor((e2 - c1) / 4)
//     = (255, 242 - 29, 242 - 29) = (255, 213, 213).
//   Interior (29, 8), body: row colour 153 + 51 x 8 div 15 = 180 in red,
//     then halfway toward e2, truncated: (180 + 37, 63, 63) = (217, 63, 63).
// Blue is the same with red and blue exchanged.
TEST_F(GaugeModelTest, RedAndBlueFillPixelsWorkedOutByHand) {
    struct Case {
        TColor color;
        Px top, body;
    } cases[] = {
        {clRed, {255, 213, 213}, {217, 63, 63}},
        {clBlue, {213, 213, 255}, {63, 63, 217}},
    };
    Gauge->SetPosition(50);
    for (const Case& c : cases) {
        Gauge->SetColor(c.color);
        const TBitmap image = Image();
        EXPECT_EQ(model::At(image, 30, 1), c.top) << std::hex << c.color;
        EXPECT_EQ(model::At(image, 30, 9), c.body) << std::hex << c.color;
        const TBitmap modelled = Modelled();
        EXPECT_EQ(model::At(modelled, 30, 1), c.top);
        EXPECT_EQ(model::At(modelled, 30, 9), c.body);
    }
}

// A band column of weight 95 over white keeps 95/256 of the white:
// red: (255, 0 + floor(95 x 255 / 256), same) = (255, 94, 94).
TEST_F(GaugeModelTest, RedAndBlueBandPixelsWorkedOutByHand) {
    Gauge->SetBounds(8, 8, 273, 17);
    Gauge->SetMarqueeFade(40);
    Gauge->SetAltMode(true);
    Gauge->SetMarquee(true);
    Ticks(50);  // band columns 27 .. 135, weight 95 at 70 .. 92
    for (auto [color, expected] : {std::pair{clRed, Px{255, 94, 94}}, {clBlue, Px{94, 94, 255}}}) {
        Gauge->SetColor(color);
        EXPECT_EQ(model::At(Image(), 80, 8), expected);
        EXPECT_EQ(model::At(Modelled(), 80, 8), expected);
    }
    Gauge->SetMarquee(false);
}

// Each renderer and the whole gauge, in colours whose red and blue differ,
// against the model, in both row orders of the target.
TEST_F(GaugeModelTest, RendererAndGaugePixelsFollowTheChannelOrder) {
    SetSystemColor(13, RGB(10, 120, 230));  // clHighlight, a theme's value
    const TColor colors[] = {clRed, clBlue, clHighlight, RGB(200, 40, 90)};
    for (TColor color : colors) {
        SCOPED_TRACE(::testing::Message() << "colour " << std::hex << color);
        for (TRowOrder order : {TRowOrder::TopDown, TRowOrder::BottomUp}) {
            // Fill gloss straight onto a bitmap: a 60 x 15 image at (2, 3).
            TBitmap gloss(order);
            gloss.SetSize(70, 20);
            testing::Fill(gloss, {1, 2, 3});
            DrawGloss(gloss.Canvas(), TRect{2, 3, 63, 19}, color, false);
            const model::Gloss g(60, 15, model::Of(color), false);
            for (int32_t y = 0; y < 15; ++y)
                for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(model::At(gloss, x + 2, y + 3), g.Pixel(x, y)) << x << "," << y;
            EXPECT_EQ(model::At(gloss, 62, 3), (Px{1, 2, 3}));

            // Band over a picture whose channels all differ.
            TBitmap band(order);
            band.SetSize(100, 6);
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t x = 0; x < 100; ++x) band.Row(y)[x] = {uint8_t(2 * x), uint8_t(40 + y), uint8_t(250 - x)};
            DrawMarqueeBand(band, TRect{-5, 1, 35, 6}, color, 40, 30);
            const std::vector<int> weights = model::BandWeights(100, 40, 30);
            const Px c = model::Of(color);
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t x = 0; x < 100; ++x) {
                    const Px under{250 - x, 40 + y, 2 * x};
                    const int j = x + 5;
                    const Px expected = j < int(weights.size()) ? model::Tint(under, c, weights[size_t(j)]) : under;
                    ASSERT_EQ(model::At(band, x, y), expected) << x << "," << y;
                }
        }
        // The whole gauge: a fill, an over-full fill, a band.
        Gauge->SetBounds(8, 8, 273, 17);
        Gauge->SetColor(color);
        Gauge->SetMax(50);
        Gauge->SetPosition(25);
        EXPECT_TRUE(testing::SameImage(Image(), Modelled(), "model-fill"));
        Gauge->SetMax(20);
        EXPECT_TRUE(testing::SameImage(Image(), Modelled(), "model-overfull"));
        Gauge->SetMarqueeFade(40);
        Gauge->SetMarquee(true);
        for (int phase : {1, 50, 139}) {
            Ticks(phase - Gauge->MarqueePhase());
            EXPECT_TRUE(testing::SameImage(Image(), Modelled(), "model-band-" + std::to_string(phase)));
        }
        Gauge->SetMarquee(false);
    }
}

// The position text: its number, prefix and suffix, centred at
// ((W - tw) div 2, (H - th) div 2) with the division truncated toward zero,
// drawn in the font's colour on a transparent background over the image.
TEST_F(GaugeModelTest, PositionText) {
    TFont font;
    font.SetName("DejaVu Sans");
    font.SetHeight(-11);
    font.SetColor(clRed);
    struct Case {
        const char* what;
        std::function<void(TGleamGauge&)> setUp;
        std::string text;
        int32_t widthBelowText = 0;  // > 0: the gauge is made this much narrower than the text
    };
    const Case cases[] = {
        {"Min = Max, Position elsewhere",
         [](TGleamGauge& g) { g.SetPercentage(true), g.SetPosition(25), g.SetMax(0); }, "0%"},
        {"Max 10 below Position 25", [](TGleamGauge& g) { g.SetPercentage(true), g.SetPosition(25), g.SetMax(10); },
         "250%"},
        {"12.5 % to even", [](TGleamGauge& g) { g.SetPercentage(true), g.SetMax(8), g.SetPosition(1); }, "12%"},
        {"37.5 % to even", [](TGleamGauge& g) { g.SetPercentage(true), g.SetMax(8), g.SetPosition(3); }, "38%"},
        {"62.5 % to even", [](TGleamGauge& g) { g.SetPercentage(true), g.SetMax(8), g.SetPosition(5); }, "62%"},
        {"prefix, 7, suffix", [](TGleamGauge& g) { g.SetPosTextPrefix("at "), g.SetPosTextSuffix(" of 9"), g.SetPosition(7); },
         "at 7 of 9"},
        {"negative position", [](TGleamGauge& g) { g.SetMin(-10), g.SetPosition(-3); }, "-3"},
        {"wider than the gauge, odd overhang",
         [](TGleamGauge& g) { g.SetPosTextPrefix("position "), g.SetPosTextSuffix(" of 9"), g.SetPosition(7); },
         "position 7 of 9", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGleamGauge* g = TComponent::Create<TGleamGauge>(&FWindow);
        g->SetParent(&FWindow);
        g->Font().Assign(font);
        c.setUp(*g);

        TBitmap scratch(4, 4);
        scratch.Canvas().Font().Assign(g->Font());
        const TSize extent = scratch.Canvas().TextExtent(c.text);
        ASSERT_GT(extent.cx, 0);
        const int32_t w = c.widthBelowText ? int32_t(extent.cx) - c.widthBelowText : 151;
        g->SetBounds(0, 0, w, 17);

        // Without the text first: the model's image.
        Gauge = g;
        const TBitmap plain = Image();
        EXPECT_TRUE(testing::SameImage(plain, Modelled(), "text-plain"));
        g->SetShowPosText(true);
        const TBitmap shown = Image();

        TBitmap expected = Modelled();
        expected.Canvas().Font().Assign(g->Font());
        expected.Canvas().Brush().SetStyle(bsClear);
        // div truncates toward zero: a text 5 pixels wider starts at -2.
        const int32_t x = int32_t((int64_t(w) - extent.cx) / 2), y = int32_t((17 - extent.cy) / 2);
        if (c.widthBelowText) {
            EXPECT_EQ(x, -2);
        }
        expected.Canvas().TextOut(x, y, c.text);
        EXPECT_TRUE(testing::SameImage(shown, expected, "text"));

        // The text keeps the image around its strokes (transparent) and its
        // strokes are the font's red.
        int red = 0, kept = 0, changed = 0;
        for (int32_t yy = 0; yy < 17; ++yy)
            for (int32_t xx = 0; xx < w; ++xx) {
                const Px p = model::At(shown, xx, yy);
                red = std::max(red, p.R - std::max(p.G, p.B));
                (p == model::At(plain, xx, yy) ? kept : changed) += 1;
            }
        EXPECT_GT(red, 128) << "the strokes are red";
        EXPECT_GT(changed, 0);
        EXPECT_GT(kept, changed);
        TComponent::Free(g);
    }
    Gauge = nullptr;
}


// Hidden (minimised or covered whole), the window neither paints nor
// presents, and the marquee timer makes no wakeups; shown again, it paints
// and presents, in the same round of the loop, the phase that ten ticks
// would have reached.
TEST_F(GaugeModelTest, NothingIsPaintedOrPresentedWhileTheWindowCannotBeSeen) {
    FWindow.Show();
    Gauge->SetBounds(8, 8, 273, 17);
    Gauge->SetMarqueeSpeed(30);
    Gauge->SetMarquee(true);
    Application.ProcessMessages();
    THeadlessBackend::TWindowState* screen = FBackend.Window(FWindow.Handle());
    ASSERT_NE(screen, nullptr);
    auto post = [&](TBackendEvent::TKind kind) {
        TBackendEvent event;
        event.Kind = kind;
        event.Window = FWindow.Handle();
        FBackend.Post(event);
    };
    post(TBackendEvent::TKind::Hidden);
    Application.ProcessMessages();
    screen->PresentedAreas.clear();
    const TBitmap before = Image();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Application.NextTimerDueIn(), -1) << "no wakeup while hidden";
        FBackend.Advance(30);
        Application.ProcessMessages();
    }
    EXPECT_EQ(Gauge->MarqueePhase(), 0) << "no tick while hidden";
    EXPECT_TRUE(screen->PresentedAreas.empty());
    EXPECT_FALSE(FWindow.HasPendingPaint());
    // The window's surface still shows the phase it had when it was hidden.
    for (int32_t x = 0; x < 273; ++x) ASSERT_EQ(model::At(FWindow.Surface(), 8 + x, 16), model::At(before, x, 8));

    post(TBackendEvent::TKind::Shown);
    Application.ProcessMessages();
    ASSERT_FALSE(screen->PresentedAreas.empty());
    EXPECT_EQ(screen->PresentedAreas.back(), (TRect{0, 0, 400, 60}));
    EXPECT_EQ(Gauge->MarqueePhase(), 10);
    const TBitmap now = Modelled();
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 273; ++x) ASSERT_EQ(model::At(screen->Screen, 8 + x, 8 + y), model::At(now, x, y));
    Gauge->SetMarquee(false);
}

// A gauge whose window was hidden for a while shows, from the moment it is
// seen again, tick for tick what a gauge next to it in a window that stayed
// in sight shows: the same phases at the same times, across whole cycles
// and at every offset from the timer's grid.
TEST_F(GaugeModelTest, SeenAgainTheMarqueeIsWhereARunningTimerWouldHaveTakenIt) {
    for (const int64_t hiddenFor : {0, 1, 29, 30, 31, 45, 4200, 3 * 4200 + 59}) {
        TWinControl seen(nullptr), hidden(nullptr);
        TGleamGauge* reference = TComponent::Create<TGleamGauge>(&seen);
        TGleamGauge* gauge = TComponent::Create<TGleamGauge>(&hidden);
        for (TWinControl* w : {&seen, &hidden}) {
            w->SetClientSize(300, 40);
            w->Show();
        }
        reference->SetParent(&seen);
        gauge->SetParent(&hidden);
        for (TGleamGauge* g : {gauge, reference}) {
            g->SetBounds(8, 8, 273, 17);
            g->SetMarqueeSize(40);
            g->SetMarqueeSpeed(30);
            g->SetMarquee(true);
        }
        // Seven ticks in sight, then hidden 5 ms after the last one.
        FBackend.Advance(7 * 30 + 5);
        Application.ProcessMessages();
        TBackendEvent event;
        event.Window = hidden.Handle();
        event.Kind = TBackendEvent::TKind::Hidden;
        FBackend.Post(event);
        Application.ProcessMessages();
        for (int64_t t = 0; t < hiddenFor; t += 30) {
            FBackend.Advance(std::min<int64_t>(30, hiddenFor - t));
            Application.ProcessMessages();
        }
        event.Kind = TBackendEvent::TKind::Shown;
        FBackend.Post(event);
        Application.ProcessMessages();
        EXPECT_EQ(gauge->MarqueePhase(), reference->MarqueePhase()) << "hidden for " << hiddenFor << " ms";
        for (int i = 0; i < 150; ++i) {
            FBackend.Advance(10);
            Application.ProcessMessages();
            ASSERT_EQ(gauge->MarqueePhase(), reference->MarqueePhase())
                << "hidden for " << hiddenFor << " ms, then " << (i + 1) * 10 << " ms";
        }
    }
}

}  // namespace
}  // namespace gleam
