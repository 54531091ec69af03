// A quit signal after Application.Run has returned, with the backend still
// open: it must end the process as it would a program without windows,
// since no loop is left to turn it into a Quit event.
//   gleamgauge-quit-signal-probe
// On a display: shows a form until its first frame, lets Run return, then
// sends itself SIGTERM. Killed by SIGTERM: passed; exit code 1: the signal
// was swallowed (or the window could not be shown).

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include <gleamgauge/platform/backends/OpenBackend.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Application.h>

int main() try {
    using namespace gleam;
    TBackendOptions options;
    options.QuitAfterFirstPresent = true;
    const std::unique_ptr<IBackend> backend = OpenBackend(options);
    Application.SetBackend(backend.get());
    TForm* form = nullptr;
    Application.CreateForm(form);
    form->SetClientSize(40, 20);
    Application.Run();
    kill(getpid(), SIGTERM);
    // The signal is delivered before kill returns; give a slow machine time.
    sleep(5);
    std::fprintf(stderr, "quit-signal-probe: SIGTERM after Run did not end the process\n");
    return 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "quit-signal-probe: %s\n", e.what());
    return 1;
}
