// The demo's main window in a browser page: the same form as the desktop
// program, on the page's canvas, with its ARIA mirror.

#include <emscripten.h>

#include <chrono>
#include <exception>
#include <string>

#include "demo/main.h"
#include "platform/backends/web/WebAccessibility.h"
#include "platform/backends/web/WebBackend.h"
#include <gleamgauge/platform/core/Application.h>

namespace {

gleam::TWebBackend* backend = nullptr;
gleam::TWebAccessibility* accessibility = nullptr;

}  // namespace

// The cost of one Draw of the demo's gauge onto a bitmap, in the normal
// state and in marquee mode at phase 70, as the native benchmarks measure
// it: the mean in microseconds over `count` Draws, for the benchmarks.
extern "C" EMSCRIPTEN_KEEPALIVE double gleam_demo_draw_us(int marquee, int count) {
    using namespace gleam;
    using clock = std::chrono::steady_clock;
    if (count <= 0) return 0;
    TGleamGauge gauge(nullptr);
    gauge.SetVisible(false);
    gauge.SetBounds(0, 0, 273, 17);
    gauge.SetMarqueeSize(40);
    gauge.SetMarqueeFade(40);
    gauge.SetMarqueeSpeed(30);
    gauge.SetMax(50);
    gauge.SetPosition(25);
    gauge.SetColor(clLime);
    if (marquee) {
        gauge.SetMarquee(true);
        while (gauge.MarqueePhase() < 70) gauge.TimerTick(nullptr);
    }
    TBitmap target(273, 17);
    const auto start = clock::now();
    for (int i = 0; i < count; ++i) gauge.Draw(target.Canvas(), 0, 0, gauge.Position(), gauge.Max());
    return std::chrono::duration<double, std::micro>(clock::now() - start).count() / count;
}

int main() {
    using namespace gleam;
    // Both live as long as the page.
    backend = new TWebBackend(TBackendOptions{});
    accessibility = new TWebAccessibility("accessibility");
    Application.SetBackend(backend);
    try {
        Application.Initialize();
        Application.SetMainFormOnTaskBar(true);
        Application.CreateForm(Form1);
        accessibility->Mirror(*Form1);
        backend->RunInPage(Application);
    } catch (const std::exception& e) {
        backend->ShowNativeMessageBox("GleamGauge", e.what(), 0);
    }
    return 0;
}
