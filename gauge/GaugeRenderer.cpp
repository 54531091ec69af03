#include <gleamgauge/gauge/GaugeRenderer.h>

#include <algorithm>

#include <gleamgauge/platform/graphics/Bitmap.h>

namespace gleam {

void RenderGauge(const TGleamGauge& Gauge, const TPixelBuffer& Target, int32_t X, int32_t Y) {
    CheckPixelBuffer(Target);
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

    ConvertPixels(part, {0, 0, w, h}, Target, int32_t(left), int32_t(top));
}

int64_t MarqueeTicksBetween(int64_t FromMs, int64_t ToMs, uint8_t Speed) {
    if (Speed == 0 || ToMs <= FromMs) return 0;
    // Floor division, so that readings before the clock's zero count alike.
    auto floorDiv = [Speed](int64_t ms) { return ms >= 0 ? ms / Speed : -((-ms + Speed - 1) / Speed); };
    return floorDiv(ToMs) - floorDiv(FromMs);
}

}  // namespace gleam
