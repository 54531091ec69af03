// The gauge's looks beyond the original ones: vertical and inverted fills,
// the paused and error states, the text pattern and its contrasting part,
// the track, frame and band colours, and OnChange. Pixels come from hand
// calculation and from the independent model (GaugeModel.h).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GaugeModel.h"
#include "HeadlessTesting.h"
#include "PixelTesting.h"
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/controls/WinControl.h>
#include <gleamgauge/platform/forms/FormReader.h>
#include <gleamgauge/platform/core/TaskbarProgress.h>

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

class GaugeLooksTest : public testing::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        Window.SetClientSize(400, 200);
        Gauge = TComponent::Create<TGleamGauge>(&Window);
        Gauge->SetParent(&Window);
    }

    TBitmap Image() const {
        TBitmap b(Gauge->Width(), Gauge->Height());
        Gauge->Draw(b.Canvas(), 0, 0, Gauge->Position(), Gauge->Max());
        return b;
    }
    TBitmap Modelled() const {
        model::GaugeState s;
        s.W = Gauge->Width(), s.H = Gauge->Height();
        s.Min = Gauge->Min(), s.Max = Gauge->Max(), s.Position = Gauge->Position();
        s.AltMode = Gauge->AltMode(), s.Marquee = Gauge->Marquee(), s.Phase = Gauge->MarqueePhase();
        s.Size = Gauge->MarqueeSize(), s.Fade = Gauge->MarqueeFade();
        s.Color = Gauge->State() == gsError ? clRed : Gauge->State() == gsPaused ? clYellow : Gauge->Color();
        if (Gauge->State() == gsNormal) s.BandColor = Gauge->MarqueeColor();
        s.FrameColor = Gauge->FrameColor(), s.TrackColor = Gauge->TrackColor();
        s.Vertical = Gauge->Orientation() == goVertical, s.Inverted = Gauge->Inverted();
        return ToBitmap(model::Image(s), s.W, s.H);
    }

    TWinControl Window{nullptr};
    TGleamGauge* Gauge = nullptr;
};

