// The first program: one window with one gauge at 42 percent.
#include <memory>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/backends/OpenBackend.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Application.h>

using namespace gleam;

int main() {
    // Wayland, X11 or SDL2, whichever the desktop offers.
    const std::unique_ptr<IBackend> backend = OpenBackend();
    Application.SetBackend(backend.get());

    TForm* form = nullptr;
    Application.CreateForm(form);  // the first form is the main form
    form->SetCaption("Hello, gauge");
    form->SetClientSize(289, 33);

    auto* gauge = TComponent::Create<TGleamGauge>(form);  // the form frees it
    gauge->SetParent(form);
    gauge->SetBounds(8, 8, 273, 17);
    gauge->SetShowPosText(true);
    gauge->SetPercentage(true);
    gauge->SetPosition(42);  // "42%" in the middle

    Application.Run();  // until the window is closed
    Application.SetBackend(nullptr);
    return Application.ExitCode();
}
