// The gauge module.
//
// Index:
//   [SECTION] Colour channels and BlendColor
//   [SECTION] Gloss renderer (DrawGloss)
//   [SECTION] Marquee band renderer (DrawMarqueeBand)
//   [SECTION] TGleamGauge: construction, setters, timer
//   [SECTION] TGleamGauge: composing the image (Draw)

#include <gleamgauge/gauge/GleamGauge.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <gleamgauge/gauge/Proportions.h>

namespace gleam {

//-----------------------------------------------------------------------------
// [SECTION] Colour channels and BlendColor
//-----------------------------------------------------------------------------

namespace {

// One colour as three signed channels, so that differences can go negative.
struct TChannels {
    int32_t R;
    int32_t G;
    int32_t B;
};

TChannels channelsOf(TColor color) {
    TColor rgb = ColorToRGB(color);
    return {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
}

TChannels channelsOf(TRGB p) { return {p.r, p.g, p.b}; }

TRGB toRGB(TChannels c) { return {uint8_t(c.B), uint8_t(c.G), uint8_t(c.R)}; }

// from + (to - from) x num div den on each channel, truncated toward zero.
// The product is 64-bit: num can be any row number of a tall image.
TChannels interpolate(TChannels from, TChannels to, int64_t num, int64_t den) {
    auto step = [&](int32_t a, int32_t b) { return int32_t(a + (int64_t(b) - a) * num / den); };
    return {step(from.R, to.R), step(from.G, to.G), step(from.B, to.B)};
}

}  // namespace

TColor BlendColor(TColor Color, TColor Base, uint8_t Percent) {
    const int32_t d = BlendFactor(Percent);
    const TChannels c = channelsOf(Color);
    const TChannels b = channelsOf(Base);
    // An arithmetic shift is floor division by 256, as the blend requires.
    auto mix = [d](int32_t color, int32_t base) { return base + (((color - base) * d) >> 8); };
    return RGB(uint8_t(mix(c.R, b.R)), uint8_t(mix(c.G, b.G)), uint8_t(mix(c.B, b.B)));
}

//-----------------------------------------------------------------------------
// [SECTION] Gloss renderer (DrawGloss)
//-----------------------------------------------------------------------------

namespace {

struct TGlossAnchors {
    TChannels C1, C2, C3, C4;  // top row, upper band end, lower band start, lower band end
    TChannels E1, E2;          // edge shade at the outermost column, and from column 25 inwards
};

TGlossAnchors glossAnchors(TColor color, bool track) {
    if (track) {
        return {{253, 253, 253}, {218, 218, 218}, {160, 160, 160},
                {213, 213, 213}, {200, 200, 200}, {253, 253, 253}};
    }
    return {channelsOf(BlendColor(color, clWhite, 5)),  channelsOf(BlendColor(color, clWhite, 50)),
            channelsOf(BlendColor(color, clBlack, 60)), channelsOf(BlendColor(color, clBlack, 80)),
            channelsOf(BlendColor(color, clBlack, 50)), channelsOf(BlendColor(color, clWhite, 50))};
}

// Columns closer than this to either end are shaded toward the edge colour.
constexpr int32_t GlossEdgeColumns = 25;

// Outer-ring pixel: a 2^-shift step from C toward E, rounding toward minus
// infinity (an arithmetic shift).
TRGB ringPixel(TChannels c, TChannels e, int shift) {
    return toRGB({c.R + ((e.R - c.R) >> shift), c.G + ((e.G - c.G) >> shift), c.B + ((e.B - c.B) >> shift)});
}

// Body pixel: halfway from C to E, rounded toward C.
TRGB bodyPixel(TChannels c, TChannels e) {
    return toRGB({c.R + (e.R - c.R) / 2, c.G + (e.G - c.G) / 2, c.B + (e.B - c.B) / 2});
}

// Writes count copies of pixel. Sixteen pixels are 48 bytes, a whole number
// of 16-byte words, so after the first sixteen the run goes on in copies of
// that block, which the compiler turns into a few wide stores.
void fillRun(TRGB* at, size_t count, TRGB pixel) {
    constexpr size_t block = 16;
    size_t done = 0;
    for (; done < std::min(count, block); ++done) at[done] = pixel;
    for (; done + block <= count; done += block) std::memcpy(at + done, at, sizeof(TRGB) * block);
    for (; done < count; ++done) at[done] = pixel;
}

}  // namespace

void DrawGloss(TCanvas& Canvas, const TRect& Rect, TColor Color, bool Track) {
    const int64_t width = Rect.Width() - 1;
    const int64_t height = Rect.Height() - 1;
    if (width <= 0 || height <= 1) return;
    // A side beyond the 32-bit range is refused by the bitmap as too large.
    const int32_t w = int32_t(std::min<int64_t>(width, std::numeric_limits<int32_t>::max()));
    const int32_t h = int32_t(std::min<int64_t>(height, std::numeric_limits<int32_t>::max()));

    TBitmap image;
    image.SetPixelFormat(pf24bit);
    // Every column of every row is written below, so the memory need not be cleared.
    image.SetSize(w, h, TBitmap::TContents::Undefined);
    std::vector<TRGB> rowColors(static_cast<size_t>(h));

    const TGlossAnchors a = glossAnchors(Color, Track);
    const int32_t split = GlossBandSplit(h);
    for (int32_t y = 0; y < split; ++y) rowColors[size_t(y)] = toRGB(interpolate(a.C1, a.C2, y, split));
    for (int32_t y = split; y < h; ++y) rowColors[size_t(y)] = toRGB(interpolate(a.C3, a.C4, y, h));

    // Only the left half is computed (the middle column included when the
    // width is odd); each pixel is mirrored to column last - x. Past the edge
    // columns every column of a row is alike, so the middle run is one fill.
    const int32_t half = w / 2 + w % 2;
    const int32_t last = w - 1;
    const int32_t shaded = std::min(half, GlossEdgeColumns);
    std::vector<TChannels> edge(static_cast<size_t>(shaded));
    for (int32_t x = 0; x < shaded; ++x) edge[size_t(x)] = interpolate(a.E1, a.E2, x, GlossEdgeColumns);

    for (int32_t y = 0; y < h; ++y) {
        const TChannels c = channelsOf(rowColors[size_t(y)]);
        const bool ring = y < split || y == h - 1;
        TRGB* row = image.Row(y);
        // Each edge pixel is written at x and mirrored to last - x (for the
        // middle column of an odd width that is the same pixel twice).
        auto put = [row, last](int32_t x, TRGB p) {
            row[x] = p;
            row[last - x] = p;
        };
        put(0, ringPixel(c, edge[0], 3));
        if (ring) {
            for (int32_t x = 1; x < shaded; ++x) put(x, ringPixel(c, edge[size_t(x)], 2));
        } else {
            for (int32_t x = 1; x < shaded; ++x) put(x, bodyPixel(c, edge[size_t(x)]));
        }
        if (half > GlossEdgeColumns) {
            const TRGB p = ring ? ringPixel(c, a.E2, 2) : bodyPixel(c, a.E2);
            fillRun(row + GlossEdgeColumns, size_t(last - 2 * GlossEdgeColumns + 1), p);
        }
    }

    Canvas.Draw(Rect.Left, Rect.Top, image);
}

//-----------------------------------------------------------------------------
// [SECTION] Marquee band renderer (DrawMarqueeBand)
//-----------------------------------------------------------------------------

namespace {

// The share of the underlying pixel, in 256ths, that the band's middle keeps.
constexpr int32_t BandMiddleWeight = 95;

// One weight per band column: 95 in the middle, rising toward 254 across
// each feathered end; columns that no step reaches stay 0 (pure colour).
std::vector<uint8_t> bandWeights(int32_t n, int32_t f) {
    std::vector<uint8_t> weight(size_t(n), 0);
    for (int32_t i = 0; i < n - f; ++i) {
        if (i < f) {
            const int64_t t = TruncScaled({159, f}, f - i);
            const auto g = uint8_t((t + 96) * 255 / 256);
            weight[size_t(i)] = g;
            weight[size_t(n - 1 - i)] = g;
        } else {
            weight[size_t(i)] = uint8_t(BandMiddleWeight);
        }
    }
    return weight;
}

// One tinted byte: it keeps weight/256 of its distance from the band
// colour's channel; an arithmetic shift rounds the quotient toward minus
// infinity, so the result lies between the colour and the old value.
inline uint8_t tint(int32_t pixel, int32_t weight, int32_t color) {
    return uint8_t(color + ((weight * (pixel - color)) >> 8));
}

// Tints `bytes` bytes of a row. Sixteen bytes at a time go through a local
// copy: the compiler then knows the row does not overlap the weights and
// colours and handles each block with a few vector instructions.
void tintRun(uint8_t* run, const int16_t* weight, const int16_t* color, size_t bytes) {
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        uint8_t block[16];
        std::memcpy(block, run + i, sizeof block);
        for (size_t k = 0; k < 16; ++k) block[k] = tint(block[k], weight[i + k], color[i + k]);
        std::memcpy(run + i, block, sizeof block);
    }
    for (; i < bytes; ++i) run[i] = tint(run[i], weight[i], color[i]);
}

}  // namespace

void DrawMarqueeBand(TBitmap& Bitmap, const TRect& Rect, TColor Color, uint8_t Size, uint8_t Fade) {
    if (Rect.Width() - 1 <= 0 || Rect.Height() - 1 <= 1) return;
    const int32_t bw = Bitmap.Width();
    const int32_t bh = Bitmap.Height();
    // The length follows the bitmap's width, not the rectangle's.
    const auto n = int32_t(TruncScaled({bw, 100}, Size));
    if (n <= 0) return;
    const auto f = int32_t(TruncScaled({n, 100}, Fade));
    const std::vector<uint8_t> weight = bandWeights(n, f);

    // Band column j lies at x = Rect.Left + j; clip the run to the bitmap once.
    const int64_t left = Rect.Left;
    const auto first = int32_t(std::max<int64_t>(0, -left));
    const auto end = int32_t(std::min<int64_t>(n, int64_t(bw) - left));
    if (first >= end) return;

    // The visible run as bytes in memory order (b, g, r per pixel): each
    // byte's weight and the band colour's matching channel, so that each row
    // is tinted by one plain loop over its bytes.
    const TChannels c = channelsOf(Color);
    const size_t bytes = size_t(end - first) * 3;
    std::vector<int16_t> byteWeight(bytes);
    std::vector<int16_t> byteColor(bytes);
    for (int32_t j = first; j < end; ++j) {
        const size_t at = size_t(j - first) * 3;
        const int16_t w = weight[size_t(j)];
        byteWeight[at] = byteWeight[at + 1] = byteWeight[at + 2] = w;
        byteColor[at] = int16_t(c.B);
        byteColor[at + 1] = int16_t(c.G);
        byteColor[at + 2] = int16_t(c.R);
    }
    for (int32_t y = 0; y < bh; ++y)
        tintRun(reinterpret_cast<uint8_t*>(Bitmap.Row(y) + (left + first)), byteWeight.data(), byteColor.data(), bytes);
}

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
      FShowPosText(false) {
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
    FAltMode = Value;
    Invalidate();
}

void TGleamGauge::SetMarquee(bool Value) {
    FMarquee = Value;
    AccessibleChanged(TAccessibleChange::States);
    FTimer->SetEnabled(Value);  // may throw when no timer is available: then no repaint
    Paint();
}

void TGleamGauge::SetMarqueeFade(uint8_t Value) {
    FMarqueeFade = Value;
    Paint();
}

void TGleamGauge::SetMarqueeSize(uint8_t Value) {
    FMarqueeSize = Value;
    Paint();
}

void TGleamGauge::SetMarqueeSpeed(uint8_t Value) {
    FMarqueeSpeed = Value;
    FTimer->SetInterval(Value);
}

void TGleamGauge::SetMax(int32_t Value) {
    if (Value == FMax) return;
    FMax = Value;
    AccessibleChanged(TAccessibleChange::Value);
    Paint();
}

void TGleamGauge::SetMin(int32_t Value) {
    if (Value == FMin) return;
    FMin = Value;
    AccessibleChanged(TAccessibleChange::Value);
    Paint();
}

void TGleamGauge::SetPercentage(bool Value) {
    if (Value == FPercentage) return;
    FPercentage = Value;
    AccessibleChanged(TAccessibleChange::Name);
    Paint();
}

void TGleamGauge::SetPosition(int32_t Value) {
    // The unclamped value is compared, and Max is tested before Min, so an
    // inverted range stores Max for values above it and Min for all others.
    if (Value == FPosition) return;
    FPosition = Value > FMax ? FMax : Value < FMin ? FMin : Value;
    AccessibleChanged(TAccessibleChange::Value);
    Paint();
}

void TGleamGauge::SetPosTextPrefix(const std::string& Value) {
    if (Value == FPosTextPrefix) return;
    FPosTextPrefix = Value;
    AccessibleChanged(TAccessibleChange::Name);
    Paint();
}

void TGleamGauge::SetPosTextSuffix(const std::string& Value) {
    if (Value == FPosTextSuffix) return;
    FPosTextSuffix = Value;
    AccessibleChanged(TAccessibleChange::Name);
    Paint();
}

void TGleamGauge::SetShowPosText(bool Value) {
    if (Value == FShowPosText) return;
    FShowPosText = Value;
    AccessibleChanged(TAccessibleChange::Name);
    Paint();
}

void TGleamGauge::AddPosition(int32_t APos) {
    const int64_t sum = int64_t(FPosition) + APos;
    SetPosition(int32_t(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max())));
}

