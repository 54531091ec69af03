// The gauge control: its construction, setters and timer, and the
// composition of its image from the renderers (Renderers.cpp).
//
// Index:
//   [SECTION] TGleamGauge: construction, setters, timer
//   [SECTION] TGleamGauge: composing the image (Draw)

#include <gleamgauge/gauge/GleamGauge.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "Proportions.h"
#include "Renderers.h"

namespace gleam {

using namespace render;

//-----------------------------------------------------------------------------
// [SECTION] TGleamGauge: construction, setters, timer
//-----------------------------------------------------------------------------

namespace {

// The fill fraction of Draw's step 9, kept as an exact ratio until the
// rounding steps divide it out: the marquee phase in per cent, or Position
// within Min .. Max (64-bit differences: any pair of 32-bit values has an
// exact difference); 0 for an empty range.
TRatio fillFraction(bool marquee, int32_t phase, int32_t position, int32_t min, int32_t max) {
    if (marquee) return phase != 0 ? TRatio{phase, 100} : TRatio{0, 1};
    const int64_t span = int64_t(max) - min;
    return span != 0 ? TRatio{int64_t(position) - min, span} : TRatio{0, 1};
}

// The number of the gauge's text: a percentage or the position.
std::string positionNumber(bool percentage, int32_t position, TRatio fraction) {
    return percentage ? std::to_string(RoundScaled(100, fraction)) + "%" : std::to_string(position);
}

}  // namespace

TGleamGauge::TGleamGauge(TComponent* AOwner)
    : TGraphicControl(AOwner),
      FTimer(TComponent::Create<TTimer>(this)),
      FAltMode(false),
      FMax(100),
      FMin(0),
      FMarquee(false),
      FMarqueeP(0),
      FMarqueeSize(40),
      FMarqueeFade(30),
      FMarqueeSpeed(25),
      FPercentage(false),
      FPosition(0),
      FShowPosText(false),
      FOrientation(goHorizontal),
      FInverted(false),
      FState(gsNormal),
      FPosTextContrast(false),
      FTrackColor(GaugeTrackColor),
      FFrameColor(GaugeFrameColor),
      FMarqueeColor(clNone) {
    FTimer->SetEnabled(false);
    FTimer->SetInterval(25);
    FTimer->SetOnTimer([this](TComponent* Sender) { TimerTick(Sender); });
    // Without a parent yet, these only store: construction paints nothing.
    SetBounds(Left(), Top(), 150, 17);
    SetColor(clLime);
    ControlStyle().Include(csOpaque);
}

TGleamGauge::~TGleamGauge() {
    TComponent::Free(FTimer);
    FTimer = nullptr;
}

void TGleamGauge::SetAltMode(bool Value) {
    CheckGuiThread("SetAltMode");
    FAltMode = Value;
    Invalidate();
}

void TGleamGauge::SetMarquee(bool Value) {
    CheckGuiThread("SetMarquee");
    FMarquee = Value;
    AccessibleChanged(TAccessibleChange::States);
    FTimer->SetEnabled(Value);  // may throw when no timer is available: then no repaint
    Paint();
}

void TGleamGauge::SetMarqueeFade(uint8_t Value) {
    CheckGuiThread("SetMarqueeFade");
    FMarqueeFade = Value;
    Paint();
}

void TGleamGauge::SetMarqueeSize(uint8_t Value) {
    CheckGuiThread("SetMarqueeSize");
    FMarqueeSize = Value;
    Paint();
}

void TGleamGauge::SetMarqueeSpeed(uint8_t Value) {
    CheckGuiThread("SetMarqueeSpeed");
    FMarqueeSpeed = Value;
    FTimer->SetInterval(Value);
}

void TGleamGauge::SetMax(int32_t Value) {
    CheckGuiThread("SetMax");
    if (Value == FMax) return;
    FMax = Value;
    AccessibleChanged(TAccessibleChange::Value);
    Paint();
    Changed();
}

void TGleamGauge::SetMin(int32_t Value) {
    CheckGuiThread("SetMin");
    if (Value == FMin) return;
    FMin = Value;
    AccessibleChanged(TAccessibleChange::Value);
    Paint();
    Changed();
}

void TGleamGauge::SetPercentage(bool Value) {
    CheckGuiThread("SetPercentage");
    if (Value == FPercentage) return;
    FPercentage = Value;
    AccessibleChanged(TAccessibleChange::Name);
    Paint();
}

void TGleamGauge::SetPosition(int32_t Value) {
    CheckGuiThread("SetPosition");
    // The unclamped value is compared, and Max is tested before Min, so an
    // inverted range stores Max for values above it and Min for all others.
    if (Value == FPosition) return;
    const int32_t old = FPosition;
    FPosition = Value > FMax ? FMax : Value < FMin ? FMin : Value;
    AccessibleChanged(TAccessibleChange::Value);
    Paint();
    // A value clamped to the one already stored repaints but changes nothing.
    if (FPosition != old) Changed();
}

void TGleamGauge::SetPosTextPrefix(const std::string& Value) {
    CheckGuiThread("SetPosTextPrefix");
    if (Value == FPosTextPrefix) return;
    FPosTextPrefix = Value;
    AccessibleChanged(TAccessibleChange::Name);
    Paint();
}

void TGleamGauge::SetPosTextSuffix(const std::string& Value) {
    CheckGuiThread("SetPosTextSuffix");
    if (Value == FPosTextSuffix) return;
    FPosTextSuffix = Value;
    AccessibleChanged(TAccessibleChange::Name);
    Paint();
}

void TGleamGauge::SetShowPosText(bool Value) {
    CheckGuiThread("SetShowPosText");
    if (Value == FShowPosText) return;
    FShowPosText = Value;
    AccessibleChanged(TAccessibleChange::Name);
    Paint();
}

void TGleamGauge::SetOrientation(TGaugeOrientation Value) {
    CheckGuiThread("SetOrientation");
    if (Value == FOrientation) return;
    FOrientation = Value;
    AccessibleChanged(TAccessibleChange::States);
    Paint();
}

void TGleamGauge::SetInverted(bool Value) {
    CheckGuiThread("SetInverted");
    if (Value == FInverted) return;
    FInverted = Value;
    Paint();
}

void TGleamGauge::SetState(TGaugeState Value) {
    CheckGuiThread("SetState");
    if (Value == FState) return;
    FState = Value;
    AccessibleChanged(TAccessibleChange::States);
    AccessibleChanged(TAccessibleChange::Name);
    Paint();
}

void TGleamGauge::SetPosTextFormat(const std::string& Value) {
    CheckGuiThread("SetPosTextFormat");
    if (Value == FPosTextFormat) return;
    FPosTextFormat = Value;
    AccessibleChanged(TAccessibleChange::Name);
    Paint();
}

void TGleamGauge::SetPosTextContrast(bool Value) {
    CheckGuiThread("SetPosTextContrast");
    if (Value == FPosTextContrast) return;
    FPosTextContrast = Value;
    Paint();
}

void TGleamGauge::SetTrackColor(TColor Value) {
    CheckGuiThread("SetTrackColor");
    if (Value == FTrackColor) return;
    FTrackColor = Value;
    Invalidate();
}

void TGleamGauge::SetFrameColor(TColor Value) {
    CheckGuiThread("SetFrameColor");
    if (Value == FFrameColor) return;
    FFrameColor = Value;
    Invalidate();
}

void TGleamGauge::SetMarqueeColor(TColor Value) {
    CheckGuiThread("SetMarqueeColor");
    if (Value == FMarqueeColor) return;
    FMarqueeColor = Value;
    Invalidate();
}

TColor TGleamGauge::FillColor() const {
    switch (FState) {
        case gsPaused:
            return GaugePausedColor;
        case gsError:
            return GaugeErrorColor;
        case gsNormal:
            break;
    }
    return Color();
}

TColor TGleamGauge::BandColor() const {
    return FState == gsNormal && FMarqueeColor != clNone ? FMarqueeColor : FillColor();
}

void TGleamGauge::Changed() {
    if (Loading() || !OnChange) return;
    OnChange(this);
}

void TGleamGauge::AddPosition(int32_t APos) {
    CheckGuiThread("AddPosition");
    const int64_t sum = int64_t(FPosition) + APos;
    SetPosition(int32_t(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max())));
}

