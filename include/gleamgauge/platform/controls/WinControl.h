#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/core/Backend.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/controls/Control.h>

namespace gleam {

// A top-level window holding window-less controls. Its pixels live in a
// software surface (a 24-bit bitmap of the client size), painted by the
// window and its controls and put on the screen by the backend.
//
// Painting: Invalidate and InvalidateRect only collect an area; the message
// loop calls PaintPending once input and timers are handled, which erases the
// collected area in Color (leaving out opaque controls' areas) and paints
// each visible control there. Drawing on a control's canvas outside that path
// (an immediate repaint) changes the surface at once.
//
// Presenting: what was drawn reaches the screen at most once per frame of
// the backend (FrameIntervalMs). A change when the last present is at least
// a frame old is presented at once; later changes within that frame are
// merged into one area, which goes to the screen when the frame is over,
// either with the next change after that or at the end of the loop's round,
// whichever comes first. So a program that calls setters in a tight loop
// presents about once per frame, and a single change (a click) shows at once.
//
// Size: Width and Height are the client size; Left and Top are stored but
// the windowing system places the window.
class THintWindow;
class TTimer;

class TWinControl : public TControl, public IAppWindow {
public:
    // How long the pointer must rest on a control whose hint is in force
    // (ShowsHint, a Hint that is not empty) before its hint window shows:
    // the usual desktop delay. Leaving the control, a press, a key or the
    // window hiding hides it.
    static constexpr uint32_t HintPauseMs = 500;
    // The hint window goes below the pointer, leaving this much under its
    // hot spot uncovered at 96 pixels per inch: the arrow cursor's height.
    static constexpr int32_t HintCursorHeight = 20;
    // The window that shows the hint now, or null.
    THintWindow* HintWindow() const { return FHintShown ? FHintWindow.get() : nullptr; }

    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);
    int32_t ClientWidth() const { return FClientWidth; }
    int32_t ClientHeight() const { return FClientHeight; }
    void SetClientWidth(int32_t value) { SetClientSize(value, FClientHeight); }
    void SetClientHeight(int32_t value) { SetClientSize(FClientWidth, value); }
    // A new size gives a new surface (the old pixels are not kept),
    // invalidates the whole client area and places the controls again by
    // their anchors and alignment (see TControl).
    void SetClientSize(int32_t width, int32_t height);
    // Left and Top are stored only; width and height are the client size.
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    void SetIcon(const TIconImage& icon);
    // The same icon in several sizes, for the desktop to pick from.
    void SetIcons(std::vector<TIconImage> icons);

    // The density its controls are laid out and drawn for; a change repaints.
    int32_t CurrentPPI() const override { return FCurrentPPI; }
    void SetCurrentPPI(int32_t value);
    // Scales the window (Left, Top, the client size and its font) and then
    // each of its controls.
    void ChangeScale(int32_t M, int32_t D) override;

    // Child controls in painting order (the first is painted first).
    const std::vector<TControl*>& Controls() const { return FControls; }
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    // The topmost visible control at a client point, or null.
    TControl* ControlAtPos(int32_t x, int32_t y) const;
    // Places every control by its anchors for the current client size, then
    // lays out the aligned ones; called on every change of the client size
    // and whenever an aligned control changes (`changed`: that control,
    // which goes first among controls at the same place, so that a control
    // moved onto another's place of the same alignment goes before it).
    void AlignControls(TControl* changed = nullptr);

    // The software surface; controls draw on it through their canvases.
    TBitmap& Surface() { return FSurface; }
    // Asks for the area (client coordinates) to be painted by PaintPending.
    // `erase`: fill it with Color first, except where opaque controls lie.
    void InvalidateRect(const TRect& area, bool erase);
    void Invalidate() override;
    bool HasPendingPaint() const override { return !FInvalid.IsEmpty() && !FObscured; }
    // The collected area, for tests: empty when nothing is pending.
    TRect PendingPaintArea() const { return FInvalid; }
    // Carries out the collected paint now; called by the message loop. It
    // erases, paints the visible controls that meet the area in list order,
    // and presents the area together with whatever the controls drew, once.
    // A control's exception ends the paint (the area counts as painted) and
    // propagates to the caller, which for the loop is the error box.
    void PaintPending() override;
    // An immediate repaint of the whole window: invalidate all, paint now.
    void PaintControl() override;
    // True while PaintPending runs.
    bool InPaint() const { return FPaintDepth > 0; }
    // Called when something drew on the surface: the area waits for the
    // next present, which happens now when the frame allows it.
    void SurfaceChanged(const TRect& area) { SurfaceChanged(area, area); }
    // The same, where only `differs` (inside `area`) holds other pixels
    // than before: only that part is sent to the screen again.
    void SurfaceChanged(const TRect& area, const TRect& differs);
    int64_t PresentDueAt() const override;
    void PresentPending() override;
    // The area drawn but not yet presented, for tests: empty when none.
    TRect UnpresentedArea() const { return FUnpresented; }

    // Shown windows exist on the screen; a hidden one still keeps its surface.
    void Show() override;
    void Hide();
    // True while the windowing system says nothing of the window can be seen
    // (minimised or fully covered): the loop then neither carries out its
    // deferred paints nor presents; what waits is painted and the whole
    // window presented as soon as it can be seen again. Immediate repaints
    // still draw on the surface.
    bool Obscured() const { return FObscured; }
    // Show sets Showing also without a backend; only presenting needs one.
    bool Showing() const { return FShowing; }
    // Whether the window is the active one (it has the keyboard focus).
    bool Active() const { return FActive; }

