// A window whose gauge has a hint, for the hint's end-to-end test:
//   gleamgauge-hint-probe
// Shows a 200 x 60 form "Hint probe" with a gauge at (10, 10), 150 x 17,
// at 30 of 100, whose Hint "Copying files" is in force (ShowHint). Runs
// until the window is closed or the process is asked to quit.

#include <cstdio>
#include <exception>
#include <memory>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/backends/OpenBackend.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Application.h>

int main() try {
    using namespace gleam;
    const std::unique_ptr<IBackend> backend = OpenBackend({});
    Application.SetBackend(backend.get());
    TForm* form = nullptr;
    Application.CreateForm(form);
    form->SetCaption("Hint probe");
    form->SetClientSize(200, 60);
    auto* gauge = TComponent::Create<TGleamGauge>(form);
    gauge->SetParent(form);
    gauge->SetBounds(10, 10, 150, 17);
    gauge->SetPosition(30);
    gauge->SetHint("Copying files");
    gauge->SetShowHint(true);
    Application.Run();
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "hint-probe: %s\n", e.what());
    return 1;
}
