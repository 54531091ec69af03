#include "SdlModule.h"

#include <cstdio>
#include <exception>

#include <gleamgauge/platform/backends/sdl/SdlBackend.h>

// Nothing but this function leaves the module, not even an exception: the
// program's and the module's copies of our classes are separate.
extern "C" __attribute__((visibility("default"))) gleam::IBackend* GleamOpenSdlBackend(
    const gleam::TBackendOptions* options, char* error, std::size_t errorSize) {
    try {
        return new gleam::TSdlBackend(options ? *options : gleam::TBackendOptions{});
    } catch (const std::exception& e) {
        std::snprintf(error, errorSize, "%s", e.what());
    } catch (...) {
        std::snprintf(error, errorSize, "the SDL2 backend failed");
    }
    return nullptr;
}
