/*
 * Keeps the state that controls share, such as bounds, anchors, colour, font and parent, and turns
 * mouse input into clicks and double clicks. A control has no surface of its own: its canvas draws
 * on the parent's bitmap, and each change of look becomes an invalidated rectangle of the parent.
 * Setters check the thread first, then compare where an equal value needs no work, store, and
 * notify the parent, the accessibility observer or a virtual hook. Bounds take two paths:
 * SetBounds also records a new base for the anchors, while ApplyAnchors moves the control and
 * leaves that base alone.
 */
#include <gleamgauge/platform/controls/Control.h>
#include <gleamgauge/platform/controls/Form.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>

#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/controls/WinControl.h>

namespace gleam {

namespace {

// Adds in 64 bits and stops at the limits of int32_t: 2147483000 + 1000 gives 2147483647 and does
// not wrap to a negative edge.
int32_t saturatedSum(int32_t a, int32_t b) {
    const int64_t sum = int64_t(a) + b;
    return int32_t(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Resets a flag when the scope ends, also by an exception.
class TFlagScope {
public:
    // The end of the scope sets false, not the earlier value, so two nested scopes on one flag
    // would end with the inner one.
    explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TFlagScope() { FFlag = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& FFlag;
};

// Offscreen controls may be made on any thread.
std::atomic<uint64_t> nextCreationIndex{0};

int32_t clampToInt32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// One axis of the anchor rules: the start and size the anchors give on a
// parent side of `side` pixels, for a control that had `start` and `size`
// when that side was `oldSide`.
std::pair<int32_t, int32_t> anchoredSpan(int32_t start, int32_t size, int32_t oldSide, int32_t side, bool nearEdge,
                                         bool farEdge) {
    // A parent side of 0 (a window not sized yet) gives no distances.
    if (oldSide <= 0) return {start, size};
    // Take a parent side that grows from 400 to 500 and a control at 300 with size 80. Both edges
    // give 300 and 180, the far edge alone gives 400 and 80, the near edge alone changes nothing.
    const int64_t growth = int64_t(side) - oldSide;
    if (nearEdge && farEdge) return {start, clampToInt32(std::max<int64_t>(0, size + growth))};
    if (farEdge) return {clampToInt32(start + growth), size};
    if (nearEdge) return {start, size};
    // Neither edge: the centre stays at the same fraction of the side,
    // rounded to the nearest pixel (halves away from zero).
    const int64_t centre = int64_t(start) + size / 2;
    // In the same case the centre 340 moves to 340 * 500 / 400 = 425, and the start becomes 385.
    // Negative values are rounded on their absolute value, as integer division cuts towards zero.
    const int64_t scaled = centre * side;
    const int64_t moved = scaled >= 0 ? (scaled + oldSide / 2) / oldSide : -((-scaled + oldSide / 2) / oldSide);
    return {clampToInt32(moved - size / 2), size};
}

bool hasAnchor(TAnchors anchors, TAnchorKind kind) { return (anchors & uint8_t(kind)) != 0; }

}  // namespace

//-----------------------------------------------------------------------------
// TControlCanvas
//-----------------------------------------------------------------------------

TCanvasTarget TControlCanvas::AcquireTarget() {
    FControl.CheckGuiThread("drawing on its Canvas");
    TWinControl* parent = FControl.Parent();
    // Drawing needs the parent's bitmap, so a control without a parent cannot give a target.
    if (!parent) throw EInvalidOperation("Control '" + FControl.Name() + "' has no parent window");
    TBitmap& surface = parent->Surface();
    TCanvasTarget target;
    target.Bitmap = &surface;
    // The origin lets the control draw from 0, 0 at its own corner. The clip keeps it within its
    // bounds and within the surface, which may be smaller than the control reaches.
    target.Origin = {FControl.Left(), FControl.Top()};
    target.Clip = Intersect(FControl.BoundsRect(), TRect{0, 0, surface.Width(), surface.Height()});
    return target;
}

void TControlCanvas::Changed(const TRect& area) {
    if (TWinControl* parent = FControl.Parent()) parent->SurfaceChanged(area);
}

void TControlCanvas::Copied(const TRect& area, const TRect& differs) {
    if (TWinControl* parent = FControl.Parent()) parent->SurfaceChanged(area, differs);
}

//-----------------------------------------------------------------------------
// TControl
//-----------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), FCreationIndex(nextCreationIndex++) {
    FControlStyle.Include(csDoubleClicks);
    // Checked before the font changes, so that a call from the wrong thread throws with the font
    // still as it was.
    FFont.OnChanging = [this] { CheckGuiThread("a change of its Font"); };
    FFont.OnChange = [this] { FontDescriptionChanged(); };
}

TControl::~TControl() {
    // The hooks call into this control, so they are cut before it is taken apart.
    FFont.OnChanging = nullptr;
    FFont.OnChange = nullptr;
    if (FTaskbarForm) FTaskbarForm->TaskbarGaugeDestroyed();
    SetParent(nullptr);
    // After leaving the parent, so that the parent's change names this control.
    if (IAccessibilityObserver* observer = AccessibilityObserver(); observer && Application.IsGuiThread())
        observer->ControlDestroyed(*this);
}

TRect TControl::BoundsRect() const {
    return {FLeft, FTop, saturatedSum(FLeft, FWidth), saturatedSum(FTop, FHeight)};
}

void TControl::ThrowNotGuiThread(const char* call) const {
    const std::string who = Name().empty() ? "a control" : "'" + Name() + "'";
    throw EInvalidOperation(std::string(call) + " of " + who +
                            " called outside the GUI thread: controls on a window belong to the thread that runs "
                            "Application.Run (hand the call to it with TThread::Queue)");
}

// For a place chosen by the caller: it becomes the new base for the anchors, and an aligned
// control has the parent lay out its children again.
void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    CheckGuiThread("SetBounds");
    ChangeBounds(left, top, width, height);
    UpdateAnchorRules();
    if (FAlign != TAlign::alNone && FParent) FParent->AlignControls(this);
}

void TControl::ChangeBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
    // The uncovered old area needs the parent's background.
    if (FVisible && FParent) FParent->InvalidateRect(BoundsRect(), /*erase=*/true);
    // The old rectangle was reported above while the fields still held it; Invalidate below
    // reports the new one.
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    Invalidate();
}

// Goes to the parent directly for the repaint, as Invalidate skips a control that has just been
// hidden.
void TControl::SetVisible(bool value) {
    CheckGuiThread("SetVisible");
    if (value == FVisible) return;
    FVisible = value;
    AccessibleChanged(TAccessibleChange::States);
    // Also when the control disappears: the parent repaints what it covered.
    if (FParent) FParent->InvalidateRect(BoundsRect(), /*erase=*/true);
    // The space an aligned control takes or gives back moves the others.
    if (FAlign != TAlign::alNone && FParent) FParent->AlignControls(this);
}

void TControl::SetAnchors(TAnchors v) {
    CheckGuiThread("SetAnchors");
    // Equal anchors are not filtered out: setting them again takes the present bounds as the new
    // base.
    FAnchors = v;
    UpdateAnchorRules();
}

void TControl::SetAlign(TAlign v) {
    CheckGuiThread("SetAlign");
    if (v == FAlign) return;
    FAlign = v;
    // An aligned control's place is the parent's business; one that is no
    // longer aligned keeps its distances from where it is now.
    if (v == TAlign::alNone) UpdateAnchorRules();
    // Also runs when the alignment ends, since the siblings may then use the room.
    if (FParent) FParent->AlignControls(this);
}

// Records the bounds together with the parent's client size they belong to. Without a parent the
// size is 0, which ApplyAnchors takes as not measured yet.
void TControl::UpdateAnchorRules() {
    FAnchorBounds = {FLeft, FTop, saturatedSum(FLeft, FWidth), saturatedSum(FTop, FHeight)};
    FAnchorParentSize = FParent ? TSize{FParent->ClientWidth(), FParent->ClientHeight()} : TSize{};
}

// Works from the recorded base, not from the present bounds, so rounding does not add up over many
// resizes. A control 80 wide with both side anchors in a 400 wide parent shrinks to 0 at 300 and
// is 80 again at 400.
void TControl::ApplyAnchors(int32_t width, int32_t height) {
    const int32_t anchoredWidth = clampToInt32(FAnchorBounds.Width());
    const int32_t anchoredHeight = clampToInt32(FAnchorBounds.Height());
    const auto [left, w] = anchoredSpan(FAnchorBounds.Left, anchoredWidth, FAnchorParentSize.cx, width,
                                        hasAnchor(FAnchors, TAnchorKind::akLeft), hasAnchor(FAnchors, TAnchorKind::akRight));
    const auto [top, h] = anchoredSpan(FAnchorBounds.Top, anchoredHeight, FAnchorParentSize.cy, height,
                                       hasAnchor(FAnchors, TAnchorKind::akTop), hasAnchor(FAnchors, TAnchorKind::akBottom));
    // SetBounds here would record the result as a new base and lose the original distances.
    ChangeBounds(left, top, w, h);
    // Placed while the parent had no size: the distances count from the
    // first size it gets.
    if (FAnchorParentSize.cx <= 0) FAnchorParentSize.cx = width;
    if (FAnchorParentSize.cy <= 0) FAnchorParentSize.cy = height;
}

void TControl::SetColor(TColor value) {
    CheckGuiThread("SetColor");
    if (value == FColor) return;
    FColor = value;
    // A colour of its own ends following the parent. Setting the colour it already has returns
    // above and does not end it.
    FParentColor = false;
    ColorChanged();
}

void TControl::SetParentColor(bool value) {
    CheckGuiThread("SetParentColor");
    if (value == FParentColor) return;
    FParentColor = value;
    // Switching on takes the parent's colour at once; switching off keeps the present one.
    if (value) ParentColorChanged();
}

void TControl::SetParentFont(bool value) {
    CheckGuiThread("SetParentFont");
    if (value == FParentFont) return;
    FParentFont = value;
    if (value) ParentFontChanged();
}

void TControl::ParentColorChanged() {
    if (!FParentColor || !FParent || FColor == FParent->Color()) return;
    // Written directly, because SetColor would clear FParentColor and stop the control from
    // following later changes.
    FColor = FParent->Color();
    ColorChanged();
}

void TControl::ParentFontChanged() {
    if (!FParentFont || !FParent || FFont.SameDescription(FParent->Font())) return;
    // Assigning fires the font's OnChange. The flag marks the change as inherited; without it
    // FontDescriptionChanged would end the inheritance at its first use.
    TFlagScope assigning(FAssigningParentFont);
    FFont.Assign(FParent->Font());
}

void TControl::FontDescriptionChanged() {
    // Any change not made by ParentFontChanged gives the control a font of its own.
    if (!FAssigningParentFont) FParentFont = false;
    FontChanged();
}

// Leaves the old parent completely before joining the new one, so the observer hears of a removal
// and then of an insertion. Null only removes the control.
void TControl::SetParent(TWinControl* parent) {
    // Joining a window makes the control the GUI thread's as well.
    if (parent && !Application.IsGuiThread()) ThrowNotGuiThread("SetParent");
    CheckGuiThread("SetParent");
    if (parent == FParent) return;
    if (TWinControl* old = FParent) {
        if (FVisible) old->InvalidateRect(BoundsRect(), /*erase=*/true);
        // The place among the siblings is looked up before the removal, since the observer is told
        // where the control was.
        const auto& siblings = old->Controls();
        const auto index = int32_t(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
        // Cleared before RemoveControl, so that whatever runs during the removal already finds the
        // control without a parent.
        FParent = nullptr;
        old->RemoveControl(this);
        if (IAccessibilityObserver* observer = AccessibilityObserver()) observer->ChildrenChanged(*old, *this, false, index);
        // The room it took goes to the other aligned controls.
        if (FAlign != TAlign::alNone) old->AlignControls();
    }
    FParent = parent;
    if (!parent) {
        UpdateAnchorRules();
        return;
    }
    // A negative order means none was given, and the control goes after its siblings: orders 0, 1
    // and 4 give 5. At the largest int32_t it shares that value and does not overflow.
    if (FTabOrder < 0) {
        int32_t highest = -1;
        for (const TControl* sibling : parent->Controls()) highest = std::max(highest, sibling->FTabOrder);
        FTabOrder = highest == std::numeric_limits<int32_t>::max() ? highest : highest + 1;
    }
    parent->InsertControl(this);
    // The anchors now count from the new parent's client size.
    UpdateAnchorRules();
    if (IAccessibilityObserver* observer = AccessibilityObserver())
        observer->ChildrenChanged(*parent, *this, true, int32_t(parent->Controls().size()) - 1);
    ParentColorChanged();
    ParentFontChanged();
    Invalidate();
    if (FAlign != TAlign::alNone) parent->AlignControls(this);
}

TAccessibleDescription TControl::AccessibleDescription() const {
    TAccessibleDescription d;
    d.Name = FAccessibleName.empty() ? Name() : FAccessibleName;
    d.Set(TAccessibleState::Enabled, FEnabled);
    d.Set(TAccessibleState::Sensitive, FEnabled);
    d.Set(TAccessibleState::Visible, FVisible);
    // Visible is the control's own wish; Showing also needs a parent that is showing.
    d.Set(TAccessibleState::Showing, FVisible && FParent && FParent->Showing());
    return d;
}

void TControl::SetEnabled(bool value) {
    CheckGuiThread("SetEnabled");
    if (value == FEnabled) return;
    FEnabled = value;
    // Forgets a press under way, so that its release after the change does not click.
    FClickPressed = false;
    AccessibleChanged(TAccessibleChange::States);
    EnabledChanged();
}

// Climbs through the parents until one has a setting of its own. At the top, without a parent, the
// control's own value counts.
bool TControl::ShowsHint() const {
    if (!FParentShowHint) return FShowHint;
    return FParent ? static_cast<const TControl*>(FParent)->ShowsHint() : FShowHint;
}

void TControl::SetAccessibleName(const std::string& value) {
    CheckGuiThread("SetAccessibleName");
    if (value == FAccessibleName) return;
    FAccessibleName = value;
    AccessibleChanged(TAccessibleChange::Name);
}

void TControl::AccessibleChanged(TAccessibleChange change) {
    // The observer lives on the GUI thread; other threads use offscreen
    // controls only, which it need not hear of.
    if (!Application.IsGuiThread()) return;
    if (IAccessibilityObserver* observer = AccessibilityObserver()) observer->AccessibleChanged(*this, change);
    // The form that mirrors this control in the taskbar hears only of values and states, not of
    // names.
    if (FTaskbarForm && (change == TAccessibleChange::Value || change == TAccessibleChange::States))
        FTaskbarForm->TaskbarGaugeChanged();
}

// Without a parent the design density of 96 applies.
int32_t TControl::CurrentPPI() const { return FParent ? FParent->CurrentPPI() : 96; }

// Scales from the first value and not from the last result, so that rounding does not build up. A
// 5 scaled from 96 to 144 is 7.5 and gets rounded; scaled from 144 back to 96 it is computed as 5
// * 96 / 96 and is 5 again.
int32_t TControl::TScaledValue::Apply(int32_t now, int32_t M, int32_t D) {
    // Set by someone else since, or scaled in other units: it starts afresh.
    if (!Valid || Scale != D || now != Result) {
        Valid = true;
        Unit = D;
        Base = now;
    }
    Scale = M;
    Result = MulDiv(Base, M, Unit);
    return Result;
}

void TControl::ChangeScale(int32_t M, int32_t D) {
    CheckGuiThread("ChangeScale");
    SetBounds(FScaledLeft.Apply(FLeft, M, D), FScaledTop.Apply(FTop, M, D), FScaledWidth.Apply(FWidth, M, D),
              FScaledHeight.Apply(FHeight, M, D));
    // An inherited font is left alone, as it comes from the parent. Setting its height here would
    // also end the inheritance.
    if (!FParentFont) FFont.SetHeight(FScaledFontHeight.Apply(FFont.Height(), M, D));
}

void TControl::Invalidate() {
    CheckGuiThread("Invalidate");
    // An opaque control paints all of its area, so the parent need not erase the background first.
    if (FVisible && FParent) FParent->InvalidateRect(BoundsRect(), /*erase=*/!FControlStyle.Contains(csOpaque));
}

void TControl::Repaint() { PaintControl(); }

void TControl::PaintControl() {
    CheckGuiThread("PaintControl");
    Paint();
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (button == TMouseButton::mbLeft) {
        const int64_t now = Application.NowMs();
        // The second press must come in time and near the first on each axis, and the press before
        // it must have ended as a click.
        const bool dbl = FControlStyle.Contains(csDoubleClicks) && FHasLastClick &&
                         now - FLastClickTime <= DoubleClickMs &&
                         std::abs(int64_t(x) - FLastClickAt.X) <= DoubleClickDistance &&
                         std::abs(int64_t(y) - FLastClickAt.Y) <= DoubleClickDistance;
        // Used up by this press, so a third quick press starts a new pair and is not a second
        // double click.
        FHasLastClick = false;
        // The release after a double click does not click again.
        FClickPressed = !dbl;
        if (dbl) {
            // The handler may destroy this control. The weak pointer tells, and then no member may
            // be touched, OnMouseDown included.
            const std::weak_ptr<const void> alive = Lifetime();
            DblClick();
            if (alive.expired()) return;
        } else {
            FLastClickTime = now;
            FLastClickAt = {x, y};
        }
    }
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (button == TMouseButton::mbLeft && FClickPressed) {
        FClickPressed = false;
        // The right and bottom edges lie outside: a control 75 wide takes x from 0 to 74. A press
        // dragged off and released there does not click.
        const bool inside = x >= 0 && y >= 0 && x < FWidth && y < FHeight;
        // Only a click can be the first half of a double click.
        FHasLastClick = inside;
        // Click runs before OnMouseUp and may destroy the control, in which case OnMouseUp is not
        // called.
        const std::weak_ptr<const void> alive = Lifetime();
        if (inside) Click();
        if (alive.expired()) return;
    }
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

//-----------------------------------------------------------------------------
// TGraphicControl
//-----------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner), FCanvas(std::make_unique<TControlCanvas>(*this)) {}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::PaintControl() {
    CheckGuiThread("PaintControl");
    // Nothing to paint on; drawing on Canvas directly still says so.
    if (!Parent()) return;
    // Held for the whole of Paint, so the canvas stays locked from the first drawing call to the
    // last.
    TCanvasLock lock(Canvas());
    Paint();
}

}  // namespace gleam
