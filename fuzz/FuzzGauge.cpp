// A libFuzzer target that reads its input as a program of operations on one
// gauge and checks, after every operation, what must always hold.
//
// Index:
//   [SECTION] Reading the program
//   [SECTION] The world a program runs in
//   [SECTION] Invariants
//   [SECTION] Operations
//   [SECTION] Entry points
//
// Each input gets a fresh gauge on a long-lived headless window, and every
// global switch a program can flip (timers, fonts, failing allocations, row
// order, system colours) is put back before the next input, so an input
// always behaves the same on its own.
//
// What must hold after every operation: no crash and no sanitizer report
// (the sanitizers see to that); the timer's Enabled equals Marquee and its
// Interval equals MarqueeSpeed; the phase lies in 0 .. 355 and, right after a
// tick, in 1 .. MarqueeSize + 100; the gauge's canvas is unlocked; no bitmap
// outlives the operation that made it; pixels outside the gauge's image on a
// bitmap it is drawn onto, and outside its area on its window, are untouched;
// an image drawn at an offset is the image drawn at (0, 0), moved; the
// stored Position is what the clamp rule makes of the value written; and,
// whenever no text is shown, the image's pixels are those of an independent
// model of the gauge (tests/GaugeModel.h): after every operation that
// changes the image, in the columns where faults show first (the frame, the
// gloss's ends, around the fill's end and the band's ends, one moving
// column), and every pixel of every eighth such image of a small gauge and
// of the program's last image.
//
// Font names come from a list of real and odd names and, when the
// environment variable GLEAM_FUZZ_FONT_FAMILIES names a file of family names
// (fuzz/make-fonts.py writes one with faces of every kind FreeType reads,
// whole, cut short and broken), from that file too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

// The model is the fuzzer's oracle, not code under test: no coverage for it.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#include "../tests/GaugeModel.h"
#pragma clang attribute pop

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Colors.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/graphics/FontEngine.h>
#include <gleamgauge/platform/core/HeadlessBackend.h>
#include <gleamgauge/platform/controls/WinControl.h>
#include "support/TestHooks.h"

namespace gleam {
namespace {

// An invariant that does not hold: print what and where, then abort so that
// libFuzzer keeps the input.
[[noreturn]] void Violated(const char* what, size_t op) {
    std::fprintf(stderr, "invariant violated after operation %zu: %s\n", op, what);
    std::abort();
}

//-----------------------------------------------------------------------------
// [SECTION] Reading the program
//-----------------------------------------------------------------------------

// Bytes of the input, read front to back; past the end every read gives 0.
class TProgramReader {
public:
    TProgramReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

    bool AtEnd() const { return FPos >= FSize; }

    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }

    uint32_t Raw(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint32_t(Byte()) << (8 * i);
        return v;
    }

    bool Boolean() { return (Byte() & 1) != 0; }

    // Any 32-bit value, with the extremes and the small values one selector
    // byte away, since they are where arithmetic goes wrong.
    int32_t Int32() {
        switch (Byte() % 8) {
            case 0: return std::numeric_limits<int32_t>::min();
            case 1: return std::numeric_limits<int32_t>::max();
            case 2: return 0;
            case 3: return -1;
            case 4: return int32_t(int8_t(Byte()));
            case 5: return int32_t(int16_t(Raw(2)));
            case 6: return std::numeric_limits<int32_t>::max() - int32_t(Byte());
            default: return int32_t(Raw(4));
        }
    }

    // A coordinate that mostly lands near a small target but can be anything.
    int32_t Offset() { return (Byte() & 1) ? int32_t(int8_t(Byte())) : Int32(); }

    // Texts: empty, raw bytes of any value, very long ones, and raw bytes
    // wrapped in UTF-8 fragments, valid and invalid, at either end.
    std::string Text() {
        switch (Byte() % 4) {
            case 0: return {};
            case 1: return Chunk(Byte());
            case 2: {
                const std::string chunk = Chunk(1 + Byte() % 16);
                if (chunk.empty()) return {};  // the input ended
                const size_t length = 256 * (1 + size_t(Byte() % 64));  // up to 16 KiB
                std::string text;
                while (text.size() < length) text += chunk;
                return text;
            }
            default: {
                const std::string prefix = Fragment(Byte());
                const std::string middle = Chunk(Byte() % 32);
                return prefix + middle + Fragment(Byte());
            }
        }
    }

private:
    std::string Chunk(size_t length) {
        std::string s;
        for (size_t i = 0; i < length && !AtEnd(); ++i) s += char(Byte());
        return s;
    }

