// The entry of gleamgauge-demo: the main window in a real window on the
// desktop. The program takes no options; one environment variable,
// GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1, ends it with exit code 0 right after
// the first frame has reached the screen, for measuring start-up.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string_view>

#include <gleamgauge/platform/backends/OpenBackend.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/FontEngine.h>

#include "demo/AppIcon.h"
#include "demo/main.h"

namespace {

constexpr const char* programName = "gleamgauge-demo";

bool exitAfterFirstFrame() {
    const char* value = std::getenv("GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME");
    return value && std::string_view(value) == "1";
}

int run() {
    using namespace gleam;
    // The stored form's font, looked up while the display and the window are
    // being set up.
    TFontEngine::Instance().PrepareInBackground({"Tahoma"});
    TBackendOptions options;
    options.WindowClass = programName;
    options.QuitAfterFirstPresent = exitAfterFirstFrame();
    const std::unique_ptr<IBackend> backend = OpenBackend(options);
    Application.SetBackend(backend.get());
    int exitCode = 1;
    try {
        Application.Initialize();
        Application.SetMainFormOnTaskBar(true);
        Application.CreateForm(Form1);
        Form1->SetIcons(MakeWindowIcons());
        Application.Run();
        exitCode = Application.ExitCode();
    } catch (...) {
        // The windows go while the backend that made them still exists.
        Application.DestroyComponents();
        Application.SetBackend(nullptr);
        throw;
    }
    Application.SetBackend(nullptr);
    return exitCode;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const gleam::ENoDisplay& e) {
        std::cerr << programName << ": cannot open a window: " << e.what() << '\n';
    } catch (const std::exception& e) {
        std::cerr << programName << ": " << e.what() << '\n';
    }
    return 1;
}
