#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <functional>
#include <memory>

#include <gleamgauge/platform/controls/Accessible.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/Canvas.h>
#include <gleamgauge/platform/graphics/Colors.h>
#include <gleamgauge/platform/core/Component.h>
#include <gleamgauge/platform/core/Input.h>
#include <gleamgauge/platform/graphics/Font.h>
#include <gleamgauge/platform/core/Timer.h>
#include <gleamgauge/platform/graphics/Types.h>

namespace gleam {

class TWinControl;
class TControl;
class TForm;

// Control-style flags. csOpaque: the control paints every pixel of its area,
// so the host neither erases that area before the control's own repaints nor
// paints over it. csDoubleClicks (set for every new control): a second press
// soon after a click is a double click; without it, it starts another click.
enum class TControlStyleFlag : uint32_t { csOpaque = 1, csCaptureMouse = 2, csDoubleClicks = 4 };
constexpr TControlStyleFlag csOpaque = TControlStyleFlag::csOpaque;
constexpr TControlStyleFlag csCaptureMouse = TControlStyleFlag::csCaptureMouse;
constexpr TControlStyleFlag csDoubleClicks = TControlStyleFlag::csDoubleClicks;

class TControlStyle {
public:
    bool Contains(TControlStyleFlag f) const { return (FBits & uint32_t(f)) != 0; }
    void Include(TControlStyleFlag f) { FBits |= uint32_t(f); }
    void Exclude(TControlStyleFlag f) { FBits &= ~uint32_t(f); }

private:
    uint32_t FBits = 0;
};

enum class TAnchorKind : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = uint8_t;
constexpr TAnchors DefaultAnchors = uint8_t(TAnchorKind::akLeft) | uint8_t(TAnchorKind::akTop);

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

using TMouseEvent = std::function<void(TComponent* Sender, TMouseButton, TShiftState, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TComponent* Sender, TShiftState, int32_t X, int32_t Y)>;

// The canvas of a window-less control: it draws on the parent window's
// surface with its origin at the control's top-left corner, clipped to the
// control's area. Drawing on a control without a parent window throws
// EInvalidOperation("Control 'Name' has no parent window").
class TControlCanvas : public TCanvas {
public:
    explicit TControlCanvas(TControl& control) : FControl(control) {}

protected:
    TCanvasTarget AcquireTarget() override;
    void Changed(const TRect& area) override;
    bool ComparesCopies() const override { return true; }
    void Copied(const TRect& area, const TRect& differs) override;

private:
    TControl& FControl;
};

// Base of all controls: bounds, visibility, colour and font (both follow
// the parent's until set), parent, and the two repaint verbs: Invalidate
// (a deferred paint, carried out by the message loop after input and
// timers) and Repaint (paint now).
//
// Clicks: a press of the left button on the control and its release inside
// the control's area is a click, which calls OnClick (before OnMouseUp). With
// csDoubleClicks, a left press that comes at most DoubleClickMs after the
// press of the last click and at most DoubleClickDistance pixels from it
// (on each axis) is a double click instead: it calls OnDblClick (before
// OnMouseDown), and its release is no click. A third press starts afresh.
// The times are the application's clock (the backend's).
//
// Layout: the parent window places its controls again whenever its client
// size changes. A control with Align alNone keeps the distances to the
// parent's edges that its Anchors name, as they were when the control was
// last placed by SetBounds (or given its anchors or parent; if the parent
// had no size yet, from the first size it gets): akLeft and
// akRight both stretch it, akRight alone moves it with the right edge,
// neither keeps its centre at the same fraction of the parent's width (the
// same for akTop and akBottom). The parent then lays out the aligned
// controls: first the alTop ones (top to bottom), then alBottom (bottom
// up), alLeft (left to right), alRight (right to left), each taking the
// whole width or height of the space still free and keeping its other
// side; alClient controls fill what is left. Sizes never go below 0.
//
// Threads: a control on a window (and the window itself) belongs to the GUI
// thread, the one that runs Application.Run; other threads hand it work
// through TThread::Queue. Its setters, its repaint verbs and its paint fail
// on any other thread with EInvalidOperation naming the call, before they
// change anything. An offscreen control (no parent window) may be used by
// any thread, by one thread at a time.
class TControl : public TComponent {
public:
    // The usual double-click limits: 500 ms, and 2 pixels each way.
    static constexpr int64_t DoubleClickMs = 500;
    static constexpr int32_t DoubleClickDistance = 2;

    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    int32_t Left() const { return FLeft; }
    int32_t Top() const { return FTop; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    void SetLeft(int32_t v) { SetBounds(v, FTop, FWidth, FHeight); }
    void SetTop(int32_t v) { SetBounds(FLeft, v, FWidth, FHeight); }
    void SetWidth(int32_t v) { SetBounds(FLeft, FTop, v, FHeight); }
    void SetHeight(int32_t v) { SetBounds(FLeft, FTop, FWidth, v); }
    // A change invalidates the old and the new area. The control's anchors
    // keep the new distances to the parent's edges; an aligned control is
    // aligned again at once.
    virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
    // The area in the parent's client coordinates.
    TRect BoundsRect() const;

    bool Visible() const { return FVisible; }
    // A change invalidates the area on the parent, also when the control
    // disappears (the parent paints what it covered).
    void SetVisible(bool value);
    TColor Color() const { return FColor; }
    // A different colour is stored, ends following the parent, and invalidates.
    void SetColor(TColor value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);
    // Changing the returned font (or assigning to it) ends following the
    // parent's font and reaches FontChanged.
    TFont& Font() { return FFont; }
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& font) { FFont.Assign(font); }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool value);

