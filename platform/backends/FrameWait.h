#pragma once

// When a backend that waits in poll (X11, Wayland) leaves the display's
// descriptor out of the wait.

#include <cstdint>

namespace gleam {

// While a frame is in flight the display answers it on its own (X11: the
// shared image's completion; Wayland: the previous buffer's release and the
// frame callback), and each answer would end the wait by itself. When the
// wait ends soon anyway (the next frame of an animation), the answers are read
// then, with whatever input came meanwhile: a frame costs one wake-up, and
// input waits at most `maxDeferredMs`.
constexpr int64_t maxDeferredMs = 40;
constexpr bool DefersDisplayEvents(bool frameInFlight, int64_t timeoutMs) {
    return frameInFlight && timeoutMs > 0 && timeoutMs <= maxDeferredMs;
}

}  // namespace gleam
