#include <gleamgauge/platform/core/Timer.h>

#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() {
    if (FActive) Application.UnregisterTimer(this);
}

void TTimer::SetEnabled(bool value) {
    if (value == FEnabled) return;
    CheckThread();
    FEnabled = value;
    UpdateTimer();
}

void TTimer::SetInterval(uint32_t value) {
    if (value == FInterval) return;
    CheckThread();
    FInterval = value;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
    CheckThread();
    FOnTimer = std::move(handler);
    UpdateTimer();
}

void TTimer::Tick() {
    // A copy, because the handler may replace OnTimer or free this timer
    // while it runs.
    TNotifyEvent handler = FOnTimer;
    if (handler) handler(this);
}

void TTimer::CheckThread() const {
    if (FActive && !Application.IsGuiThread())
        throw EInvalidOperation("A timer that the GUI thread's loop runs cannot be changed on another thread");
}

void TTimer::Suspend() {
    if (FSuspended) return;
    FSuspended = true;
    if (FActive) Application.SuspendTimer(this);
}

int64_t TTimer::Resume() {
    if (!FSuspended) return 0;
    FSuspended = false;
    return FActive ? Application.ResumeTimer(this) : 0;
}

// The registration is always dropped first and made again from the current
// values, so a failure leaves the timer stored but inactive.
void TTimer::UpdateTimer() {
    // The timer queue is the GUI thread's; elsewhere the values are only stored.
    if (!Application.IsGuiThread()) return;
    if (FActive) {
        Application.UnregisterTimer(this);
        FActive = false;
    }
    if (!FEnabled || FInterval == 0 || !FOnTimer) return;
    if (!Application.RegisterTimer(this, FInterval))
        throw EOutOfResources("Not enough timers available");
    FActive = true;
    if (FSuspended) Application.SuspendTimer(this);
}

}  // namespace gleam
