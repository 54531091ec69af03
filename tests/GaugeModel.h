#pragma once

// An independent model of the gauge's image, written straight from the
// published rules, pixel by pixel, with no code shared with the renderers:
// the frame, the gloss of the track and the fill, the marquee band. Tests and
// the fuzzer compare the product's pixels with it. Colours are kept as red,
// green, blue, so a swap of the bitmap's channels shows as a difference
// wherever red and blue differ.
//
// Extended-precision steps are written here with long double in the order the
// rules give them; everything else is exact integer arithmetic.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Colors.h>

namespace gleam::model {

struct Px {
    int R = 0, G = 0, B = 0;
    friend bool operator==(const Px&, const Px&) = default;
};

inline Px Of(TColor color) {
    const TColor c = ColorToRGB(color);
    return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
}

inline Px At(const TBitmap& b, int32_t x, int32_t y) {
    const TRGB p = b.Row(y)[x];
    return {p.r, p.g, p.b};
}

inline int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// round(Percent x 2.56) in 8 bits: 64 x Percent / 25 is never a half, so the
// nearest integer is floor((128 Percent + 25) / 50).
inline int Factor(int percent) { return ((128 * percent + 25) / 50) & 0xFF; }

inline Px Blend(Px color, Px base, int percent) {
    const int d = Factor(percent);
    auto mix = [d](int c, int b) { return int(b + FloorDiv(int64_t(c - b) * d, 256)); };
    return {mix(color.R, base.R), mix(color.G, base.G), mix(color.B, base.B)};
}

inline long double RoundHalfEven(long double v) {
    const long double f = std::floor(v);
    const long double diff = v - f;
    if (diff > 0.5L) return f + 1;
    if (diff < 0.5L) return f;
    return std::fmod(f, 2.0L) == 0 ? f : f + 1;
}

// A gloss of W x H pixels in the given colour (track: grey), evaluated one
// pixel at a time; W may be far wider than any bitmap.
struct Gloss {
    Px C1, C2, C3, C4, E1, E2;
    int64_t W = 0;
    int32_t H = 0;
    int32_t Split = 0;

    Gloss(int64_t w, int32_t h, Px color, bool track) : W(w), H(h), Split(int32_t(2 * int64_t(h) / 5)) {
        const Px white{255, 255, 255}, black{0, 0, 0};
        if (track) {
            C1 = {253, 253, 253}, C2 = {218, 218, 218}, C3 = {160, 160, 160};
            C4 = {213, 213, 213}, E1 = {200, 200, 200}, E2 = {253, 253, 253};
        } else {
            C1 = Blend(color, white, 5), C2 = Blend(color, white, 50), C3 = Blend(color, black, 60);
            C4 = Blend(color, black, 80), E1 = Blend(color, black, 50), E2 = Blend(color, white, 50);
        }
    }
    bool Empty() const { return W <= 0 || H <= 1; }

