#include <gleamgauge/platform/core/Application.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/core/Timer.h>

#include "MessageBoxView.h"

namespace gleam {

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
    StopAccessibilityBridge();
    // The forms go while the members they unregister from still exist; a
    // backend is usually gone by now, so no window is destroyed through it.
    FBackend = nullptr;
    ResetQueue(/*open=*/false);
    DestroyComponents();
}

TApplication& GetApplication() {
    static TApplication application;
    return application;
}

TApplication& Application = GetApplication();

void TApplication::SetBackend(IBackend* backend) {
    if (backend == FBackend) return;
    FSessionEnded = false;
    // What the error box held back was for the old backend's windows.
    FHeldEvents.clear();
    // The bridge asks the backend where windows are: it goes first.
    StopAccessibilityBridge();
    // Windows made through the old backend are dropped while it still
    // exists; a shown window gets a new one on its next Show.
    for (IAppWindow* window : FWindows) window->DestroyHandle();
    FBackend = backend;
    std::lock_guard<std::mutex> lock(FQueueMutex);
    FWakeTarget = backend;
}

void TApplication::Reset() {
    StopAccessibilityBridge();
    FBridgeFactory = nullptr;
    DestroyComponents();
    for (IAppWindow* window : FWindows) window->DestroyHandle();
    FWindows.clear();
    for (TTimerEntry& entry : FTimers) entry.Timer->FActive = false;
    FTimers.clear();
    FBackend = nullptr;
    FMainForm = nullptr;
    FMainFormOnTaskBar = false;
    FTitle.clear();
    OnException = nullptr;
    FTerminated = false;
    FRunEnded = false;
    FSessionEnded = false;
    FExitCode = 0;
    FHeldEvents.clear();
    FTimerLimit = -1;
    ResetQueue(/*open=*/true);
    std::lock_guard<std::mutex> lock(FQueueMutex);
    FWakeTarget = nullptr;
}

//-----------------------------------------------------------------------------
// The loop
//-----------------------------------------------------------------------------

