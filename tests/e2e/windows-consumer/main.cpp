// A hidden Windows program built against the installed package: it draws
// the demo's gauge off screen and writes it to the PPM file named by its
// one argument, which the test compares with the native render tool's.
// Exit code 0 when the file was written.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/ImageFile.h>

int main(int argc, char** argv) {
    using namespace gleam;
    if (argc != 2) return 2;
    try {
        // Offscreen: no window, not visible, so the setters only store.
        TGleamGauge gauge(nullptr);
        gauge.SetVisible(false);
        gauge.SetBounds(0, 0, 273, 17);
        gauge.SetMarqueeSize(40);
        gauge.SetMarqueeFade(40);
        gauge.SetMarqueeSpeed(30);
        gauge.SetMax(50);
        gauge.SetPosition(25);
        gauge.SetShowPosText(false);
        gauge.SetColor(clLime);
        TBitmap bitmap(gauge.Width(), gauge.Height());
        gauge.Draw(bitmap.Canvas(), 0, 0, gauge.Position(), gauge.Max());
        SaveBitmapToFile(bitmap, argv[1]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "offscreen: %s\n", error.what());
        return 1;
    }
}