    // A frame named by its caption; active while the window is.
    TAccessibleDescription AccessibleDescription() const override;
    // The backend window, 0 while there is none.
    TWindowId Handle() const override { return FHandle; }
    // Destroys the backend window (if any); a shown window gets a new one on
    // its next Show. The application calls it when the backend changes.
    void DestroyHandle() override;

    // Keyboard focus among child controls that can take it. A change calls
    // DoExit of the old and DoEnter of the new control.
    TControl* FocusedControl() const { return FFocused; }
    void SetFocusedControl(TControl* control);
    // The visible controls that can take the focus, in focus order: by
    // TabOrder, then by creation.
    std::vector<TControl*> TabStops() const;
    // Focuses the first of them.
    void SelectFirst();
    // Moves the focus to the next (or previous) one, wrapping round.
    void SelectNext(bool forward);
    // Whether controls show that they have the focus (a focus rectangle):
    // only once a key has been pressed in the window, so a window used with
    // the mouse alone shows none.
    bool FocusCuesShown() const { return FFocusCuesShown; }

    // Events from the backend for this window. Mouse input goes to the
    // topmost visible control under the pointer, in its own coordinates;
    // the control that got MouseDown also gets the moves and the MouseUp
    // until the button is released. Keys go to the focused control, except
    // Tab, which moves the focus, and what DialogKey takes. A disabled
    // control gets none of them.
    void HandleEvent(const TBackendEvent& event) override;
    // The user asked to close: the main form ends the application, any
    // other window hides.
    virtual void Close();

protected:
    // A key that the window takes before its focused control (a form's
    // default and cancel buttons); true when it was taken. The base class
    // takes none.
    virtual bool DialogKey(TKey key, TShiftState shift) {
        (void)key;
        (void)shift;
        return false;
    }
    // The desktop's density for the window changed to `pixelsPerInch`; a
    // plain window keeps its layout (forms lay themselves out again).
    virtual void DensityChanged(int32_t pixelsPerInch) { (void)pixelsPerInch; }
    // Fills in what a kind of window adds to the options its native window
    // is made with (a hint window: a tooltip over its owner).
    virtual void CompleteWindowOptions(TWindowOptions& options) const { (void)options; }
    // The density a backend window is told its layout is for: CurrentPPI,
    // or under the user's override the share of the backend's own density
    // that the layout's pixels cover, so that they stay screen pixels.
    int32_t BackendLayoutPPI() const;
    // Children that follow the window's colour or font follow it now.
    void ColorChanged() override;
    void FontChanged() override;

private:
    void EnsureHandle();
    // Adds the area to what waits for a present and presents when due.
    void PresentWhenDue(const TRect& area);
    int32_t FrameInterval() const;
    // Stores the client size; `tellBackend` is false when the backend
    // reported the new size itself.
    void ResizeClient(int32_t width, int32_t height, bool tellBackend);
    void EraseArea(const TRect& area);
    void UpdateHover(int32_t x, int32_t y);
    // The hover moved to `control` (or none): the hint waits anew or goes.
    void HintTargetChanged(TControl* control);
    void CancelHint();
    void ShowHintNow();
    // Tells the controls that Obscured changed.
    void ObscuredChanged();
    // A Resize event: the size the window has now.
    void ResizeFromBackend(int32_t width, int32_t height);
    void HandleMouse(const TBackendEvent& event);
    TRect ClientRect() const { return {0, 0, FClientWidth, FClientHeight}; }

    std::string FCaption;
    int32_t FClientWidth = 0;
    int32_t FClientHeight = 0;
    std::vector<TIconImage> FIcons;
    int32_t FCurrentPPI = 96;
    std::vector<TControl*> FControls;
    TBitmap FSurface;
    TRect FInvalid;
    TRect FErase;
    // What controls drew while PaintPending ran; presented with the area.
    TRect FPainted;
    // Drawn on the surface since the last present, and when that was.
    TRect FUnpresented;
    // The parts of FUnpresented whose pixels differ from the screen's.
    std::vector<TRect> FChanged;
    void AddChanged(const TRect& area);
    int64_t FLastPresent = 0;
    bool FPresentedOnce = false;
    int FPaintDepth = 0;
    bool FShowing = false;
    bool FObscured = false;
    bool FActive = false;
    TWindowId FHandle = 0;
    TControl* FFocused = nullptr;
    TControl* FHovered = nullptr;
    // Where the pointer was last seen in the window: where a hint goes.
    TPoint FPointer;
    // Made when first needed, freed with the window (after its controls,
    // which may cancel the hint while they leave).
    struct TFreeComponent {
        void operator()(TComponent* component) const { TComponent::Free(component); }
    };
    std::unique_ptr<TTimer, TFreeComponent> FHintTimer;
    std::unique_ptr<THintWindow, TFreeComponent> FHintWindow;
    TControl* FHintControl = nullptr;
    bool FHintShown = false;
    TControl* FCaptured = nullptr;
    bool FFocusCuesShown = false;
    bool FAligning = false;
};

}  // namespace gleam