    TWinControl* Parent() const { return FParent; }
    // Leaves the old parent (invalidating the area there) and joins the new one.
    void SetParent(TWinControl* parent);

    TControlStyle& ControlStyle() { return FControlStyle; }
    const TControlStyle& ControlStyle() const { return FControlStyle; }

    // Which parent edges the control keeps its distances to (see Layout above).
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors v);
    // Where the parent lays the control out; a change aligns the parent's
    // controls again.
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign v);
    // Position in the parent's focus order: the parent's Tab key visits the
    // controls that can take the focus from the lowest TabOrder up, controls
    // with the same value in the order they were created. A control that
    // joins a parent with TabOrder -1 (the default) gets one more than the
    // highest there, so controls made in code follow each other.
    int32_t TabOrder() const { return FTabOrder; }
    void SetTabOrder(int32_t v) {
        CheckGuiThread("SetTabOrder");
        FTabOrder = v;
    }
    // Tells controls of the same TabOrder apart: lower was created earlier.
    uint64_t CreationIndex() const { return FCreationIndex; }
    // A disabled control gets no mouse or keyboard input (so none of its
    // events run), cannot take the focus, is told as insensitive to
    // assistive technologies, and draws itself greyed; a change calls
    // EnabledChanged, which invalidates.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    // The text a tooltip shows for the control when its ShowHint is in
    // force (its own, or its parent's while ParentShowHint); empty: none.
    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& value) {
        CheckGuiThread("SetHint");
        FHint = value;
    }
    // ShowHint as it applies: the control's own, or while ParentShowHint
    // its parent's.
    bool ShowsHint() const;
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool v) {
        CheckGuiThread("SetShowHint");
        FShowHint = v;
        FParentShowHint = false;
    }
    bool ParentShowHint() const { return FParentShowHint; }
    void SetParentShowHint(bool v) {
        CheckGuiThread("SetParentShowHint");
        FParentShowHint = v;
    }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

    // Deferred repaint: the parent window paints the area soon, after input
    // and timers have been handled. Without effect while invisible or
    // without a parent.
    virtual void Invalidate();
    // Immediate repaint: the paint hook runs now, on the control's canvas.
    void Repaint();

    // The platform's paint path, and what Repaint runs: the base class calls
    // Paint; window-less controls hold their canvas's lock around it.
    virtual void PaintControl();

    // Input, in the control's own coordinates; the parent routes it.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    virtual void KeyDown(TKey key, TShiftState shift) { (void)key; (void)shift; }
    virtual void KeyUp(TKey key, TShiftState shift) { (void)key; (void)shift; }
    virtual void DoEnter() {}  // got the keyboard focus
    virtual void DoExit() {}   // lost it
    virtual bool CanFocus() const { return false; }

    // Called by the parent when its colour or font changed.
    void ParentColorChanged();
    void ParentFontChanged();
    // Called by the parent window when whether it can be seen changed
    // (TWinControl::Obscured): work that only shows on the screen, such as
    // an animation, may pause meanwhile.
    virtual void WindowObscuredChanged(bool obscured) { (void)obscured; }

    // The control as assistive technologies see it. The base class gives
    // an unknown role named by AccessibleName, else by Name, enabled,
    // sensitive, and visible and showing while it is visible.
    virtual TAccessibleDescription AccessibleDescription() const;
    // A name a program gives for assistive technologies; empty: none.
    const std::string& AccessibleName() const { return FAccessibleName; }
    void SetAccessibleName(const std::string& value);
    // Carries out the description's action as the user would; false when
    // the control has no action of that index.
    virtual bool DoAccessibleAction(int32_t index) { (void)index; return false; }

    // The density in pixels per inch that the control is laid out and drawn
    // for: its window's (96 for a control without one).
    virtual int32_t CurrentPPI() const;
    // A length designed at 96 pixels per inch, at CurrentPPI (MulDiv rounding).
    int32_t ScaleValue(int32_t value) const { return MulDiv(value, CurrentPPI(), 96); }
    // Scales the control by M / D, as for a screen of another density: Left,
    // Top, Width and Height, and the font's height unless the font follows
    // the parent's (which scales it already). Each value is MulDiv(value, M,
    // D); a value that the previous scaling (to D) set and nothing changed
    // since is scaled from the value that scaling started from instead, so
    // that scaling back and forth never compounds roundings: 96 to 192 and
    // back to 96 gives the 96 layout again exactly.
    virtual void ChangeScale(int32_t M, int32_t D);

    // The thread rule (see the class comment): throws EInvalidOperation
    // naming `call` when the control is on a window, or is one, and the
    // calling thread is not the GUI thread. One comparison of thread ids.
    void CheckGuiThread(const char* call) const {
        if ((FParent || FIsWindow) && !Application.IsGuiThread()) ThrowNotGuiThread(call);
    }

    // Expires when the control is destroyed: code that calls a handler,
    // which may free the control, checks it before touching the control again.
    std::weak_ptr<const void> Lifetime() const { return FLifetime; }