void TGleamGauge::TimerTick(TComponent* Sender) {
    CheckGuiThread("TimerTick");
    (void)Sender;
    if (FMarqueeP >= FMarqueeSize + 100) FMarqueeP = 0;
    Invalidate();
    ++FMarqueeP;
}

// A tick moves the phase P through 1 .. L (L = MarqueeSize + 100) and from L
// back to 1, so once P lies in 1 .. L, every L further ticks bring it back.
void TGleamGauge::AdvanceMarquee(int64_t Ticks) {
    CheckGuiThread("AdvanceMarquee");
    if (Ticks <= 0) return;
    const int32_t cycle = int32_t(FMarqueeSize) + 100;
    auto step = [this] {
        if (FMarqueeP >= FMarqueeSize + 100) FMarqueeP = 0;
        ++FMarqueeP;
    };
    for (; Ticks > 0 && !(FMarqueeP >= 1 && FMarqueeP <= cycle); --Ticks) step();
    for (Ticks %= cycle; Ticks > 0; --Ticks) step();
    Invalidate();
}

void TGleamGauge::WindowObscuredChanged(bool obscured) {
    if (obscured) {
        FTimer->Suspend();
        return;
    }
    AdvanceMarquee(FTimer->Resume());
}

// Without a parent window there is nothing to paint on: an offscreen gauge
// only stores, visible or not, and RenderGauge draws it where it is wanted.
void TGleamGauge::Paint() {
    if (!Visible() || !Parent()) return;
    TCanvasLock lock(Canvas());
    Draw(Canvas(), 0, 0, FPosition, FMax);
}

