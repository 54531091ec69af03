#include <gleamgauge/gauge/GaugeRenderer.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {

namespace {

// One row of the gauge's 24-bit pixels (b, g, r) into the target's layout.
void convertRow(const TRGB* from, uint8_t* to, int32_t count, TPixelLayout layout) {
    switch (layout) {
        case TPixelLayout::BGR24:
            std::memcpy(to, from, size_t(count) * sizeof(TRGB));
            return;
        case TPixelLayout::RGB24:
            for (int32_t x = 0; x < count; ++x, ++from, to += 3) {
                to[0] = from->r;
                to[1] = from->g;
                to[2] = from->b;
            }
            return;
        case TPixelLayout::BGRA32:
            for (int32_t x = 0; x < count; ++x, ++from, to += 4) {
                to[0] = from->b;
                to[1] = from->g;
                to[2] = from->r;
                to[3] = 255;
            }
            return;
        case TPixelLayout::RGBA32:
            for (int32_t x = 0; x < count; ++x, ++from, to += 4) {
                to[0] = from->r;
                to[1] = from->g;
                to[2] = from->b;
                to[3] = 255;
            }
            return;
    }
}

void checkBuffer(const TPixelBuffer& target) {
    if (target.Width < 0 || target.Height < 0)
        throw EInvalidOperation("Pixel buffer of " + std::to_string(target.Width) + " x " +
                                std::to_string(target.Height) + " pixels");
    if (target.Width == 0 || target.Height == 0) return;
    if (!target.Pixels) throw EInvalidOperation("Pixel buffer without pixels");
    const int64_t rowBytes = int64_t(target.Width) * BytesPerPixel(target.Layout);
    if (std::abs(int64_t(target.Stride)) < rowBytes)
        throw EInvalidOperation("Pixel buffer stride " + std::to_string(target.Stride) + " is shorter than its " +
                                std::to_string(rowBytes) + "-byte rows");
}

}  // namespace

int32_t BytesPerPixel(TPixelLayout Layout) {
    return Layout == TPixelLayout::BGR24 || Layout == TPixelLayout::RGB24 ? 3 : 4;
}

void RenderGauge(const TGleamGauge& Gauge, const TPixelBuffer& Target, int32_t X, int32_t Y) {
    checkBuffer(Target);
    // The part of the gauge's image that lands inside the buffer, in buffer
    // coordinates; 64-bit so that far-away positions cannot wrap.
    const int64_t left = std::max<int64_t>(X, 0);
    const int64_t top = std::max<int64_t>(Y, 0);
    const int64_t right = std::min<int64_t>(int64_t(X) + Gauge.Width(), Target.Width);
    const int64_t bottom = std::min<int64_t>(int64_t(Y) + Gauge.Height(), Target.Height);
    if (Gauge.Width() <= 0 || Gauge.Height() <= 0 || right <= left || bottom <= top) return;

    // The gauge draws the visible part into a bitmap of that size, placed so
    // that the bitmap's clip cuts off the rest; the rows are then converted.
    const auto w = int32_t(right - left);
    const auto h = int32_t(bottom - top);
    TBitmap part;
    part.SetSize(w, h, TBitmap::TContents::Undefined);
    Gauge.Draw(part.Canvas(), int32_t(X - left), int32_t(Y - top), Gauge.Position(), Gauge.Max());

    const int32_t bytes = BytesPerPixel(Target.Layout);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = Target.Pixels + (top + y) * Target.Stride + left * bytes;
        convertRow(part.Row(y), row, w, Target.Layout);
    }
}

int64_t MarqueeTicksBetween(int64_t FromMs, int64_t ToMs, uint8_t Speed) {
    if (Speed == 0 || ToMs <= FromMs) return 0;
    // Floor division, so that readings before the clock's zero count alike.
    auto floorDiv = [Speed](int64_t ms) { return ms >= 0 ? ms / Speed : -((-ms + Speed - 1) / Speed); };
    return floorDiv(ToMs) - floorDiv(FromMs);
}

}  // namespace gleam
