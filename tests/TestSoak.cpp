// A long marquee run of the demo's gauge on the manual clock: every tick is
// followed by a paint, marquee mode goes off and on now and then, the phase
// must cycle without a slip and memory in use must not grow.
//
// The run is 1,000,000 ticks; GLEAM_SOAK_TICKS sets another count, which the
// sanitizer build uses because every paint is many times slower there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "MemoryTesting.h"
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/core/HeadlessBackend.h>
#include <gleamgauge/platform/controls/WinControl.h>

namespace gleam {
namespace {

int64_t SoakTicks() {
    const char* value = std::getenv("GLEAM_SOAK_TICKS");
    if (!value || !*value) return 1'000'000;
    return std::max<int64_t>(1000, std::strtoll(value, nullptr, 10));
}

// The headless backend records every presented area for tests that look at
// them; over a million paints that record would be the only thing growing,
// so this one only counts.
class TCountingBackend : public THeadlessBackend {
public:
    void Present(TWindowId, const TBitmap&, const TRect&) override { ++Presents; }
    void PresentChanged(TWindowId, const TBitmap&, const TRect&, const std::vector<TRect>&) override { ++Presents; }
    int64_t Presents = 0;
};

class TCountingGauge : public TGleamGauge {
public:
    using TGleamGauge::TGleamGauge;
    int64_t Paints = 0;

protected:
    void Paint() override {
        ++Paints;
        TGleamGauge::Paint();
    }
};

struct TMemory {
    int64_t Bitmaps;
    int64_t PixelBytes;
    int64_t Allocated;
};

TMemory MemoryNow() { return {TBitmap::LiveCount(), TBitmap::LiveBytes(), testing::AllocatedBytes()}; }

std::ostream& operator<<(std::ostream& os, const TMemory& m) {
    return os << m.Bitmaps << " bitmaps, " << m.PixelBytes << " pixel bytes, " << m.Allocated << " bytes allocated";
}

class Soak : public ::testing::Test {
protected:
    void SetUp() override { Application.SetBackend(&Backend); }
    void TearDown() override { Application.SetBackend(nullptr); }

    TCountingBackend Backend;
};

TEST_F(Soak, MarqueeRunKeepsItsCycleAndItsMemory) {
    TWinControl window(nullptr);
    window.SetClientSize(291, 66);
    auto* gauge = TComponent::Create<TCountingGauge>(&window);
    gauge->SetParent(&window);
    gauge->SetBounds(8, 8, 273, 17);
    gauge->SetMarqueeSize(40);
    gauge->SetMarqueeFade(40);
    gauge->SetMarqueeSpeed(30);
    gauge->SetMax(50);
    gauge->SetPosition(25);
    window.Show();
    Application.ProcessMessages();
    gauge->SetMarquee(true);

    // One cycle: the phases that paints see run 1, 2, ..., 140, then 1 again.
    const int32_t cycle = gauge->MarqueeSize() + 100;
    const int64_t ticks = SoakTicks();
    // Marquee mode goes off for a while at irregular distances (a prime),
    // so the pauses fall on every phase of the cycle in turn.
    const int64_t pauseEvery = 9973;
    const int64_t warmUp = std::min<int64_t>(ticks / 10, 10 * cycle);

    TMemory before{};
    int64_t cyclesCompleted = 0;
    int64_t pauses = 0;
    for (int64_t tick = 1; tick <= ticks; ++tick) {
        const int32_t previous = gauge->MarqueePhase();
        const int64_t paints = gauge->Paints;
        Backend.Advance(30);
        Application.ProcessMessages();

        const int32_t phase = gauge->MarqueePhase();
        const int32_t expected = previous >= cycle ? 1 : previous + 1;
        if (phase != expected) FAIL() << "tick " << tick << ": phase " << phase << " after " << previous;
        if (gauge->Paints != paints + 1) FAIL() << "tick " << tick << ": " << gauge->Paints - paints << " paints";
        if (phase == cycle) ++cyclesCompleted;

        if (tick % pauseEvery == 0) {
            ++pauses;
            gauge->SetMarquee(false);
            // No ticks while it is off: the phase stays where it was.
            for (int round = 0; round < 5; ++round) {
                Backend.Advance(30);
                Application.ProcessMessages();
            }
            if (gauge->MarqueePhase() != phase) FAIL() << "tick " << tick << ": the phase moved while off";
            gauge->SetMarquee(true);
            if (gauge->MarqueeTimer().Enabled() != gauge->Marquee()) FAIL() << "timer and Marquee differ";
        }
        if (tick == warmUp) before = MemoryNow();
    }
    const TMemory after = MemoryNow();

    std::cout << "soak: " << ticks << " ticks, " << cyclesCompleted << " cycles, " << pauses << " pauses, "
              << Backend.Presents << " presents\n"
              << "soak: memory after " << warmUp << " ticks: " << before << "\n"
              << "soak: memory at the end: " << after << "\n";
    EXPECT_EQ(cyclesCompleted, ticks / cycle);
    EXPECT_EQ(after.Bitmaps, before.Bitmaps);
    EXPECT_EQ(after.PixelBytes, before.PixelBytes);
    // A leak of even a few bytes per tick would be megabytes by now; the
    // slack only allows for the allocator's own bookkeeping.
    EXPECT_LE(after.Allocated - before.Allocated, 64 * 1024);
}

}  // namespace
}  // namespace gleam