void TGleamGauge::FontChanged() { Invalidate(); }

std::string TGleamGauge::PosText() const {
    const TRatio fraction = fillFraction(FMarquee, FMarqueeP, FPosition, FMin, FMax);
    if (FPosTextFormat.empty()) return FPosTextPrefix + positionNumber(FPercentage, FPosition, fraction) + FPosTextSuffix;
    std::string text;
    text.reserve(FPosTextFormat.size() + 16);
    for (size_t i = 0; i < FPosTextFormat.size(); ++i) {
        const char c = FPosTextFormat[i];
        const char next = i + 1 < FPosTextFormat.size() ? FPosTextFormat[i + 1] : '\0';
        std::string field;
        switch (c == '%' ? next : '\0') {
            case 'p':
                field = std::to_string(RoundScaled(100, fraction));
                break;
            case 'v':
                field = std::to_string(FPosition);
                break;
            case 'm':
                field = std::to_string(FMax);
                break;
            case 'n':
                field = std::to_string(FMin);
                break;
            case '%':
                field = "%";
                break;
            default:
                text += c;
                continue;
        }
        text += field;
        ++i;
    }
    return text;
}

TAccessibleDescription TGleamGauge::AccessibleDescription() const {
    TAccessibleDescription d = TGraphicControl::AccessibleDescription();
    d.Role = TAccessibleRole::ProgressBar;
    d.HasText = FShowPosText;
    if (FShowPosText) d.Text = PosText();
    // Never the component name: a screen reader would speak "GleamGauge1".
    d.Name = !AccessibleName().empty() ? AccessibleName() : d.Text;
    d.Set(TAccessibleState::Busy, FMarquee);
    d.Set(TAccessibleState::Vertical, FOrientation == goVertical);
    d.Set(TAccessibleState::Paused, FState == gsPaused);
    d.Set(TAccessibleState::InvalidEntry, FState == gsError);
    d.Description = FState == gsPaused ? "Paused" : FState == gsError ? "Error" : "";
    d.HasValue = true;
    d.MinimumValue = FMin;
    d.MaximumValue = FMax;
    d.CurrentValue = FPosition;
    return d;
}

//-----------------------------------------------------------------------------
// [SECTION] TGleamGauge: composing the image (Draw)
//-----------------------------------------------------------------------------

