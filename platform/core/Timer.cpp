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
    FEnabled = value;
    UpdateTimer();
}

void TTimer::SetInterval(uint32_t value) {
    if (value == FInterval) return;
    FInterval = value;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
    FOnTimer = std::move(handler);
    UpdateTimer();
}

void TTimer::Tick() {
    // A copy, because the handler may replace OnTimer or free this timer
    // while it runs.
    TNotifyEvent handler = FOnTimer;
    if (handler) handler(this);
}

// The registration is always dropped first and made again from the current
// values, so a failure leaves the timer stored but inactive.
void TTimer::UpdateTimer() {
    if (FActive) {
        Application.UnregisterTimer(this);
        FActive = false;
    }
    if (!FEnabled || FInterval == 0 || !FOnTimer) return;
    if (!Application.RegisterTimer(this, FInterval))
        throw EOutOfResources("Not enough timers available");
    FActive = true;
}

}  // namespace gleam
