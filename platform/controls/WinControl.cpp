#include <gleamgauge/platform/controls/WinControl.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/core/ScreenDensity.h>
#include <gleamgauge/platform/core/Timer.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

#include "HintWindow.h"

namespace gleam {

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {
    FIsWindow = true;
    CheckGuiThread("Creating a window");
    // A top-level window follows no parent.
    SetColor(clBtnFace);
    SetParentFont(false);
    Application.AddWindow(this);
}

TWinControl::~TWinControl() {
    // The children outlive this part of the window when its owner frees
    // them later, so they leave it now.
    while (!FControls.empty()) FControls.back()->SetParent(nullptr);
    DestroyHandle();
    Application.RemoveWindow(this);
}

//-----------------------------------------------------------------------------
// Window properties
//-----------------------------------------------------------------------------

void TWinControl::SetCaption(const std::string& caption) {
    CheckGuiThread("SetCaption");
    FCaption = caption;
    if (FHandle) Application.Backend()->SetWindowCaption(FHandle, FCaption);
    AccessibleChanged(TAccessibleChange::Name);
}

void TWinControl::SetIcon(const TIconImage& icon) { SetIcons({icon}); }

void TWinControl::SetIcons(std::vector<TIconImage> icons) {
    CheckGuiThread("SetIcons");
    FIcons = std::move(icons);
    if (FHandle) Application.Backend()->SetWindowIcons(FHandle, FIcons);
}

void TWinControl::SetCurrentPPI(int32_t value) {
    CheckGuiThread("SetCurrentPPI");
    if (value == FCurrentPPI) return;
    FCurrentPPI = value;
    Invalidate();
}

void TWinControl::ChangeScale(int32_t M, int32_t D) {
    {
        // The new client size must not move the controls by their anchors
        // first: each is placed by its own scaling, against the new size.
        const bool aligning = std::exchange(FAligning, true);
        struct TRestore {
            bool& Flag;
            bool Value;
            ~TRestore() { Flag = Value; }
        } restore{FAligning, aligning};
        TControl::ChangeScale(M, D);
        const std::vector<TControl*> controls = FControls;
        for (TControl* control : controls) control->ChangeScale(M, D);
    }
    AlignControls();
}

void TWinControl::SetClientSize(int32_t width, int32_t height) { SetBounds(Left(), Top(), width, height); }

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    CheckGuiThread("SetBounds");
    ResizeClient(width, height, /*tellBackend=*/true);
    TControl::SetBounds(left, top, FClientWidth, FClientHeight);
}

void TWinControl::ResizeClient(int32_t width, int32_t height, bool tellBackend) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FClientWidth && height == FClientHeight) return;
    // First, so that a refused size changes nothing.
    const int64_t before = int64_t(FClientWidth) * FClientHeight;
    FSurface.SetSize(width, height);
    if (int64_t(width) * height < before) TBitmap::ReleaseKeptMemory();
    FClientWidth = width;
    FClientHeight = height;
    ChangeBounds(Left(), Top(), width, height);
    FInvalid = {};
    FErase = {};
    FUnpresented = {};
    FChanged.clear();
    InvalidateRect(ClientRect(), /*erase=*/true);
    if (tellBackend && FHandle) Application.Backend()->SetWindowClientSize(FHandle, width, height);
    AlignControls();
}

// The windowing system's size is a fact, not a request that could be
// refused: the surface stops at what a bitmap can hold, and a size whose
// memory cannot be had keeps the old surface, without an error box.
void TWinControl::ResizeFromBackend(int32_t width, int32_t height) {
    width = std::clamp(width, 0, TBitmap::MaxSide);
    height = std::clamp(height, 0, TBitmap::MaxSide);
    if (width > 0 && int64_t(width) * height > TBitmap::MaxPixels) height = int32_t(TBitmap::MaxPixels / width);
    try {
        ResizeClient(width, height, /*tellBackend=*/false);
    } catch (const EInvalidGraphic&) {
        InvalidateRect(ClientRect(), /*erase=*/true);
    }
}

