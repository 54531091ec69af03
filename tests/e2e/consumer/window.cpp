// Another program that shows the installed gauge in a real window, on the
// backend OpenBackend picks (or GLEAMGAUGE_BACKEND forces): a half-full gauge
// at (8, 8), 273 x 17, and a check box "Marquee" below it, in a window
// titled "Installed gauge". It prints
// "backend NAME" once the backend is open, and ends with 0 when the window is
// closed.

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/backends/OpenBackend.h>
#include <gleamgauge/platform/controls/CheckBox.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Application.h>

int main() try {
    using namespace gleam;
    std::string name;
    const std::unique_ptr<IBackend> backend = OpenBackend({}, &name);
    std::printf("backend %s\n", name.c_str());
    std::fflush(stdout);
    Application.SetBackend(backend.get());

    TForm* form = nullptr;
    Application.CreateForm(form);
    form->SetCaption("Installed gauge");
    form->SetClientSize(289, 58);
    auto* gauge = TComponent::Create<TGleamGauge>(form);
    gauge->SetParent(form);
    gauge->SetBounds(8, 8, 273, 17);
    gauge->SetMax(50);
    gauge->SetPosition(25);
    auto* box = TComponent::Create<TCheckBox>(form);
    box->SetParent(form);
    box->SetBounds(8, 33, 120, 17);
    box->SetCaption("Marquee");

    Application.Run();
    Application.SetBackend(nullptr);
    return Application.ExitCode();
} catch (const std::exception& e) {
    std::fprintf(stderr, "consumer-window: %s\n", e.what());
    return 1;
}
