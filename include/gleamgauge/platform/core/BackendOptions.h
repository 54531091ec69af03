#pragma once

#include <gleamgauge/Config.h>

#include <string>

namespace gleam {

// How a backend is set up. One type for every backend, so that each is made
// the same way: what all of them understand at the top, and a part per
// backend for what only that one knows. A backend ignores the other parts.
struct TBackendOptions {
    // The program's class for the desktop (X11's WM_CLASS, Wayland's app
    // id); matches its desktop entry. Empty: the program's file name.
    std::string WindowClass;
    // Ends the session (a Quit event) right after the first frame reached
    // the screen, for measuring start-up.
    bool QuitAfterFirstPresent = false;

    struct TX11 {
        // Which presents go through MIT-SHM where the server offers it:
        // those larger than TX11Backend::SmallAreaPixels, all of them, or
        // none (the last two for tests).
        enum class TSharedMemory { LargeAreas, EveryArea, NoArea };
        TSharedMemory SharedMemory = TSharedMemory::LargeAreas;
    };
    TX11 X11;

    struct TWeb {
        // The id of the page's canvas element that is the window.
        std::string CanvasId = "canvas";
    };
    TWeb Web;
};

}  // namespace gleam