    static std::string Fragment(uint8_t which) {
        static const char* const fragments[] = {
            "",
            "\x80",              // a lone continuation byte
            "\xC3",              // a two-byte sequence cut short
            "\xE2\x82",          // a three-byte sequence cut short
            "\xF0\x9F\x98",      // a four-byte sequence cut short
            "\xFF\xFE",          // bytes that never occur in UTF-8
            "\xC0\xAF",          // an overlong encoding
            "\xED\xA0\x80",      // an encoded surrogate
            "\xF4\x90\x80\x80",  // beyond U+10FFFF
            "\xC3\xA9",          // e acute
            "\xE2\x82\xAC",      // the euro sign
            "\xF0\x9F\x98\x80",  // an emoji outside the basic plane
            "\xCC\x81",          // a combining accent with nothing to combine with
            "\xE2\x80\x8F",      // a right-to-left mark
            "\xD7\xA9\xD7\x9C",  // Hebrew letters
            "\t\r\n",
        };
        // One more choice than the table holds: an embedded NUL.
        constexpr size_t count = sizeof(fragments) / sizeof(fragments[0]);
        if (which % (count + 1) == count) return std::string("\0x", 2);
        return fragments[which % (count + 1)];
    }

    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

//-----------------------------------------------------------------------------
// [SECTION] The world a program runs in
//-----------------------------------------------------------------------------

// The window the gauge sits on. Small, so that comparing all of it after
// every operation is cheap; gauges larger than it are clipped.
constexpr int32_t WindowWidth = 256;
constexpr int32_t WindowHeight = 64;

// Sizes mostly stay small enough that one input runs in milliseconds; now
// and then a gauge is as wide or as tall as the render tool allows (16384),
// with the other side small.
constexpr int32_t MaxGaugeWidth = 2048;
constexpr int32_t MaxGaugeHeight = 128;
constexpr int32_t MaxSide = 16384;

// Font names: installed families, generic ones, fontconfig pattern syntax,
// names that are no names; the generated families are added at start-up.
std::vector<std::string>& FontNames() {
    static std::vector<std::string> names = [] {
        std::vector<std::string> n = {
            "Tahoma", "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "Noto Color Emoji", "Terminus",
            "Inter", "Inter Variable", "sans-serif", "monospace", "emoji", "", " ", "*", ":", "-",
            "Tahoma:pixelsize=100000", "DejaVu Sans:style=Bold Oblique", "Tahoma,Arial", "Tahoma\\", "\\\\",
            std::string("Ta\0homa", 8), "\xff\xfe", "\xc3\xa4", "/usr/share/fonts", "../../etc/passwd",
            std::string(4096, 'A'), "%s%n%s", "Arial", "Helvetica", "MS Sans Serif",
        };
        if (const char* file = std::getenv("GLEAM_FUZZ_FONT_FAMILIES")) {
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);)
                if (!line.empty()) n.push_back(line);
        }
        return n;
    }();
    return names;
}

// The background of every target bitmap: a pattern that no gauge pixel
// reproduces by accident over a whole area.
TRGB Pattern(int32_t x, int32_t y, uint8_t seed) {
    const auto v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ seed;
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
}

class TWorld {
public:
    TWorld() {
        Application.SetBackend(&FBackend);
        FWindow.SetClientSize(WindowWidth, WindowHeight);
        FWindow.Show();
        Application.ProcessMessages();
        FBaselineBitmaps = TBitmap::LiveCount();
    }

    // Puts every global switch back, so inputs do not influence each other.
    void Reset() {
        ++FPrograms;
        TTestHooks::FailAllocations(0);
        TTestHooks::SetDefaultRowOrder(TRowOrder::TopDown);
        TTestHooks::SetTimersAvailable(true);
        TTestHooks::SetFontsAvailable(true);
        ResetSystemColors();
        Application.ProcessMessages();
        FBackend.ClearMessageBoxes();
        if (THeadlessBackend::TWindowState* state = FBackend.Window(FWindow.Handle())) state->PresentedAreas.clear();
    }

    THeadlessBackend& Backend() { return FBackend; }
    TWinControl& Window() { return FWindow; }
    int64_t BaselineBitmaps() const { return FBaselineBitmaps; }
    int64_t PixelBudget() const { return FPixelBudget; }
    void SetPixelBudget(int64_t pixels) { FPixelBudget = pixels; }
    void SpendPixels(int64_t pixels) { FPixelBudget -= pixels; }
    // Counts Reset calls, so that a check can tell one program from the next.
    uint64_t Programs() const { return FPrograms; }
    std::vector<TRGB>& SnapshotBuffer() { return FSnapshot; }

private:
    std::vector<TRGB> FSnapshot;
    THeadlessBackend FBackend;
    TWinControl FWindow{nullptr};
    int64_t FBaselineBitmaps = 0;
    uint64_t FPrograms = 0;
    int64_t FPixelBudget = 0;
};

TWorld& World() {
    static TWorld world;
    return world;
}

//-----------------------------------------------------------------------------
// [SECTION] Invariants
//-----------------------------------------------------------------------------