namespace {

// A fill end beyond the bitmap only shows its left part: once the fill is at
// least twice the bitmap wide, the visible columns no longer depend on its
// length, so longer fills are drawn at that length (same pixels, bounded work).
int32_t drawableFillEnd(int64_t fillEnd, int32_t width) {
    return int32_t(std::clamp<int64_t>(fillEnd, 0, 2 * int64_t(width) + 2));
}

// The frame, written straight into the image, pixel for pixel what the
// canvas draws for it: Rectangle(0, 0, w, h) with a pen in `outline` (the
// grey A0A0A0 by default) on a white inside, a silver line from (1, 0) to
// (w - 1, 0), end excluded, and the four corners in the white-silver blend.
void drawFrame(const TImageArea& image, bool fillInside, TColor outline) {
    const int32_t w = image.Width;
    const int32_t h = image.Height;
    const TRGB grey = toRGB(channelsOf(outline));
    const TRGB silver = toRGB(channelsOf(clSilver));
    const TRGB white = toRGB(channelsOf(clWhite));
    static const TRGB corner = toRGB(channelsOf(BlendColor(clWhite, clSilver, 50)));
    const size_t inner = size_t(std::max(w - 2, 0));
    const ptrdiff_t stride = image.RowStride();
    auto* line = reinterpret_cast<uint8_t*>(image.Row(0));
    for (int32_t y = 0; y < h; ++y, line += stride) {
        TRGB* row = reinterpret_cast<TRGB*>(line);
        if (y == 0 || y == h - 1) {
            fillRun(row, size_t(w), y == 0 ? silver : grey);
            row[0] = row[w - 1] = corner;
        } else {
            row[0] = row[w - 1] = grey;
            if (fillInside) fillRun(row + 1, inner, white);
        }
    }
}

// One grey shade of the track mapped onto a channel c of TrackColor: shades
// up to silver's 192 scale down with c, lighter ones keep their distance to
// white in proportion; c = 192 gives the shade itself.
uint8_t trackShade(int32_t shade, int32_t c) {
    constexpr int32_t pivot = 192;
    if (shade <= pivot) return uint8_t(shade * c / pivot);
    return uint8_t(c + (shade - pivot) * (255 - c) / (255 - pivot));
}

// Maps the track's grey pixels inside `area` onto `color` (see TrackColor).
void tintTrack(const TImageArea& image, const TRect& area, TColor color) {
    const TChannels c = channelsOf(color);
    std::array<std::array<uint8_t, 256>, 3> table{};
    for (int32_t shade = 0; shade < 256; ++shade) {
        table[0][size_t(shade)] = trackShade(shade, c.B);
        table[1][size_t(shade)] = trackShade(shade, c.G);
        table[2][size_t(shade)] = trackShade(shade, c.R);
    }
    const TRect a = Intersect(area, {0, 0, image.Width, image.Height});
    for (int32_t y = a.Top; y < a.Bottom; ++y) {
        TRGB* row = image.Row(y);
        for (int32_t x = a.Left; x < a.Right; ++x) {
            row[x].b = table[0][row[x].b];
            row[x].g = table[1][row[x].g];
            row[x].r = table[2][row[x].r];
        }
    }
}

// The colour's luma, 0 .. 255 (Rec. 601 weights, truncated).
int32_t lumaOf(TColor color) {
    const TChannels c = channelsOf(color);
    return (299 * c.R + 587 * c.G + 114 * c.B) / 1000;
}

// Black or white, whichever stands out more from `color`.
TColor contrastingColor(TColor color) { return lumaOf(color) >= 128 ? clBlack : clWhite; }

// The grey of the colour's luma: the disabled look of a fill.
TColor greyOf(TColor color) {
    const auto v = uint8_t(lumaOf(color));
    return RGB(v, v, v);
}

// What the bar is drawn from, resolved from the gauge's properties.
struct TBarLook {
    bool AltMode = false;
    bool Marquee = false;
    TRatio Fraction{0, 1};
    uint8_t MarqueeSize = 0;
    uint8_t MarqueeFade = 0;
    TColor FillColor = clLime;
    TColor BandColor = clLime;
    TColor TrackColor = GaugeTrackColor;
    TColor FrameColor = GaugeFrameColor;
};

// How the horizontal bar is turned into the gauge's image: Mirrored swaps
// its ends, Vertical then turns it a quarter counter-clockwise, so that the
// bar's column x lands on row L - 1 - x (L the bar's length) and its row y
// on column y; mirrored and turned, column x lands on row x.
struct TTurn {
    bool Vertical = false;
    bool Mirrored = false;

