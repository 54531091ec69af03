/*
 * Runs the application's window on a canvas of the page. The listeners set up by webAttach call
 * the exported gleam_web functions, which hand input to FEvents of the live backend, and WaitEvent
 * takes it out again. The browser calls frame for each animation frame; it handles messages and
 * then refreshes the message box. Painted bitmaps go through toRgba into a canvas: the window's,
 * the box's or a tooltip's. The page side keeps its state in Module, which the constructor fills,
 * so a backend must exist before the other page functions run.
 */
#include "WebBackend.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "WebTaskbar.h"
#include "platform/core/MessageBoxView.h"
#include "platform/core/TooltipPlacement.h"
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/PixelBuffer.h>

namespace gleam {

namespace {

// The target of the exported functions, which get no object from the page. With no backend they do
// nothing.
TWebBackend* liveBackend = nullptr;

// The canvas and its listeners. Listeners call back into the module through
// the functions exported below; the box's canvas is made when it is needed.
EM_JS(void, webAttach, (const char* canvasId), {
    const canvas = document.getElementById(UTF8ToString(canvasId));
    if (!canvas) throw new Error('No canvas with the id ' + UTF8ToString(canvasId));
    Module.gleamCanvas = canvas;
    Module.gleamContext = canvas.getContext('2d');
    canvas.tabIndex = 0;
    const shift = (e) => (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
    const listen = (element, target) => {
        const mouse = (kind) => (e) => {
            const r = element.getBoundingClientRect();
            _gleam_web_mouse(target, kind, e.clientX - r.left, e.clientY - r.top, e.button, shift(e));
        };
        element.addEventListener('mousemove', mouse(0));
        element.addEventListener('mousedown', (e) => { element.focus(); mouse(1)(e); e.preventDefault(); });
        element.addEventListener('mouseup', mouse(2));
        element.addEventListener('mouseleave', mouse(3));
        element.addEventListener('contextmenu', (e) => e.preventDefault());
        const key = (down) => (e) => {
            const text = allocateUTF8(e.key);
            const handled = _gleam_web_key(target, down, text, shift(e));
            _free(text);
            if (handled) e.preventDefault();
        };
        element.addEventListener('keydown', key(1));
        element.addEventListener('keyup', key(0));
    };
    listen(canvas, 0);
    Module.gleamListenBox = (box) => listen(box, 1);
    canvas.addEventListener('focus', () => _gleam_web_focus(1));
    canvas.addEventListener('blur', () => _gleam_web_focus(0));
    document.addEventListener('visibilitychange', () => _gleam_web_visibility(document.visibilityState !== 'hidden'));
    // A media query for the current ratio stops matching when it changes.
    // Not every change is told that way (an emulated one is not), so each
    // frame compares the ratio too (webCheckDensity).
    Module.gleamCheckDensity = () => {
        if (devicePixelRatio === Module.gleamRatio) return;
        Module.gleamRatio = devicePixelRatio;
        if (Module.gleamDensityQuery) Module.gleamDensityQuery.removeEventListener('change', Module.gleamCheckDensity);
        Module.gleamDensityQuery = matchMedia('(resolution: ' + devicePixelRatio + 'dppx)');
        Module.gleamDensityQuery.addEventListener('change', Module.gleamCheckDensity);
        _gleam_web_density(devicePixelRatio);
    };
    Module.gleamCheckDensity();
    _gleam_web_visibility(document.visibilityState !== 'hidden');
});

// Costs one comparison per frame when the ratio is unchanged; otherwise it calls back into
// DensityChanged before it returns.
EM_JS(void, webCheckDensity, (), { Module.gleamCheckDensity(); });

EM_JS(void, webSetTitle, (const char* title), { document.title = UTF8ToString(title); });

// Width and height are device pixels, and the style gets CSS pixels: 800 by 600 at ratio 2 shows
// as 400 by 300. Assigning a canvas's width or height clears it even when the number is the same,
// so the canvas stays blank until the next Present.
EM_JS(void, webResize, (int width, int height, double ratio), {
    const canvas = Module.gleamCanvas;
    canvas.width = width;
    canvas.height = height;
    canvas.style.width = (width / ratio) + 'px';
    canvas.style.height = (height / ratio) + 'px';
});

// Hiding by visibility keeps the canvas's place in the layout, so its rectangle can still be
// measured.
EM_JS(void, webShow, (int visible), { Module.gleamCanvas.style.visibility = visible ? 'visible' : 'hidden'; });

// `target` 0 is the window's canvas, 1 the box's.
EM_JS(void, webPutImage, (int target, const uint8_t* rgba, int x, int y, int width, int height), {
    const context = target ? Module.gleamBoxContext : Module.gleamContext;
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    context.putImageData(new ImageData(pixels.slice(), width, height), x, y);
});

// Makes (or resizes) the box's canvas, centred over the window's; width 0 removes it.
EM_JS(void, webBoxCanvas, (int width, int height, double ratio), {
    let box = Module.gleamBox;
    if (!width) {
        if (box) box.remove();
        Module.gleamBox = null;
        // Keys go to the focused element, so the window gets them back once the box is gone.
        Module.gleamCanvas.focus();
        return;
    }
    if (!box) {
        box = document.createElement('canvas');
        box.id = Module.gleamCanvas.id + '-error-box';
        box.tabIndex = 0;
        box.setAttribute('role', 'alertdialog');
        box.style.position = 'fixed';
        box.style.left = '50%';
        box.style.top = '50%';
        box.style.transform = 'translate(-50%, -50%)';
        box.style.boxShadow = '0 2px 12px rgba(0, 0, 0, 0.4)';
        box.style.zIndex = '1000';
        document.body.appendChild(box);
        // The box gets the same listeners as the window's canvas but reports as target 1, which is
        // how its input is told apart.
        Module.gleamListenBox(box);
        Module.gleamBox = box;
        Module.gleamBoxContext = box.getContext('2d');
    }
    box.width = width;
    box.height = height;
    box.style.width = (width / ratio) + 'px';
    box.style.height = (height / ratio) + 'px';
    box.focus();
});

// Does nothing without a box, so the box's canvas has to be made before its label is set.
EM_JS(void, webSetBoxLabel, (const char* text), {
    if (Module.gleamBox) Module.gleamBox.setAttribute('aria-label', UTF8ToString(text));
});

// The page's icon for a task bar progress (size x size r g b a bytes), or,
// with no pixels, the page's own icon again.
EM_JS(void, webSetIcon, (const uint8_t* rgba, int size), {
    if (Module.gleamIcon === undefined) {
        // Collected once, at the first call, so that the very same link elements can be put back
        // later. The selector matches icon as one word of rel, so a link with "shortcut icon"
        // counts too.
        Module.gleamPageIcons = Array.from(document.querySelectorAll('link[rel~="icon"]'));
        Module.gleamIcon = document.createElement('link');
        Module.gleamIcon.rel = 'icon';
        Module.gleamIcon.id = Module.gleamCanvas.id + '-progress-icon';
    }
    const link = Module.gleamIcon;
    if (!rgba) {
        link.remove();
        for (const icon of Module.gleamPageIcons) document.head.appendChild(icon);
        return;
    }
    const image = document.createElement('canvas');
    image.width = image.height = size;
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, size * size * 4);
    image.getContext('2d').putImageData(new ImageData(pixels.slice(), size, size), 0, 0);
    link.href = image.toDataURL('image/png');
    for (const icon of Module.gleamPageIcons) icon.remove();
    document.head.appendChild(link);
});

// Where the window's canvas lies in the viewport and the viewport's size,
// in CSS pixels: left, top, width, height.
EM_JS(void, webCanvasInViewport, (int32_t* out), {
    const r = Module.gleamCanvas.getBoundingClientRect();
    HEAP32.set([Math.round(r.left), Math.round(r.top), document.documentElement.clientWidth,
        document.documentElement.clientHeight], out >> 2);
});

// A tooltip's canvas: over everything, letting the pointer through to the
// window's canvas; its text is what assistive technologies read.
EM_JS(void, webTipMake, (int id, const char* text), {
    const tip = document.createElement('canvas');
    tip.id = Module.gleamCanvas.id + '-tooltip-' + id;
    tip.setAttribute('role', 'tooltip');
    tip.textContent = UTF8ToString(text);
    tip.style.position = 'fixed';
    tip.style.display = 'none';
    tip.style.pointerEvents = 'none';
    tip.style.zIndex = '999';
    tip.style.boxShadow = '0 1px 4px rgba(0, 0, 0, 0.3)';
    document.body.appendChild(tip);
    (Module.gleamTips = Module.gleamTips || {})[id] = { canvas: tip, context: tip.getContext('2d') };
});

// The size is assigned only when it differs, because assigning it would wipe the drawn tooltip; a
// mere move keeps the picture.
EM_JS(void, webTipPlace, (int id, int width, int height, double ratio, int left, int top), {
    const tip = Module.gleamTips[id].canvas;
    if (tip.width !== width) tip.width = width;
    if (tip.height !== height) tip.height = height;
    tip.style.width = (width / ratio) + 'px';
    tip.style.height = (height / ratio) + 'px';
    tip.style.left = left + 'px';
    tip.style.top = top + 'px';
});

EM_JS(void, webTipShow, (int id, int visible), { Module.gleamTips[id].canvas.style.display = visible ? 'block' : 'none'; });
EM_JS(void, webTipText, (int id, const char* text), { Module.gleamTips[id].canvas.textContent = UTF8ToString(text); });
// After this the id has no entry, and the other tooltip functions would fail on it. The backend
// therefore looks an id up in FTips before it calls them.
EM_JS(void, webTipRemove, (int id), {
    Module.gleamTips[id].canvas.remove();
    delete Module.gleamTips[id];
});
// The first array is only a view of the module's memory; slice copies the pixels so that the
// ImageData owns its own. The position counts canvas pixels, not CSS pixels.
EM_JS(void, webTipPut, (int id, const uint8_t* rgba, int x, int y, int width, int height), {
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    Module.gleamTips[id].context.putImageData(new ImageData(pixels.slice(), width, height), x, y);
});

// The icon's side in pixels: what browsers show in a tab, and more for
// their denser screens.
constexpr int32_t IconSize = 32;

// One round of the application. The density check comes first, so a new ratio is known before
// messages are handled, and the box comes after them, so a box they opened or closed changes in
// the same frame. When the application has terminated, the loop is cancelled before its components
// go, and no later frame can reach them.
void frame(void* application) {
    TApplication& app = *static_cast<TApplication*>(application);
    webCheckDensity();
    app.ProcessMessages();
    if (liveBackend) liveBackend->UpdateBox();
    if (app.Terminated()) {
        emscripten_cancel_main_loop();
        app.DestroyComponents();
        app.SetMainForm(nullptr);
    }
}

// The pixels of `area` (inside `image`) as r g b a bytes, as ImageData holds them.
void toRgba(const TBitmap& image, const TRect& area, std::vector<uint8_t>& out) {
    // The rows are packed without padding, because ImageData demands exactly width x height x 4
    // bytes: a 10 by 5 area takes 200. The caller's vector is resized, so repeated paints can
    // reuse its memory.
    const int32_t width = int32_t(area.Width());
    const int32_t height = int32_t(area.Height());
    out.resize(size_t(width) * size_t(height) * 4);
    ConvertPixels(image, area, {out.data(), width, height, ptrdiff_t(width) * 4, TPixelLayout::RGBA32}, 0, 0);
}

}  // namespace

TWebBackend::TWebBackend(const TBackendOptions& options) : FCanvasId(options.Web.CanvasId) {
    // Set before webAttach, which reports the density and visibility while it runs; those first
    // calls would otherwise find no backend and be lost. If the page has no canvas with this id,
    // webAttach throws a JavaScript error.
    liveBackend = this;
    webAttach(FCanvasId.c_str());
}

TWebBackend::~TWebBackend() {
    // Another backend made in the meantime stays live.
    if (liveBackend == this) liveBackend = nullptr;
}

// The first window takes the canvas, and a tooltip owned by it gets a small canvas of its own. Any
// other request only receives an id, which matches neither FWindow nor FTips, so later calls with
// it have no effect.
TWindowId TWebBackend::CreateNativeWindow(const TWindowOptions& options) {
    if (FWindow && options.Kind == TWindowKind::Tooltip && options.Owner == FWindow) {
        const TWindowId id = FNextId++;
        // Sizes are raised to at least 1, so a tooltip's canvas is never empty.
        const TTip tip{std::max(options.ClientWidth, 1), std::max(options.ClientHeight, 1), options.Anchor};
        FTips[id] = tip;
        webTipMake(int(id), options.Caption.c_str());
        PlaceTip(id, tip);
        return id;
    }
    // Further windows exist but are not shown.
    if (FWindow) return FNextId++;
    FWindow = FNextId++;
    FEvents.SetWindow(FWindow);
    FCaption = options.Caption;
    FProgress = {};
    webSetTitle(FCaption.c_str());
    Resize(options.ClientWidth, options.ClientHeight);
    return FWindow;
}

// Runs when a tooltip is made and when its size changes, as the size affects where it fits.
void TWebBackend::PlaceTip(TWindowId id, const TTip& tip) {
    // In CSS pixels: the anchor from the canvas's corner, the viewport as the screen.
    int32_t box[4] = {};
    webCanvasInViewport(box);
    const double ratio = FEvents.PixelRatio();
    // Scales device pixels to CSS pixels and adds the canvas's offset: an anchor at 100 with ratio
    // 2 and the canvas at 30 lands at 50 + 30 = 80.
    const auto css = [ratio](int32_t pixels, int32_t at) { return at + int32_t(std::lround(pixels / ratio)); };
    const TRect& a = tip.Anchor;
    // The tooltip's size is rounded up, so a width of 101 at ratio 2 counts as 51 and no part of
    // it is left out of the placement.
    const TPoint place =
        PlaceTooltip({css(a.Left, box[0]), css(a.Top, box[1]), css(a.Right, box[0]), css(a.Bottom, box[1])},
                     {int32_t(std::ceil(tip.Width / ratio)), int32_t(std::ceil(tip.Height / ratio))},
                     {0, 0, box[2], box[3]});
    webTipPlace(int(id), tip.Width, tip.Height, ratio, place.X, place.Y);
}

void TWebBackend::DestroyWindow(TWindowId window) {
    // Erasing doubles as the test: it returns 1 only for a tooltip, whose canvas then goes too.
    if (FTips.erase(window)) return webTipRemove(int(window));
    if (window != FWindow) return;
    // Tooltips go with their owner.
    for (const auto& [id, tip] : FTips) webTipRemove(int(id));
    FTips.clear();
    // Must come before FWindow is cleared, since SetTaskbarProgress ignores other windows. It
    // takes the progress out of the title and brings back the page's own icon.
    SetTaskbarProgress(FWindow, {});
    // With no window here, the next CreateNativeWindow can take over the canvas under a new id.
    FWindow = 0;
    FEvents.SetWindow(0);
    webShow(0);
}

void TWebBackend::ShowWindow(TWindowId window, bool visible) {
    if (FTips.contains(window)) return webTipShow(int(window), visible);
    if (window == FWindow) webShow(visible);
}

void TWebBackend::SetWindowCaption(TWindowId window, const std::string& caption) {
    if (FTips.contains(window)) return webTipText(int(window), caption.c_str());
    if (window != FWindow) return;
    FCaption = caption;
    // The title is always built from caption and progress together, so a new caption doesn't lose
    // the progress. FCaption holds the bare caption for the same reason.
    webSetTitle(TitleWithProgress(FCaption, FProgress).c_str());
}

void TWebBackend::SetTaskbarProgress(TWindowId window, const TTaskbarProgress& progress) {
    // An unchanged progress ends here, which spares drawing the icon and encoding it as a PNG
    // again.
    if (window != FWindow || progress == FProgress) return;
    // Read before FProgress is overwritten; the page's icon is restored only if a progress icon
    // had replaced it.
    const bool iconShown = FProgress.State != TTaskbarState::tsNone;
    FProgress = progress;
    webSetTitle(TitleWithProgress(FCaption, FProgress).c_str());
    if (FProgress.State == TTaskbarState::tsNone) {
        if (iconShown) webSetIcon(nullptr, 0);
        return;
    }
    const TIconImage icon = TaskbarIcon(FProgress, IconSize);
    webSetIcon(icon.Rgba.data(), icon.Width);
}

void TWebBackend::SetWindowClientSize(TWindowId window, int32_t width, int32_t height) {
    // A tooltip is placed anew at its new size; only the window itself goes through Resize.
    if (const auto tip = FTips.find(window); tip != FTips.end()) {
        tip->second.Width = std::max(width, 1);
        tip->second.Height = std::max(height, 1);
        return PlaceTip(window, tip->second);
    }
    if (window == FWindow) Resize(width, height);
}

// Takes device pixels and turns negative sizes into 0. The stored size also limits what Present
// copies.
void TWebBackend::Resize(int32_t width, int32_t height) {
    FWidth = std::max(width, 0);
    FHeight = std::max(height, 0);
    webResize(FWidth, FHeight, FEvents.PixelRatio());
}

// Copies the changed part of a painted surface to the canvas of the window or tooltip. Ids that
// are neither are ignored.
void TWebBackend::Present(TWindowId window, const TBitmap& surface, const TRect& area) {
    const auto tip = FTips.find(window);
    if (window != FWindow && tip == FTips.end()) return;
    const int32_t width = tip != FTips.end() ? tip->second.Width : FWidth;
    const int32_t height = tip != FTips.end() ? tip->second.Height : FHeight;
    // The surface and the canvas can differ in size for a while, so the area is cut to both: a
    // surface 800 wide on a window 600 wide gives at most 600 columns.
    const TRect visible = Intersect(area, {0, 0, std::min(width, surface.Width()), std::min(height, surface.Height())});
    // ImageData can't be made with a zero width or height, so an empty area must stop here.
    if (visible.IsEmpty()) return;
    toRgba(surface, visible, FRgba);
    if (tip != FTips.end())
        webTipPut(int(window), FRgba.data(), visible.Left, visible.Top, int32_t(visible.Width()),
                  int32_t(visible.Height()));
    else
        webPutImage(0, FRgba.data(), visible.Left, visible.Top, int32_t(visible.Width()), int32_t(visible.Height()));
}

// Counts from a start point of the page, not from a calendar date, so it serves for measuring
// intervals. Fractions of a millisecond are cut off.
int64_t TWebBackend::NowMs() { return int64_t(emscripten_get_now()); }

// The timeout is ignored: waiting here would block the page's thread, and the listeners that add
// events could not run.
bool TWebBackend::WaitEvent(TBackendEvent& event, int64_t) { return FEvents.Pop(event); }

// Returns while the box is still open; its input arrives later through the listeners. The title
// appears only in the label for assistive technologies, as the view gets just the text.
bool TWebBackend::ShowNativeMessageBox(const std::string& title, const std::string& text, TWindowId) {
    FEvents.ShowBox(std::make_unique<TMessageBoxView>(text));
    // Draws the box now instead of at the next frame, because the label below needs its canvas to
    // exist.
    UpdateBox();
    webSetBoxLabel((title + ": " + text).c_str());
    return true;
}

void TWebBackend::UpdateBox() {
    // Called on every frame, so it leaves at once unless the box has changed.
    if (!FEvents.TakeBoxChanged()) return;
    const TMessageBoxView* box = FEvents.Box();
    if (!box) {
        webBoxCanvas(0, 0, 1);
        return;
    }
    TBitmap image(box->Width(), box->Height());
    box->Paint(image);
    // Sizing comes before the pixels, since it clears the canvas and, the first time, creates it.
    webBoxCanvas(image.Width(), image.Height(), FEvents.PixelRatio());
    toRgba(image, {0, 0, image.Width(), image.Height()}, FRgba);
    webPutImage(1, FRgba.data(), 0, 0, image.Width(), image.Height());
}

// The ratio is stored first because webResize reads it back. FWidth and FHeight stay as they are:
// 800 pixels wide is 800 CSS pixels at ratio 1 and 400 at ratio 2.
void TWebBackend::DensityChanged(double ratio) {
    FEvents.SetPixelRatio(ratio);
    // The CSS size follows at once; the backing store when the form has
    // laid itself out for the new density.
    if (FWindow) webResize(FWidth, FHeight, FEvents.PixelRatio());
}

// Runs a frame outside the browser's schedule. The check for termination keeps the clean-up in
// frame from running a second time after the loop has ended.
void TWebBackend::RoundNow() {
    if (FApplication && !FApplication->Terminated()) frame(FApplication);
}

// Returns immediately, and the browser calls frame from then on, at its own refresh rate because
// the rate is given as 0. The loop keeps a plain pointer, so the application must outlive this
// call and stay alive until the loop is cancelled.
void TWebBackend::RunInPage(TApplication& application) {
    FApplication = &application;
    if (IAppWindow* form = application.MainForm()) form->Show();
    emscripten_set_main_loop_arg(frame, &application, 0, /*simulate_infinite_loop=*/0);
}

}  // namespace gleam