void TGleamGauge::TimerTick(TComponent* Sender) {
    (void)Sender;
    if (FMarqueeP >= FMarqueeSize + 100) FMarqueeP = 0;
    Invalidate();
    ++FMarqueeP;
}

// A tick moves the phase P through 1 .. L (L = MarqueeSize + 100) and from L
// back to 1, so once P lies in 1 .. L, every L further ticks bring it back.
void TGleamGauge::AdvanceMarquee(int64_t Ticks) {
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

void TGleamGauge::Paint() {
    if (!Visible()) return;
    TCanvasLock lock(Canvas());
    Draw(Canvas(), 0, 0, FPosition, FMax);
}

void TGleamGauge::FontChanged() { Invalidate(); }

std::string TGleamGauge::PosText() const {
    return FPosTextPrefix + positionNumber(FPercentage, FPosition, fillFraction(FMarquee, FMarqueeP, FPosition, FMin, FMax)) +
           FPosTextSuffix;
}

TAccessibleDescription TGleamGauge::AccessibleDescription() const {
    TAccessibleDescription d = TGraphicControl::AccessibleDescription();
    d.Role = TAccessibleRole::ProgressBar;
    d.HasText = FShowPosText;
    if (FShowPosText) {
        d.Text = PosText();
        d.Name = d.Text;
    }
    d.Set(TAccessibleState::Busy, FMarquee);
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

}  // namespace

void TGleamGauge::Draw(TCanvas& Canvas, int32_t x, int32_t y, int32_t Pos, int32_t Max) const {
    (void)Pos;  // the image always shows the gauge's own Position, Min and Max
    (void)Max;
    const int32_t w = Width();
    const int32_t h = Height();
    if (w <= 0 || h <= 0) return;

    TBitmap image;
    image.SetPixelFormat(pf24bit);
    // The frame's Rectangle covers every pixel first, so the memory need not be cleared.
    image.SetSize(w, h, TBitmap::TContents::Undefined);
    TCanvas& canvas = image.Canvas();

    // Frame: grey outline on a white inside, a silver top edge, softened corners.
    const TColor corner = BlendColor(clWhite, clSilver, 50);
    canvas.Brush().SetStyle(bsSolid);
    canvas.Pen().SetColor(0xA0A0A0);
    canvas.Rectangle(0, 0, w, h);
    canvas.Pen().SetColor(clSilver);
    canvas.MoveTo(1, 0);
    canvas.LineTo(w - 1, 0);
    canvas.SetPixel(0, 0, corner);
    canvas.SetPixel(0, h - 1, corner);
    canvas.SetPixel(w - 1, 0, corner);
    canvas.SetPixel(w - 1, h - 1, corner);

    TRect r{1, 1, w, h};
    if (!FAltMode) DrawGloss(canvas, r, Color(), /*Track=*/true);

    // The fraction stays an exact ratio until the rounding steps divide it out.
    const TRatio fraction = fillFraction(FMarquee, FMarqueeP, FPosition, FMin, FMax);
    if (FMarquee) {
        const int64_t right = RoundScaled(w, fraction);
        const int64_t length = RoundScaled(w, {FMarqueeSize, 100});
        r.Right = int32_t(right);
        r.Left = int32_t(right - length);
        if (r.Right > 0) DrawMarqueeBand(image, r, Color(), FMarqueeSize, FMarqueeFade);
    } else {
        r.Right = drawableFillEnd(RoundScaled(w, fraction), w);
        if (r.Right > 0) DrawGloss(canvas, r, Color(), /*Track=*/false);
    }

    if (FShowPosText) {
        const std::string text = FPosTextPrefix + positionNumber(FPercentage, FPosition, fraction) + FPosTextSuffix;
        canvas.SetFont(Font());
        canvas.Brush().SetStyle(bsClear);
        const TSize extent = canvas.TextExtent(text);
        canvas.TextOut(int32_t((int64_t(w) - extent.cx) / 2), int32_t((int64_t(h) - extent.cy) / 2), text);
    }

    Canvas.SetCopyMode(SRCCOPY);
    Canvas.Draw(x, y, image);
}

}  // namespace gleam