    // The bar's rectangle [Left, Right) x [Top, Bottom) as it lies in the
    // gauge's image of w x h pixels.
    TRect Place(const TRect& r, int32_t w, int32_t h) const {
        if (!Vertical) return Mirrored ? TRect{w - r.Right, r.Top, w - r.Left, r.Bottom} : r;
        if (Mirrored) return {r.Top, r.Left, r.Bottom, r.Right};
        return {r.Top, h - r.Right, r.Bottom, h - r.Left};
    }
};

// Writes the bar (the gauge's transposed size when turned) into `image`.
void turnInto(const TBitmap& bar, TBitmap& image, const TTurn& turn) {
    const int32_t w = image.Width();
    const int32_t h = image.Height();
    if (!turn.Vertical) {
        for (int32_t y = 0; y < h; ++y) {
            const TRGB* from = bar.Row(y);
            TRGB* to = image.Row(y);
            for (int32_t x = 0; x < w; ++x) to[x] = from[w - 1 - x];
        }
        return;
    }
    // Image row Y is bar column (Mirrored ? Y : h - 1 - Y), read down the
    // bar's rows (whose distance need not be a whole number of pixels).
    const ptrdiff_t stride = bar.RowStride();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* from = bar.ScanLine(0) + size_t(turn.Mirrored ? y : h - 1 - y) * sizeof(TRGB);
        TRGB* to = image.Row(y);
        for (int32_t x = 0; x < w; ++x, from += stride) std::memcpy(to + x, from, sizeof(TRGB));
    }
}

// The bar as the horizontal gauge shows it, of the image's size: frame,
// track, fill or band; no text. Returns the fill's end R.Right (0 without a
// fill), for the text's split.
// The frame and the track (or the frame's white inside), from column `from`
// of the track on: the first layers of every bar.
void drawBase(const TImageArea& image, const TBarLook& look, int32_t from) {
    int32_t trackWidth = 0;
    int32_t glossHeight = 0;
    const bool track = !look.AltMode && glossSize({1, 1, image.Width, image.Height}, trackWidth, glossHeight);
    drawFrame(image, /*fillInside=*/!track, look.FrameColor);
    if (!track) return;
    paintGloss(image, 1, 1, trackWidth, glossHeight, look.FillColor, /*Track=*/true, from);
    if (ColorToRGB(look.TrackColor) != GaugeTrackColor)
        tintTrack(image, {std::max(from, 1), 1, 1 + trackWidth, 1 + glossHeight}, look.TrackColor);
}

int32_t composeBar(const TImageArea& image, const TBarLook& look) {
    const int32_t w = image.Width;
    const int32_t h = image.Height;
    // The glosses are written straight into the image, each where it shows:
    // the track covers the whole inside (so the frame need not fill it), and
    // where the fill's gloss lies over it the track is left out.
    int32_t glossHeight = 0;
    const int32_t fillEnd = look.Marquee ? 0 : drawableFillEnd(RoundScaled(w, look.Fraction), w);
    int32_t fillWidth = 0;
    const bool fill = !look.Marquee && glossSize({1, 1, fillEnd, h}, fillWidth, glossHeight);

    drawBase(image, look, fill ? fillEnd - 1 : 0);

    // The fraction stays an exact ratio until the rounding steps divide it out.
    if (look.Marquee) {
        TRect r{1, 1, w, h};
        const int64_t right = RoundScaled(w, look.Fraction);
        const int64_t length = RoundScaled(w, {look.MarqueeSize, 100});
        r.Right = int32_t(right);
        r.Left = int32_t(right - length);
        if (r.Right > 0) paintBand(image, r, look.BandColor, look.MarqueeSize, look.MarqueeFade);
    } else if (fill) {
        paintGloss(image, 1, 1, fillWidth, glossHeight, look.FillColor, /*Track=*/false, 0);
    }
    return fill ? fillEnd : 0;
}

}  // namespace

