// A progress dialog built in code: a label, a gauge and a Cancel button.
// The work here is a timer that counts 100 files; Cancel (a click, Enter
// while it has the focus, or Escape anywhere) stops it and closes the
// dialog. The dock or task bar shows the same progress.
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/atspi/LauncherEntry.h>
#include <gleamgauge/platform/backends/OpenBackend.h>
#include <gleamgauge/platform/controls/Button.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/controls/Label.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/core/Timer.h>

using namespace gleam;

int main() try {
    const std::unique_ptr<IBackend> backend = OpenBackend();
    Application.SetBackend(backend.get());
    // Linux docks show the progress of the program's launcher.
    TLauncherEntry launcher("gleamgauge-demo.desktop");

    TForm* form = nullptr;
    Application.CreateForm(form);
    form->SetCaption("Copying files");
    form->SetClientSize(289, 86);

    auto* label = TComponent::Create<TLabel>(form);
    label->SetParent(form);
    label->SetBounds(8, 8, 273, 17);
    label->SetCaption("Copying 100 files...");

    auto* gauge = TComponent::Create<TGleamGauge>(form);
    gauge->SetParent(form);
    gauge->SetBounds(8, 28, 273, 17);
    gauge->SetShowPosText(true);
    gauge->SetPercentage(true);
    form->SetTaskbarGauge(gauge);

    auto* cancel = TComponent::Create<TButton>(form);
    cancel->SetParent(form);
    cancel->SetBounds(206, 53, 75, 25);
    cancel->SetCaption("Cancel");
    cancel->SetCancel(true);
    cancel->SetDefault(true);

    // One file every 20 ms.
    auto* work = TComponent::Create<TTimer>(form);
    work->SetInterval(20);
    work->SetOnTimer([=](TComponent*) {
        gauge->AddPosition(1);
        label->SetCaption("Copied " + std::to_string(gauge->Position()) + " of 100 files");
        if (gauge->Position() < gauge->Max()) return;
        work->SetEnabled(false);
        cancel->SetCaption("Close");
        form->SetCaption("Copying files: done");
    });
    work->SetEnabled(true);
    cancel->OnClick = [=](TComponent*) {
        work->SetEnabled(false);
        form->Close();
    };

    Application.Run();  // until the dialog is closed
    Application.SetBackend(nullptr);
    return Application.ExitCode();
} catch (const std::exception& e) {
    std::cerr << "progress-dialog: " << e.what() << '\n';
    return 1;
}