namespace {

// Whether a loop serves the application: read by signal handlers.
std::atomic<bool> loopActive{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

bool TApplication::LoopActive() { return loopActive.load(std::memory_order_relaxed); }

void TApplication::Run() {
    // Without a backend there is no window to show and no input to wait for.
    if (!FBackend) throw EInvalidOperation("Application.Run needs a backend: call Application.SetBackend first");
    if (FSessionEnded)
        throw EInvalidOperation("Application.Run cannot run again: the windowing session has ended");
    if (std::exchange(FRunEnded, false)) FTerminated = false;
    // However the loop ends, also by an exception, calls queued from then
    // on would find the forms gone: they are dropped, and threads waiting in
    // Synchronize are let go.
    struct TQueueCloser {
        TApplication& App;
        ~TQueueCloser() {
            App.ResetQueue(/*open=*/false);
            loopActive.store(false, std::memory_order_relaxed);
        }
    } closer{*this};
    if (FMainForm) {
        {
            std::lock_guard<std::mutex> lock(FQueueMutex);
            FQueueClosed = false;
        }
        StartAccessibilityBridge();
        FMainForm->Show();
        do HandleMessage();
        while (!FTerminated);
    }
    ResetQueue(/*open=*/false);
    // The windows go without telling the bus: the application leaves it.
    StopAccessibilityBridge();
    DestroyComponents();
    FMainForm = nullptr;
    FRunEnded = true;
}

void TApplication::StartAccessibilityBridge() {
    if (FBridge || !FBridgeFactory || !FBackend) return;
    {
        // It serves the bus through queued calls: not while none can run.
        std::lock_guard<std::mutex> lock(FQueueMutex);
        if (FQueueClosed) return;
    }
    FBridge = FBridgeFactory(*this);
}

void TApplication::StopAccessibilityBridge() { FBridge.reset(); }

void TApplication::ProcessMessages() {
    loopActive.store(true, std::memory_order_relaxed);
    TBackendEvent event;
    while (NextEvent(event, 0)) Guarded([&] { DispatchEvent(event); });
    RunQueuedCalls();
    PresentWindows(/*beforeTimers=*/true);
    FireDueTimers();
    PaintWindows();
    PresentWindows(/*beforeTimers=*/false);
}

void TApplication::HandleMessage(int64_t maxWaitMs) {
    int64_t timeout = PaintPending() || HasQueuedCalls() || !FHeldEvents.empty() ? 0 : NextTimerDueIn();
    const int64_t present = NextPresentDueIn();
    if (present >= 0 && (timeout < 0 || present < timeout)) timeout = present;
    if (maxWaitMs >= 0 && (timeout < 0 || maxWaitMs < timeout)) timeout = maxWaitMs;

    if (FBackend) {
        TBackendEvent event;
        if (NextEvent(event, timeout)) Guarded([&] { DispatchEvent(event); });
    } else if (timeout != 0) {
        // Only another thread's call can end the wait early.
        std::unique_lock<std::mutex> lock(FQueueMutex);
        auto queued = [this] { return !FQueue.empty(); };
        if (timeout < 0)
            FQueueChanged.wait(lock, queued);
        else
            FQueueChanged.wait_for(lock, std::chrono::milliseconds(timeout), queued);
    }
    ProcessMessages();
}

//-----------------------------------------------------------------------------
// The thread queue
//-----------------------------------------------------------------------------

bool TApplication::QueueCall(std::function<void()> method, std::shared_ptr<TCallCompletion> done) {
    std::lock_guard<std::mutex> lock(FQueueMutex);
    if (FQueueClosed) return false;
    Enqueue({std::move(method), std::move(done)});
    return true;
}

bool TApplication::QueueLatestCall(const void* key, std::function<void()> method) {
    std::lock_guard<std::mutex> lock(FQueueMutex);
    if (FQueueClosed) return false;
    if (!key) {
        Enqueue({std::move(method), nullptr});
        return true;
    }
    if (const auto it = FLatest.find(key); it != FLatest.end()) {
        // Replaced in its place: the loop is already woken for it.
        it->second->Method = std::move(method);
        return true;
    }
    Enqueue({std::move(method), nullptr});
    FLatest.emplace(key, &FQueue.back());
    return true;
}

void TApplication::Enqueue(TQueuedCall call) {
    FQueue.push_back(std::move(call));
    // One wake per batch: the loop takes the whole queue in one round.
    if (!FWakePending) {
        FWakePending = true;
        if (FWakeTarget) FWakeTarget->Wake();
        FQueueChanged.notify_all();
    }
}

size_t TApplication::QueuedCallCount() {
    std::lock_guard<std::mutex> lock(FQueueMutex);
    return FQueue.size();
}

bool TApplication::HasQueuedCalls() {
    std::lock_guard<std::mutex> lock(FQueueMutex);
    return !FQueue.empty();
}

// The calls queued before the round began run in their order; what they
// queue themselves waits for the next round, so the loop cannot starve.
void TApplication::RunQueuedCalls() {
    std::deque<TQueuedCall> calls;
    {
        std::lock_guard<std::mutex> lock(FQueueMutex);
        calls.swap(FQueue);
        FLatest.clear();
        FWakePending = false;
    }
    for (TQueuedCall& call : calls) {
        if (!call.Done) {
            Guarded(call.Method);
            continue;
        }
        std::exception_ptr error;
        try {
            call.Method();
        } catch (...) {
            error = std::current_exception();
        }
        call.Done->Complete(std::move(error), false);
    }
}

void TApplication::ResetQueue(bool open) {
    std::deque<TQueuedCall> dropped;
    {
        std::lock_guard<std::mutex> lock(FQueueMutex);
        dropped.swap(FQueue);
        FLatest.clear();
        FQueueClosed = !open;
        FWakePending = false;
    }
    for (TQueuedCall& call : dropped)
        if (call.Done) call.Done->Complete(nullptr, true);
}

void TApplication::Terminate() { FTerminated = true; }

bool TApplication::PaintPending() const {
    return std::any_of(FWindows.begin(), FWindows.end(), [](const IAppWindow* w) { return w->HasPendingPaint(); });
}

bool TApplication::NextEvent(TBackendEvent& event, int64_t timeoutMs) {
    if (!FHeldEvents.empty()) {
        event = std::move(FHeldEvents.front());
        FHeldEvents.pop_front();
        return true;
    }
    return FBackend && FBackend->WaitEvent(event, timeoutMs);
}

void TApplication::DispatchEvent(const TBackendEvent& event) {
    if (event.Kind == TBackendEvent::TKind::Quit) {
        Terminate();
        FSessionEnded = true;
        if (!event.Message.empty()) {
            FExitCode = 1;
            std::fprintf(stderr, "%s\n", event.Message.c_str());
        }
        return;
    }
    const bool key = event.Kind == TBackendEvent::TKind::KeyDown || event.Kind == TBackendEvent::TKind::KeyUp;
    if (key && FBridge && FBridge->KeyConsumed(event)) return;
    for (IAppWindow* window : FWindows) {
        if (window->Handle() != 0 && window->Handle() == event.Window) {
            window->HandleEvent(event);
            return;
        }
    }
}

void TApplication::PaintWindows() {
    // A paint may create or free windows: walk a copy and skip the gone ones.
    const std::vector<IAppWindow*> windows = FWindows;
    for (IAppWindow* window : windows) {
        if (std::find(FWindows.begin(), FWindows.end(), window) == FWindows.end()) continue;
        if (window->HasPendingPaint()) Guarded([window] { window->PaintPending(); });
    }
}

int64_t TApplication::NextPresentDueIn() {
    int64_t due = -1;
    for (const IAppWindow* window : FWindows) {
        const int64_t at = window->PresentDueAt();
        if (at >= 0 && (due < 0 || at < due)) due = at;
    }
    return due < 0 ? -1 : std::max<int64_t>(0, due - NowMs());
}

// Before the timers, what input drew goes out when its frame is over, so that
// a late round's tick cannot draw over it before it was ever seen; a window
// with a paint pending waits for the present after its paint instead.
void TApplication::PresentWindows(bool beforeTimers) {
    const int64_t now = NowMs();
    const std::vector<IAppWindow*> windows = FWindows;
    for (IAppWindow* window : windows) {
        if (std::find(FWindows.begin(), FWindows.end(), window) == FWindows.end()) continue;
        if (beforeTimers && window->HasPendingPaint()) continue;
        const int64_t due = window->PresentDueAt();
        if (due >= 0 && due <= now) Guarded([window] { window->PresentPending(); });
    }
}

//-----------------------------------------------------------------------------
// Errors
//-----------------------------------------------------------------------------

void TApplication::HandleException(std::exception_ptr error) {
    // A copy: the handler may set another while it runs.
    if (const TExceptionEvent handler = OnException) {
        try {
            handler(this, error);
            return;
        } catch (...) {
            error = std::current_exception();
        }
    }
    ShowException(error);
}

void TApplication::ShowException(std::exception_ptr error) {
    std::string message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    if (FBackend)
        ShowErrorBox(FTitle.empty() ? "Error" : FTitle, message);
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

void TApplication::ShowErrorBox(const std::string& title, const std::string& text) {
    if (!FBackend) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        return;
    }
    IBackend& backend = *FBackend;
    TWindowId owner = 0;
    for (auto it = FWindows.rbegin(); it != FWindows.rend() && !owner; ++it) owner = (*it)->Handle();
    if (backend.PrefersNativeMessageBox() && backend.ShowNativeMessageBox(title, text, owner)) return;
    // Once the session has ended nothing would come to dismiss a box.
    if (!FSessionEnded) {
        bool shown = false;
        try {
            shown = RunMessageBox(backend, title, text, owner, FHeldEvents);
        } catch (const std::exception&) {
            // The box's window failed under it: the native box or stderr.
        }
        for (const TBackendEvent& event : FHeldEvents)
            if (event.Kind == TBackendEvent::TKind::Quit) FSessionEnded = true;
        if (shown) return;
    }
    if (!backend.ShowNativeMessageBox(title, text, owner))
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

void TApplication::Guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

int64_t TApplication::NowMs() {
    if (FBackend) return FBackend->NowMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

//-----------------------------------------------------------------------------
// Windows
//-----------------------------------------------------------------------------

void TApplication::AddWindow(IAppWindow* window) {
    if (std::find(FWindows.begin(), FWindows.end(), window) == FWindows.end()) FWindows.push_back(window);
    StartAccessibilityBridge();
}

void TApplication::RemoveWindow(IAppWindow* window) {
    std::erase(FWindows, window);
    if (FMainForm == window) FMainForm = nullptr;
}

//-----------------------------------------------------------------------------
// Timers
//-----------------------------------------------------------------------------

// Timers of one interval share one schedule, so that many of them (a grid of
// marquee gauges) wake the loop and present once a tick, not once each: a new
// timer first ticks at the schedule's first tick at or after its own due
// time, never earlier, and less than one interval later.
bool TApplication::RegisterTimer(TTimer* timer, uint32_t intervalMs) {
    UnregisterTimer(timer);
    if (FTimerLimit >= 0 && FTimers.size() >= size_t(FTimerLimit)) return false;
    int64_t due = NowMs() + intervalMs;
    const auto shared = std::find_if(FTimers.begin(), FTimers.end(),
                                     [intervalMs](const TTimerEntry& e) { return e.Interval == intervalMs; });
    if (shared != FTimers.end()) {
        // Suspended timers keep to their schedule too: they resume on it.
        const int64_t interval = std::max<int64_t>(1, intervalMs);
        const int64_t behind = due - shared->Due;
        const int64_t steps = behind > 0 ? (behind + interval - 1) / interval : -(-behind / interval);
        due = shared->Due + steps * interval;
    }
    FTimers.push_back({timer, intervalMs, due, ++FTimerGeneration, false});
    return true;
}

void TApplication::UnregisterTimer(TTimer* timer) {
    std::erase_if(FTimers, [timer](const TTimerEntry& e) { return e.Timer == timer; });
}

void TApplication::SuspendTimer(TTimer* timer) {
    for (TTimerEntry& entry : FTimers)
        if (entry.Timer == timer) entry.Suspended = true;
}

int64_t TApplication::ResumeTimer(TTimer* timer) {
    const int64_t now = NowMs();
    int64_t missed = 0;
    for (TTimerEntry& entry : FTimers) {
        if (entry.Timer != timer || !entry.Suspended) continue;
        entry.Suspended = false;
        if (entry.Due > now) continue;
        const int64_t interval = std::max<int64_t>(1, entry.Interval);
        missed = (now - entry.Due) / interval + 1;
        entry.Due += missed * interval;
    }
    return missed;
}

int64_t TApplication::NextTimerDueIn() {
    int64_t due = -1;
    for (const TTimerEntry& entry : FTimers)
        if (!entry.Suspended && (due < 0 || entry.Due < due)) due = entry.Due;
    return due < 0 ? -1 : std::max<int64_t>(0, due - NowMs());
}

// The timers due at the start of the round fire in due order, each once. A
// timer keeps its period: the next due time is the last one plus the
// interval, so a late wakeup does not shift the ticks after it; after a stall
// the missed ticks are skipped (one tick, not a burst) and the next comes on
// the same grid. A tick may unregister or free any timer, itself included,
// so each is looked up again by its registration before it fires.
void TApplication::FireDueTimers() {
    const int64_t now = NowMs();
    std::vector<std::pair<int64_t, uint64_t>> due;
    for (const TTimerEntry& entry : FTimers)
        if (entry.Due <= now && !entry.Suspended) due.emplace_back(entry.Due, entry.Id);
    std::sort(due.begin(), due.end());

    for (const auto& candidate : due) {
        const uint64_t id = candidate.second;
        auto it = std::find_if(FTimers.begin(), FTimers.end(), [id](const TTimerEntry& e) { return e.Id == id; });
        if (it == FTimers.end()) continue;
        const int64_t interval = std::max<int64_t>(1, it->Interval);
        it->Due += interval;
        if (it->Due <= now) it->Due += ((now - it->Due) / interval + 1) * interval;
        TTimer* timer = it->Timer;
        Guarded([timer] { timer->Tick(); });
    }
}

}  // namespace gleam
