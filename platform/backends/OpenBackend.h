#pragma once

#include <memory>

#include <gleamgauge/platform/core/Backend.h>

namespace gleam {

struct TBackendOptions {
    // End the session right after the first frame reached the screen, for
    // measuring start-up.
    bool QuitAfterFirstPresent = false;
};

// Opens the backend of the desktop the program runs on, once, at start-up:
// the native Wayland backend when WAYLAND_DISPLAY names a compositor that
// answers, else X11 (through SDL2). GLEAMGAUGE_BACKEND=wayland, x11 or sdl
// forces one. Throws ENoDisplay when none can be opened, naming why.
std::unique_ptr<IBackend> OpenBackend(const TBackendOptions& options = {});

}  // namespace gleam
