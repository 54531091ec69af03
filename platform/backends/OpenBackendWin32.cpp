// OpenBackend of the Windows build: its one windowing system is Win32.

#include <gleamgauge/platform/backends/OpenBackend.h>

#include <cstdlib>

#include "win32/Win32Backend.h"

namespace gleam {

std::unique_ptr<IBackend> OpenBackend(const TBackendOptions& options, std::string* name) {
    const char* value = std::getenv("GLEAMGAUGE_BACKEND");
    const std::string forced = value ? value : "";
    if (!forced.empty() && forced != "win32")
        throw ENoDisplay("GLEAMGAUGE_BACKEND='" + forced + "' is not win32, the only backend of this build");
    TWin32Backend::TOptions win32;
    win32.QuitAfterFirstPresent = options.QuitAfterFirstPresent;
    auto backend = std::make_unique<TWin32Backend>(win32);
    if (name) *name = "win32";
    return backend;
}

}  // namespace gleam
