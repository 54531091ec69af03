// N marquee gauges of 273 x 17 in one window, in a grid of 14 columns (a
// 4096 x 1600 window holds 1000), until the window is closed or SIGTERM
// comes: the many-gauge figures of make bench.
//
//   gleamgauge-many-gauges N

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/backends/OpenBackend.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Application.h>

using namespace gleam;

int main(int argc, char** argv) try {
    const int count = argc == 2 ? std::atoi(argv[1]) : 0;
    if (count < 1 || count > 10000) {
        std::cerr << "usage: gleamgauge-many-gauges N   (1 to 10000)\n";
        return 2;
    }
    constexpr int Columns = 14, CellWidth = 292, CellHeight = 22;
    const int columns = std::min(count, Columns);
    const int rows = (count + Columns - 1) / Columns;

    const std::unique_ptr<IBackend> backend = OpenBackend();
    Application.SetBackend(backend.get());
    TForm* form = nullptr;
    Application.CreateForm(form);
    form->SetCaption("Many gauges");
    form->SetClientSize(8 + columns * CellWidth, 8 + rows * CellHeight);
    for (int i = 0; i < count; ++i) {
        auto* gauge = TComponent::Create<TGleamGauge>(form);
        gauge->SetParent(form);
        gauge->SetBounds(8 + i % Columns * CellWidth, 8 + i / Columns * CellHeight, 273, 17);
        gauge->SetMarqueeSpeed(30);
        gauge->SetMarquee(true);
    }
    Application.Run();
    Application.SetBackend(nullptr);
    return Application.ExitCode();
} catch (const std::exception& e) {
    std::cerr << "gleamgauge-many-gauges: " << e.what() << '\n';
    return 1;
}
