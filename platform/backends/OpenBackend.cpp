#include <gleamgauge/platform/backends/OpenBackend.h>

#include <cstdlib>
#include <string>

#include <gleamgauge/platform/sdl/SdlBackend.h>
#ifdef GLEAM_HAVE_WAYLAND
#include <gleamgauge/platform/wayland/WaylandBackend.h>
#endif

namespace gleam {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::unique_ptr<IBackend> openSdl(const TBackendOptions& options) {
    auto backend = std::make_unique<TSdlBackend>();
    backend->SetQuitAfterFirstPresent(options.QuitAfterFirstPresent);
    return backend;
}

std::unique_ptr<IBackend> openWayland([[maybe_unused]] const TBackendOptions& options) {
#ifdef GLEAM_HAVE_WAYLAND
    auto backend = std::make_unique<TWaylandBackend>();
    backend->SetQuitAfterFirstPresent(options.QuitAfterFirstPresent);
    return backend;
#else
    throw ENoDisplay("this build has no Wayland backend");
#endif
}

}  // namespace

std::unique_ptr<IBackend> OpenBackend(const TBackendOptions& options) {
    const std::string forced = environment("GLEAMGAUGE_BACKEND");
    if (forced == "wayland") return openWayland(options);
    if (forced == "sdl") return openSdl(options);
    if (forced == "x11") {
        if (environment("DISPLAY").empty()) throw ENoDisplay("GLEAMGAUGE_BACKEND=x11, but DISPLAY is not set");
        // SDL reads its driver from here; a value the user set stays.
        setenv("SDL_VIDEODRIVER", "x11", 0);
        return openSdl(options);
    }
    if (!forced.empty())
        throw ENoDisplay("GLEAMGAUGE_BACKEND='" + forced + "' is none of wayland, x11 and sdl");

    if (!environment("WAYLAND_DISPLAY").empty()) {
        try {
            return openWayland(options);
        } catch (const ENoDisplay&) {
            // A stale WAYLAND_DISPLAY with an X server beside it: use that.
            if (environment("DISPLAY").empty()) throw;
        }
    }
    return openSdl(options);
}

}  // namespace gleam
