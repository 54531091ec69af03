// What one paint of the gauge costs, next to the cost of merely writing its
// pixels. Every benchmark that takes a size runs at 273 x 17 (the demo's
// gauge), 1024 x 24 and 3840 x 64, and reports the nanoseconds per pixel of
// the gauge's area as the counter ns_per_px, so that growth with size shows.
// The two floor benchmarks write the same W x H x 3 bytes: once with memset,
// once with a plain loop that stores every 3-byte pixel.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Canvas.h>
#include <gleamgauge/platform/graphics/PixelBuffer.h>

#include "gauge/Proportions.h"
#include "platform/graphics/PixelKernels.h"

namespace gleam {
namespace {

void GaugeSizes(benchmark::internal::Benchmark* b) {
    b->Args({64, 8})->Args({273, 17})->Args({1024, 24})->Args({3840, 64});
}

int32_t ArgWidth(const benchmark::State& state) { return int32_t(state.range(0)); }
int32_t ArgHeight(const benchmark::State& state) { return int32_t(state.range(1)); }

// Runs the benchmark's loop over `paint` and reports the nanoseconds per
// pixel of the W x H area as the counter ns_per_px. Google Benchmark's own
// rate counters print only as seconds, hence a clock of our own around the loop.
template <class TPaint>
void PaintLoop(benchmark::State& state, TPaint&& paint) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        paint();
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    const double pixels = double(state.range(0)) * double(state.range(1));
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["ns_per_px"] = elapsed.count() / (iterations * pixels);
}

// A gauge in the demo's state, not placed on any form: it is hidden so that
// its painting setters only store, and each benchmark calls Draw itself.
class TDemoGauge {
public:
    TDemoGauge(int32_t width, int32_t height) : FGauge(nullptr) {
        FGauge.SetVisible(false);
        FGauge.SetBounds(0, 0, width, height);
        FGauge.SetMarqueeSize(40);
        FGauge.SetMarqueeFade(40);
        FGauge.SetMarqueeSpeed(30);
        FGauge.SetMax(50);
        FGauge.SetPosition(25);
        FGauge.SetColor(clLime);
    }

    // Marquee mode at the given phase; the timer is enabled but never runs,
    // since no message loop does.
    void StartMarquee(int32_t phase) {
        FGauge.SetMarquee(true);
        while (FGauge.MarqueePhase() < phase) FGauge.TimerTick(nullptr);
    }

