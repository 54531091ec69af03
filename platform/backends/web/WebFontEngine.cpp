// The font engine of the web build: the browser's own text. Canvas 2D
// measures (measureText) and rasterises (fillText into an OffscreenCanvas);
// the alpha of that image is the coverage we blend in the font's colour, so
// texts are drawn and centred by the same rules as with the native engine:
// the extent is the advance width by the cell height (the font's ascent plus
// descent), and the cell's top-left corner is where the text is placed.
// The font's name is tried first, then the page's sans-serif face.

#include <gleamgauge/platform/graphics/FontEngine.h>

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace gleam {

namespace {

// What measureText says of a text, in CSS pixels at the font's size:
// the advance, the font's ascent and descent, and the ink's reach left of
// the origin, right of it, above and below the baseline.
struct TMetrics {
    double Advance = 0;
    double Ascent = 0;
    double Descent = 0;
    double InkLeft = 0;
    double InkRight = 0;
    double InkAscent = 0;
    double InkDescent = 0;
};

EM_JS(void, webMeasureText, (const char* font, const char* text, double* out), {
    if (!Module.gleamTextContext) Module.gleamTextContext = new OffscreenCanvas(1, 1).getContext('2d');
    const context = Module.gleamTextContext;
    context.font = UTF8ToString(font);
    const m = context.measureText(UTF8ToString(text));
    const values = [m.width, m.fontBoundingBoxAscent, m.fontBoundingBoxDescent, m.actualBoundingBoxLeft,
                    m.actualBoundingBoxRight, m.actualBoundingBoxAscent, m.actualBoundingBoxDescent];
    for (let i = 0; i < values.length; ++i) HEAPF64[(out >> 3) + i] = values[i] || 0;
});

// Fills `coverage` (width x height bytes) with the text's alpha, the origin
// of the text (its baseline's left end) at (x, y) of that image.
EM_JS(void, webRasterText, (const char* font, const char* text, uint8_t* coverage, int width, int height, double x, double y), {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d');
    context.font = UTF8ToString(font);
    context.fillStyle = '#000';
    context.fillText(UTF8ToString(text), x, y);
    const rgba = context.getImageData(0, 0, width, height).data;
    for (let i = 0, n = width * height; i < n; ++i) HEAPU8[coverage + i] = rgba[4 * i + 3];
});

// The CSS font for a description: a negative height is the em size in
// pixels; a positive one is the cell, of which the em is the part the
// font's ascent and descent leave.
std::string cssFont(const TFont& font, double em) {
    std::string css;
    if (font.Style() & FontStyleBit(TFontStyle::fsItalic)) css += "italic ";
    if (font.Style() & FontStyleBit(TFontStyle::fsBold)) css += "bold ";
    char size[32];
    std::snprintf(size, sizeof size, "%.3fpx ", em);
    css += size;
    std::string name;
    for (char c : font.Name())
        if (c != '"' && c != '\\' && c != ';') name += c;
    if (!name.empty()) css += "\"" + name + "\", ";
    return css + "sans-serif";
}

}  // namespace

struct TFontEngine::TImpl {
    bool Available = true;
    // Measures by font and text; small texts in few fonts, so the cache is
    // only emptied when it grows past a bound.
    std::map<std::string, TMetrics> Cache;

    std::string Css(const TFont& font) {
        if (font.Height() < 0) return cssFont(font, -double(font.Height()));
        if (font.Height() == 0) return cssFont(font, -double(TFont::DefaultHeight));
        const std::string probe = cssFont(font, 100);
        const TMetrics m = Measure(probe, "");
        const double cell = m.Ascent + m.Descent;
        return cssFont(font, cell > 0 ? font.Height() * 100 / cell : double(font.Height()));
    }

    TMetrics Measure(const std::string& css, std::string_view utf8) {
        std::string key = css;
        key += '\n';
        key += utf8;
        if (auto found = Cache.find(key); found != Cache.end()) return found->second;
        if (Cache.size() > 512) Cache.clear();
        double values[7] = {};
        webMeasureText(css.c_str(), std::string(utf8).c_str(), values);
        const TMetrics m{values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
        Cache.emplace(std::move(key), m);
        return m;
    }
};

TFontEngine& TFontEngine::Instance() {
    static TFontEngine engine;
    return engine;
}

TFontEngine::TFontEngine() : FImpl(std::make_unique<TImpl>()) {}
TFontEngine::~TFontEngine() = default;

TSize TFontEngine::TextExtent(const TFont& font, std::string_view utf8) {
    if (!FImpl->Available) return {0, 0};
    const TMetrics m = FImpl->Measure(FImpl->Css(font), utf8);
    return {int32_t(std::lround(m.Advance)), int32_t(std::lround(m.Ascent) + std::lround(m.Descent))};
}

TRect TFontEngine::InkBounds(const TFont& font, std::string_view utf8) {
    if (!FImpl->Available || utf8.empty()) return {};
    const TMetrics m = FImpl->Measure(FImpl->Css(font), utf8);
    const double baseline = double(std::lround(m.Ascent));
    const TRect ink{int32_t(std::floor(-m.InkLeft)), int32_t(std::floor(baseline - m.InkAscent)),
                    int32_t(std::ceil(m.InkRight)), int32_t(std::ceil(baseline + m.InkDescent))};
    return ink.IsEmpty() ? TRect{} : ink;
}

void TFontEngine::DrawText(TBitmap& target, const TRect& clip, int32_t x, int32_t y, const TFont& font,
                           std::string_view utf8) {
    const TRect ink = InkBounds(font, utf8);
    if (ink.IsEmpty()) return;
    const TRect bitmap{0, 0, target.Width(), target.Height()};
    const TRect area = Intersect(Intersect(Offset(ink, x, y), clip), bitmap);
    if (area.IsEmpty()) return;

    const std::string css = FImpl->Css(font);
    const TMetrics m = FImpl->Measure(css, utf8);
    const int32_t width = int32_t(ink.Width());
    const int32_t height = int32_t(ink.Height());
    std::vector<uint8_t> coverage(size_t(width) * size_t(height));
    webRasterText(css.c_str(), std::string(utf8).c_str(), coverage.data(), width, height, -double(ink.Left),
                  double(std::lround(m.Ascent)) - ink.Top);

    const TColor rgb = ColorToRGB(font.Color());
    const int32_t red = rgb & 0xFF;
    const int32_t green = (rgb >> 8) & 0xFF;
    const int32_t blue = (rgb >> 16) & 0xFF;
    const auto blend = [](uint8_t& base, int32_t colour, int32_t alpha) {
        base = uint8_t(base + ((colour - base) * alpha + 127) / 255);
    };
    for (int32_t row = area.Top; row < area.Bottom; ++row) {
        TRGB* pixel = target.Row(row) + area.Left;
        const uint8_t* a = coverage.data() + size_t(row - y - ink.Top) * size_t(width) + size_t(area.Left - x - ink.Left);
        for (int32_t column = area.Left; column < area.Right; ++column, ++pixel, ++a) {
            if (!*a) continue;
            blend(pixel->r, red, *a);
            blend(pixel->g, green, *a);
            blend(pixel->b, blue, *a);
        }
    }
}

// The browser picks the face; there is no file to name.
std::string TFontEngine::ResolvedFile(const TFont&) { return {}; }

void TFontEngine::PrepareInBackground(std::vector<std::string>) {}

void TFontEngine::SetFontsAvailable(bool available) { FImpl->Available = available; }

}  // namespace gleam
