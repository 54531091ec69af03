/*
 * Drives windows, input and pixels through SDL2. The constructor sets hints, starts SDL's video
 * and registers the wake event; window calls then go through FWindows, keyed by SDL's own window
 * ids, so an event's window id can be passed on unchanged. WaitEvent pulls SDL events and lets
 * Translate turn them into backend events or drop them, while Wake ends a wait early. Present
 * hands the bitmap to PresentBitmap. FDialogs and FTooltipOwners remember at creation what
 * ShowWindow later needs for raising and focus.
 */
#include <gleamgauge/platform/backends/sdl/SdlBackend.h>

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include "SdlSurface.h"
#include "platform/core/TooltipPlacement.h"
#include "SdlX11.h"

namespace gleam {

namespace {

// Lets a unique_ptr own a surface, so it is freed on each way out, exceptions included.
struct TSurfaceFree {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

// A variable that is set but empty counts as not set.
bool hasEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// The KMOD masks cover the left and the right key alike: left Shift with right Ctrl gives ssShift
// and ssCtrl.
TShiftState shiftState(uint16_t mod) {
    TShiftState shift = 0;
    if (mod & KMOD_SHIFT) shift |= TShiftState(TShiftFlag::ssShift);
    if (mod & KMOD_CTRL) shift |= TShiftState(TShiftFlag::ssCtrl);
    if (mod & KMOD_ALT) shift |= TShiftState(TShiftFlag::ssAlt);
    return shift;
}

// Unlike KeyOfKeysym this needs no second Tab case: Shift-Tab is still SDLK_TAB here, with Shift
// in the modifiers.
TKey keyOf(SDL_Keycode key) {
    switch (key) {
        case SDLK_SPACE: return TKey::Space;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return TKey::Return;
        case SDLK_TAB: return TKey::Tab;
        case SDLK_ESCAPE: return TKey::Escape;
        default: return TKey::Other;
    }
}

// The X keysym of an SDL key code, for assistive technologies: printable
// ASCII is the same in both, a few control keys are mapped, the rest is
// unknown (0). SDL's scan codes are no X key codes, so none is given.
uint32_t keySymOf(SDL_Keycode key) {
    // The range stops before 0x7F, the Delete character, which is not printable.
    if (key >= 0x20 && key < 0x7F) return uint32_t(key);
    switch (key) {
        case SDLK_RETURN: return 0xFF0D;
        case SDLK_TAB: return 0xFF09;
        case SDLK_ESCAPE: return 0xFF1B;
        case SDLK_BACKSPACE: return 0xFF08;
        default: return 0;
    }
}

}  // namespace

// The error filter is built in the initializer list because it must be in place before SDL_Init
// installs SDL's own X error handler. The hints and class names also come before SDL_Init, which
// reads them as video starts. Each failure leaves as ENoDisplay; the destructor does not run then,
// so a throw after SDL has started has to shut it down itself.
TSdlBackend::TSdlBackend(const TBackendOptions& options)
    : FWakeupErrorFilter(std::make_unique<TWakeupErrorFilter>()), FQuitAfterFirstPresent(options.QuitAfterFirstPresent) {
    // Software pixels: SDL would otherwise back each window surface with an
    // OpenGL context, which costs four times the start-up time and about
    // nine times the memory for a window of this size.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A desktop program, not a game: let the screen saver run, keep the
    // compositor, and let the first click on an inactive window through.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Only the windowing systems the session names are tried, so that SDL
    // neither falls back to drawing off screen nor lets a client library
    // complain about a system that is not there. SDL_VIDEODRIVER, when set,
    // still has the last word.
    const bool x11 = hasEnvironment("DISPLAY");
    const bool wayland = hasEnvironment("WAYLAND_DISPLAY");
    if (!x11 && !wayland && !hasEnvironment("SDL_VIDEODRIVER"))
        throw ENoDisplay("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    // With neither display named, the check above guarantees that SDL_VIDEODRIVER is set; it
    // outranks this hint, so the "wayland" chosen in that case has no effect.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
    // SDL takes the window class (X11's WM_CLASS, Wayland's app id) from the
    // environment when its video starts, else the program's file name; one
    // the user set there still wins.
    if (!options.WindowClass.empty()) {
        setenv("SDL_VIDEO_X11_WMCLASS", options.WindowClass.c_str(), 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.WindowClass.c_str(), 0);
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        // A driver asked for by name is what failed, not the display.
        if (const char* asked = std::getenv("SDL_VIDEODRIVER"); asked && *asked) {
            // Tells a name SDL does not know from a driver it knows but could not start. The loop
            // gathers the names for the message, separated by commas, and compares without regard
            // to case.
            std::string known;
            bool found = false;
            for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
                const std::string driver = SDL_GetVideoDriver(i);
                known += (known.empty() ? "" : ", ") + driver;
                found = found || SDL_strcasecmp(driver.c_str(), asked) == 0;
            }
            if (!found)
                throw ENoDisplay("unknown video driver: SDL_VIDEODRIVER='" + std::string(asked) +
                                 "' names none of SDL's drivers (" + known + ")");
            throw ENoDisplay("video driver '" + std::string(asked) + "' (SDL_VIDEODRIVER) is not available: " +
                             SDL_GetError());
        }
        // Both variables are named when both are set, since SDL may have tried either. The flags
        // guarantee that getenv gives no null here.
        std::string named;
        if (x11) named += std::string("DISPLAY=") + std::getenv("DISPLAY") + ": ";
        if (wayland) named += std::string("WAYLAND_DISPLAY=") + std::getenv("WAYLAND_DISPLAY") + ": ";
        throw ENoDisplay("no display (" + named + SDL_GetError() + ")");
    }
    const std::string driver = VideoDriver();
    if (driver == "offscreen" || driver == "dummy") {
        // Throwing from the constructor skips the destructor, so SDL is shut down here.
        SDL_Quit();
        throw ENoDisplay("no display (SDL found only its '" + driver + "' video driver)");
    }
    // No text entry here: without it SDL keeps no input method context.
    SDL_StopTextInput();
    // Typed characters reach the program through KeyText, which Translate fills from the key
    // events.
    SDL_EventState(SDL_TEXTINPUT, SDL_IGNORE);
    SDL_EventState(SDL_TEXTEDITING, SDL_IGNORE);
    // Wake pushes this event type and WaitEvent recognizes it, so it has to be registered before
    // either is used.
    FWakeEvent = SDL_RegisterEvents(1);
    SDL_DisplayMode mode{};
    // Rounded up to whole milliseconds, so a frame is never shorter than the display's: 60 Hz
    // gives 1059 / 60 = 17 ms, 144 Hz gives 1143 / 144 = 7 ms. A rate of 0 means SDL does not know
    // it, and the interval keeps its initial value.
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
        FFrameInterval = (1000 + mode.refresh_rate - 1) / mode.refresh_rate;
}

// Windows go before SDL_Quit, which ends the video system they belong to. The error filter is a
// member and so is destroyed after this body, when SDL has already put the earlier X error handler
// back.
TSdlBackend::~TSdlBackend() {
    for (const auto& [id, window] : FWindows) SDL_DestroyWindow(window);
    FWindows.clear();
    SDL_Quit();
}

// Empty while SDL's video is not running, when SDL gives a null name.
std::string TSdlBackend::VideoDriver() const {
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? name : "";
}

// Null for an id that is not in the map, such as that of a window already destroyed whose events
// are still queued. Callers test for it and then do nothing.
SDL_Window* TSdlBackend::Find(TWindowId window) const {
    const auto it = FWindows.find(window);
    return it == FWindows.end() ? nullptr : it->second;
}

//-----------------------------------------------------------------------------
// Windows
//-----------------------------------------------------------------------------

TWindowId TSdlBackend::CreateNativeWindow(const TWindowOptions& options) {
    // Created hidden, so that position, modality and icon can be settled before ShowWindow first
    // puts it on the screen.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (options.Resizable) flags |= SDL_WINDOW_RESIZABLE;
    // SDL needs a size of at least one pixel each way.
    const int width = std::max(1, options.ClientWidth);
    const int height = std::max(1, options.ClientHeight);
    // An owned window comes up over the middle of its owner.
    SDL_Window* owner = options.Owner ? Find(options.Owner) : nullptr;
    int x = SDL_WINDOWPOS_UNDEFINED;
    int y = SDL_WINDOWPOS_UNDEFINED;
    if (owner) {
        int ownerX = 0, ownerY = 0, ownerWidth = 0, ownerHeight = 0;
        SDL_GetWindowPosition(owner, &ownerX, &ownerY);
        SDL_GetWindowSize(owner, &ownerWidth, &ownerHeight);
        // An owner at x 100 and 800 wide puts a window 400 wide at 100 + 200 = 300. One wider than
        // its owner can come out negative and is held at 0, so its top left corner stays
        // reachable.
        x = std::max(0, ownerX + (ownerWidth - width) / 2);
        y = std::max(0, ownerY + (ownerHeight - height) / 2);
    }
    // A tooltip without a known owner has nothing to be anchored to and is made as an ordinary
    // window.
    const bool tooltip = owner && options.Kind == TWindowKind::Tooltip;
    if (tooltip) {
        // SDL makes it a window the window manager leaves alone and that
        // takes no focus; we place it on the owner's display.
        flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_TOOLTIP | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR |
                SDL_WINDOW_ALWAYS_ON_TOP;
        int ownerX = 0, ownerY = 0;
        SDL_GetWindowPosition(owner, &ownerX, &ownerY);
        SDL_Rect bounds{0, 0, 0, 0};
        // SDL gives a negative index on failure; the first display stands in then.
        const int display = std::max(0, SDL_GetWindowDisplayIndex(owner));
        // The usable bounds leave out panels and docks; the full bounds serve when SDL cannot tell
        // them.
        if (SDL_GetDisplayUsableBounds(display, &bounds) != 0) SDL_GetDisplayBounds(display, &bounds);
        // The anchor is relative to the owner's client area and PlaceTooltip gets screen
        // coordinates, so the owner's position is added: left 20 in an owner at x 300 becomes 320.
        // The display's width and height are likewise turned into right and bottom edges.
        const TRect& a = options.Anchor;
        const TPoint place = PlaceTooltip({a.Left + ownerX, a.Top + ownerY, a.Right + ownerX, a.Bottom + ownerY},
                                          {width, height},
                                          {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h});
        x = place.X;
        y = place.Y;
    }
    SDL_Window* window = SDL_CreateWindow(options.Caption.c_str(), x, y, width, height, flags);
    if (!window) throw ENoDisplay(SDL_GetError());
    // Three cases: a window without an owner is left to the window manager, which must be arranged
    // before it is shown; an owned one keeps the centred position and becomes modal for its owner;
    // a tooltip keeps its computed place and must not block the owner.
    if (!owner)
        LetWindowManagerPlace(window);
    else if (!tooltip)
        SDL_SetWindowModalFor(window, owner);
    const TWindowId id = SDL_GetWindowID(window);
    FWindows[id] = window;
    if (options.Dialog) FDialogs.insert(id);
    if (tooltip) FTooltipOwners[id] = options.Owner;
    return id;
}

// An unknown id is harmless. A tooltip's entry may outlive its owner; ShowWindow copes with that.
void TSdlBackend::DestroyWindow(TWindowId window) {
    if (SDL_Window* w = Find(window)) SDL_DestroyWindow(w);
    FWindows.erase(window);
    FDialogs.erase(window);
    FTooltipOwners.erase(window);
}

void TSdlBackend::ShowWindow(TWindowId window, bool visible) {
    SDL_Window* w = Find(window);
    if (!w) return;
    if (!visible) return SDL_HideWindow(w);
    // Read before the window is shown, because showing it may move the focus.
    SDL_Window* focused = SDL_GetKeyboardFocus();
    SDL_ShowWindow(w);
    if (FDialogs.contains(window)) SDL_RaiseWindow(w);
    const auto tooltip = FTooltipOwners.find(window);
    // Gives the focus back to the owner if the tooltip took it. The test for a null `focused`
    // matters: Find also gives null for an owner that is gone, and two nulls would compare equal.
    if (tooltip != FTooltipOwners.end() && focused && focused == Find(tooltip->second))
        SDL_SetWindowInputFocus(focused);
}

void TSdlBackend::SetWindowCaption(TWindowId window, const std::string& caption) {
    if (SDL_Window* w = Find(window)) SDL_SetWindowTitle(w, caption.c_str());
}

void TSdlBackend::SetWindowClientSize(TWindowId window, int32_t width, int32_t height) {
    SDL_Window* w = Find(window);
    if (!w) return;
    int current[2] = {0, 0};
    SDL_GetWindowSize(w, &current[0], &current[1]);
    // A size that came from the window itself (the user resized it) is not
    // sent back.
    if (current[0] != width || current[1] != height) SDL_SetWindowSize(w, std::max(1, width), std::max(1, height));
}

void TSdlBackend::SetWindowIcon(TWindowId window, const TIconImage& icon) {
    SDL_Window* w = Find(window);
    // Four bytes a pixel, so a 16 x 16 icon needs 1024. The cast makes the product a size_t, out
    // of reach of int overflow. An icon with too few bytes is ignored rather than read past its
    // end.
    if (!w || icon.Width <= 0 || icon.Height <= 0 || icon.Rgba.size() < size_t(icon.Width) * icon.Height * 4) return;
    // SDL copies the pixels, so the surface may point into the icon's vector.
    std::unique_ptr<SDL_Surface, TSurfaceFree> surface(SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(icon.Rgba.data()), icon.Width, icon.Height, 32, icon.Width * 4, SDL_PIXELFORMAT_RGBA32));
    if (!surface) throw EOutOfResources(std::string("Cannot make the window icon: ") + SDL_GetError());
    SDL_SetWindowIcon(w, surface.get());
}

void TSdlBackend::SetWindowIcons(TWindowId window, const std::vector<TIconImage>& icons) {
    SDL_Window* w = Find(window);
    // X11 takes the whole list at once; elsewhere SetX11WindowIcons returns false and the base
    // class's version handles it.
    if (w && !SetX11WindowIcons(w, icons)) IBackend::SetWindowIcons(window, icons);
}

int32_t TSdlBackend::ScreenPixelsPerInch() {
    // Asked once and kept, the fallback of 96 included, because X11XftDpi opens a connection to
    // the X server each time. A later change of the resource is therefore not noticed.
    if (!FPixelsPerInch) FPixelsPerInch = X11XftDpi().value_or(96);
    return *FPixelsPerInch;
}

void TSdlBackend::Present(TWindowId window, const TBitmap& surface, const TRect& area) {
    SDL_Window* w = Find(window);
    if (!w) return;
    PresentBitmap(w, surface, area);
    // The quit goes through the event queue, so the program ends by the same path as for a user's
    // quit. FPresented keeps it to one.
    if (FQuitAfterFirstPresent && !FPresented) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    FPresented = true;
}

//-----------------------------------------------------------------------------
// Waiting and events
//-----------------------------------------------------------------------------

int64_t TSdlBackend::NowMs() { return int64_t(SDL_GetTicks64()); }

// A negative timeout waits without limit, 0 only looks at what is queued. False means time ran
// out, SDL's wait failed or Wake was called; `event` holds nothing to act on then.
bool TSdlBackend::WaitEvent(TBackendEvent& event, int64_t timeoutMs) {
    const int64_t start = NowMs();
    SDL_Event in;
    for (;;) {
        int got = 0;
        if (timeoutMs < 0) {
            got = SDL_WaitEvent(&in);
        } else {
            // Measured from the start, so events that Translate drops do not prolong the wait:
            // with a timeout of 100, one dropped after 30 ms leaves 70. Once nothing is left, the
            // queue is still polled until it gives a usable event or is empty. The cap fits the
            // 64-bit rest into SDL's int.
            const int64_t left = timeoutMs - (NowMs() - start);
            got = left <= 0 ? SDL_PollEvent(&in) : SDL_WaitEventTimeout(&in, int(std::min<int64_t>(left, INT_MAX)));
        }
        if (!got) return false;
        if (in.type == FWakeEvent) return false;
        if (Translate(in, event)) return true;
    }
}

bool TSdlBackend::WindowScreenOrigin(TWindowId window, int32_t& x, int32_t& y) {
    SDL_Window* w = Find(window);
    // x and y stay untouched for an unknown window.
    if (!w) return false;
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(w, &left, &top);
    x = left;
    y = top;
    return true;
}

// May be called from another thread: SDL_PushEvent locks the queue. The event makes WaitEvent
// return false.
void TSdlBackend::Wake() {
    SDL_Event wake{};
    wake.type = FWakeEvent;
    SDL_PushEvent(&wake);
}

bool TSdlBackend::Translate(const SDL_Event& in, TBackendEvent& out) const {
    using K = TBackendEvent::TKind;
    // Cleared first, so nothing of a previous event is left in the fields a case does not set.
    out = TBackendEvent{};
    switch (in.type) {
        case SDL_QUIT: out.Kind = K::Quit; return true;
        case SDL_WINDOWEVENT:
            out.Window = in.window.windowID;
            switch (in.window.event) {
                case SDL_WINDOWEVENT_CLOSE: out.Kind = K::Close; return true;
                case SDL_WINDOWEVENT_EXPOSED: {
                    int w = 0;
                    int h = 0;
                    // SDL does not say which part was uncovered, so the whole client area is
                    // reported. For a window already destroyed the area is empty.
                    if (SDL_Window* window = Find(in.window.windowID)) SDL_GetWindowSize(window, &w, &h);
                    out.Kind = K::Exposed;
                    out.Area = {0, 0, w, h};
                    return true;
                }
                // SDL sends this for a resize by the user and for one by SDL_SetWindowSize, so one
                // case covers both. X and Y carry the new width and height.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    out.Kind = K::Resize;
                    out.X = in.window.data1;
                    out.Y = in.window.data2;
                    return true;
                case SDL_WINDOWEVENT_LEAVE: out.Kind = K::MouseLeave; return true;
                case SDL_WINDOWEVENT_FOCUS_GAINED: out.Kind = K::FocusGained; return true;
                case SDL_WINDOWEVENT_FOCUS_LOST: out.Kind = K::FocusLost; return true;
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN: out.Kind = K::Hidden; return true;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_SHOWN: out.Kind = K::Shown; return true;
                default: return false;
            }
        case SDL_MOUSEMOTION:
            out.Kind = K::MouseMove;
            out.Window = in.motion.windowID;
            out.X = in.motion.x;
            out.Y = in.motion.y;
            // SDL's mouse events carry no modifiers, so the current state is asked for; key events
            // bring their own.
            out.Shift = shiftState(uint16_t(SDL_GetModState()));
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            switch (in.button.button) {
                case SDL_BUTTON_LEFT: out.Button = TMouseButton::mbLeft; break;
                case SDL_BUTTON_RIGHT: out.Button = TMouseButton::mbRight; break;
                case SDL_BUTTON_MIDDLE: out.Button = TMouseButton::mbMiddle; break;
                // Further buttons, such as the side ones, are dropped.
                default: return false;
            }
            out.Kind = in.type == SDL_MOUSEBUTTONDOWN ? K::MouseDown : K::MouseUp;
            out.Window = in.button.windowID;
            out.X = in.button.x;
            out.Y = in.button.y;
            out.Shift = shiftState(uint16_t(SDL_GetModState()));
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            out.Kind = in.type == SDL_KEYDOWN ? K::KeyDown : K::KeyUp;
            out.Window = in.key.windowID;
            out.Key = keyOf(in.key.keysym.sym);
            out.Shift = shiftState(in.key.keysym.mod);
            out.KeySym = keySymOf(in.key.keysym.sym);
            // Only printable ASCII gets a text. Return, for one, has the keysym 0xFF0D and leaves
            // it empty.
            if (out.KeySym >= 0x20 && out.KeySym < 0x7F) out.KeyText = std::string(1, char(out.KeySym));
            return true;
        default: return false;
    }
}

//-----------------------------------------------------------------------------
// Message box
//-----------------------------------------------------------------------------

bool TSdlBackend::ShowNativeMessageBox(const std::string& title, const std::string& text, TWindowId owner) {
    // Without a known owner Find gives null, and SDL shows the box without a parent.
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), Find(owner)) == 0;
}

}  // namespace gleam
