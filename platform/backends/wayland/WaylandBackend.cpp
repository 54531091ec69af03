/*
 * Forwards the backend interface to one TWaylandConnection, which owns the windows, the event
 * queue and the display. Calls for a window look it up by id, and an id that is no longer known is
 * ignored. WaitEvent drives the rest: it hands out queued events first and otherwise lets the
 * connection flush, sleep and dispatch until an event, a wake-up or the timeout ends the wait.
 */
#include "WaylandBackend.h"

#include <chrono>

#include "WaylandConnection.h"
#include "WaylandWindow.h"

namespace gleam {

TWaylandBackend::TWaylandBackend(const TBackendOptions& options) : FConnection(std::make_unique<TWaylandConnection>()) {
    // The app id names the program's desktop entry; the program's file name
    // unless the options give one.
    if (!options.WindowClass.empty()) FConnection->FAppId = options.WindowClass;
    FConnection->FQuitAfterFirstPresent = options.QuitAfterFirstPresent;
}

TWaylandBackend::~TWaylandBackend() = default;

TWaylandWindow* TWaylandBackend::FindWindow(TWindowId window) const { return FConnection->Find(window); }

TWindowId TWaylandBackend::CreateNativeWindow(const TWindowOptions& options) { return FConnection->MakeWindow(options).Id(); }

void TWaylandBackend::DestroyWindow(TWindowId window) { FConnection->DestroyWindow(window); }

void TWaylandBackend::ShowWindow(TWindowId window, bool visible) { FConnection->ShowWindow(window, visible); }

void TWaylandBackend::SetWindowCaption(TWindowId window, const std::string& caption) {
    if (TWaylandWindow* w = FindWindow(window)) w->SetTitle(caption);
}

void TWaylandBackend::SetWindowPixelsPerInch(TWindowId window, int32_t pixelsPerInch) {
    if (TWaylandWindow* w = FConnection->Find(window)) w->SetDensity(pixelsPerInch);
}

void TWaylandBackend::SetWindowClientSize(TWindowId window, int32_t width, int32_t height) {
    if (TWaylandWindow* w = FindWindow(window)) w->SetClientSize(width, height);
}

void TWaylandBackend::SetWindowIcon(TWindowId, const TIconImage&) {}

void TWaylandBackend::Present(TWindowId window, const TBitmap& surface, const TRect& area) {
    if (TWaylandWindow* w = FindWindow(window)) w->Present(surface, area);
}

int64_t TWaylandBackend::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool TWaylandBackend::WaitEvent(TBackendEvent& event, int64_t timeoutMs) {
    const int64_t start = NowMs();
    for (;;) {
        if (FConnection->TakeAny(event)) return true;
        // -1 waits without limit. Otherwise the time already spent is taken off: with a timeout of
        // 100 and 30 ms gone, 70 are left.
        int64_t left = -1;
        if (timeoutMs >= 0) left = std::max<int64_t>(0, timeoutMs - (NowMs() - start));
        // About to sleep: whatever waits to be committed goes out first.
        if (left != 0) FConnection->FlushWindows();
        const size_t before = FConnection->QueuedEvents();
        // A lost connection queues a Quit event, which is handed out here; later calls find the
        // queue empty and return false.
        if (!FConnection->Dispatch(left)) return FConnection->TakeAny(event);
        if (FConnection->QueuedEvents() > before) continue;
        // Compositor traffic that queues no event falls through to another round, unless this was
        // a mere check (0) or Wake ended the sleep.
        if (left == 0 || FConnection->Woken()) return false;
        if (timeoutMs >= 0 && NowMs() - start >= timeoutMs) return false;
    }
}

void TWaylandBackend::Wake() { FConnection->Wake(); }

int32_t TWaylandBackend::ScreenPixelsPerInch() { return FConnection->PixelsPerInch(); }

}  // namespace gleam
