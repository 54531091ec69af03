#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include <gleamgauge/platform/core/Backend.h>

namespace gleam {

class TMessageBoxView;

// The page's DOM events as the backend's events, kept apart from the browser
// so that they can be tested anywhere. The page has one window (a canvas);
// the error box is a second canvas over it, and while the box is up it alone
// gets the input, as a modal box does.
//
// Coordinates arrive in CSS pixels relative to the element and leave in
// client pixels: the canvas shows the surface 1:1 in device pixels, so a CSS
// pixel is devicePixelRatio client pixels.
class TWebEvents {
public:
    enum class TTarget { Window, Box };
    enum class TMouseKind { Move, Down, Up, Leave };

    void SetWindow(TWindowId window) { FWindow = window; }
    TWindowId Window() const { return FWindow; }

    // devicePixelRatio; values that are not a positive number count as 1.
    // A change of the density it stands for is told to the window
    // (DensityChanged), which lays itself out for it.
    void SetPixelRatio(double ratio);
    double PixelRatio() const { return FRatio; }
    // The density the ratio stands for: 96 per CSS pixel's worth, within the
    // range forms accept.
    int32_t PixelsPerInch() const;

    // `button` is MouseEvent.button (0 left, 1 middle, 2 right).
    void Mouse(TTarget target, TMouseKind kind, double cssX, double cssY, int button, TShiftState shift);
    // `key` is KeyboardEvent.key. True when the page must not act on the key
    // itself (preventDefault): Space would scroll it. Tab is left to the
    // browser, so the keyboard can leave the canvas.
    bool Key(TTarget target, bool down, std::string_view key, TShiftState shift);
    void Focus(bool gained);
    // document.visibilityState: a hidden tab paints and presents nothing.
    void Visibility(bool visible);

    // The next event for the application, or false.
    bool Pop(TBackendEvent& event);

    // Puts up the box; its input goes to it until it is done.
    void ShowBox(std::unique_ptr<TMessageBoxView> box);
    TMessageBoxView* Box() const { return FBox.get(); }
    // Set when the box's look changed since the last call, or when it ended
    // (then Box() is null): the page redraws or removes its canvas.
    bool TakeBoxChanged();

    static TKey KeyFromDom(std::string_view key);

private:
    void Push(TBackendEvent event);
    void Route(TTarget target, const TBackendEvent& event);
    void ToBox(const TBackendEvent& event);

    TWindowId FWindow = 0;
    double FRatio = 1;
    bool FVisible = true;
    std::deque<TBackendEvent> FEvents;
    std::unique_ptr<TMessageBoxView> FBox;
    bool FBoxChanged = false;
};

}  // namespace gleam