    static Px Lerp(Px a, Px b, int64_t num, int64_t den) {
        auto s = [&](int x, int y) { return int(x + (int64_t(y) - x) * num / den); };
        return {s(a.R, b.R), s(a.G, b.G), s(a.B, b.B)};
    }
    Px Pixel(int64_t column, int32_t y) const {
        const int64_t last = W - 1;
        const int64_t half = W / 2 + W % 2;
        const int64_t x = column < half ? column : last - column;
        const Px c = y < Split ? Lerp(C1, C2, y, Split) : Lerp(C3, C4, y, H);
        const Px e = x < 25 ? Lerp(E1, E2, x, 25) : E2;
        const bool ring = x == 0 || y < Split || y == H - 1;
        const int shift = x == 0 ? 3 : 2;
        auto ch = [&](int cv, int ev) {
            return ring ? int(cv + FloorDiv(ev - cv, int64_t(1) << shift)) : cv + (ev - cv) / 2;
        };
        return {ch(c.R, e.R), ch(c.G, e.G), ch(c.B, e.B)};
    }
};

// The marquee band's weights for a bitmap BW wide.
inline std::vector<int> BandWeights(int32_t bw, int size, int fade) {
    const auto n = int64_t(std::trunc((long double)bw / 100 * size));
    const auto f = int64_t(std::trunc((long double)n / 100 * fade));
    std::vector<int> w(size_t(std::max<int64_t>(n, 0)), 0);
    for (int64_t i = 0; i < n - f; ++i) {
        if (i < f) {
            const auto t = int64_t(std::trunc(159.0L / f * (f - i)));
            w[size_t(i)] = w[size_t(n - 1 - i)] = int((t + 96) * 255 / 256);
        } else {
            w[size_t(i)] = 95;
        }
    }
    return w;
}

inline Px Tint(Px p, Px c, int weight) {
    auto t = [&](int pv, int cv) { return int(cv + FloorDiv(int64_t(weight) * (pv - cv), 256)); };
    return {t(p.R, c.R), t(p.G, c.G), t(p.B, c.B)};
}

// What the gauge's state says its image is.
struct GaugeState {
    int32_t W = 150, H = 17;
    int32_t Min = 0, Max = 100, Position = 0;
    bool AltMode = false, Marquee = false;
    int32_t Phase = 0;
    int Size = 40, Fade = 30;
    TColor Color = clLime;  // the fill's colour: Color, or the state's
    TColor BandColor = clNone;  // clNone: the fill's colour
    TColor FrameColor = 0xA0A0A0;
    TColor TrackColor = clSilver;
    bool Vertical = false, Inverted = false;
};

// A track shade s mapped onto channel c of the track colour: s x c / 192 up
// to 192, else c + (s - 192) x (255 - c) / 63.
inline int TrackShade(int s, int c) { return s <= 192 ? s * c / 192 : c + (s - 192) * (255 - c) / 63; }

// The fill's right end R.Right for a state, or the band's [Left, Right).
inline int64_t FillEnd(const GaugeState& s) {
    if (s.Max == s.Min) return 0;
    const long double fraction = (long double)(int64_t(s.Position) - s.Min) / (long double)(int64_t(s.Max) - s.Min);
    const long double v = RoundHalfEven((long double)s.W * fraction);
    if (v > 1e15L) return int64_t(1e15);
    if (v < -1e15L) return -int64_t(1e15);
    return int64_t(v);
}
inline int64_t BandRight(const GaugeState& s) {
    if (s.Phase == 0) return 0;
    return int64_t(RoundHalfEven((long double)s.W * ((long double)s.Phase / 100)));
}
inline int64_t BandLeft(const GaugeState& s) {
    return BandRight(s) - int64_t(RoundHalfEven((long double)s.W * ((long double)s.Size / 100)));
}

// The horizontal bar, row-major, without text, of s.W x s.H.
inline std::vector<Px> BarImage(const GaugeState& s) {
    const int32_t w = s.W, h = s.H;
    std::vector<Px> img(size_t(w) * size_t(h), Px{255, 255, 255});
    auto px = [&](int64_t x, int64_t y) -> Px& { return img[size_t(y) * size_t(w) + size_t(x)]; };
    const Px frame = Of(s.FrameColor), tc = Of(s.TrackColor);
    for (int32_t x = 0; x < w; ++x) px(x, 0) = px(x, h - 1) = frame;
    for (int32_t y = 0; y < h; ++y) px(0, y) = px(w - 1, y) = frame;
    for (int32_t x = 1; x < w - 1; ++x) px(x, 0) = {0xC0, 0xC0, 0xC0};
    for (auto [x, y] : {std::pair{0, 0}, {0, h - 1}, {w - 1, 0}, {w - 1, h - 1}}) px(x, y) = {223, 223, 223};
    const Px color = Of(s.Color);
    if (!s.AltMode) {
        const Gloss track(int64_t(w) - 2, h - 2, color, true);
        if (!track.Empty())
            for (int32_t y = 0; y < h - 2; ++y)
                for (int32_t x = 0; x < w - 2; ++x) {
                    const Px t = track.Pixel(x, y);
                    px(x + 1, y + 1) = {TrackShade(t.R, tc.R), TrackShade(t.G, tc.G), TrackShade(t.B, tc.B)};
                }
    }
    if (!s.Marquee) {
        const int64_t right = FillEnd(s);
        const Gloss fill(right - 2, h - 2, color, false);
        if (right > 0 && !fill.Empty())
            for (int32_t y = 0; y < h - 2; ++y)
                for (int64_t x = 0; x < std::min<int64_t>(fill.W, w - 1); ++x) px(x + 1, y + 1) = fill.Pixel(x, y);
        return img;
    }
    const int64_t right = BandRight(s), left = BandLeft(s);
    if (right <= 0 || right - left - 1 <= 0 || h - 2 <= 1) return img;
    const std::vector<int> weights = BandWeights(w, s.Size, s.Fade);
    const Px band = s.BandColor == clNone ? color : Of(s.BandColor);
    for (size_t j = 0; j < weights.size(); ++j) {
        const int64_t x = left + int64_t(j);
        if (x < 0 || x >= w) continue;
        for (int32_t y = 0; y < h; ++y) px(x, y) = Tint(px(x, y), band, weights[j]);
    }
    return img;
}

// The gauge's whole image of s.W x s.H, without text: the bar of the
// transposed size when vertical, its ends swapped when inverted, a vertical
// bar turned a quarter counter-clockwise (its column x to row H - 1 - x).
inline std::vector<Px> Image(const GaugeState& s) {
    if (!s.Vertical && !s.Inverted) return BarImage(s);
    GaugeState bar = s;
    if (s.Vertical) std::swap(bar.W, bar.H);
    const std::vector<Px> b = BarImage(bar);
    std::vector<Px> img(b.size());
    for (int32_t y = 0; y < s.H; ++y)
        for (int32_t x = 0; x < s.W; ++x) {
            int32_t bx = x, by = y;
            if (s.Vertical) bx = y, by = x;
            if (s.Inverted) bx = bar.W - 1 - bx;
            if (s.Vertical) bx = bar.W - 1 - bx;
            img[size_t(y) * size_t(s.W) + size_t(x)] = b[size_t(by) * size_t(bar.W) + size_t(bx)];
        }
    return img;
}

}  // namespace gleam::model
