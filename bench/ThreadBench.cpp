// What the thread rule costs a setter, and what a worker's progress costs
// the GUI thread through the plain queue and the latest-wins queue.
//
// The setter benchmarks write Position 24 and 25 in turn on a 273 x 17
// gauge: offscreen (no parent: no thread check, no paint), hidden on a
// window (the thread check and the store, no paint) and shown on a window of
// the headless backend (the check, the store and the paint). The first two
// differ by the check alone; BM_ThreadCheck times the check by itself.
//
// The drain benchmarks let a worker post 1,000,000 SetPosition calls for a
// gauge on a shown window while the GUI thread runs the loop, and time from
// the first post until the last call has run. Counters: the most calls
// waiting at once, and the most heap in use above the start (glibc's
// mallinfo2, sampled every round of the loop).

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/controls/WinControl.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/core/HeadlessBackend.h>
#include <gleamgauge/platform/core/Thread.h>

namespace gleam {
namespace {

// A 273 x 17 gauge in the demo's range on a 289 x 33 window of the headless
// backend.
class TGaugeWindow {
public:
    TGaugeWindow() {
        Application.SetBackend(&FBackend);
        FWindow = TComponent::Create<TWinControl>(&FRoot);
        FWindow->SetClientSize(289, 33);
        Gauge = TComponent::Create<TGleamGauge>(FWindow);
        Gauge->SetParent(FWindow);
        Gauge->SetBounds(8, 8, 273, 17);
        Gauge->SetMax(50);
        FWindow->Show();
        Application.ProcessMessages();
    }
    ~TGaugeWindow() {
        FRoot.DestroyComponents();
        Application.SetBackend(nullptr);
    }

    TGleamGauge* Gauge = nullptr;

private:
    THeadlessBackend FBackend;
    TComponent FRoot{nullptr};
    TWinControl* FWindow = nullptr;
};

void SetterLoop(benchmark::State& state, TGleamGauge& gauge) {
    int32_t position = 24;
    for (auto _ : state) {
        gauge.SetPosition(position);
        position ^= 24 ^ 25;
    }
}

void BM_Setter_Offscreen(benchmark::State& state) {
    TGleamGauge gauge(nullptr);
    gauge.SetBounds(0, 0, 273, 17);
    gauge.SetMax(50);
    SetterLoop(state, gauge);
}
BENCHMARK(BM_Setter_Offscreen);

void BM_Setter_HiddenOnWindow(benchmark::State& state) {
    TGaugeWindow window;
    window.Gauge->SetVisible(false);
    SetterLoop(state, *window.Gauge);
}
BENCHMARK(BM_Setter_HiddenOnWindow);

void BM_Setter_ShownOnWindow(benchmark::State& state) {
    TGaugeWindow window;
    SetterLoop(state, *window.Gauge);
}
BENCHMARK(BM_Setter_ShownOnWindow);

void BM_ThreadCheck(benchmark::State& state) {
    TGaugeWindow window;
    const TGleamGauge* gauge = window.Gauge;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gauge);
        gauge->CheckGuiThread("SetPosition");
    }
}
BENCHMARK(BM_ThreadCheck);

int64_t HeapInUse() { return int64_t(mallinfo2().uordblks); }

enum class TQueueKind { Plain, Latest };

void DrainBench(benchmark::State& state, TQueueKind kind) {
    constexpr int posts = 1000000;
    for (auto _ : state) {
        TGaugeWindow window;
        TGleamGauge* gauge = window.Gauge;
        gauge->SetMax(posts);
        const int64_t heapBefore = HeapInUse();
        int64_t heapPeak = 0;
        size_t waitingPeak = 0;
        std::atomic<bool> posted{false};
        const auto start = std::chrono::steady_clock::now();
        std::thread worker([&] {
            for (int i = 1; i <= posts; ++i) {
                auto call = [gauge, i] { gauge->SetPosition(i); };
                if (kind == TQueueKind::Plain)
                    TThread::Queue(call);
                else
                    TThread::QueueLatest(gauge, call);
            }
            posted = true;
        });
        while (!posted.load() || gauge->Position() != posts) {
            waitingPeak = std::max(waitingPeak, Application.QueuedCallCount());
            heapPeak = std::max(heapPeak, HeapInUse() - heapBefore);
            Application.HandleMessage(0);
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        worker.join();
        state.SetIterationTime(elapsed.count());
        state.counters["waiting_peak"] = double(waitingPeak);
        state.counters["heap_peak_MiB"] = double(heapPeak) / (1024.0 * 1024.0);
    }
}

void BM_Drain_Queue(benchmark::State& state) { DrainBench(state, TQueueKind::Plain); }
void BM_Drain_QueueLatest(benchmark::State& state) { DrainBench(state, TQueueKind::Latest); }
BENCHMARK(BM_Drain_Queue)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Drain_QueueLatest)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gleam

BENCHMARK_MAIN();
