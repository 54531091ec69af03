#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gleamgauge/platform/core/Input.h>
#include <gleamgauge/platform/core/TaskbarProgress.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/graphics/Types.h>

namespace gleam {

class TBitmap;

using TWindowId = uint32_t;

// No window can be opened: there is no display, or the windowing system
// refused. The message says why.
class ENoDisplay : public Exception {
public:
    using Exception::Exception;
};

struct TBackendEvent {
    enum class TKind {
        Quit,         // the session ends (for example the display went away)
        Close,        // the user asked to close the window
        Exposed,      // Area must be painted again
        Resize,       // the client area is now X x Y
        MouseMove,    // pointer at (X, Y) in client coordinates
        MouseDown,
        MouseUp,
        MouseLeave,   // the pointer left the window
        KeyDown,
        KeyUp,
        FocusGained,  // the window became the active one
        FocusLost,
        Hidden,       // nothing of the window can be seen (minimised, unmapped, fully covered)
        Shown,        // it can be seen again after Hidden
        DensityChanged,  // the desktop's density for the window is now X pixels per inch
    };
    TKind Kind = TKind::Quit;
    TWindowId Window = 0;
    int32_t X = 0;
    int32_t Y = 0;
    TMouseButton Button = TMouseButton::mbLeft;
    TKey Key = TKey::Other;
    TShiftState Shift = 0;
    // With KeyDown and KeyUp, for assistive technologies: the key's X
    // keysym, its hardware code (an X keycode) and the text it types (UTF-8);
    // 0 or empty where the backend cannot tell.
    uint32_t KeySym = 0;
    uint32_t KeyCode = 0;
    std::string KeyText;
    TRect Area;
    std::string Message;  // with Quit: why, when it is not the user's wish
};

// A 32-bit image with straight alpha, row-major from the top, r g b a bytes.
struct TIconImage {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Rgba;
};

// What a window is to the desktop.
enum class TWindowKind : uint8_t {
    Normal,   // a window the desktop manages: framed, activated, in the task bar
    // A control's hint: over its owner (Owner must be set), without a frame,
    // never activated and taking no input; the program places it at Anchor.
    Tooltip,
};

struct TWindowOptions {
    std::string Caption;
    int32_t ClientWidth = 0;
    int32_t ClientHeight = 0;
    bool Resizable = true;
    // The density the client size is laid out for. Where the desktop scales
    // windows (Wayland), the window is shown at PixelsPerInch / 96 pixels
    // per logical unit, so a form laid out for the screen's density is
    // shown 1:1 and one laid out for 96 is scaled by the desktop.
    int32_t PixelsPerInch = 96;
    // The window this one belongs to, 0 for none: the desktop keeps it
    // above its owner (WM_TRANSIENT_FOR, an xdg parent) and, where the
    // program may place windows, shows it over the owner's middle.
    TWindowId Owner = 0;
    // A short-lived box that asks something of the user (the error box), not
    // a main window: the desktop gives it the dialog look and raises it.
    bool Dialog = false;
    TWindowKind Kind = TWindowKind::Normal;
    // With Tooltip: what it must not cover (the pointer and its cursor), in
    // the owner's client coordinates. It goes below, from Anchor's left edge,
    // and is kept on the screen as PlaceTooltip does.
    TRect Anchor;
};

// What the message loop needs from a windowing system: top-level windows
// whose pixels the program keeps in software, input, a clock and a way to
// wait. Every call comes from the GUI thread except Wake.
class IBackend {
public:
    virtual ~IBackend() = default;

    virtual TWindowId CreateNativeWindow(const TWindowOptions& options) = 0;
    virtual void DestroyWindow(TWindowId window) = 0;
    virtual void ShowWindow(TWindowId window, bool visible) = 0;
    virtual void SetWindowCaption(TWindowId window, const std::string& caption) = 0;
    virtual void SetWindowClientSize(TWindowId window, int32_t width, int32_t height) = 0;
    // The density the window's client size is laid out for changed (see
    // TWindowOptions::PixelsPerInch); the new client size follows.
    virtual void SetWindowPixelsPerInch(TWindowId window, int32_t pixelsPerInch) {
        (void)window, (void)pixelsPerInch;
    }
    virtual void SetWindowIcon(TWindowId window, const TIconImage& icon) = 0;
    // Several sizes of one icon, for the desktop to pick from; a backend
    // that takes only one gets the largest.
    virtual void SetWindowIcons(TWindowId window, const std::vector<TIconImage>& icons) {
        const TIconImage* largest = nullptr;
        for (const TIconImage& icon : icons)
            if (!largest || int64_t(icon.Width) * icon.Height > int64_t(largest->Width) * largest->Height)
                largest = &icon;
        if (largest) SetWindowIcon(window, *largest);
    }
    // The window's task bar button shows `progress`: the hook for desktops
    // that tie progress to a window (Windows' ITaskbarList3 SetProgressValue
    // and SetProgressState, a web page's title or favicon). The default
    // shows nothing; the Linux docks' launcher entry is not per window and
    // goes through TaskbarObserver instead.
    virtual void SetTaskbarProgress(TWindowId window, const TTaskbarProgress& progress) {
        (void)window;
        (void)progress;
    }
    // Puts `area` of the window's software surface on the screen, now.
    virtual void Present(TWindowId window, const TBitmap& surface, const TRect& area) = 0;
    // Present, told which parts of `area` hold other pixels than the screen
    // was last given (none: the same picture again). A backend whose window
    // keeps its pixels may send only those.
    virtual void PresentChanged(TWindowId window, const TBitmap& surface, const TRect& area,
                                const std::vector<TRect>& changed) {
        (void)changed;
        Present(window, surface, area);
    }
    // The shortest time between two presents to one window, in milliseconds:
    // the screen's refresh period, so that no present is wasted on a frame
    // the screen never shows; 17 (60 Hz) unless the backend knows better.
    // 0 presents every change at once.
    virtual int32_t FrameIntervalMs() { return 17; }

    // Milliseconds on a monotonic clock.
    virtual int64_t NowMs() = 0;
    // Waits up to timeoutMs (negative: without limit) for the next event;
    // false when none came in time. A timeout of 0 only polls.
    virtual bool WaitEvent(TBackendEvent& event, int64_t timeoutMs) = 0;
    // Ends a WaitEvent early; safe from any thread.
    virtual void Wake() = 0;

    // The screen's density in pixels per inch as the desktop states it (a
    // Wayland output's scale x 96, X11's Xft.dpi); 96 where nothing says
    // otherwise. The user's override in the environment is applied above
    // the backend (DesktopPixelsPerInch), so a backend need not read it.
    virtual int32_t ScreenPixelsPerInch() { return 96; }

    // Where the window's client area lies on the screen (its top-left
    // pixel), for assistive technologies that point at controls; false when
    // the windowing system does not tell (Wayland, for one).
    virtual bool WindowScreenOrigin(TWindowId window, int32_t& x, int32_t& y) {
        (void)window, (void)x, (void)y;
        return false;
    }

    // The error box is the application's own, drawn in a window of the
    // backend (platform/core/MessageBoxView.h). A backend may have a native
    // one besides: shown, modal, over `owner` (0: none), returning once the
    // user has dismissed it; false when it has none. It is used where no
    // window can be made for the drawn box, or first where the backend
    // prefers it (the headless backend records its boxes so).
    virtual bool ShowNativeMessageBox(const std::string& title, const std::string& text, TWindowId owner) {
        (void)title, (void)text, (void)owner;
        return false;
    }
    virtual bool PrefersNativeMessageBox() { return false; }
};

}  // namespace gleam