// The invariant checks walk many pixels; coverage of their comparisons says
// nothing about the gauge and would only slow the fuzzer and mislead it.
#define GLEAM_NO_COVERAGE __attribute__((no_sanitize("coverage")))

// The columns From .. To - 1 of one row.
struct TSpan {
    int32_t From;
    int32_t To;
};

// The runs of a row `width` pixels long that lie outside two holes, each
// hole already clipped to 0 .. width (an empty hole hides nothing). Kept
// free of allocations: it runs for every row of the window after every
// operation.
struct TGaps {
    TSpan Runs[3];
    int Count = 0;
    const TSpan* begin() const { return Runs; }
    const TSpan* end() const { return Runs + Count; }
};

GLEAM_NO_COVERAGE TGaps Outside(int32_t width, TSpan a, TSpan b) {
    if (b.From < a.From) std::swap(a, b);
    TGaps gaps;
    int32_t x = 0;
    for (const TSpan& hole : {a, b}) {
        if (hole.From >= hole.To) continue;
        if (hole.From > x) gaps.Runs[gaps.Count++] = {x, hole.From};
        x = std::max(x, hole.To);
    }
    if (x < width) gaps.Runs[gaps.Count++] = {x, width};
    return gaps;
}

// The columns of `r` on row y of a bitmap `width` wide, or an empty span.
GLEAM_NO_COVERAGE TSpan ColumnsOn(const TRect& r, int32_t y, int32_t width) {
    if (y < r.Top || y >= r.Bottom) return {0, 0};
    return {std::clamp(r.Left, 0, width), std::clamp(r.Right, 0, width)};
}

GLEAM_NO_COVERAGE bool SameRun(const TRGB* a, const TRGB* b, int32_t count) {
    return count <= 0 || std::memcmp(a, b, size_t(count) * sizeof(TRGB)) == 0;
}

// The window's pixels before an operation, to check that the operation left
// everything outside the gauge's area alone. The copy lives in a buffer that
// is kept from one operation to the next, as filling a new one every time
// would cost more than the operation.
class TSurfaceSnapshot {
public:
    GLEAM_NO_COVERAGE TSurfaceSnapshot(TBitmap& surface, std::vector<TRGB>& buffer)
        : FSurface(surface), FWidth(surface.Width()), FPixels(buffer) {
        FPixels.resize(size_t(surface.Width()) * size_t(surface.Height()));
        for (int32_t y = 0; y < surface.Height(); ++y)
            std::memcpy(&FPixels[size_t(y) * size_t(FWidth)], surface.Row(y), size_t(FWidth) * sizeof(TRGB));
    }

    // True when every pixel outside both areas is as it was.
    GLEAM_NO_COVERAGE bool UnchangedOutside(const TRect& a, const TRect& b) const {
        for (int32_t y = 0; y < FSurface.Height(); ++y) {
            const TRGB* now = FSurface.Row(y);
            const TRGB* before = &FPixels[size_t(y) * size_t(FWidth)];
            for (const TSpan& gap : Outside(FWidth, ColumnsOn(a, y, FWidth), ColumnsOn(b, y, FWidth)))
                if (!SameRun(now + gap.From, before + gap.From, gap.To - gap.From)) return false;
        }
        return true;
    }

private:
    TBitmap& FSurface;
    int32_t FWidth;
    std::vector<TRGB>& FPixels;
};

void CheckGauge(TGleamGauge& gauge, size_t op) {
    if (gauge.MarqueeTimer().Enabled() != gauge.Marquee()) Violated("timer Enabled differs from Marquee", op);
    if (gauge.MarqueeTimer().Interval() != gauge.MarqueeSpeed()) Violated("timer Interval differs from MarqueeSpeed", op);
    if (gauge.MarqueePhase() < 0 || gauge.MarqueePhase() > 255 + 100) Violated("phase out of 0 .. 355", op);
    if (gauge.Canvas().LockCount() != 0) Violated("the gauge's canvas stayed locked", op);
    if (TBitmap::LiveCount() != World().BaselineBitmaps()) Violated("a bitmap outlived its operation", op);
}

GLEAM_NO_COVERAGE bool Same(const model::GaugeState& a, const model::GaugeState& b) {
    return a.W == b.W && a.H == b.H && a.Min == b.Min && a.Max == b.Max && a.Position == b.Position &&
           a.AltMode == b.AltMode && a.Marquee == b.Marquee && a.Phase == b.Phase && a.Size == b.Size &&
           a.Fade == b.Fade && a.Color == b.Color && a.BandColor == b.BandColor && a.FrameColor == b.FrameColor &&
           a.TrackColor == b.TrackColor && a.Vertical == b.Vertical && a.Inverted == b.Inverted;
}

