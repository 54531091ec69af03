// Another program that uses the installed gauge: it renders a half-full
// gauge off screen into its own RGBA pixels and checks a few of them. Exit
// code 0 when right.

#include <cstdint>
#include <cstdio>
#include <vector>

#include <gleamgauge/gauge/GaugeRenderer.h>
#include <gleamgauge/gauge/GleamGauge.h>

int main() {
    using namespace gleam;
    // Offscreen: no window, not visible, so the setters only store.
    TGleamGauge gauge(nullptr);
    gauge.SetVisible(false);
    gauge.SetBounds(0, 0, 100, 17);
    gauge.SetPosition(50);

    std::vector<uint8_t> pixels(100 * 17 * 4);
    RenderGauge(gauge, {pixels.data(), 100, 17, 100 * 4, TPixelLayout::RGBA32}, 0, 0);
    // Row 8: the grey frame (160) at column 0, a green fill shade at
    // column 10, a light grey track shade at column 80; r, g, b, a bytes.
    auto at = [&pixels](int x, int y) { return &pixels[size_t(y * 100 + x) * 4]; };
    const uint8_t* frame = at(0, 8);
    const uint8_t* fill = at(10, 8);
    const uint8_t* track = at(80, 8);
    const bool right = frame[0] == 160 && frame[1] == 160 && frame[2] == 160 && frame[3] == 255 && fill[0] == fill[2] &&
                       fill[1] > fill[0] + 50 && track[0] == track[1] && track[1] == track[2] && track[0] > 150;
    std::printf("%s\n", right ? "the gauge renders" : "wrong pixels");
    return right ? 0 : 1;
}
