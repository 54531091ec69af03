// The FLTK counterpart of gleamgauge-many-gauges: N Fl_Progress bars of
// 273 x 17 in the same grid, all moved by one 30 ms timer, for make bench's
// comparison.
//
//   gleamgauge-many-gauges-fltk N

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace {

std::vector<Fl_Progress*> bars;
int phase = 0;

void tick(void*) {
    phase = (phase + 1) % 141;
    for (Fl_Progress* bar : bars) bar->value(float(phase));
    Fl::repeat_timeout(0.030, tick);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc == 2 ? std::atoi(argv[1]) : 0;
    if (count < 1 || count > 10000) {
        std::cerr << "usage: gleamgauge-many-gauges-fltk N   (1 to 10000)\n";
        return 2;
    }
    constexpr int Columns = 14, CellWidth = 292, CellHeight = 22;
    const int columns = std::min(count, Columns);
    const int rows = (count + Columns - 1) / Columns;
    Fl_Double_Window window(8 + columns * CellWidth, 8 + rows * CellHeight, "Many gauges");
    for (int i = 0; i < count; ++i) {
        auto* bar = new Fl_Progress(8 + i % Columns * CellWidth, 8 + i / Columns * CellHeight, 273, 17);
        bar->minimum(0);
        bar->maximum(140);
        bar->selection_color(FL_GREEN);
        bars.push_back(bar);
    }
    window.end();
    window.show();
    Fl::add_timeout(0.030, tick);
    return Fl::run();
}