// The model's pixel at any column of a gauge, without building its whole
// image: the columns of a gauge wider than any bitmap the model would make
// are taken one at a time, and the checks after every operation look at a
// few columns only.
class TColumnModel {
public:
    GLEAM_NO_COVERAGE explicit TColumnModel(const model::GaugeState& s)
        : FState(s),
          FFill(s.Marquee ? 0 : model::FillEnd(s)),
          FBandLeft(s.Marquee ? model::BandLeft(s) : 0),
          FBandRight(s.Marquee ? model::BandRight(s) : 0),
          FFrame(model::Of(s.FrameColor)),
          FTrackTint(model::Of(s.TrackColor)),
          FBandColor(model::Of(s.BandColor == clNone ? s.Color : s.BandColor)),
          FTrack(int64_t(s.W) - 2, s.H - 2, model::Of(s.Color), true),
          FGlossFill(FFill - 2, s.H - 2, model::Of(s.Color), false),
          FWeights(s.Marquee ? model::BandWeights(s.W, s.Size, s.Fade) : std::vector<int>{}),
          FBand(s.Marquee && FBandRight > 0 && FBandRight - FBandLeft - 1 > 0 && s.H - 2 > 1) {}

    int64_t Fill() const { return FFill; }
    int64_t BandLeft() const { return FBandLeft; }
    int64_t BandRight() const { return FBandRight; }

    GLEAM_NO_COVERAGE model::Px At(int64_t x, int32_t y) const {
        const int64_t w = FState.W;
        const int32_t h = FState.H;
        model::Px p{255, 255, 255};
        const bool frameColumn = x == 0 || x == w - 1, frameRow = y == 0 || y == h - 1;
        if (frameColumn && frameRow) p = {223, 223, 223};
        else if (y == 0) p = {0xC0, 0xC0, 0xC0};
        else if (frameColumn || frameRow) p = FFrame;
        else if (!FState.AltMode && !FTrack.Empty()) {
            const model::Px t = FTrack.Pixel(x - 1, y - 1);
            p = {model::TrackShade(t.R, FTrackTint.R), model::TrackShade(t.G, FTrackTint.G),
                 model::TrackShade(t.B, FTrackTint.B)};
        }
        if (!FState.Marquee && FFill > 0 && !FGlossFill.Empty() && x >= 1 && x - 1 < FGlossFill.W && y >= 1 &&
            y < h - 1)
            p = FGlossFill.Pixel(x - 1, y - 1);
        if (FBand && x - FBandLeft >= 0 && x - FBandLeft < int64_t(FWeights.size()))
            p = model::Tint(p, FBandColor, FWeights[size_t(x - FBandLeft)]);
        return p;
    }

private:
    model::GaugeState FState;
    int64_t FFill, FBandLeft, FBandRight;
    model::Px FFrame, FTrackTint, FBandColor;
    model::Gloss FTrack, FGlossFill;
    std::vector<int> FWeights;
    bool FBand;
};

GLEAM_NO_COVERAGE bool SamePixel(const TRGB& p, const model::Px& q) { return p.r == q.R && p.g == q.G && p.b == q.B; }

// Every pixel of a small image against the whole model.
GLEAM_NO_COVERAGE bool MatchesWholeModel(const TBitmap& image, const model::GaugeState& s) {
    const std::vector<model::Px> expected = model::Image(s);
    for (int32_t y = 0; y < s.H; ++y) {
        const TRGB* row = image.Row(y);
        const model::Px* want = &expected[size_t(y) * size_t(s.W)];
        for (int32_t x = 0; x < s.W; ++x)
            if (!SamePixel(row[x], want[x])) return false;
    }
    return true;
}

// The columns where a fault would show first: the frame, the ends of the
// glosses' shaded runs and their middles, the columns around the fill's end
// and the band's two ends and middle, and one more column that moves with
// each check; on every row of a gauge up to 256 rows tall, else on the rows
// at both ends, around the gloss's split and a spread of rows that moves
// with each check.
GLEAM_NO_COVERAGE bool MatchesModelColumns(const TBitmap& image, const model::GaugeState& s, uint64_t salt) {
    const TColumnModel m(s);
    const int64_t w = s.W, fill = m.Fill(), bandLeft = m.BandLeft(), bandRight = m.BandRight();
    // Gloss column c lies at x = c + 1: the track's is w - 2 wide, the fill's
    // fill - 2; each has its shaded ends (25 columns) and a middle.
    const int64_t columns[] = {
        0, 1, 2, 24, 25, 26, w / 2 - 1, w / 2, w / 2 + 1, w - 27, w - 26, w - 25, w - 3, w - 2, w - 1,
        fill / 2 - 1, fill / 2, fill / 2 + 1, fill - 27, fill - 26, fill - 25, fill - 3, fill - 2, fill - 1, fill,
        bandLeft - 1, bandLeft, bandLeft + 1, (bandLeft + bandRight) / 2, bandRight - 1, bandRight, bandRight + 1,
        int64_t((salt * 2654435761u) % uint64_t(w))};
    auto matches = [&](int32_t y) {
        const TRGB* row = image.Row(y);
        for (int64_t x : columns)
            if (x >= 0 && x < w && !SamePixel(row[x], m.At(x, y))) return false;
        return true;
    };
    const int32_t h = s.H;
    if (h <= 256) {
        for (int32_t y = 0; y < h; ++y)
            if (!matches(y)) return false;
        return true;
    }
    const int32_t split = 1 + int32_t(2 * int64_t(h - 2) / 5);  // the gloss's split, in image rows
    for (int32_t y = 0; y < 64; ++y)
        if (!matches(y) || !matches(h - 1 - y)) return false;
    for (int32_t y = split - 2; y <= split + 2; ++y)
        if (!matches(y)) return false;
    const auto step = uint64_t(h / 64);
    for (uint64_t y = salt % step; y < uint64_t(h); y += step)
        if (!matches(int32_t(y))) return false;
    return true;
}

