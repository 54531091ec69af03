// Speaks to the Wayland backend directly, for the end-to-end test:
//
//   gleamgauge-wayland-probe dpi
//       prints the backend's ScreenPixelsPerInch
//   gleamgauge-wayland-probe message-box TITLE TEXT
//       shows a window "Probe" and over it the error box; prints the box's
//       size and its OK button (client pixels: "box W H", "button L T R B")
//       first, and "dismissed" once the box is gone
//
// Exit codes: 0 done, 1 no compositor, 2 bad usage.

#include <deque>
#include <iostream>
#include <string>

#include "platform/core/MessageBoxView.h"
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Canvas.h>

#include "platform/backends/wayland/WaylandBackend.h"

int main(int argc, char** argv) {
    using namespace gleam;
    const std::string command = argc > 1 ? argv[1] : "";
    if (!(command == "dpi" && argc == 2) && !(command == "message-box" && argc == 4)) {
        std::cerr << "usage: gleamgauge-wayland-probe dpi | message-box TITLE TEXT\n";
        return 2;
    }
    try {
        TWaylandBackend backend;
        if (command == "dpi") {
            std::cout << backend.ScreenPixelsPerInch() << '\n';
            return 0;
        }
        TWindowOptions options;
        options.Caption = "Probe";
        options.ClientWidth = 200;
        options.ClientHeight = 100;
        const TWindowId window = backend.CreateNativeWindow(options);
        backend.ShowWindow(window, true);
        TBitmap white(200, 100);
        white.Canvas().FillRect({0, 0, 200, 100});
        backend.Present(window, white, {0, 0, 200, 100});
        // The window is on the screen before the box comes over it.
        TBackendEvent event;
        for (const int64_t start = backend.NowMs(); backend.NowMs() - start < 300;)
            backend.WaitEvent(event, 300 - (backend.NowMs() - start));

        const TMessageBoxView view(argv[3]);
        const TRect& ok = view.Button();
        std::cout << "box " << view.Width() << ' ' << view.Height() << '\n'
                  << "button " << ok.Left << ' ' << ok.Top << ' ' << ok.Right << ' ' << ok.Bottom << std::endl;
        std::deque<TBackendEvent> held;
        if (!RunMessageBox(backend, argv[2], argv[3], window, held)) {
            std::cerr << "gleamgauge-wayland-probe: no window for the box\n";
            return 1;
        }
        std::cout << "dismissed" << std::endl;
        backend.DestroyWindow(window);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "gleamgauge-wayland-probe: " << e.what() << '\n';
        return 1;
    }
}