// Half full (fill end 75 of a bar 150 long, 17 thick), as worked out by hand
// for a horizontal red fill: bar column 30 is (255, 213, 213) on the bar's
// first inside row (the light upper band) and (217, 63, 63) on its row 9;
// yellow (255, 255, 0): c1 = (255, 255, 242), e2 = (255, 255, 127), c3 =
// (153, 153, 0), c4 = (204, 204, 0), so (255, 255, 213) and (217, 217, 63).
// Bar column x lands on image column 149 - x when inverted; on a vertical
// gauge (17 x 150) on row 149 - x, or row x when inverted, and bar row y on
// column y: the light band is on the left.
TEST_F(GaugeLooksTest, VerticalAndInvertedFillsWorkedOutByHand) {
    struct Case {
        TGaugeOrientation orientation;
        bool inverted;
        TGaugeState state;
        int32_t upperX, upperY, bodyX, bodyY;
        Px upper, body;
    } cases[] = {
        {goHorizontal, false, gsError, 30, 1, 30, 9, {255, 213, 213}, {217, 63, 63}},
        {goHorizontal, true, gsError, 119, 1, 119, 9, {255, 213, 213}, {217, 63, 63}},
        {goVertical, false, gsError, 1, 119, 9, 119, {255, 213, 213}, {217, 63, 63}},
        {goVertical, true, gsPaused, 1, 30, 9, 30, {255, 255, 213}, {217, 217, 63}},
        {goVertical, false, gsPaused, 1, 119, 9, 119, {255, 255, 213}, {217, 217, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "vertical " << (c.orientation == goVertical) << ", inverted "
                                          << c.inverted << ", state " << int(c.state));
        Gauge->SetOrientation(c.orientation);
        Gauge->SetInverted(c.inverted);
        Gauge->SetState(c.state);
        if (c.orientation == goVertical)
            Gauge->SetBounds(0, 0, 17, 150);
        else
            Gauge->SetBounds(0, 0, 150, 17);
        Gauge->SetPosition(50);
        const TBitmap image = Image();
        EXPECT_EQ(model::At(image, c.upperX, c.upperY), c.upper);
        EXPECT_EQ(model::At(image, c.bodyX, c.bodyY), c.body);
    }
}

// The fill's edge: bar columns 1 .. 73 are the fill, column 74 is track
// (grey, all channels alike). Vertical: rows 76 .. 148 filled, row 75 track;
// inverted: rows 1 .. 73 filled, row 74 track.
TEST_F(GaugeLooksTest, VerticalFillsFromTheBottomAndInvertedFromTheTop) {
    Gauge->SetOrientation(goVertical);
    Gauge->SetBounds(0, 0, 17, 150);
    Gauge->SetPosition(50);
    auto isGrey = [](Px p) { return p.R == p.G && p.G == p.B; };
    TBitmap image = Image();
    EXPECT_FALSE(isGrey(model::At(image, 8, 148)));
    EXPECT_FALSE(isGrey(model::At(image, 8, 76)));
    EXPECT_TRUE(isGrey(model::At(image, 8, 75)));
    EXPECT_TRUE(isGrey(model::At(image, 8, 1)));
    Gauge->SetInverted(true);
    image = Image();
    EXPECT_FALSE(isGrey(model::At(image, 8, 1)));
    EXPECT_FALSE(isGrey(model::At(image, 8, 73)));
    EXPECT_TRUE(isGrey(model::At(image, 8, 74)));
    EXPECT_TRUE(isGrey(model::At(image, 8, 148)));
}

// Every pixel against the model, for each way of turning the bar, with a
// fill, an over-full fill, no track, and bands at several phases (the band
// sweeps upward on a vertical gauge); sides of different parity.
TEST_F(GaugeLooksTest, EveryTurnMatchesTheModel) {
    struct Turn {
        TGaugeOrientation orientation;
        bool inverted;
        int32_t w, h;
    } turns[] = {{goHorizontal, true, 151, 18}, {goVertical, false, 18, 151}, {goVertical, true, 17, 60},
                 {goVertical, false, 3, 40}};
    for (const Turn& t : turns) {
        const std::string name = std::string(t.orientation == goVertical ? "vertical" : "horizontal") +
                                 (t.inverted ? "-inverted-" : "-") + std::to_string(t.w);
        SCOPED_TRACE(name);
        Gauge->SetOrientation(t.orientation);
        Gauge->SetInverted(t.inverted);
        Gauge->SetBounds(0, 0, t.w, t.h);
        Gauge->SetColor(RGB(200, 40, 90));
        Gauge->SetMax(50);
        Gauge->SetPosition(25);
        EXPECT_TRUE(testing::SameImage(Image(), Modelled(), "turn-fill-" + name));
        Gauge->SetMax(20);
        EXPECT_TRUE(testing::SameImage(Image(), Modelled(), "turn-overfull-" + name));
        Gauge->SetAltMode(true);
        EXPECT_TRUE(testing::SameImage(Image(), Modelled(), "turn-alt-" + name));
        Gauge->SetAltMode(false);
        Gauge->SetMarquee(true);
        for (int phase : {1, 50, 139}) {
            Gauge->AdvanceMarquee(phase - Gauge->MarqueePhase());
            EXPECT_TRUE(testing::SameImage(Image(), Modelled(), "turn-band-" + name + "-" + std::to_string(phase)));
        }
        Gauge->SetMarquee(false);
        Gauge->SetMax(100);
    }
}

// A vertical band at phase 50 of a bar 150 long: right end round(75) = 75,
// left end 75 - round(60) = 15, so bar columns 15 .. 74, image rows 75 ..
// 134; ten phases later it has moved 15 rows up (rows 60 .. 119).
TEST_F(GaugeLooksTest, VerticalBandSweepsUpward) {
    Gauge->SetOrientation(goVertical);
    Gauge->SetBounds(0, 0, 17, 150);
    Gauge->SetAltMode(true);  // white inside: a tinted pixel is not white
    Gauge->SetMarquee(true);
    Gauge->AdvanceMarquee(50);
    const Px white{255, 255, 255};
    TBitmap image = Image();
    EXPECT_EQ(model::At(image, 8, 135), white);
    EXPECT_NE(model::At(image, 8, 134), white);
    EXPECT_NE(model::At(image, 8, 75), white);
    EXPECT_EQ(model::At(image, 8, 74), white);
    Gauge->AdvanceMarquee(10);
    image = Image();
    EXPECT_EQ(model::At(image, 8, 120), white);
    EXPECT_NE(model::At(image, 8, 119), white);
    EXPECT_NE(model::At(image, 8, 60), white);
    EXPECT_EQ(model::At(image, 8, 59), white);
    Gauge->SetMarquee(false);
}

// Frame and track colours, worked out by hand on a 150 x 17 gauge:
//   the outline takes FrameColor; the top edge stays silver, the corners 223.
//   Track pixel (1, 7), the outermost column of the lower band's first row:
//   row colour 160 + 53 x 6 div 15 = 181, then 181 + (200 - 181) >> 3 = 183;
//   onto (100, 150, 200): 183 x c div 192 = (95, 142, 190).
//   Track pixel (75, 9): 160 + 53 x 8 div 15 = 188, halfway to 253: 220;
//   onto (100, 150, 200): c + 28 x (255 - c) div 63 = (168, 196, 224).
TEST_F(GaugeLooksTest, FrameAndTrackColoursWorkedOutByHand) {
    EXPECT_EQ(model::At(Image(), 1, 7), (Px{183, 183, 183}));
    EXPECT_EQ(model::At(Image(), 75, 9), (Px{220, 220, 220}));
    Gauge->SetFrameColor(RGB(10, 20, 30));
    Gauge->SetTrackColor(RGB(100, 150, 200));
    const TBitmap image = Image();
    EXPECT_EQ(model::At(image, 0, 8), (Px{10, 20, 30}));
    EXPECT_EQ(model::At(image, 149, 8), (Px{10, 20, 30}));
    EXPECT_EQ(model::At(image, 70, 16), (Px{10, 20, 30}));
    EXPECT_EQ(model::At(image, 70, 0), (Px{192, 192, 192}));
    EXPECT_EQ(model::At(image, 0, 0), (Px{223, 223, 223}));
    EXPECT_EQ(model::At(image, 1, 7), (Px{95, 142, 190}));
    EXPECT_EQ(model::At(image, 75, 9), (Px{168, 196, 224}));
    // With a fill the fill keeps its own colours and the track the tinted ones.
    Gauge->SetPosition(40);
    EXPECT_TRUE(testing::SameImage(Image(), Modelled(), "track-colour-fill"));
}

// Disabled, the gauge draws its fill in the grey of its colour's luma: lime
// (0, 255, 0) is 587 x 255 div 1000 = 149, red 299 x 255 div 1000 = 76;
// the state's colour is greyed too. The accessible states say insensitive.
TEST_F(GaugeLooksTest, DisabledLooksGreyAndIsInsensitive) {
    Gauge->SetPosition(60);
    for (auto [state, grey] : {std::pair{gsNormal, 149}, {gsError, 76}}) {
        Gauge->SetState(state);
        Gauge->SetEnabled(false);
        const TBitmap disabled = Image();
        EXPECT_FALSE(Gauge->AccessibleDescription().Has(TAccessibleState::Sensitive));
        EXPECT_FALSE(Gauge->AccessibleDescription().Has(TAccessibleState::Enabled));
        Gauge->SetEnabled(true);
        EXPECT_TRUE(Gauge->AccessibleDescription().Has(TAccessibleState::Sensitive));
        const TColor color = Gauge->Color();
        const TGaugeState keep = Gauge->State();
        Gauge->SetState(gsNormal);
        Gauge->SetColor(RGB(uint8_t(grey), uint8_t(grey), uint8_t(grey)));
        EXPECT_TRUE(testing::SameImage(disabled, Image(), "disabled"));
        Gauge->SetColor(color);
        Gauge->SetState(keep);
    }
}

// The band's colour: the fill's by default, MarqueeColor when given, the
// state's whenever the state is not normal.
TEST_F(GaugeLooksTest, BandColour) {
    Gauge->SetBounds(0, 0, 273, 17);
    Gauge->SetAltMode(true);
    Gauge->SetMarqueeFade(40);
    Gauge->SetMarquee(true);
    Gauge->AdvanceMarquee(50);  // weight 95 at columns 70 .. 92: 95/256 of white kept, 94 per channel
    struct Case {
        TColor marqueeColor;
        TGaugeState state;
        Px at80;
    } cases[] = {
        {clNone, gsNormal, {94, 255, 94}},  // lime
        {clBlue, gsNormal, {94, 94, 255}},
        {clBlue, gsError, {255, 94, 94}},
        {clNone, gsPaused, {255, 255, 94}},
    };
    for (const Case& c : cases) {
        Gauge->SetMarqueeColor(c.marqueeColor);
        Gauge->SetState(c.state);
        EXPECT_EQ(model::At(Image(), 80, 8), c.at80) << std::hex << c.marqueeColor << " state " << int(c.state);
        EXPECT_TRUE(testing::SameImage(Image(), Modelled(), "band-colour"));
    }
    Gauge->SetMarquee(false);
}

TEST_F(GaugeLooksTest, TextPattern) {
    struct Case {
        const char* format;
        int32_t min, max, position;
        const char* text;
    } cases[] = {
        {"%p%", 0, 200, 50, "25%"},
        {"%v of %m", 0, 200, 50, "50 of 200"},
        {"%n..%m: %v", -10, 10, -3, "-10..10: -3"},
        {"100%% done", 0, 100, 0, "100% done"},
        {"%x %", 0, 100, 0, "%x %"},  // no field: the characters themselves
        {"%%p", 0, 100, 30, "%p"},
        {"%p", 0, 0, 0, "0"},  // an empty range is 0 %
    };
    Gauge->SetPosTextPrefix("ignored ");
    for (const Case& c : cases) {
        Gauge->SetMin(c.min);
        Gauge->SetMax(c.max);
        Gauge->SetPosition(c.position);
        Gauge->SetPosTextFormat(c.format);
        EXPECT_EQ(Gauge->PosText(), c.text) << c.format;
    }
    // Empty: the prefix, the number and the suffix, as before.
    Gauge->SetPosTextFormat("");
    EXPECT_EQ(Gauge->PosText(), "ignored 0");
    // In marquee mode %p follows the phase.
    Gauge->SetPosTextFormat("%p%");
    Gauge->SetMarquee(true);
    Gauge->AdvanceMarquee(7);
    EXPECT_EQ(Gauge->PosText(), "7%");
    Gauge->SetMarquee(false);
}

// With PosTextContrast the text over the fill is the one drawn in the
// contrasting colour (white over navy, black over yellow), the rest the one
// in the font's colour: the image equals one of the two plain images on
// each side of the fill's edge (columns 1 .. 88 of a fill ending at 90 of
// 200; rows 81 .. 198 of a vertical one ending at 120 of 200), and both
// parts of the text show.
TEST_F(GaugeLooksTest, ContrastingTextSplitsAtTheFillsEdge) {
    struct Case {
        TGaugeOrientation orientation;
        bool inverted;
        TColor fill, contrast;
        int32_t w, h, position;
        TRect fillArea;
    } cases[] = {
        {goHorizontal, false, clNavy, clWhite, 200, 24, 45, {1, 1, 89, 23}},
        {goHorizontal, true, clYellow, clBlack, 200, 24, 45, {111, 1, 199, 23}},
        {goVertical, false, clNavy, clWhite, 40, 200, 60, {1, 81, 39, 199}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "fill " << std::hex << c.fill);
        Gauge->SetOrientation(c.orientation);
        Gauge->SetInverted(c.inverted);
        Gauge->SetBounds(0, 0, c.w, c.h);
        Gauge->SetColor(c.fill);
        Gauge->SetPosition(c.position);
        Gauge->Font().SetName("DejaVu Sans");
        Gauge->Font().SetHeight(-14);
        Gauge->Font().SetColor(clRed);
        Gauge->SetPosTextFormat("%v per cent done");
        Gauge->SetShowPosText(true);
        const TBitmap inFont = Image();
        Gauge->Font().SetColor(c.contrast);
        const TBitmap inContrast = Image();
        Gauge->Font().SetColor(clRed);
        Gauge->SetPosTextContrast(true);
        const TBitmap split = Image();
        int fromContrast = 0, fromFont = 0;
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                const bool over = x >= c.fillArea.Left && x < c.fillArea.Right && y >= c.fillArea.Top &&
                                  y < c.fillArea.Bottom;
                const Px expected = model::At(over ? inContrast : inFont, x, y);
                ASSERT_EQ(model::At(split, x, y), expected) << x << "," << y;
                if (!(model::At(inFont, x, y) == model::At(inContrast, x, y))) ++(over ? fromContrast : fromFont);
            }
        EXPECT_GT(fromContrast, 0);
        EXPECT_GT(fromFont, 0);
        Gauge->SetPosTextContrast(false);
        Gauge->SetShowPosText(false);
    }
}

