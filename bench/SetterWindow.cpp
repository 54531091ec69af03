// gleamgauge-setter-window: what a setter costs in a real window, next to
// what the paint alone costs.
//
//   gleamgauge-setter-window [N]     (default 100000)
//
// Opens a form with the demo's 273 x 17 gauge on the desktop's backend
// (GLEAMGAUGE_BACKEND picks one), lets the loop show it, then times N
// SetPosition calls (each paints at once into the window's surface, and the
// window's presents are merged) and N Draw calls of the same gauge into a
// bitmap of its own, and prints both totals, the time per call and their
// ratio as one line of JSON. The loop runs once more
// after the setters, so that their last picture reaches the screen too.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/backends/OpenBackend.h>

namespace {

using namespace gleam;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(long count) {
    const std::unique_ptr<IBackend> backend = OpenBackend();
    Application.SetBackend(backend.get());
    auto* form = TComponent::Create<TForm>(&Application);
    form->SetCaption("GleamGauge setter benchmark");
    form->SetClientSize(291, 66);
    auto* gauge = TComponent::Create<TGleamGauge>(form);
    gauge->SetParent(form);
    gauge->SetBounds(8, 8, 273, 17);
    gauge->SetMax(100);
    form->Show();
    for (int round = 0; round < 20; ++round) Application.HandleMessage(10);

    // Every value differs from the one before, so every call paints.
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) gauge->SetPosition(int32_t(1 + i % 100));
    const double setters = secondsSince(start);
    Application.ProcessMessages();

    TBitmap target(gauge->Width(), gauge->Height());
    start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) gauge->Draw(target.Canvas(), 0, 0, gauge->Position(), gauge->Max());
    const double draws = secondsSince(start);

    std::printf("{\"calls\": %ld, \"setters_s\": %.4f, \"draws_s\": %.4f, \"setter_us\": %.3f, \"draw_us\": %.3f, "
                "\"ratio\": %.3f}\n",
                count, setters, draws, setters / double(count) * 1e6, draws / double(count) * 1e6, setters / draws);
    // The window goes while the backend that made it still exists.
    TComponent::Free(form);
    Application.SetBackend(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
        return run(count > 0 ? count : 100000);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gleamgauge-setter-window: %s\n", e.what());
        return 1;
    }
}