// The grey a disabled gauge fills with: the colour's luma (weights 299, 587,
// 114 per mille, truncated) on all three channels.
GLEAM_NO_COVERAGE TColor Greyed(TColor color) {
    const model::Px c = model::Of(color);
    const int v = (299 * c.R + 587 * c.G + 114 * c.B) / 1000;
    return RGB(uint8_t(v), uint8_t(v), uint8_t(v));
}

// The model's view of the gauge: the fill takes the state's colour (paused
// yellow, error red), the band MarqueeColor in the normal state, and both
// turn grey when the gauge is disabled.
GLEAM_NO_COVERAGE model::GaugeState ModelState(const TGleamGauge& gauge) {
    model::GaugeState s;
    s.W = gauge.Width(), s.H = gauge.Height(), s.Min = gauge.Min(), s.Max = gauge.Max();
    s.Position = gauge.Position(), s.AltMode = gauge.AltMode(), s.Marquee = gauge.Marquee();
    s.Phase = gauge.MarqueePhase(), s.Size = gauge.MarqueeSize(), s.Fade = gauge.MarqueeFade();
    const TGaugeState state = gauge.State();
    TColor fill = state == gsPaused ? clYellow : state == gsError ? clRed : gauge.Color();
    TColor band = state == gsNormal && gauge.MarqueeColor() != clNone ? gauge.MarqueeColor() : fill;
    if (!gauge.Enabled()) fill = Greyed(fill), band = Greyed(band);
    s.Color = ColorToRGB(fill), s.BandColor = ColorToRGB(band);
    s.FrameColor = gauge.FrameColor(), s.TrackColor = gauge.TrackColor();
    s.Vertical = gauge.Orientation() == goVertical, s.Inverted = gauge.Inverted();
    return s;
}

// The horizontal bar a turned or mirrored gauge shows, and its state: a
// vertical gauge fills from the bottom (bar column c on image row H - 1 - c,
// bar row r on image column r), an inverted one from the other end.
GLEAM_NO_COVERAGE model::GaugeState BarState(model::GaugeState s) {
    if (s.Vertical) std::swap(s.W, s.H);
    s.Vertical = s.Inverted = false;
    return s;
}

GLEAM_NO_COVERAGE TBitmap BarOf(const TBitmap& image, const model::GaugeState& s) {
    const model::GaugeState b = BarState(s);
    TBitmap bar(b.W, b.H);
    for (int32_t r = 0; r < b.H; ++r) {
        TRGB* row = bar.Row(r);
        for (int32_t c = 0; c < b.W; ++c) {
            const int32_t along = s.Inverted ? b.W - 1 - c : c;
            row[c] = s.Vertical ? image.Row(s.H - 1 - along)[r] : image.Row(r)[along];
        }
    }
    return bar;
}

// How often the whole image is compared: every Nth image that differs from
// the last one checked, and the program's last. The images between get the
// column check, which costs a few columns instead of the whole area.
constexpr uint32_t WholeCheckEvery = 8;
// The whole model is made only for images up to this many pixels; larger
// ones always get the column check.
constexpr int64_t WholeCheckArea = int64_t(1) << 14;