// OnChange: after a change of Position, Min or Max, once per change; never
// for a write that leaves them as they are, never while a form is read.
TEST_F(GaugeLooksTest, OnChange) {
    std::vector<std::string> log;
    Gauge->OnChange = [&](TComponent* sender) {
        EXPECT_EQ(sender, Gauge);
        log.push_back(std::to_string(Gauge->Min()) + ".." + std::to_string(Gauge->Max()) + "@" +
                      std::to_string(Gauge->Position()));
    };
    Gauge->SetPosition(30);
    Gauge->SetPosition(30);   // unchanged
    Gauge->SetPosition(150);  // clamped to 100: a change
    Gauge->SetPosition(200);  // clamped to 100 again: no change
    Gauge->SetMax(100);       // unchanged
    Gauge->SetMax(80);        // Position is not re-clamped
    Gauge->SetMin(10);
    Gauge->AddPosition(-5);  // 95 lies above Max 80: stored as 80
    Gauge->SetState(gsPaused);
    Gauge->SetShowPosText(true);
    Gauge->SetMarquee(true);
    Gauge->AdvanceMarquee(3);
    Gauge->SetMarquee(false);
    EXPECT_EQ(log, (std::vector<std::string>{"0..100@30", "0..100@100", "0..80@100", "10..80@100", "10..80@80"}));
}

