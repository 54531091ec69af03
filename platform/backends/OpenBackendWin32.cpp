// OpenBackend of the Windows build: its one windowing system is Win32.

#include <gleamgauge/platform/backends/OpenBackend.h>

#include <cstdlib>

#include <gleamgauge/platform/core/Application.h>

#include "win32/UiaBridge.h"
#include "win32/Win32Backend.h"

namespace gleam {

std::unique_ptr<IBackend> OpenBackend(const TBackendOptions& options, std::string* name) {
    // Every program with windows is accessible: the application starts the
    // UI Automation bridge at Run or with its first window.
    Application.SetAccessibilityBridgeFactory(&MakeUiaBridge);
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
