// A program that shows no window: its form's TaskbarGauge, a gauge at 30 of
// 100, reaches the session bus as a launcher entry's progress. With an
// argument "error" the gauge then fails; "marquee" makes it busy.

#include <cstdio>
#include <string>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/atspi/LauncherEntry.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/core/HeadlessBackend.h>

int main(int argc, char** argv) {
    using namespace gleam;
    THeadlessBackend backend;
    Application.SetBackend(&backend);
    int status = 0;
    {
        TLauncherEntry entry("gleamgauge-demo.desktop");
        if (!entry.Connected()) {
            std::fprintf(stderr, "no session bus\n");
            status = 1;
        }
        auto* form = TComponent::Create<TForm>(&Application);
        auto* gauge = TComponent::Create<TGleamGauge>(form);
        gauge->SetVisible(false);
        gauge->SetParent(form);
        gauge->SetMax(100);
        gauge->SetPosition(30);
        form->SetTaskbarGauge(gauge);
        const std::string then = argc > 1 ? argv[1] : "";
        if (then == "error") gauge->SetState(gsError);
        if (then == "marquee") gauge->SetMarquee(true);
        TComponent::Free(form);
    }
    Application.SetBackend(nullptr);
    return status;
}