    void Draw(TCanvas& canvas) { FGauge.Draw(canvas, 0, 0, FGauge.Position(), FGauge.Max()); }

private:
    TGleamGauge FGauge;
};

//-----------------------------------------------------------------------------
// Renderers
//-----------------------------------------------------------------------------

void BM_BlendColor(benchmark::State& state) {
    TColor color = clLime;
    for (auto _ : state) {
        benchmark::DoNotOptimize(color);
        TColor mixed = BlendColor(color, clWhite, 50);
        benchmark::DoNotOptimize(mixed);
    }
}
BENCHMARK(BM_BlendColor);

// One 1024-pixel row to 32-bit pixels, through the converter the presents
// use and through its portable kernel alone: their ratio is what the vector
// lanes buy.
void ConvertRowBench(benchmark::State& state, bool portable) {
    TBitmap row(1024, 1);
    std::vector<uint8_t> out(1024 * 4);
    for (auto _ : state) {
        if (portable)
            pixels::quadsPortable(row.Row(0), out.data(), 1024, pixels::TOrder::BGR, 255);
        else
            ConvertRow(row.Row(0), out.data(), 1024, TPixelLayout::BGRA32);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
void BM_ConvertRow_Bgra32(benchmark::State& state) { ConvertRowBench(state, /*portable=*/false); }
void BM_ConvertRow_Bgra32Portable(benchmark::State& state) { ConvertRowBench(state, /*portable=*/true); }
BENCHMARK(BM_ConvertRow_Bgra32);
BENCHMARK(BM_ConvertRow_Bgra32Portable);

// The gloss over the interior of a W x H gauge, as the gauge paints its track
// and a full fill.
void DrawGlossBench(benchmark::State& state, bool track) {
    const int32_t w = ArgWidth(state);
    const int32_t h = ArgHeight(state);
    TBitmap target(w, h);
    const TRect interior{1, 1, w, h};
    PaintLoop(state, [&] { DrawGloss(target.Canvas(), interior, clLime, track); });
}

void BM_DrawGloss_Track(benchmark::State& state) { DrawGlossBench(state, /*track=*/true); }
void BM_DrawGloss_Fill(benchmark::State& state) { DrawGlossBench(state, /*track=*/false); }
BENCHMARK(BM_DrawGloss_Track)->Apply(GaugeSizes);
BENCHMARK(BM_DrawGloss_Fill)->Apply(GaugeSizes);

// The band in the demo's settings at phase 70: its right end at 70 % of the
// width, 40 % long, with 40 % feathered ends, wholly inside the bitmap.
void BM_DrawMarqueeBand(benchmark::State& state) {
    const int32_t w = ArgWidth(state);
    const int32_t h = ArgHeight(state);
    TBitmap bitmap(w, h);
    const auto right = int32_t(RoundScaled(w, {70, 100}));
    const auto left = int32_t(right - RoundScaled(w, {40, 100}));
    const TRect band{left, 1, right, h};
    PaintLoop(state, [&] { DrawMarqueeBand(bitmap, band, clLime, 40, 40); });
}
BENCHMARK(BM_DrawMarqueeBand)->Apply(GaugeSizes);

//-----------------------------------------------------------------------------
// The whole paint: Draw of a gauge onto a bitmap canvas
//-----------------------------------------------------------------------------

void BM_Draw_Normal(benchmark::State& state) {
    TDemoGauge gauge(ArgWidth(state), ArgHeight(state));
    TBitmap target(ArgWidth(state), ArgHeight(state));
    PaintLoop(state, [&] { gauge.Draw(target.Canvas()); });
}
BENCHMARK(BM_Draw_Normal)->Apply(GaugeSizes);

void BM_Draw_Marquee(benchmark::State& state) {
    TDemoGauge gauge(ArgWidth(state), ArgHeight(state));
    gauge.StartMarquee(70);
    TBitmap target(ArgWidth(state), ArgHeight(state));
    PaintLoop(state, [&] { gauge.Draw(target.Canvas()); });
}
BENCHMARK(BM_Draw_Marquee)->Apply(GaugeSizes);

//-----------------------------------------------------------------------------
// The floor: writing W x H x 3 bytes and nothing else
//-----------------------------------------------------------------------------

void BM_Floor_Memset(benchmark::State& state) {
    std::vector<uint8_t> bytes(size_t(ArgWidth(state)) * size_t(ArgHeight(state)) * 3);
    int value = 0xA0;
    PaintLoop(state, [&] {
        benchmark::DoNotOptimize(value);
        std::memset(bytes.data(), value, bytes.size());
    });
}
BENCHMARK(BM_Floor_Memset)->Apply(GaugeSizes);

// One 3-byte store per pixel, as the renderers write their pixels. Left to
// itself the optimiser turns this loop into vector stores at -O3 but not at
// -O2, which would make the floor depend on the build type; it is kept scalar.
#if defined(__clang__)
#define GLEAM_SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#define GLEAM_SCALAR_FUNCTION
#else
#define GLEAM_SCALAR_LOOP
#define GLEAM_SCALAR_FUNCTION __attribute__((optimize("no-tree-vectorize")))
#endif

GLEAM_SCALAR_FUNCTION void FillPixels(TRGB* pixels, size_t count, TRGB pixel) {
    GLEAM_SCALAR_LOOP
    for (size_t i = 0; i < count; ++i) pixels[i] = pixel;
}

void BM_Floor_Fill24(benchmark::State& state) {
    std::vector<TRGB> pixels(size_t(ArgWidth(state)) * size_t(ArgHeight(state)));
    TRGB pixel{0x00, 0xFF, 0x00};
    PaintLoop(state, [&] {
        // Unknown to the compiler, so that the loop cannot become a memset.
        benchmark::DoNotOptimize(pixel);
        FillPixels(pixels.data(), pixels.size(), pixel);
    });
}
BENCHMARK(BM_Floor_Fill24)->Apply(GaugeSizes);

}  // namespace
}  // namespace gleam

BENCHMARK_MAIN();