// The gauge's image against the model, whenever no text is shown (see
// WholeCheckEvery). `last` asks for the whole image, as after the program's
// last operation.
GLEAM_NO_COVERAGE void CheckPixels(TGleamGauge& gauge, size_t op, bool last = false) {
    const int32_t w = gauge.Width(), h = gauge.Height();
    if (w <= 0 || h <= 0 || (gauge.ShowPosText() && TFontEngine::Instance().TextExtent(gauge.Font(), "0").cx > 0))
        return;
    const model::GaugeState s = ModelState(gauge);
    // The same state as at the last check (in the same program) gives the
    // same image; most operations change nothing that shows.
    static model::GaugeState lastState;
    static TColor lastRgb = 0;
    static uint64_t lastProgram = ~uint64_t(0);
    static bool lastWhole = false;
    static uint32_t sinceWhole = 0;
    const TColor rgb = ColorToRGB(s.Color);
    const bool small = int64_t(w) * h <= WholeCheckArea;
    const bool sameProgram = lastProgram == World().Programs();
    if (!sameProgram) sinceWhole = 0;
    const bool unchanged = sameProgram && Same(lastState, s) && lastRgb == rgb;
    if (unchanged && (lastWhole || !last || !small)) return;
    const bool whole = small && (last || ++sinceWhole >= WholeCheckEvery);
    TBitmap image;
    try {
        image.SetSize(w, h);
        gauge.Draw(image.Canvas(), 0, 0, gauge.Position(), gauge.Max());
    } catch (const Exception&) {
        return;  // a failing allocation the program asked for; the next check tries again
    }
    if (whole) sinceWhole = 0;
    lastState = s, lastRgb = rgb, lastProgram = World().Programs(), lastWhole = whole;
    // The whole image against the model's own turn; the columns on the image
    // turned back into the horizontal bar.
    bool matches = true;
    try {
        matches = whole ? MatchesWholeModel(image, s)
                  : s.Vertical || s.Inverted ? MatchesModelColumns(BarOf(image, s), BarState(s), op)
                                             : MatchesModelColumns(image, s, op);
    } catch (const Exception&) {
        return;  // the turned-back copy met a failing allocation
    }
    if (!matches) Violated("a pixel differs from the model", op);
}

void CheckPhaseAfterTick(const TGleamGauge& gauge, size_t op) {
    const int32_t p = gauge.MarqueePhase();
    if (p < 1 || p > gauge.MarqueeSize() + 100) Violated("phase after a tick out of 1 .. MarqueeSize + 100", op);
}

//-----------------------------------------------------------------------------
// [SECTION] Operations
//-----------------------------------------------------------------------------

enum class TOp : uint8_t {
    AltMode,
    Marquee,
    MarqueeSize,
    MarqueeFade,
    MarqueeSpeed,
    Max,
    Min,
    Percentage,
    Position,
    PosTextPrefix,
    PosTextSuffix,
    ShowPosText,
    Color,
    FontHeight,
    FontName,
    FontStyleAndColor,
    PropertyFromText,
    Bounds,
    Place,
    AddPosition,
    Ticks,
    Pump,
    DrawOnBitmap,
    DrawOnOwnCanvas,
    Visible,
    Parent,
    TimersAvailable,
    FailAllocations,
    FontsAvailable,
    SystemColor,
    Count
};

// Draws the gauge onto a patterned bitmap at an offset and checks that the
// pixels it covers are the gauge's image at (0, 0), moved, and that every
// other pixel kept the pattern. A Draw that fails must leave the target as
// it was: the image reaches the target in its last step.
void DrawOnBitmap(TGleamGauge& gauge, TProgramReader& in, size_t op) {
    const int32_t tw = 1 + in.Byte() % 64;
    const int32_t th = 1 + in.Byte() % 32;
    const int32_t x = in.Offset();
    const int32_t y = in.Offset();
    const uint8_t seed = in.Byte();

    TBitmap target(tw, th);
    TBitmap pattern(tw, th);
    for (int32_t py = 0; py < th; ++py)
        for (int32_t px = 0; px < tw; ++px) target.Row(py)[px] = pattern.Row(py)[px] = Pattern(px, py, seed);

    bool drawn = true;
    try {
        gauge.Draw(target.Canvas(), x, y, gauge.Position(), gauge.Max());
    } catch (const Exception&) {
        drawn = false;
    }

    // Where the image lies on the target, in 64 bits: the offset may be at
    // the 32-bit edge.
    const int64_t w = gauge.Width();
    const int64_t h = gauge.Height();
    TRect image{};
    if (drawn && w > 0 && h > 0) {
        auto clampTo = [](int64_t v, int32_t limit) { return int32_t(std::clamp<int64_t>(v, 0, limit)); };
        image = {clampTo(x, tw), clampTo(y, th), clampTo(int64_t(x) + w, tw), clampTo(int64_t(y) + h, th)};
    }
    for (int32_t py = 0; py < th; ++py)
        for (const TSpan& gap : Outside(tw, ColumnsOn(image, py, tw), {0, 0}))
            if (!SameRun(target.Row(py) + gap.From, pattern.Row(py) + gap.From, gap.To - gap.From))
                Violated("Draw touched a pixel outside the gauge's image", op);
    if (image.IsEmpty()) return;

    // The reference image; skipped when it cannot be made (a failing
    // allocation the program asked for, or a gauge too large for a bitmap).
    try {
        TBitmap reference(gauge.Width(), gauge.Height());
        gauge.Draw(reference.Canvas(), 0, 0, gauge.Position(), gauge.Max());
        for (int32_t py = image.Top; py < image.Bottom; ++py) {
            const TRGB* from = reference.Row(int32_t(py - int64_t(y))) + (image.Left - int64_t(x));
            if (!SameRun(target.Row(py) + image.Left, from, image.Right - image.Left))
                Violated("the image drawn at an offset differs from the image drawn at (0, 0)", op);
        }
    } catch (const Exception&) {
    }
}