class TGaugeForm : public TForm {
public:
    TGleamGauge* Gauge1 = nullptr;
    int Changes = 0;
    explicit TGaugeForm(TComponent* AOwner) : TForm(AOwner) {
        PublishField("Gauge1", Gauge1);
        PublishMethod("Gauge1Change", [this](TComponent*) { ++Changes; });
    }
};

TEST_F(GaugeLooksTest, OnChangeIsQuietWhileAFormLoads) {
    auto* form = TComponent::Create<TGaugeForm>(&Application);
    TFormReader reader;
    reader.RegisterClass<TGleamGauge>("TGleamGauge", GleamGaugeProperties());
    reader.ReadForm(*form, "TGaugeForm", FormProperties(),
                    "object Form1: TGaugeForm\n"
                    "  object Gauge1: TGleamGauge\n"
                    "    OnChange = Gauge1Change\n"
                    "    Max = 50\n"
                    "    Min = 5\n"
                    "    Position = 30\n"
                    "    Orientation = goVertical\n"
                    "    State = gsError\n"
                    "    MarqueeColor = clBlue\n"
                    "  end\n"
                    "end\n");
    ASSERT_NE(form->Gauge1, nullptr);
    EXPECT_EQ(form->Changes, 0);
    EXPECT_EQ(form->Gauge1->Position(), 30);
    EXPECT_EQ(form->Gauge1->Orientation(), goVertical);
    EXPECT_EQ(form->Gauge1->State(), gsError);
    EXPECT_EQ(form->Gauge1->MarqueeColor(), clBlue);
    EXPECT_FALSE(form->Loading());
    EXPECT_FALSE(form->Gauge1->Loading());
    form->Gauge1->SetPosition(31);
    EXPECT_EQ(form->Changes, 1);
    TComponent::Free(form);
}

