/*
 * Keeps windows in memory instead of on a display and records what is asked of them. A window's
 * state lives in FWindows and is found by id through Window(); the setters ignore an unknown id,
 * while presenting to one throws. Presents copy pixels into the state's Screen and log areas and
 * times. Input runs the other way: Click and PressKey post down and up pairs, and WaitEvent hands
 * out the front of FEvents.
 */
#include <gleamgauge/platform/core/HeadlessBackend.h>

#include <algorithm>
#include <cstring>

#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {

THeadlessBackend::THeadlessBackend() = default;
THeadlessBackend::~THeadlessBackend() = default;

TWindowId THeadlessBackend::CreateNativeWindow(const TWindowOptions& options) {
    auto state = std::make_unique<TWindowState>();
    state->Options = options;
    state->Screen.SetSize(options.ClientWidth, options.ClientHeight);
    const TWindowId id = FNextId++;
    FWindows.emplace(id, std::move(state));
    return id;
}

void THeadlessBackend::DestroyWindow(TWindowId window) { FWindows.erase(window); }

void THeadlessBackend::ShowWindow(TWindowId window, bool visible) {
    if (TWindowState* state = Window(window)) state->Visible = visible;
}

void THeadlessBackend::SetWindowCaption(TWindowId window, const std::string& caption) {
    if (TWindowState* state = Window(window)) state->Options.Caption = caption;
}

void THeadlessBackend::SetWindowClientSize(TWindowId window, int32_t width, int32_t height) {
    TWindowState* state = Window(window);
    if (!state) return;
    state->Options.ClientWidth = width;
    state->Options.ClientHeight = height;
    // The screen must follow the client size here, because PresentChanged clips to the screen and
    // not to Options.
    state->Screen.SetSize(width, height);
}

void THeadlessBackend::SetWindowPixelsPerInch(TWindowId window, int32_t pixelsPerInch) {
    if (TWindowState* state = Window(window)) state->Options.PixelsPerInch = pixelsPerInch;
}

void THeadlessBackend::SetWindowIcon(TWindowId window, const TIconImage& icon) {
    if (TWindowState* state = Window(window)) state->Icon = icon;
}

void THeadlessBackend::SetTaskbarProgress(TWindowId window, const TTaskbarProgress& progress) {
    // Appended, not replaced, so the successive values stay readable in order; the icon setters
    // keep just the last value.
    if (TWindowState* state = Window(window)) state->Taskbar.push_back(progress);
}

void THeadlessBackend::SetWindowIcons(TWindowId window, const std::vector<TIconImage>& icons) {
    if (TWindowState* state = Window(window)) state->Icons = icons;
    IBackend::SetWindowIcons(window, icons);
}

// Presents the whole area as one changed part, then takes its entry back out of ChangedAreas. That
// list therefore holds direct PresentChanged calls alone, and its indexes need not match those of
// PresentedAreas. Window() cannot be null on the second line, since PresentChanged has thrown by
// then for an unknown id.
void THeadlessBackend::Present(TWindowId window, const TBitmap& surface, const TRect& area) {
    PresentChanged(window, surface, area, {area});
    Window(window)->ChangedAreas.pop_back();
}

void THeadlessBackend::PresentChanged(TWindowId window, const TBitmap& surface, const TRect& area,
                                      const std::vector<TRect>& changed) {
    TWindowState* state = Window(window);
    if (!state) throw EInvalidOperation("Present to unknown window " + std::to_string(window));
    ++state->Presents;
    state->PresentedAreas.push_back(area);
    state->PresentTimes.push_back(FNow);
    state->ChangedAreas.push_back(changed);
    // Like a screen that keeps its pixels: what is not sent stays as it was.
    TBitmap& screen = state->Screen;
    for (const TRect& part : changed) {
        // Surface and screen share coordinates, so one clipped rectangle serves both sides and the
        // row copies stay inside both buffers. With an area and surface of 100x50 and a screen of
        // 80x40, the part {60, 30, 120, 60} becomes {60, 30, 80, 40}: 10 rows of 20 pixels.
        const TRect copy = Intersect(Intersect(Intersect(part, area), TRect{0, 0, surface.Width(), surface.Height()}),
                                     TRect{0, 0, screen.Width(), screen.Height()});
        if (copy.IsEmpty()) continue;
        const size_t bytes = size_t(copy.Width()) * sizeof(TRGB);
        for (int32_t y = copy.Top; y < copy.Bottom; ++y)
            std::memcpy(screen.Row(y) + copy.Left, surface.Row(y) + copy.Left, bytes);
    }
}

// The timeout is ignored: an empty queue gives false at once, even for -1, and leaves `event`
// untouched.
bool THeadlessBackend::WaitEvent(TBackendEvent& event, int64_t timeoutMs) {
    (void)timeoutMs;
    if (FEvents.empty()) return false;
    event = std::move(FEvents.front());
    FEvents.pop_front();
    return true;
}

bool THeadlessBackend::ShowNativeMessageBox(const std::string& title, const std::string& text, TWindowId owner) {
    (void)owner;
    FMessageBoxTitles.push_back(title);
    FMessageBoxes.push_back(text);
    return true;
}

void THeadlessBackend::Click(TWindowId window, int32_t x, int32_t y) {
    TBackendEvent event;
    event.Window = window;
    event.X = x;
    event.Y = y;
    event.Button = TMouseButton::mbLeft;
    event.Kind = TBackendEvent::TKind::MouseDown;
    Post(event);
    event.Kind = TBackendEvent::TKind::MouseUp;
    Post(event);
}

void THeadlessBackend::PressKey(TWindowId window, TKey key) {
    TBackendEvent event;
    event.Window = window;
    event.Key = key;
    event.Kind = TBackendEvent::TKind::KeyDown;
    Post(event);
    event.Kind = TBackendEvent::TKind::KeyUp;
    Post(event);
}

THeadlessBackend::TWindowState* THeadlessBackend::Window(TWindowId window) {
    auto it = FWindows.find(window);
    return it == FWindows.end() ? nullptr : it->second.get();
}

// Ids grow with each creation, so the largest key is the newest window still open; 0 means there
// is none.
TWindowId THeadlessBackend::LastWindow() const { return FWindows.empty() ? 0 : FWindows.rbegin()->first; }

}  // namespace gleam
