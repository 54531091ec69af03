#pragma once

#include <gleamgauge/Config.h>

#include <memory>
#include <string>

#include <gleamgauge/platform/core/Backend.h>
#include <gleamgauge/platform/core/BackendOptions.h>

namespace gleam {

// Opens the windowing system the session offers: Wayland when
// WAYLAND_DISPLAY names a compositor that answers, else the X server that
// DISPLAY names, else SDL2 (which is loaded from its own module only then).
// GLEAMGAUGE_BACKEND=wayland|x11|sdl forces one. Throws ENoDisplay when none
// can be opened or GLEAMGAUGE_BACKEND names none of these. The Windows build
// opens Win32, its only backend (GLEAMGAUGE_BACKEND empty or win32).
// `name`, when given, receives the name of the backend opened.
// It also gives the application its accessibility bridge (AT-SPI), which
// starts on its own at Run when the session has a bus; NO_AT_BRIDGE=1 turns
// it off.
std::unique_ptr<IBackend> OpenBackend(const TBackendOptions& options = {}, std::string* name = nullptr);

}  // namespace gleam
