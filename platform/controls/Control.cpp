#include <gleamgauge/platform/controls/Control.h>

#include <algorithm>
#include <limits>

#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/controls/WinControl.h>

namespace gleam {

namespace {

int32_t saturatedSum(int32_t a, int32_t b) {
    const int64_t sum = int64_t(a) + b;
    return int32_t(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Resets a flag when the scope ends, also by an exception.
class TFlagScope {
public:
    explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TFlagScope() { FFlag = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& FFlag;
};

}  // namespace

//-----------------------------------------------------------------------------
// TControlCanvas
//-----------------------------------------------------------------------------

TCanvasTarget TControlCanvas::AcquireTarget() {
    TWinControl* parent = FControl.Parent();
    if (!parent) throw EInvalidOperation("Control '" + FControl.Name() + "' has no parent window");
    TBitmap& surface = parent->Surface();
    TCanvasTarget target;
    target.Bitmap = &surface;
    target.Origin = {FControl.Left(), FControl.Top()};
    target.Clip = Intersect(FControl.BoundsRect(), TRect{0, 0, surface.Width(), surface.Height()});
    return target;
}

void TControlCanvas::Changed(const TRect& area) {
    if (TWinControl* parent = FControl.Parent()) parent->SurfaceChanged(area);
}

//-----------------------------------------------------------------------------
// TControl
//-----------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
    FFont.OnChange = [this] { FontDescriptionChanged(); };
}

TControl::~TControl() {
    FFont.OnChange = nullptr;
    SetParent(nullptr);
}

TRect TControl::BoundsRect() const {
    return {FLeft, FTop, saturatedSum(FLeft, FWidth), saturatedSum(FTop, FHeight)};
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
    // The uncovered old area needs the parent's background.
    if (FVisible && FParent) FParent->InvalidateRect(BoundsRect(), /*erase=*/true);
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    Invalidate();
}

void TControl::SetVisible(bool value) {
    if (value == FVisible) return;
    FVisible = value;
    // Also when the control disappears: the parent repaints what it covered.
    if (FParent) FParent->InvalidateRect(BoundsRect(), /*erase=*/true);
}

void TControl::SetColor(TColor value) {
    if (value == FColor) return;
    FColor = value;
    FParentColor = false;
    ColorChanged();
}

void TControl::SetParentColor(bool value) {
    if (value == FParentColor) return;
    FParentColor = value;
    if (value) ParentColorChanged();
}

void TControl::SetParentFont(bool value) {
    if (value == FParentFont) return;
    FParentFont = value;
    if (value) ParentFontChanged();
}

void TControl::ParentColorChanged() {
    if (!FParentColor || !FParent || FColor == FParent->Color()) return;
    FColor = FParent->Color();
    ColorChanged();
}

void TControl::ParentFontChanged() {
    if (!FParentFont || !FParent || FFont.SameDescription(FParent->Font())) return;
    TFlagScope assigning(FAssigningParentFont);
    FFont.Assign(FParent->Font());
}

void TControl::FontDescriptionChanged() {
    if (!FAssigningParentFont) FParentFont = false;
    FontChanged();
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == FParent) return;
    if (TWinControl* old = FParent) {
        if (FVisible) old->InvalidateRect(BoundsRect(), /*erase=*/true);
        FParent = nullptr;
        old->RemoveControl(this);
    }
    FParent = parent;
    if (!parent) return;
    parent->InsertControl(this);
    ParentColorChanged();
    ParentFontChanged();
    Invalidate();
}

void TControl::Invalidate() {
    if (FVisible && FParent) FParent->InvalidateRect(BoundsRect(), /*erase=*/!FControlStyle.Contains(csOpaque));
}

void TControl::Repaint() { PaintControl(); }

void TControl::PaintControl() { Paint(); }

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

//-----------------------------------------------------------------------------
// TGraphicControl
//-----------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner), FCanvas(std::make_unique<TControlCanvas>(*this)) {}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::PaintControl() {
    TCanvasLock lock(Canvas());
    Paint();
}

}  // namespace gleam
