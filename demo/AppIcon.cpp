#include "demo/AppIcon.h"

#include <memory>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Bitmap.h>

namespace gleam {

namespace {

constexpr int32_t iconSide = 32;
// The tile's corner radius, its face and border colours (r, g, b).
constexpr int32_t tileRadius = 5;
constexpr uint8_t tileFace[3] = {240, 240, 240};
constexpr uint8_t tileBorder[3] = {150, 150, 150};
// Where the gauge sits on the tile.
constexpr int32_t gaugeLeft = 3;
constexpr int32_t gaugeTop = 10;
constexpr int32_t gaugeWidth = 26;
constexpr int32_t gaugeHeight = 12;

struct TComponentFree {
    void operator()(TComponent* component) const { TComponent::Free(component); }
};

// Whether (x, y) lies on the tile, a square with rounded corners; `inset`
// shrinks it, so the border is the difference of two tiles.
bool onTile(int32_t x, int32_t y, int32_t inset) {
    const int32_t lo = inset;
    const int32_t hi = iconSide - 1 - inset;
    if (x < lo || y < lo || x > hi || y > hi) return false;
    const int32_t r = tileRadius - inset;
    const int32_t cx = x < lo + r ? lo + r : x > hi - r ? hi - r : x;
    const int32_t cy = y < lo + r ? lo + r : y > hi - r ? hi - r : y;
    const int32_t dx = x - cx;
    const int32_t dy = y - cy;
    return dx * dx + dy * dy <= r * r + r / 2;
}

}  // namespace

TIconImage MakeAppIcon() {
    // A gauge that belongs to no window: invisible, so its setters paint
    // nothing, while Draw still renders its image.
    std::unique_ptr<TGleamGauge, TComponentFree> gauge(TComponent::Create<TGleamGauge>(nullptr));
    gauge->SetVisible(false);
    gauge->SetBounds(0, 0, gaugeWidth, gaugeHeight);
    gauge->SetMax(3);
    gauge->SetPosition(2);
    TBitmap image(gaugeWidth, gaugeHeight);
    gauge->Draw(image.Canvas(), 0, 0, gauge->Position(), gauge->Max());

    TIconImage icon;
    icon.Width = iconSide;
    icon.Height = iconSide;
    icon.Rgba.assign(size_t(iconSide) * iconSide * 4, 0);
    for (int32_t y = 0; y < iconSide; ++y) {
        for (int32_t x = 0; x < iconSide; ++x) {
            uint8_t* p = &icon.Rgba[(size_t(y) * iconSide + size_t(x)) * 4];
            if (!onTile(x, y, 0)) continue;
            const uint8_t* c = onTile(x, y, 1) ? tileFace : tileBorder;
            const int32_t gx = x - gaugeLeft;
            const int32_t gy = y - gaugeTop;
            if (gx >= 0 && gy >= 0 && gx < gaugeWidth && gy < gaugeHeight) {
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

}  // namespace gleam
