/*
 * Turns what the page reports into a queue of backend events, which the application takes out in
 * arrival order with Pop. Mouse and key input passes through Route, which hands it to the error
 * box or to the queue. Focus, visibility and density changes go around Route, so they are queued
 * even while the box is up. Push puts the window's id on each queued event and drops the event
 * when no window is set, so SetWindow has to come first.
 */
#include "WebEvents.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "platform/core/MessageBoxView.h"
#include <gleamgauge/platform/core/ScreenDensity.h>

namespace gleam {

using K = TBackendEvent::TKind;

void TWebEvents::SetPixelRatio(double ratio) {
    const int32_t before = PixelsPerInch();
    FRatio = std::isfinite(ratio) && ratio > 0 ? ratio : 1;
    // Compared after rounding: going from 1.25 to 1.251 stays at 120 and queues nothing, though
    // Mouse scales by the new ratio at once.
    if (PixelsPerInch() == before) return;
    TBackendEvent event;
    event.Kind = K::DensityChanged;
    event.X = PixelsPerInch();
    Push(event);
}

int32_t TWebEvents::PixelsPerInch() const {
    const double ppi = std::round(FRatio * DefaultPixelsPerInch);
    // Clamped while still a double, since converting an out-of-range double to int32_t is
    // undefined.
    return int32_t(std::clamp<double>(ppi, MinPixelsPerInch, MaxPixelsPerInch));
}

TKey TWebEvents::KeyFromDom(std::string_view key) {
    if (key == " ") return TKey::Space;
    if (key == "Enter") return TKey::Return;
    if (key == "Tab") return TKey::Tab;
    if (key == "Escape") return TKey::Escape;
    return TKey::Other;
}

void TWebEvents::Mouse(TTarget target, TMouseKind kind, double cssX, double cssY, int button, TShiftState shift) {
    TBackendEvent event;
    switch (kind) {
    case TMouseKind::Move: event.Kind = K::MouseMove; break;
    case TMouseKind::Down: event.Kind = K::MouseDown; break;
    case TMouseKind::Up: event.Kind = K::MouseUp; break;
    case TMouseKind::Leave: event.Kind = K::MouseLeave; break;
    }
    if (kind == TMouseKind::Down || kind == TMouseKind::Up) {
        if (button == 0)
            event.Button = TMouseButton::mbLeft;
        else if (button == 1)
            event.Button = TMouseButton::mbMiddle;
        else if (button == 2)
            event.Button = TMouseButton::mbRight;
        else
            return;  // back, forward and the like: no control uses them
    }
    // The client pixel under the pointer: the one whose square holds the point.
    const auto toClient = [this](double css) {
        // Floor, not truncation: at ratio 1.5, 10.5 gives 15.75 and so pixel 15, while -0.5 gives
        // -1 and stays outside the canvas instead of landing on pixel 0.
        const double pixel = std::floor(css * FRatio);
        return std::isfinite(pixel) ? int32_t(std::clamp<double>(pixel, INT32_MIN, INT32_MAX)) : 0;
    };
    event.X = toClient(cssX);
    event.Y = toClient(cssY);
    event.Shift = shift;
    Route(target, event);
}

bool TWebEvents::Key(TTarget target, bool down, std::string_view key, TShiftState shift) {
    TBackendEvent event;
    event.Kind = down ? K::KeyDown : K::KeyUp;
    event.Key = KeyFromDom(key);
    event.Shift = shift;
    Route(target, event);
    // Depends on the key alone, so the answer is the same for press and release, and also when
    // Route dropped the event.
    return event.Key == TKey::Space || event.Key == TKey::Return;
}

void TWebEvents::Focus(bool gained) {
    TBackendEvent event;
    event.Kind = gained ? K::FocusGained : K::FocusLost;
    Push(event);
}

void TWebEvents::Visibility(bool visible) {
    // FVisible starts true, so a first report of a visible page queues nothing.
    if (visible == FVisible) return;
    FVisible = visible;
    TBackendEvent event;
    event.Kind = visible ? K::Shown : K::Hidden;
    Push(event);
}

void TWebEvents::Push(TBackendEvent event) {
    if (!FWindow) return;
    event.Window = FWindow;
    FEvents.push_back(std::move(event));
}

bool TWebEvents::Pop(TBackendEvent& event) {
    if (FEvents.empty()) return false;
    event = std::move(FEvents.front());
    FEvents.pop_front();
    return true;
}

void TWebEvents::ShowBox(std::unique_ptr<TMessageBoxView> box) {
    FBox = std::move(box);
    FBoxChanged = true;
}

// While the box is up, the window's input goes nowhere.
void TWebEvents::Route(TTarget target, const TBackendEvent& event) {
    if (target == TTarget::Box)
        ToBox(event);
    else if (!FBox)
        Push(event);
}

void TWebEvents::ToBox(const TBackendEvent& event) {
    if (!FBox) return;
    bool repaint = false;
    // True from Handle ends the box; it is destroyed only after that call has returned.
    if (FBox->Handle(event, repaint)) {
        FBox.reset();
        FBoxChanged = true;
    } else if (repaint) {
        FBoxChanged = true;
    }
}

// Reads and clears in one step, so several changes between two calls cost one redraw.
bool TWebEvents::TakeBoxChanged() { return std::exchange(FBoxChanged, false); }

}  // namespace gleam
