#include <gtest/gtest.h>

#include <cstdint>

#include "platform/backends/wayland/WaylandConnection.h"

namespace gleam {
namespace {

// A marquee frame: the commit's release and frame callback are read with the
// next tick, in one wake-up; every other wait listens to the compositor.
TEST(WaylandWait, DisplayEventsWaitForTheNextFrameOnlyWhileOneIsInFlight) {
    struct TCase {
        bool FrameInFlight;
        int64_t TimeoutMs;
        bool Defers;
    };
    const TCase cases[] = {
        {true, 30, true},    // the marquee's next tick
        {true, 1, true},
        {true, 40, true},    // the longest input delay allowed
        {true, 41, false},   // a longer wait would hold input back too long
        {true, 500, false},  // a hint's pause
        {true, -1, false},   // no timer: only the compositor can end the wait
        {true, 0, false},    // no sleep: the display is read as it stands
        {false, 30, false},  // nothing expected: input comes at once
        {false, -1, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DefersDisplayEvents(c.FrameInFlight, c.TimeoutMs), c.Defers)
            << "frame in flight " << c.FrameInFlight << ", timeout " << c.TimeoutMs << " ms";
}

}  // namespace
}  // namespace gleam