void TWinControl::ColorChanged() {
    Invalidate();
    const std::vector<TControl*> controls = FControls;
    for (TControl* control : controls) control->ParentColorChanged();
}

void TWinControl::FontChanged() {
    const std::vector<TControl*> controls = FControls;
    for (TControl* control : controls) control->ParentFontChanged();
}

//-----------------------------------------------------------------------------
// Child controls
//-----------------------------------------------------------------------------

// InsertControl and RemoveControl keep the list and each control's Parent in
// step, whichever of them is called first.
void TWinControl::InsertControl(TControl* control) {
    if (control->Parent() != this) {
        control->SetParent(this);
        return;
    }
    if (std::find(FControls.begin(), FControls.end(), control) != FControls.end()) return;
    FControls.push_back(control);
    // A control moved here from a window that could not be seen, or into
    // one that cannot, learns where it is now.
    control->WindowObscuredChanged(FObscured);
}

void TWinControl::RemoveControl(TControl* control) {
    if (control->Parent() == this) {
        control->SetParent(nullptr);
        return;
    }
    std::erase(FControls, control);
    if (FFocused == control) FFocused = nullptr;
    if (FHovered == control) FHovered = nullptr;
    if (FCaptured == control) FCaptured = nullptr;
    if (FHintControl == control) CancelHint();
}

TControl* TWinControl::ControlAtPos(int32_t x, int32_t y) const {
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it)
        if ((*it)->Visible() && (*it)->BoundsRect().Contains(x, y)) return *it;
    return nullptr;
}

//-----------------------------------------------------------------------------
// Layout
//-----------------------------------------------------------------------------