// What a write of v to Position stores: nothing new when v is the stored
// value, else Max when v lies above it, else Min when below, else v.
int32_t Clamped(const TGleamGauge& gauge, int32_t before, int32_t v) {
    if (v == before) return before;
    return v > gauge.Max() ? gauge.Max() : v < gauge.Min() ? gauge.Min() : v;
}

// One operation. Platform exceptions are expected results of some programs
// (no parent window, no timer, a failing allocation, text that does not
// convert); anything else escapes and is a finding.
void Run(TGleamGauge& gauge, TProgramReader& in, size_t op) {
    TWorld& world = World();
    TWinControl& window = world.Window();
    const auto which = TOp(in.Byte() % uint8_t(TOp::Count));

    const TRect boundsBefore = gauge.BoundsRect();
    const bool checkWindow = which != TOp::Pump;  // a round of the loop may erase anywhere
    TSurfaceSnapshot snapshot(window.Surface(), world.SnapshotBuffer());
    const int32_t phaseBefore = gauge.MarqueePhase();
    const int32_t positionBefore = gauge.Position();
    int32_t expectedPosition = positionBefore;

    try {
        switch (which) {
            case TOp::AltMode: gauge.SetAltMode(in.Boolean()); break;
            case TOp::Marquee: gauge.SetMarquee(in.Boolean()); break;
            case TOp::MarqueeSize: gauge.SetMarqueeSize(in.Byte()); break;
            case TOp::MarqueeFade: gauge.SetMarqueeFade(in.Byte()); break;
            case TOp::MarqueeSpeed: gauge.SetMarqueeSpeed(in.Byte()); break;
            case TOp::Max: gauge.SetMax(in.Int32()); break;
            case TOp::Min: gauge.SetMin(in.Int32()); break;
            case TOp::Percentage: gauge.SetPercentage(in.Boolean()); break;
            case TOp::Position: {
                // The value is stored before the paint, which may fail.
                const int32_t v = in.Int32();
                expectedPosition = Clamped(gauge, positionBefore, v);
                gauge.SetPosition(v);
                break;
            }
            case TOp::PosTextPrefix: gauge.SetPosTextPrefix(in.Text()); break;
            case TOp::PosTextSuffix: gauge.SetPosTextSuffix(in.Text()); break;
            case TOp::ShowPosText: gauge.SetShowPosText(in.Boolean()); break;
            case TOp::Color: gauge.SetColor(in.Int32()); break;
            case TOp::FontHeight: {
                const uint8_t how = in.Byte();
                gauge.Font().SetHeight(how & 1 ? in.Int32() : int32_t(int8_t(in.Byte())) * (how & 2 ? 8 : 1));
                break;
            }
            case TOp::FontName: {
                const uint8_t pick = in.Byte();
                if (pick < 32) {
                    gauge.Font().SetName(in.Text());
                } else {
                    const std::vector<std::string>& names = FontNames();
                    gauge.Font().SetName(names[(pick + size_t(in.Byte()) * 256) % names.size()]);
                }
                break;
            }
            case TOp::FontStyleAndColor:
                gauge.Font().SetStyle(in.Byte());
                gauge.Font().SetColor(in.Int32());
                break;
            case TOp::PropertyFromText: {
                const auto& entries = GleamGaugeProperties().Entries();
                const std::string& name = entries[in.Byte() % entries.size()].Name;
                GleamGaugeProperties().Apply(gauge, name, in.Text());
                break;
            }
            case TOp::Bounds: {
                const uint8_t kind = in.Byte();
                auto width = int32_t(in.Raw(2) % (MaxGaugeWidth + 17)) - 16;
                auto height = int32_t(in.Byte() % (MaxGaugeHeight + 17)) - 16;
                // As wide or as tall as the render tool allows, the other side
                // small, so that a paint costs no more than at the usual sizes.
                if (kind == 0) width = MaxSide - int32_t(in.Byte()), height %= 9;
                if (kind == 1) height = MaxSide - int32_t(in.Byte()), width %= 9;
                if (world.PixelBudget() <= 0) width %= 65, height %= 17;
                gauge.SetBounds(int32_t(int8_t(in.Byte())) * 4, int32_t(int8_t(in.Byte())), width, height);
                break;
            }
            case TOp::Place: gauge.SetBounds(in.Int32(), in.Int32(), gauge.Width(), gauge.Height()); break;
            case TOp::AddPosition: {
                const int32_t d = in.Int32();
                expectedPosition = Clamped(gauge, positionBefore,
                                           int32_t(std::clamp<int64_t>(int64_t(positionBefore) + d,
                                                                       std::numeric_limits<int32_t>::min(),
                                                                       std::numeric_limits<int32_t>::max())));
                gauge.AddPosition(d);
                break;
            }
            case TOp::Ticks: {
                const int count = 1 + in.Byte();
                for (int i = 0; i < count; ++i) {
                    gauge.TimerTick(nullptr);
                    CheckPhaseAfterTick(gauge, op);
                }
                break;
            }
            case TOp::Pump:
                world.Backend().Advance(in.Byte());
                Application.ProcessMessages();
                if (gauge.MarqueePhase() != phaseBefore) CheckPhaseAfterTick(gauge, op);
                break;
            case TOp::DrawOnBitmap: DrawOnBitmap(gauge, in, op); break;
            case TOp::DrawOnOwnCanvas: {
                const int32_t x = in.Offset();
                const int32_t y = in.Offset();
                gauge.Draw(gauge.Canvas(), x, y, gauge.Position(), gauge.Max());
                break;
            }
            case TOp::Visible: gauge.SetVisible(in.Boolean()); break;
            case TOp::Parent: gauge.SetParent(in.Boolean() ? &window : nullptr); break;
            case TOp::TimersAvailable: TTestHooks::SetTimersAvailable(in.Boolean()); break;
            case TOp::FailAllocations: {
                const int count = in.Byte() % 4;
                TTestHooks::FailAllocations(count, in.Byte() % 8);
                break;
            }
            case TOp::FontsAvailable: TTestHooks::SetFontsAvailable(in.Boolean()); break;
            case TOp::SystemColor: {
                // The table takes only its own indices; colours that name
                // others resolve to black.
                SetSystemColor(uint8_t(in.Byte() % SystemColorCount), TColor(in.Raw(3)));
                const uint8_t other = uint8_t(SystemColorCount + in.Byte() % (256 - SystemColorCount));
                if (ColorToRGB(TColor(0x80000000u | other)) != clBlack) Violated("an unknown system colour is not black", op);
                break;
            }
            case TOp::Count: break;
        }
    } catch (const Exception&) {
    }

    if (checkWindow && !snapshot.UnchangedOutside(boundsBefore, gauge.BoundsRect()))
        Violated("a pixel of the window outside the gauge's area changed", op);
    // Only a Position written as text may move Position without the fuzzer knowing the value.
    if (which != TOp::PropertyFromText && gauge.Position() != expectedPosition)
        Violated("Position is not what the clamp rule gives", op);
    CheckGauge(gauge, op);
    CheckPixels(gauge, op);
}

