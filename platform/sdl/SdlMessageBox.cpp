/*
 * Runs a message box as a nested event loop inside the call, returning once the box is gone. A raw
 * SDL event is first matched by window ID, then translated into the backend's event type and given
 * to the view, which decides whether to repaint or end. Events that other windows still need are
 * collected on the side and queued again after the box is destroyed.
 */
#include <gleamgauge/platform/sdl/SdlMessageBox.h>

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <gleamgauge/platform/controls/MessageBoxView.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/sdl/SdlSurface.h>

namespace gleam {

namespace {

struct TWindowDestroy {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

// The box's own events in our terms; false for those the box does not use.
bool boxEvent(const SDL_Event& in, TBackendEvent& out) {
    using K = TBackendEvent::TKind;
    // The reset comes before the switch, and a false result can still leave Kind set, as an unused
    // key does, so `out` counts only when the result is true.
    out = TBackendEvent{};
    switch (in.type) {
        case SDL_WINDOWEVENT:
            if (in.window.event == SDL_WINDOWEVENT_CLOSE) out.Kind = K::Close;
            else if (in.window.event == SDL_WINDOWEVENT_EXPOSED) out.Kind = K::Exposed;
            else return false;
            return true;
        case SDL_MOUSEMOTION:
            out.Kind = K::MouseMove;
            out.X = in.motion.x;
            out.Y = in.motion.y;
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (in.button.button != SDL_BUTTON_LEFT) return false;
            out.Kind = in.type == SDL_MOUSEBUTTONDOWN ? K::MouseDown : K::MouseUp;
            out.X = in.button.x;
            out.Y = in.button.y;
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            out.Kind = in.type == SDL_KEYDOWN ? K::KeyDown : K::KeyUp;
            switch (in.key.keysym.sym) {
                case SDLK_RETURN:
                case SDLK_KP_ENTER: out.Key = TKey::Return; break;
                case SDLK_ESCAPE: out.Key = TKey::Escape; break;
                case SDLK_SPACE: out.Key = TKey::Space; break;
                default: return false;
            }
            return true;
        default: return false;
    }
}

// Gives 0 for the other event types. SDL does not use 0 as a valid window ID, so the loop below
// drops those events as not belonging to the box.
Uint32 eventWindow(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT: return event.window.windowID;
        case SDL_MOUSEMOTION: return event.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return event.button.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP: return event.key.windowID;
        default: return 0;
    }
}

}  // namespace

bool ShowSdlMessageBox(SDL_Window* parent, const std::string& title, const std::string& text) {
    TMessageBoxView view(text);
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    if (parent) {
        int px = 0, py = 0, pw = 0, ph = 0;
        SDL_GetWindowPosition(parent, &px, &py);
        SDL_GetWindowSize(parent, &pw, &ph);
        // With px 100, pw 800 and a box 400 wide, x is 100 + 200 = 300. A parent at 10 that is 200
        // wide would give 10 - 100 = -90, which is raised to 0.
        x = std::max(0, px + (pw - view.Width()) / 2);
        y = std::max(0, py + (ph - view.Height()) / 2);
    }
    // Created hidden so that the modal relation to the parent is set before the window first
    // appears.
    std::unique_ptr<SDL_Window, TWindowDestroy> box(
        SDL_CreateWindow(title.c_str(), x, y, view.Width(), view.Height(), SDL_WINDOW_HIDDEN));
    if (!box) return false;
    if (parent) SDL_SetWindowModalFor(box.get(), parent);
    SDL_ShowWindow(box.get());
    SDL_RaiseWindow(box.get());
    const Uint32 id = SDL_GetWindowID(box.get());

    TBitmap image(view.Width(), view.Height());
    auto repaint = [&] {
        view.Paint(image);
        PresentBitmap(box.get(), image, {0, 0, view.Width(), view.Height()});
    };
    repaint();

    std::vector<SDL_Event> handOn;
    bool done = false;
    SDL_Event event;
    while (!done && SDL_WaitEvent(&event)) {
        if (event.type == SDL_QUIT) {
            handOn.push_back(event);
            break;
        }
        if (eventWindow(event) != id) {
            // Kept aside instead of pushed back here, where SDL_WaitEvent would return them again
            // and the loop would spin.
            if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                                  event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
                handOn.push_back(event);
            continue;
        }
        TBackendEvent ours;
        bool again = false;
        if (boxEvent(event, ours)) done = view.Handle(ours, again);
        if (again) repaint();
    }
    box.reset();
    for (SDL_Event& later : handOn) SDL_PushEvent(&later);
    // True says that the box was made, not how it ended: OK, Escape and quit all give the same
    // result.
    return true;
}

}  // namespace gleam