// A description that fails half-way leaves nothing marked as loading.
TEST_F(GaugeLooksTest, AFailedReadEndsTheLoading) {
    auto* form = TComponent::Create<TGaugeForm>(&Application);
    TFormReader reader;
    reader.RegisterClass<TGleamGauge>("TGleamGauge", GleamGaugeProperties());
    EXPECT_THROW(reader.ReadForm(*form, "TGaugeForm", FormProperties(),
                                 "object Form1: TGaugeForm\n"
                                 "  object Gauge1: TGleamGauge\n"
                                 "    State = gsBroken\n"
                                 "  end\n"
                                 "end\n"),
                 EConvertError);
    ASSERT_NE(form->Gauge1, nullptr);
    EXPECT_FALSE(form->Loading());
    EXPECT_FALSE(form->Gauge1->Loading());
    TComponent::Free(form);
}

// The task bar mirrors the form's TaskbarGauge: its fraction, paused and
// error, busy as indeterminate; once per distinct progress; nothing once
// the gauge is gone.
TEST_F(GaugeLooksTest, TaskbarGaugeMirrorsTheGauge) {
    struct TRecorder : ITaskbarObserver {
        std::vector<TTaskbarProgress> Seen;
        void TaskbarProgressChanged(const TTaskbarProgress& progress) override { Seen.push_back(progress); }
    } recorder;
    SetTaskbarObserver(&recorder);
    auto* form = TComponent::Create<TForm>(&Application);
    auto* gauge = TComponent::Create<TGleamGauge>(form);
    gauge->SetParent(form);
    gauge->SetMin(10);
    gauge->SetMax(50);
    gauge->SetPosition(20);
    form->SetTaskbarGauge(gauge);
    gauge->SetPosition(30);
    gauge->SetShowPosText(true);  // no change of progress
    gauge->SetState(gsPaused);
    gauge->SetState(gsError);
    gauge->SetMarquee(true);
    gauge->SetMarquee(false);
    gauge->SetState(gsNormal);
    gauge->SetMax(10);  // an empty range is 0
    TComponent::Free(gauge);
    using S = TTaskbarState;
    const std::vector<TTaskbarProgress> expected = {
        {S::tsNormal, 0.25}, {S::tsNormal, 0.5}, {S::tsPaused, 0.5}, {S::tsError, 0.5}, {S::tsIndeterminate, 0},
        {S::tsError, 0.5},   {S::tsNormal, 0.5}, {S::tsNormal, 0},   {S::tsNone, 0}};
    EXPECT_EQ(recorder.Seen, expected);
    EXPECT_EQ(form->TaskbarGauge(), nullptr);
    SetTaskbarObserver(nullptr);
    TComponent::Free(form);
}

// The window's task bar button gets the progress from the backend: the one
// set before the form had its window once the form is shown, then each
// change.
TEST_F(GaugeLooksTest, TheFormsWindowGetsTheProgressSetBeforeItExisted) {
    auto* form = TComponent::Create<TForm>(&Application);
    auto* gauge = TComponent::Create<TGleamGauge>(form);
    gauge->SetParent(form);
    gauge->SetPosition(30);
    form->SetTaskbarGauge(gauge);
    ASSERT_EQ(form->Handle(), 0u);
    form->Show();
    using S = TTaskbarState;
    const auto* window = Backend.Window(form->Handle());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Taskbar, (std::vector<TTaskbarProgress>{{S::tsNormal, 0.3}}));
    gauge->SetState(gsError);
    form->Hide();
    form->Show();
    EXPECT_EQ(window->Taskbar, (std::vector<TTaskbarProgress>{{S::tsNormal, 0.3}, {S::tsError, 0.3}}))
        << "shown again: the window has it already";
    TComponent::Free(form);
}

}  // namespace
}  // namespace gleam