// What one paint of a gauge this large costs, in pixels: each row costs as
// much as several hundred pixels of a wide gauge besides its own, so that a
// gauge 16384 rows tall spends the budget in a few operations.
int64_t PaintCost(int32_t w, int32_t h) { return int64_t(std::max(h, 0)) * (int64_t(std::max(w, 0)) + 1024); }

// The first byte picks the row order of new bitmaps, so that every renderer
// runs over both layouts.
void RunProgram(const uint8_t* data, size_t size) {
    TWorld& world = World();
    world.Reset();
    TProgramReader in(data, size);
    TTestHooks::SetDefaultRowOrder((in.Byte() & 1) ? TRowOrder::BottomUp : TRowOrder::TopDown);

    TGleamGauge* gauge = TComponent::Create<TGleamGauge>(nullptr);
    gauge->SetParent(&world.Window());
    CheckGauge(*gauge, 0);
    // Long programs paint often: once a program has painted about 2^22
    // pixels, gauges stay small, so that inputs stay short and many of them
    // run in a minute.
    world.SetPixelBudget(int64_t(1) << 22);
    size_t op = 1;
    for (; !in.AtEnd(); ++op) {
        Run(*gauge, in, op);
        world.SpendPixels(PaintCost(gauge->Width(), gauge->Height()));
        if (world.PixelBudget() <= 0 && int64_t(gauge->Width()) * gauge->Height() > 64 * 16) {
            try {
                gauge->SetBounds(gauge->Left(), gauge->Top(), std::min(gauge->Width(), 64), std::min(gauge->Height(), 16));
            } catch (const Exception&) {
            }
        }
    }
    CheckPixels(*gauge, op - 1, true);
    TComponent::Free(gauge);

    world.Reset();
    if (TBitmap::LiveCount() != world.BaselineBitmaps()) Violated("a bitmap outlived the gauge", 0);
    if (Application.ActiveTimerCount() != 0) Violated("a timer registration outlived the gauge", 0);
}

}  // namespace
}  // namespace gleam

//-----------------------------------------------------------------------------
// [SECTION] Entry points
//-----------------------------------------------------------------------------

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gleam::RunProgram(data, size);
    return 0;
}
