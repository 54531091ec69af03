#include "demo/AppIcon.h"

#include <algorithm>
#include <memory>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Types.h>

namespace gleam {

namespace {

// The tile and the gauge on it, designed at 32 x 32: the tile's corner
// radius, its face and border colours (r, g, b), and where the gauge sits.
constexpr int32_t designSide = 32;
constexpr int32_t tileRadius = 5;
constexpr uint8_t tileFace[3] = {240, 240, 240};
constexpr uint8_t tileBorder[3] = {150, 150, 150};
constexpr TRect gaugeArea{3, 10, 3 + 26, 10 + 12};

struct TComponentFree {
    void operator()(TComponent* component) const { TComponent::Free(component); }
};

// Whether (x, y) lies on the tile of the given side, a square with rounded
// corners; `inset` shrinks it, so the border is the difference of two tiles.
bool onTile(int32_t side, int32_t x, int32_t y, int32_t inset) {
    const int32_t lo = inset;
    const int32_t hi = side - 1 - inset;
    if (x < lo || y < lo || x > hi || y > hi) return false;
    const int32_t r = MulDiv(tileRadius, side, designSide) - inset;
    const int32_t cx = x < lo + r ? lo + r : x > hi - r ? hi - r : x;
    const int32_t cy = y < lo + r ? lo + r : y > hi - r ? hi - r : y;
    const int32_t dx = x - cx;
    const int32_t dy = y - cy;
    return dx * dx + dy * dy <= r * r + r / 2;
}

}  // namespace

TIconImage MakeAppIcon(int32_t side) {
    const auto scaled = [side](int32_t length) { return MulDiv(length, side, designSide); };
    const int32_t left = scaled(gaugeArea.Left);
    const int32_t top = scaled(gaugeArea.Top);
    const int32_t width = scaled(gaugeArea.Right) - left;
    const int32_t height = scaled(gaugeArea.Bottom) - top;
    // The border stays one pixel wide up to 48 x 48, then grows with the icon.
    const int32_t border = std::max(1, side / 48);

    // A gauge that belongs to no window: invisible, so its setters paint
    // nothing, while Draw still renders its image at the icon's size.
    std::unique_ptr<TGleamGauge, TComponentFree> gauge(TComponent::Create<TGleamGauge>(nullptr));
    gauge->SetVisible(false);
    gauge->SetBounds(0, 0, width, height);
    gauge->SetMax(3);
    gauge->SetPosition(2);
    TBitmap image(width, height);
    gauge->Draw(image.Canvas(), 0, 0, gauge->Position(), gauge->Max());

    TIconImage icon;
    icon.Width = side;
    icon.Height = side;
    icon.Rgba.assign(size_t(side) * side * 4, 0);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            uint8_t* p = &icon.Rgba[(size_t(y) * side + size_t(x)) * 4];
            if (!onTile(side, x, y, 0)) continue;
            const uint8_t* c = onTile(side, x, y, border) ? tileFace : tileBorder;
            const int32_t gx = x - left;
            const int32_t gy = y - top;
            if (gx >= 0 && gy >= 0 && gx < width && gy < height) {
                const TRGB& g = image.Row(gy)[gx];
                p[0] = g.r;
                p[1] = g.g;
                p[2] = g.b;
            } else {
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
            }
            p[3] = 255;
        }
    }
    return icon;
}

std::vector<TIconImage> MakeWindowIcons() {
    std::vector<TIconImage> icons;
    for (const int32_t side : WindowIconSizes) icons.push_back(MakeAppIcon(side));
    return icons;
}

}  // namespace gleam
