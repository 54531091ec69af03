// Another program that uses the installed gauge: it renders a half-full
// gauge off screen and checks a few of its pixels. Exit code 0 when right.

#include <cstdio>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/controls/WinControl.h>

int main() {
    using namespace gleam;
    // The gauge's setters paint, so it sits on a window that is never shown.
    TWinControl window(nullptr);
    window.SetClientSize(100, 17);
    TGleamGauge* gauge = TComponent::Create<TGleamGauge>(&window);
    gauge->SetParent(&window);
    gauge->SetBounds(0, 0, 100, 17);
    gauge->SetPosition(50);

    TBitmap image(100, 17);
    gauge->Draw(image.Canvas(), 0, 0, gauge->Position(), gauge->Max());
    // Row 8: the grey frame (160) at column 0, a green fill shade at
    // column 10, a light grey track shade at column 80.
    const TRGB frame = image.Row(8)[0];
    const TRGB fill = image.Row(8)[10];
    const TRGB track = image.Row(8)[80];
    const bool right = frame.r == 160 && frame.g == 160 && frame.b == 160 && fill.r == fill.b &&
                       fill.g > fill.r + 50 && track.r == track.g && track.g == track.b && track.r > 150;
    std::printf("%s\n", right ? "the gauge renders" : "wrong pixels");
    return right ? 0 : 1;
}
