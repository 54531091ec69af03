#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <functional>

#include <gleamgauge/platform/core/Component.h>

namespace gleam {

// A message-driven timer: OnTimer runs on the GUI thread, from the
// application's message loop, every Interval milliseconds while Enabled.
// An Interval of 0, or no OnTimer, produces no ticks. Ticks never come in
// bursts: a late tick is followed by the next one a full Interval later.
// Enabling a timer (or changing Interval or OnTimer of an enabled one) when
// the system cannot provide a timer throws EOutOfResources("Not enough timers
// available"); the new value is stored all the same.
//
// Only the GUI thread's loop runs timers. On another thread (an offscreen
// gauge on a worker, say) a change is stored and the timer stays without
// ticks until its next change on the GUI thread; changing there a timer
// that the loop runs throws EInvalidOperation and changes nothing.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    uint32_t Interval() const { return FInterval; }
    void SetInterval(uint32_t value);
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent handler);

    // While nothing its ticks draw can be seen: a suspended timer neither
    // ticks nor wakes the loop, but keeps its place on its grid of due
    // times, also when it is enabled or changed meanwhile. Resume returns
    // how many ticks fell due while it was suspended (each that a running
    // timer would have fired); the next one comes at its place on the grid.
    void Suspend();
    int64_t Resume();
    bool Suspended() const { return FSuspended; }
    // Whether the message loop currently holds a registration for it.
    bool Active() const { return FActive; }

private:
    // The application ticks the timer when it is due, and drops every
    // registration at once when it is reset.
    friend class TApplication;

    void Tick();

    void CheckThread() const;
    void UpdateTimer();

    bool FEnabled = true;
    uint32_t FInterval = 1000;
    TNotifyEvent FOnTimer;
    bool FActive = false;
    bool FSuspended = false;
};

}  // namespace gleam
