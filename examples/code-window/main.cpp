// A window built in code: a form with three gauges and a checkbox.
#include <exception>
#include <iostream>
#include <memory>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/backends/OpenBackend.h>
#include <gleamgauge/platform/controls/CheckBox.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Application.h>

using namespace gleam;

// A gauge owned by the form (which frees it) and placed on it.
TGleamGauge* AddGauge(TForm* form, int32_t top) {
    auto* gauge = TComponent::Create<TGleamGauge>(form);
    gauge->SetParent(form);
    gauge->SetBounds(8, top, 273, 17);
    return gauge;
}

int main() try {
    // Wayland, X11 or SDL2, whichever the desktop offers.
    const std::unique_ptr<IBackend> backend = OpenBackend();
    Application.SetBackend(backend.get());

    TForm* form = nullptr;
    Application.CreateForm(form);  // the first form is the main form
    form->SetCaption("Gauges built in code");
    form->SetClientSize(289, 98);

    TGleamGauge* half = AddGauge(form, 8);
    half->SetMax(50);
    half->SetPosition(25);  // each setter paints at once

    TGleamGauge* percent = AddGauge(form, 31);
    percent->SetColor(clSkyBlue);
    percent->SetShowPosText(true);
    percent->SetPercentage(true);
    percent->SetPosition(70);  // "70%" in the middle

    TGleamGauge* busy = AddGauge(form, 54);
    busy->SetMarquee(true);  // the band sweeps every MarqueeSpeed ms

    auto* box = TComponent::Create<TCheckBox>(form);
    box->SetParent(form);
    box->SetBounds(8, 77, 121, 17);
    box->SetCaption("Marquee mode");
    box->SetChecked(true);
    box->OnClick = [box, busy](TComponent*) { busy->SetMarquee(box->Checked()); };

    Application.Run();  // until the window is closed; then the form is freed
    Application.SetBackend(nullptr);
    return Application.ExitCode();
} catch (const std::exception& e) {
    std::cerr << "code-window: " << e.what() << '\n';
    return 1;
}
