#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>

namespace gleam {

// What a window's task bar button or dock entry shows of the work a program
// does: nothing, a fraction done (normally, paused or failed), or work
// whose end is not known.
enum class TTaskbarState : uint8_t { tsNone, tsNormal, tsPaused, tsError, tsIndeterminate };

struct TTaskbarProgress {
    TTaskbarState State = TTaskbarState::tsNone;
    // 0 .. 1; meaningful for tsNormal, tsPaused and tsError.
    double Fraction = 0;
    friend bool operator==(const TTaskbarProgress&, const TTaskbarProgress&) = default;
};

// Told when a form's task bar progress changes; the desktop's own channels
// that are not tied to one window (the launcher entry of a Linux dock)
// install themselves here. Called on the GUI thread; must not throw.
class ITaskbarObserver {
public:
    virtual void TaskbarProgressChanged(const TTaskbarProgress& progress) = 0;

protected:
    ~ITaskbarObserver() = default;
};

// The one observer of the process, or null.
ITaskbarObserver* TaskbarObserver();
void SetTaskbarObserver(ITaskbarObserver* observer);

}  // namespace gleam
