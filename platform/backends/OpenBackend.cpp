#include <gleamgauge/platform/backends/OpenBackend.h>

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include <gleamgauge/platform/core/Application.h>

#include "platform/atspi/AtspiBridge.h"
#ifdef GLEAM_HAVE_X11_BACKEND
#include "x11/X11Backend.h"
#endif
#ifdef GLEAM_HAVE_SDL_MODULE
#include "ModuleDirectory.h"
#include "sdl/SdlModule.h"
#endif
#ifdef GLEAM_HAVE_WAYLAND
#include "wayland/WaylandBackend.h"
#endif

namespace gleam {

namespace {

bool hasEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The program's own file name, for a window class nobody chose.
[[maybe_unused]] std::string programName() {
    std::array<char, 4096> path{};
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    const std::string_view exe(path.data(), n > 0 ? size_t(n) : 0);
    const size_t slash = exe.rfind('/');
    return std::string(slash == std::string_view::npos ? exe : exe.substr(slash + 1));
}

std::unique_ptr<IBackend> openX11([[maybe_unused]] TBackendOptions options) {
#ifdef GLEAM_HAVE_X11_BACKEND
    // For tests: 0 takes the plain PutImage path that remote displays take,
    // 1 puts even the smallest area through shared memory.
    using TShm = TBackendOptions::TX11::TSharedMemory;
    const std::string shm = environment("GLEAMGAUGE_X11_SHM");
    if (shm == "0") options.X11.SharedMemory = TShm::NoArea;
    if (shm == "1") options.X11.SharedMemory = TShm::EveryArea;
    return std::make_unique<TX11Backend>(options);
#else
    throw ENoDisplay("no display (this build has no X11 backend)");
#endif
}

#ifdef GLEAM_HAVE_SDL_MODULE
// The module lies in gleamgauge/ beside the package's libraries, wherever the
// program itself was installed; never on a search path or the working
// directory.
std::string modulePath() {
    std::array<char, 4096> dir{};
    const size_t n = GleamModuleDirectory(dir.data(), dir.size());
    if (n == 0) throw ENoDisplay("no display (the SDL2 backend's module cannot be located)");
    return std::string(dir.data(), n) + "/" GLEAM_SDL_MODULE_NAME;
}

std::unique_ptr<IBackend> openSdl(const TBackendOptions& options) {
    const std::string path = modulePath();
    // Loaded once and kept: the backend's code must outlive it.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        throw ENoDisplay("no display (the SDL2 backend's module cannot be loaded: " + std::string(why ? why : path) + ")");
    }
    auto open = reinterpret_cast<TGleamOpenSdlBackend>(dlsym(module, "GleamOpenSdlBackend"));
    if (!open) throw ENoDisplay("no display (the SDL2 backend's module has no entry)");
    std::array<char, 1024> error{};
    IBackend* backend = open(&options, error.data(), error.size());
    if (!backend) throw ENoDisplay(error.data());
    return std::unique_ptr<IBackend>(backend);
}
#else
std::unique_ptr<IBackend> openSdl(const TBackendOptions&) {
    throw ENoDisplay("no display (this build has no SDL2 backend)");
}
#endif

std::unique_ptr<IBackend> openWayland([[maybe_unused]] const TBackendOptions& options) {
#ifdef GLEAM_HAVE_WAYLAND
    return std::make_unique<TWaylandBackend>(options);
#else
    throw ENoDisplay("this build has no Wayland backend");
#endif
}

}  // namespace

std::unique_ptr<IBackend> OpenBackend(const TBackendOptions& asked, std::string* name) {
    TBackendOptions options = asked;
    if (options.WindowClass.empty()) options.WindowClass = programName();
    // Every program with windows is accessible: the application starts the
    // bridge at Run or with its first window, when the session has a bus.
    Application.SetAccessibilityBridgeFactory(&MakeAtspiBridge);
    const std::string forced = environment("GLEAMGAUGE_BACKEND");
    const auto opened = [name](std::unique_ptr<IBackend> backend, const char* which) {
        if (name) *name = which;
        return backend;
    };
    if (forced == "x11") return opened(openX11(options), "x11");
    if (forced == "sdl") return opened(openSdl(options), "sdl");
    if (forced == "wayland") return opened(openWayland(options), "wayland");
    if (!forced.empty())
        throw ENoDisplay("GLEAMGAUGE_BACKEND='" + forced + "' is none of wayland, x11 and sdl");

    const bool x11 = hasEnvironment("DISPLAY");
    const bool wayland = hasEnvironment("WAYLAND_DISPLAY");
    if (!x11 && !wayland) throw ENoDisplay("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    if (wayland) {
        try {
            return opened(openWayland(options), "wayland");
        } catch (const ENoDisplay&) {
            // A stale WAYLAND_DISPLAY with an X server beside it: use that.
            if (!x11) throw;
        }
    }
    if (x11) {
        try {
            return opened(openX11(options), "x11");
        } catch (const ENoDisplay& x11Failed) {
            // SDL2 may still reach a display we cannot (another visual, say);
            // if it cannot either, the X11 reason is the clearer one.
            try {
                return opened(openSdl(options), "sdl");
            } catch (const ENoDisplay&) {
                throw x11Failed;
            }
        }
    }
    return opened(openSdl(options), "sdl");
}

}  // namespace gleam