void TGleamGauge::Draw(TCanvas& Canvas, int32_t x, int32_t y, int32_t Pos, int32_t Max) const {
    CheckGuiThread("Draw");
    (void)Pos;  // the image always shows the gauge's own Position, Min and Max
    (void)Max;
    const int32_t w = Width();
    const int32_t h = Height();
    if (w <= 0 || h <= 0) return;

    TBarLook look;
    look.AltMode = FAltMode;
    look.Marquee = FMarquee;
    look.Fraction = fillFraction(FMarquee, FMarqueeP, FPosition, FMin, FMax);
    look.MarqueeSize = FMarqueeSize;
    look.MarqueeFade = FMarqueeFade;
    // Disabled, the fill and the band lose their colour.
    look.FillColor = Enabled() ? FillColor() : greyOf(FillColor());
    look.BandColor = Enabled() ? BandColor() : greyOf(BandColor());
    look.TrackColor = FTrackColor;
    look.FrameColor = FFrameColor;

    TBitmap image;
    image.SetPixelFormat(pf24bit);
    // The frame and the track (or the frame's white inside) cover every
    // pixel, so the memory need not be cleared.
    image.SetSize(w, h, TBitmap::TContents::Undefined);
    const TTurn turn{FOrientation == goVertical, FInverted};
    int32_t fillEnd = 0;
    if (!turn.Vertical && !turn.Mirrored) {
        fillEnd = composeBar(TImageArea::Whole(image), look);
    } else {
        TBitmap bar;
        bar.SetPixelFormat(pf24bit);
        bar.SetSize(turn.Vertical ? h : w, turn.Vertical ? w : h, TBitmap::TContents::Undefined);
        fillEnd = composeBar(TImageArea::Whole(bar), look);
        turnInto(bar, image, turn);
    }

    if (FShowPosText) {
        const std::string text = PosText();
        TCanvas& canvas = image.Canvas();
        canvas.SetFont(Font());
        if (!Enabled()) canvas.Font().SetColor(clGrayText);
        canvas.Brush().SetStyle(bsClear);
        const TSize extent = canvas.TextExtent(text);
        const auto tx = int32_t((int64_t(w) - extent.cx) / 2);
        const auto ty = int32_t((int64_t(h) - extent.cy) / 2);
        // Over the fill (its gloss's columns 1 .. fillEnd - 2 of the bar, the
        // inside rows) the text is drawn again in the contrasting colour, on
        // a copy of the image, and that part is taken from the copy.
        const TRect fillArea = turn.Place({1, 1, fillEnd - 1, (turn.Vertical ? w : h) - 1}, w, h);
        const bool split = FPosTextContrast && fillArea.Right > fillArea.Left && fillArea.Bottom > fillArea.Top;
        std::optional<TBitmap> over;
        if (split) {
            over.emplace();
            over->SetSize(w, h, TBitmap::TContents::Undefined);
            for (int32_t row = 0; row < h; ++row)
                std::memcpy(over->Row(row), image.Row(row), size_t(w) * sizeof(TRGB));
        }
        canvas.TextOut(tx, ty, text);
        if (split) {
            TCanvas& contrast = over->Canvas();
            contrast.SetFont(Font());
            contrast.Font().SetColor(contrastingColor(look.FillColor));
            contrast.Brush().SetStyle(bsClear);
            contrast.TextOut(tx, ty, text);
            const TRect a = Intersect(fillArea, {0, 0, w, h});
            for (int32_t row = a.Top; row < a.Bottom; ++row)
                std::memcpy(image.Row(row) + a.Left, over->Row(row) + a.Left, size_t(a.Right - a.Left) * sizeof(TRGB));
        }
    }

    Canvas.SetCopyMode(SRCCOPY);
    Canvas.Draw(x, y, image);
}

}  // namespace gleam
