// A worker thread does a long job and reports its progress to a gauge with
// a percentage text; the gauge lives on the GUI thread, so every report
// goes through the thread queue.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/backends/OpenBackend.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/core/Thread.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

using namespace gleam;

namespace {

// One part of the long job: counts the primes in [from, to).
int64_t countPrimes(int64_t from, int64_t to) {
    int64_t count = 0;
    for (int64_t n = std::max<int64_t>(from, 2); n < to; ++n) {
        bool prime = true;
        for (int64_t d = 2; d * d <= n && prime; ++d) prime = n % d != 0;
        count += prime;
    }
    return count;
}

}  // namespace

int main() try {
    const std::unique_ptr<IBackend> backend = OpenBackend();
    Application.SetBackend(backend.get());

    TForm* form = nullptr;
    Application.CreateForm(form);
    form->SetCaption("Worker thread");
    form->SetClientSize(289, 33);
    auto* gauge = TComponent::Create<TGleamGauge>(form);
    gauge->SetParent(form);
    gauge->SetBounds(8, 8, 273, 17);
    gauge->SetShowPosText(true);
    gauge->SetPercentage(true);

    std::atomic<bool> stop{false};
    std::thread worker([&stop, gauge, form] {
        constexpr int parts = 100;
        int64_t primes = 0;
        for (int part = 1; part <= parts && !stop; ++part) {
            primes += countPrimes(int64_t(part - 1) * 2000, int64_t(part) * 2000);
            // The job takes a while; each part is made to last 20 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Queue returns at once; false once the window is gone.
            if (!TThread::Queue([gauge, part] { gauge->SetPosition(part); })) return;
        }
        try {
            // Synchronize waits until the caption is set.
            TThread::Synchronize([form, primes] { form->SetCaption("Worker thread: " + std::to_string(primes) + " primes"); });
        } catch (const EInvalidOperation&) {
            // The window was closed before the job was done.
        }
    });

    Application.Run();
    stop = true;  // the window is closed: the worker ends its job early
    worker.join();
    Application.SetBackend(nullptr);
    return Application.ExitCode();
} catch (const std::exception& e) {
    std::cerr << "worker-thread: " << e.what() << '\n';
    return 1;
}