protected:
    // A click and a double click of the left button; they call OnClick and
    // OnDblClick.
    virtual void Click();
    virtual void DblClick();
    // Tells the accessibility observer, if there is one.
    void AccessibleChanged(TAccessibleChange change);

    // The virtual paint hook. Empty for the base class.
    virtual void Paint() {}
    // The font-changed notification. Empty for the base class.
    virtual void FontChanged() {}
    // After Enabled changed; the base class invalidates.
    virtual void EnabledChanged() { Invalidate(); }
    // After a new colour was stored; the base class invalidates.
    virtual void ColorChanged() { Invalidate(); }

private:
    friend class TWinControl;
    friend class TForm;

    [[noreturn]] void ThrowNotGuiThread(const char* call) const;

    // One value as the density scaling left it, and where it started.
    struct TScaledValue {
        bool Valid = false;
        int32_t Unit = 0;    // the D of the scaling that started from Base
        int32_t Scale = 0;   // the M of the last scaling
        int32_t Base = 0;
        int32_t Result = 0;  // what the last scaling set
        int32_t Apply(int32_t now, int32_t M, int32_t D);
    };
    void FontDescriptionChanged();
    // Moves and resizes without touching the anchor distances.
    void ChangeBounds(int32_t left, int32_t top, int32_t width, int32_t height);
    // Records the distances to the parent's edges that the anchors keep.
    void UpdateAnchorRules();
    // Moves the control where its anchors put it in a parent client area of
    // width x height.
    void ApplyAnchors(int32_t width, int32_t height);

    int32_t FLeft = 0;
    int32_t FTop = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    bool FVisible = true;
    TColor FColor = clWindow;
    bool FParentColor = true;
    TFont FFont;
    bool FParentFont = true;
    bool FAssigningParentFont = false;
    TWinControl* FParent = nullptr;
    // Set by TWinControl: a window belongs to the GUI thread like its controls.
    bool FIsWindow = false;
    TControlStyle FControlStyle;
    TAnchors FAnchors = DefaultAnchors;
    TAlign FAlign = TAlign::alNone;
    // The bounds and the parent's client size when the anchors last took
    // their distances.
    TRect FAnchorBounds;
    TSize FAnchorParentSize;
    int32_t FTabOrder = -1;
    uint64_t FCreationIndex;
    // A left press on the control waits for its release; the last click's
    // press, for telling a double click.
    bool FClickPressed = false;
    bool FHasLastClick = false;
    int64_t FLastClickTime = 0;
    TPoint FLastClickAt;
    bool FShowHint = false;
    bool FParentShowHint = true;
    bool FEnabled = true;
    std::string FHint;
    std::string FAccessibleName;
    // The form whose task bar progress this control shows, if any.
    TForm* FTaskbarForm = nullptr;
    TScaledValue FScaledLeft, FScaledTop, FScaledWidth, FScaledHeight, FScaledFontHeight;
    std::shared_ptr<const void> FLifetime = std::make_shared<int>(0);
};

// A control without a window of its own that paints on its parent through
// Canvas.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner);
    ~TGraphicControl() override;

    TCanvas& Canvas() { return *FCanvas; }

    // Locks Canvas, calls Paint, unlocks (also when Paint throws). Without
    // a parent window it paints nothing.
    void PaintControl() override;

private:
    std::unique_ptr<TControlCanvas> FCanvas;
};

}  // namespace gleam