// The page's listeners call these.
extern "C" {

// The position is in CSS pixels from the element's top left corner. Target, kind and shift are
// cast unchecked, so the numbers in webAttach must agree with the C++ types: moves are 0, presses
// 1, releases 2, leaving 3, and shift, ctrl and alt are the bits 1, 2 and 4.
EMSCRIPTEN_KEEPALIVE void gleam_web_mouse(int target, int kind, double x, double y, int button, int shift) {
    using gleam::TWebEvents;
    if (gleam::liveBackend)
        gleam::liveBackend->Events().Mouse(TWebEvents::TTarget(target), TWebEvents::TMouseKind(kind), x, y, button,
                                           gleam::TShiftState(shift));
}

// A result other than 0 makes the listener cancel the browser's own response to the key. The
// listener frees the text right after the call, so the pointer must not be kept.
EMSCRIPTEN_KEEPALIVE int gleam_web_key(int target, int down, const char* key, int shift) {
    using gleam::TWebEvents;
    if (!gleam::liveBackend) return 0;
    return gleam::liveBackend->Events().Key(TWebEvents::TTarget(target), down != 0, key, gleam::TShiftState(shift));
}

EMSCRIPTEN_KEEPALIVE void gleam_web_focus(int gained) {
    if (gleam::liveBackend) gleam::liveBackend->Events().Focus(gained != 0);
}

// A hidden tab gets no more frames, and a page's own code (an ARIA
// element's action) may paint before the next one: the window learns at once.
EMSCRIPTEN_KEEPALIVE void gleam_web_visibility(int visible) {
    if (!gleam::liveBackend) return;
    // The event is recorded first, so the round that follows already handles it.
    gleam::liveBackend->Events().Visibility(visible != 0);
    gleam::liveBackend->RoundNow();
}

// Arrives from the density query, from the check in each frame and once while the canvas is being
// attached.
EMSCRIPTEN_KEEPALIVE void gleam_web_density(double ratio) {
    if (gleam::liveBackend) gleam::liveBackend->DensityChanged(ratio);
}

}  // extern "C"