namespace {

int32_t clampedSize(int64_t size) { return int32_t(std::clamp<int64_t>(size, 0, std::numeric_limits<int32_t>::max())); }

int32_t clampedEdge(int64_t edge) {
    return int32_t(std::clamp<int64_t>(edge, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Whether `a` is laid out before `b` among controls of the same alignment:
// the top ones from the top down, the bottom ones from the bottom up, and
// so on; equal ones keep their order in the window.
bool alignsBefore(TAlign align, const TControl* a, const TControl* b) {
    switch (align) {
    case TAlign::alTop: return a->Top() < b->Top();
    case TAlign::alBottom: return a->BoundsRect().Bottom > b->BoundsRect().Bottom;
    case TAlign::alLeft: return a->Left() < b->Left();
    case TAlign::alRight: return a->BoundsRect().Right > b->BoundsRect().Right;
    default: return false;
    }
}

}  // namespace

void TWinControl::AlignControls(TControl* changed) {
    // Placing a control may ask for another alignment; one pass does it all.
    if (FAligning) return;
    FAligning = true;
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FAligning};

    std::vector<TControl*> controls = FControls;
    if (auto it = std::find(controls.begin(), controls.end(), changed); it != controls.end())
        std::rotate(controls.begin(), it, it + 1);
    for (TControl* control : controls)
        if (control->Align() == TAlign::alNone) control->ApplyAnchors(FClientWidth, FClientHeight);

    // The space still free, in 64 bits so that it can shrink past empty.
    int64_t left = 0, top = 0, right = FClientWidth, bottom = FClientHeight;
    for (const TAlign align : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
        std::vector<TControl*> group;
        for (TControl* control : controls)
            if (control->Align() == align && control->Visible()) group.push_back(control);
        std::stable_sort(group.begin(), group.end(),
                         [align](const TControl* a, const TControl* b) { return alignsBefore(align, a, b); });
        for (TControl* c : group) {
            const int32_t width = clampedSize(right - left);
            const int32_t height = clampedSize(bottom - top);
            switch (align) {
            case TAlign::alTop:
                c->ChangeBounds(clampedEdge(left), clampedEdge(top), width, c->Height());
                top += c->Height();
                break;
            case TAlign::alBottom:
                c->ChangeBounds(clampedEdge(left), clampedEdge(bottom - c->Height()), width, c->Height());
                bottom -= c->Height();
                break;
            case TAlign::alLeft:
                c->ChangeBounds(clampedEdge(left), clampedEdge(top), c->Width(), height);
                left += c->Width();
                break;
            case TAlign::alRight:
                c->ChangeBounds(clampedEdge(right - c->Width()), clampedEdge(top), c->Width(), height);
                right -= c->Width();
                break;
            default:
                c->ChangeBounds(clampedEdge(left), clampedEdge(top), width, height);
                break;
            }
        }
    }
}

//-----------------------------------------------------------------------------
// Painting
//-----------------------------------------------------------------------------

void TWinControl::InvalidateRect(const TRect& area, bool erase) {
    CheckGuiThread("InvalidateRect");
    const TRect clipped = Intersect(area, ClientRect());
    if (clipped.IsEmpty()) return;
    FInvalid = Union(FInvalid, clipped);
    if (erase) FErase = Union(FErase, clipped);
}

void TWinControl::Invalidate() { InvalidateRect(ClientRect(), /*erase=*/true); }

void TWinControl::PaintControl() {
    CheckGuiThread("PaintControl");
    Invalidate();
    PaintPending();
}

void TWinControl::PaintPending() {
    if (FInvalid.IsEmpty()) return;
    // Taken out first: whatever a control invalidates while it paints is
    // left for the next round.
    const TRect area = std::exchange(FInvalid, TRect{});
    const TRect erase = std::exchange(FErase, TRect{});
    FPainted = {};
    ++FPaintDepth;
    auto finish = [&] {
        --FPaintDepth;
        PresentWhenDue(Union(area, std::exchange(FPainted, TRect{})));
    };
    try {
        AddChanged(erase);
        EraseArea(erase);
        const std::vector<TControl*> controls = FControls;
        for (TControl* control : controls) {
            // A control painted earlier may have removed or freed another one.
            if (std::find(FControls.begin(), FControls.end(), control) == FControls.end()) continue;
            if (control->Visible() && !Intersect(control->BoundsRect(), area).IsEmpty()) control->PaintControl();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Fills the area row by row in Color, leaving out the visible opaque controls,
// which paint every pixel of their own areas.
void TWinControl::EraseArea(const TRect& area) {
    const TRect target = Intersect(area, ClientRect());
    if (target.IsEmpty()) return;

    std::vector<TRect> opaque;
    for (const TControl* control : FControls) {
        if (!control->Visible() || !control->ControlStyle().Contains(csOpaque)) continue;
        const TRect r = Intersect(control->BoundsRect(), target);
        if (!r.IsEmpty()) opaque.push_back(r);
    }

    const TColor rgb = ColorToRGB(Color());
    const TRGB pixel{GetBValue(rgb), GetGValue(rgb), GetRValue(rgb)};
    std::vector<std::pair<int32_t, int32_t>> holes;
    for (int32_t y = target.Top; y < target.Bottom; ++y) {
        holes.clear();
        for (const TRect& r : opaque)
            if (y >= r.Top && y < r.Bottom) holes.emplace_back(r.Left, r.Right);
        std::sort(holes.begin(), holes.end());

        TRGB* row = FSurface.Row(y);
        int32_t x = target.Left;
        for (const auto& [holeLeft, holeRight] : holes) {
            if (holeLeft > x) std::fill(row + x, row + holeLeft, pixel);
            x = std::max(x, holeRight);
        }
        if (x < target.Right) std::fill(row + x, row + target.Right, pixel);
    }
}

void TWinControl::SurfaceChanged(const TRect& area, const TRect& differs) {
    AddChanged(differs);
    if (FPaintDepth > 0)
        FPainted = Union(FPainted, area);
    else
        PresentWhenDue(area);
}

int32_t TWinControl::FrameInterval() const {
    IBackend* backend = Application.Backend();
    return backend ? std::max(backend->FrameIntervalMs(), 0) : 0;
}

void TWinControl::PresentWhenDue(const TRect& area) {
    // A window that is not on the screen has nothing to present; showing it
    // paints it whole.
    if (!FShowing || !FHandle || !Application.Backend()) return;
    FUnpresented = Union(FUnpresented, Intersect(area, ClientRect()));
    if (FUnpresented.IsEmpty() || FObscured) return;
    const int32_t interval = FrameInterval();
    if (interval == 0 || !FPresentedOnce || Application.NowMs() - FLastPresent >= interval) PresentPending();
}

int64_t TWinControl::PresentDueAt() const {
    if (FUnpresented.IsEmpty() || FObscured) return -1;
    return FPresentedOnce ? FLastPresent + FrameInterval() : 0;
}

void TWinControl::PresentPending() {
    const TRect area = std::exchange(FUnpresented, TRect{});
    std::vector<TRect> changed = std::exchange(FChanged, {});
    IBackend* backend = Application.Backend();
    if (area.IsEmpty() || !FShowing || !FHandle || !backend) return;
    FLastPresent = Application.NowMs();
    FPresentedOnce = true;
    for (TRect& r : changed) r = Intersect(r, area);
    std::erase_if(changed, [](const TRect& r) { return r.IsEmpty(); });
    backend->PresentChanged(FHandle, FSurface, area, changed);
}

void TWinControl::AddChanged(const TRect& area) {
    // A window off the screen is sent whole when it comes back.
    if (!FShowing || !FHandle) return;
    const TRect r = Intersect(area, ClientRect());
    if (r.IsEmpty()) return;
    // Each control's change stays a part of its own, so that a grid of
    // them is not sent as the box around them all; past a bound the parts
    // become one.
    constexpr size_t maxParts = 4096;
    if (!FChanged.empty() && Union(FChanged.back(), r) == FChanged.back()) return;
    if (FChanged.size() >= maxParts) {
        TRect all = r;
        for (const TRect& part : FChanged) all = Union(all, part);
        FChanged.assign(1, all);
        return;
    }
    FChanged.push_back(r);
}

//-----------------------------------------------------------------------------
// Showing
//-----------------------------------------------------------------------------

void TWinControl::EnsureHandle() {
    IBackend* backend = Application.Backend();
    if (FHandle || !backend) return;
    TWindowOptions options;
    options.Caption = FCaption;
    options.ClientWidth = FClientWidth;
    options.ClientHeight = FClientHeight;
    options.Resizable = true;
    // Laid out for the backend's own density, the pixels are shown 1:1.
    // Under the user's override they stay screen pixels too: the layout is
    // then for the override's density, so the backend is told the share of
    // its own density that the layout's pixels cover.
    options.PixelsPerInch = BackendLayoutPPI();
    CompleteWindowOptions(options);
    FHandle = backend->CreateNativeWindow(options);
    if (!FIcons.empty()) backend->SetWindowIcons(FHandle, FIcons);
}

int32_t TWinControl::BackendLayoutPPI() const {
    IBackend* backend = Application.Backend();
    const auto override = PixelsPerInchFromEnvironment();
    return override && backend ? MulDiv(FCurrentPPI, backend->ScreenPixelsPerInch(), *override) : FCurrentPPI;
}

void TWinControl::DestroyHandle() {
    if (!FHandle) return;
    // A tooltip goes before its owner: Wayland does not let a popup outlive
    // its parent.
    CancelHint();
    if (IBackend* backend = Application.Backend()) backend->DestroyWindow(FHandle);
    FHandle = 0;
    FUnpresented = {};
    FChanged.clear();
    FPresentedOnce = false;
}

void TWinControl::Show() {
    CheckGuiThread("Show");
    EnsureHandle();
    if (FHandle) Application.Backend()->ShowWindow(FHandle, true);
    FShowing = true;
    AccessibleChanged(TAccessibleChange::States);
    if (!FFocused) SelectFirst();
    Invalidate();
}

void TWinControl::Hide() {
    CheckGuiThread("Hide");
    CancelHint();
    if (FHandle) Application.Backend()->ShowWindow(FHandle, false);
    FShowing = false;
    FUnpresented = {};
    FChanged.clear();
    AccessibleChanged(TAccessibleChange::States);
}

TAccessibleDescription TWinControl::AccessibleDescription() const {
    TAccessibleDescription d = TControl::AccessibleDescription();
    d.Role = TAccessibleRole::Frame;
    d.Name = FCaption;
    d.Set(TAccessibleState::Showing, FShowing && Visible());
    d.Set(TAccessibleState::Active, FActive);
    d.Set(TAccessibleState::Resizable, true);
    return d;
}

void TWinControl::Close() {
    if (Application.MainForm() == this)
        Application.Terminate();
    else
        Hide();
}

//-----------------------------------------------------------------------------
// Focus
//-----------------------------------------------------------------------------

void TWinControl::SetFocusedControl(TControl* control) {
    CheckGuiThread("SetFocusedControl");
    assert(!control || control->Parent() == this);
    if (control == FFocused) return;
    TControl* old = std::exchange(FFocused, control);
    if (old) old->DoExit();
    if (control) control->DoEnter();
}

std::vector<TControl*> TWinControl::TabStops() const {
    std::vector<TControl*> stops;
    for (TControl* control : FControls)
        if (control->Visible() && control->Enabled() && control->CanFocus()) stops.push_back(control);
    std::sort(stops.begin(), stops.end(), [](const TControl* a, const TControl* b) {
        return std::pair(a->TabOrder(), a->CreationIndex()) < std::pair(b->TabOrder(), b->CreationIndex());
    });
    return stops;
}

void TWinControl::SelectFirst() {
    const std::vector<TControl*> stops = TabStops();
    if (!stops.empty()) SetFocusedControl(stops.front());
}

void TWinControl::SelectNext(bool forward) {
    std::vector<TControl*> stops = TabStops();
    if (stops.empty()) return;
    if (!forward) std::reverse(stops.begin(), stops.end());
    auto it = std::find(stops.begin(), stops.end(), FFocused);
    SetFocusedControl(it == stops.end() || it + 1 == stops.end() ? stops.front() : *(it + 1));
}

//-----------------------------------------------------------------------------
// Events
//-----------------------------------------------------------------------------

void TWinControl::HandleEvent(const TBackendEvent& event) {
    using K = TBackendEvent::TKind;
    switch (event.Kind) {
    case K::Quit:
        break;  // the application's business
    case K::Close:
        Close();
        break;
    case K::Exposed:
        // The screen lost these pixels: they go out again, changed or not.
        AddChanged(event.Area.IsEmpty() ? ClientRect() : event.Area);
        InvalidateRect(event.Area.IsEmpty() ? ClientRect() : event.Area, /*erase=*/true);
        break;
    case K::Resize:
        ResizeFromBackend(event.X, event.Y);
        break;
    case K::MouseMove:
    case K::MouseDown:
    case K::MouseUp:
    case K::MouseLeave:
        HandleMouse(event);
        break;
    case K::KeyDown:
        CancelHint();
        if (!FFocusCuesShown) {
            FFocusCuesShown = true;
            if (FFocused) FFocused->Invalidate();
        }
        if (event.Key == TKey::Tab)
            SelectNext(/*forward=*/(event.Shift & uint8_t(TShiftFlag::ssShift)) == 0);
        else if (DialogKey(event.Key, event.Shift))
            break;
        else if (FFocused && FFocused->Enabled())
            FFocused->KeyDown(event.Key, event.Shift);
        break;
    case K::KeyUp:
        if (event.Key != TKey::Tab && FFocused && FFocused->Enabled()) FFocused->KeyUp(event.Key, event.Shift);
        break;
    case K::FocusGained:
        FActive = true;
        AccessibleChanged(TAccessibleChange::Activated);
        if (FFocused) FFocused->DoEnter();
        break;
    case K::FocusLost:
        FActive = false;
        AccessibleChanged(TAccessibleChange::Deactivated);
        if (FFocused) FFocused->DoExit();
        break;
    case K::Hidden:
        if (FObscured) break;
        FObscured = true;
        ObscuredChanged();
        break;
    case K::DensityChanged:
        DensityChanged(event.X);
        break;
    case K::Shown:
        if (!FObscured) break;
        FObscured = false;
        // The screen may have dropped the window's pixels meanwhile: all of
        // it goes out with the paint that the loop carries out next.
        FUnpresented = ClientRect();
        FChanged.assign(1, ClientRect());
        FPresentedOnce = false;
        ObscuredChanged();
        break;
    }
}

void TWinControl::ObscuredChanged() {
    // A control may free others, or itself, while it pauses or resumes.
    const std::vector<TControl*> controls = FControls;
    for (TControl* control : controls)
        if (std::find(FControls.begin(), FControls.end(), control) != FControls.end())
            control->WindowObscuredChanged(FObscured);
}

void TWinControl::UpdateHover(int32_t x, int32_t y) {
    TControl* control = ControlAtPos(x, y);
    if (control == FHovered) return;
    TControl* old = std::exchange(FHovered, control);
    HintTargetChanged(control);
    if (old) old->MouseLeave();
    if (control) control->MouseEnter();
}

void TWinControl::HintTargetChanged(TControl* control) {
    CancelHint();
    if (!control || !control->ShowsHint() || control->Hint().empty()) return;
    FHintControl = control;
    if (!FHintTimer) {
        FHintTimer.reset(TComponent::Create<TTimer>(nullptr));
        FHintTimer->SetInterval(HintPauseMs);
        FHintTimer->SetOnTimer([this](TComponent*) { ShowHintNow(); });
    }
    FHintTimer->SetEnabled(true);
}

void TWinControl::CancelHint() {
    FHintControl = nullptr;
    if (FHintTimer) FHintTimer->SetEnabled(false);
    if (FHintShown) {
        FHintShown = false;
        FHintWindow->Dismiss();
    }
}

void TWinControl::ShowHintNow() {
    FHintTimer->SetEnabled(false);
    if (!FHintControl) return;
    if (!FHintWindow) FHintWindow.reset(TComponent::Create<THintWindow>(nullptr));
    // Below the pointer's cursor, which is about HintCursorHeight tall.
    const TRect anchor{FPointer.X, FPointer.Y, FPointer.X + 1, FPointer.Y + ScaleValue(HintCursorHeight)};
    FHintWindow->ShowText(FHintControl->Hint(), FHandle, anchor, FCurrentPPI);
    FHintShown = true;
}

void TWinControl::HandleMouse(const TBackendEvent& event) {
    using K = TBackendEvent::TKind;
    const int32_t x = event.X;
    const int32_t y = event.Y;
    if (event.Kind != K::MouseLeave) FPointer = {x, y};
    switch (event.Kind) {
    case K::MouseMove: {
        // While a button is held, the hover stays with the pressed control.
        if (!FCaptured) UpdateHover(x, y);
        if (TControl* target = FCaptured ? FCaptured : FHovered)
            if (target->Enabled()) target->MouseMove(event.Shift, x - target->Left(), y - target->Top());
        break;
    }
    case K::MouseDown: {
        CancelHint();
        if (!FCaptured) UpdateHover(x, y);
        TControl* target = FCaptured ? FCaptured : FHovered;
        if (!target || !target->Enabled()) break;
        FCaptured = target;
        if (target->CanFocus()) SetFocusedControl(target);
        target->MouseDown(event.Button, event.Shift, x - target->Left(), y - target->Top());
        break;
    }
    case K::MouseUp: {
        TControl* target = FCaptured ? FCaptured : ControlAtPos(x, y);
        FCaptured = nullptr;
        // A click handler may free the window.
        const std::weak_ptr<const void> alive = Lifetime();
        if (target && target->Enabled()) target->MouseUp(event.Button, event.Shift, x - target->Left(), y - target->Top());
        if (alive.expired()) return;
        UpdateHover(x, y);
        break;
    }
    case K::MouseLeave:
        CancelHint();
        if (!FCaptured && FHovered) std::exchange(FHovered, nullptr)->MouseLeave();
        break;
    default:
        break;
    }
}

}  // namespace gleam
