#pragma once

// Internal: not part of the API. What the message loop needs of a top-level
// window; TWinControl implements it, and it is installed only because the
// public TWinControl and TApplication name it. Programs neither include this
// header nor implement the interface; it may change in any release.

#include <gleamgauge/Config.h>

#include <cstdint>

#include <gleamgauge/platform/core/Backend.h>

namespace gleam {

// What the message loop needs of a top-level window (a form is one): its
// backend window, its events and its deferred paint.
class IAppWindow {
public:
    // The backend window, 0 while there is none.
    virtual TWindowId Handle() const = 0;
    // Destroys the backend window; a shown window gets a new one on its next Show.
    virtual void DestroyHandle() = 0;
    virtual void Show() = 0;
    virtual bool HasPendingPaint() const = 0;
    virtual void PaintPending() = 0;
    // When the pixels drawn since the last present may go to the screen (on
    // the NowMs clock), or -1 when nothing waits to be presented.
    virtual int64_t PresentDueAt() const = 0;
    // Puts whatever waits to be presented on the screen now.
    virtual void PresentPending() = 0;
    virtual void HandleEvent(const TBackendEvent& event) = 0;

protected:
    ~IAppWindow() = default;
};

}  // namespace gleam
