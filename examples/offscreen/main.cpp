// Gauges drawn into the program's own pixel buffers, with no window: four
// pixel layouts, a padded stride, rows stored bottom first, a gauge placed
// inside a larger buffer and one cut off at its corner. Each buffer is
// checked (alpha 255, nothing written outside the gauge) and written to
// OUTDIR as a PPM image.
//
//   offscreen OUTDIR

#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <gleamgauge/gauge/GaugeRenderer.h>
#include <gleamgauge/gauge/GleamGauge.h>

using namespace gleam;

namespace {

// Pixels the program owns: width x height in `layout`, each row `pad`
// bytes longer than it needs, top row first or last in memory, filled with
// one byte value.
struct TImage {
    TImage(int32_t width, int32_t height, TPixelLayout layout, int32_t pad, bool bottomUp, uint8_t fill)
        : RowBytes(ptrdiff_t(width) * BytesPerPixel(layout) + pad), Bytes(size_t(RowBytes) * size_t(height), fill) {
        Buffer.Width = width;
        Buffer.Height = height;
        Buffer.Layout = layout;
        Buffer.Stride = bottomUp ? -RowBytes : RowBytes;
        Buffer.Pixels = bottomUp ? Bytes.data() + size_t(RowBytes) * size_t(height - 1) : Bytes.data();
    }
    const uint8_t* Pixel(int32_t x, int32_t y) const {
        return Buffer.Pixels + y * Buffer.Stride + x * BytesPerPixel(Buffer.Layout);
    }

    ptrdiff_t RowBytes;
    std::vector<uint8_t> Bytes;
    TPixelBuffer Buffer;
};

// Checks what RenderGauge promises: an alpha of 255 inside the gauge's
// area (left, top, width, height, cut to the buffer) and the fill byte
// everywhere else, padding included.
bool check(const TImage& image, int32_t left, int32_t top, int32_t width, int32_t height, uint8_t fill,
           const std::string& name) {
    const TPixelBuffer& b = image.Buffer;
    const int32_t bytes = BytesPerPixel(b.Layout);
    for (int32_t y = 0; y < b.Height; ++y) {
        const uint8_t* row = image.Pixel(0, y);
        for (ptrdiff_t i = 0; i < image.RowBytes; ++i) {
            const int64_t x = i / bytes;
            const bool inside = x < b.Width && x >= left && x < int64_t(left) + width && y >= top && y < top + height;
            const bool alpha = bytes == 4 && i % 4 == 3;
            if (inside && alpha && row[i] != 255) {
                std::fprintf(stderr, "%s: alpha %d at %lld, %d\n", name.c_str(), row[i], static_cast<long long>(x), y);
                return false;
            }
            if (!inside && row[i] != fill) {
                std::fprintf(stderr, "%s: byte %lld of row %d was written\n", name.c_str(), static_cast<long long>(i), y);
                return false;
            }
        }
    }
    return true;
}

// Writes the buffer as a binary PPM (r, g, b), whatever its layout.
void writePpm(const TImage& image, const std::string& path) {
    const TPixelBuffer& b = image.Buffer;
    const bool bgr = b.Layout == TPixelLayout::BGRA32 || b.Layout == TPixelLayout::BGR24;
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < b.Height; ++y)
        for (int32_t x = 0; x < b.Width; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            rgb.insert(rgb.end(), {bgr ? p[2] : p[0], p[1], bgr ? p[0] : p[2]});
        }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    std::fprintf(file, "P6\n%d %d\n255\n", b.Width, b.Height);
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

// The offscreen gauge: no owner and no parent window, so its setters only
// store and RenderGauge draws it.
struct TOffscreenGauge {
    TOffscreenGauge(int32_t width, int32_t height) { Gauge.SetBounds(0, 0, width, height); }
    TGleamGauge Gauge{nullptr};
};

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 2) {
        std::fprintf(stderr, "usage: offscreen OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    bool ok = true;

    // Half full, as in the demo, in BGRA (SDL_PIXELFORMAT_BGRA32).
    TOffscreenGauge half(273, 17);
    half.Gauge.SetMax(50);
    half.Gauge.SetPosition(25);
    TImage bgra(273, 17, TPixelLayout::BGRA32, 0, false, 0x11);
    RenderGauge(half.Gauge, bgra.Buffer, 0, 0);
    ok = check(bgra, 0, 0, 273, 17, 0x11, "half-bgra32") && ok;
    writePpm(bgra, out + "/half-bgra32.ppm");

    // A percentage in RGBA, rows stored bottom first (a negative stride).
    TOffscreenGauge percent(200, 20);
    percent.Gauge.SetColor(clSkyBlue);
    percent.Gauge.SetShowPosText(true);
    percent.Gauge.SetPercentage(true);
    percent.Gauge.SetPosition(70);
    TImage rgba(200, 20, TPixelLayout::RGBA32, 0, true, 0x22);
    RenderGauge(percent.Gauge, rgba.Buffer, 0, 0);
    ok = check(rgba, 0, 0, 200, 20, 0x22, "percent-rgba32") && ok;
    writePpm(rgba, out + "/percent-rgba32.ppm");

    // The marquee one second after it started, by the program's own clock,
    // in 24-bit BGR rows with an odd stride.
    TOffscreenGauge busy(150, 17);
    busy.Gauge.SetMarquee(true);
    busy.Gauge.AdvanceMarquee(MarqueeTicksBetween(0, 1000, busy.Gauge.MarqueeSpeed()));
    TImage bgr(150, 17, TPixelLayout::BGR24, 1, false, 0x33);
    RenderGauge(busy.Gauge, bgr.Buffer, 0, 0);
    ok = check(bgr, 0, 0, 150, 17, 0x33, "marquee-bgr24") && ok;
    writePpm(bgr, out + "/marquee-bgr24.ppm");

    // The half-full gauge at (13, 11) inside a larger RGB buffer.
    TImage larger(300, 40, TPixelLayout::RGB24, 0, false, 0x40);
    RenderGauge(half.Gauge, larger.Buffer, 13, 11);
    ok = check(larger, 13, 11, 273, 17, 0x40, "offset-rgb24") && ok;
    writePpm(larger, out + "/offset-rgb24.ppm");

    // The same gauge at (-20, -4) in a 100 x 10 buffer: cut at the corner.
    TImage corner(100, 10, TPixelLayout::BGRA32, 8, true, 0x55);
    RenderGauge(half.Gauge, corner.Buffer, -20, -4);
    ok = check(corner, 0, 0, 100, 10, 0x55, "clipped-bgra32") && ok;
    writePpm(corner, out + "/clipped-bgra32.ppm");

    return ok ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "offscreen: %s\n", e.what());
    return 1;
}
