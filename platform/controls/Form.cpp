/*
 * Gives a form its dialog keys, its task bar progress, its scaling to the screen density and its
 * lookup of handlers and fields by name, and builds the table of form properties. Progress starts
 * in the accessible description of one chosen gauge, is turned into a state and a fraction, and
 * goes out only when it differs from the last one stored. Form and gauge point at each other, so
 * both links have to change together. Layout must be scaled before the window is shown, which Show
 * ensures by running Loaded if it has not run yet.
 */
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/controls/ControlProperties.h>
#include <gleamgauge/platform/controls/Button.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/core/ScreenDensity.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {

namespace {

// The sizes are compared first because std::equal reads as many characters from `b` as `a` has.
// The lambda takes unsigned char since std::tolower is undefined for negative values.
bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {}

// The controls go first, while the window they sit on is still whole.
TForm::~TForm() {
    // The work the form showed ends with it.
    if (FTaskbarGauge) SetTaskbarGauge(nullptr);
    // The gauge was let go above, so neither side still points at the other while the children are
    // destroyed.
    DestroyComponents();
}

// Returns true when a button has used the key, false when the key is left for others to handle.
bool TForm::DialogKey(TKey key, TShiftState shift) {
    (void)shift;
    if (key != TKey::Return && key != TKey::Escape) return false;
    // A focused button keeps Return for itself, so the default button does not take it. Escape is
    // not held back this way.
    if (key == TKey::Return && dynamic_cast<TButton*>(FocusedControl())) return false;
    // Only the form's direct controls are searched, in their order, and the first visible, enabled
    // button that fits wins.
    for (TControl* control : Controls()) {
        auto* button = dynamic_cast<TButton*>(control);
        if (!button || !button->Visible() || !button->Enabled()) continue;
        if (key == TKey::Return ? button->Default() : button->Cancel()) {
            // Returning right after the click matters: the handler may change the list of
            // controls, and the loop must not go on over it.
            button->Click();
            return true;
        }
    }
    return false;
}

void TForm::SetTaskbarGauge(TControl* gauge) {
    CheckGuiThread("SetTaskbarGauge");
    // Setting the same gauge again does nothing; a changed value is passed on by
    // TaskbarGaugeChanged.
    if (gauge == FTaskbarGauge) return;
    if (FTaskbarGauge) FTaskbarGauge->FTaskbarForm = nullptr;
    FTaskbarGauge = gauge;
    if (gauge) {
        // A gauge serves one form at a time. The other form must let go before the new link is
        // set, because its call clears gauge->FTaskbarForm and would wipe out a link made earlier.
        if (gauge->FTaskbarForm) gauge->FTaskbarForm->SetTaskbarGauge(nullptr);
        gauge->FTaskbarForm = this;
    }
    TaskbarGaugeChanged();
}

TTaskbarProgress TForm::TaskbarProgressOf(const TAccessibleDescription& d) {
    // A gauge with neither a value nor the busy state gives the empty progress. Busy is tested
    // before the value is used, so it wins even when a value is present.
    if (!d.HasValue && !d.Has(TAccessibleState::Busy)) return {};
    if (d.Has(TAccessibleState::Busy)) return {TTaskbarState::tsIndeterminate, 0};
    const double span = d.MaximumValue - d.MinimumValue;
    // With a range of 0 to 200, a value of 50 gives 0.25; with 10 to 20, a value of 25 gives 1.5
    // and is cut to 1. An empty or reversed range gives 0, which also avoids dividing by zero.
    const double fraction = span > 0 ? std::clamp((d.CurrentValue - d.MinimumValue) / span, 0.0, 1.0) : 0.0;
    // An invalid entry outranks a pause when both states are set.
    const TTaskbarState state = d.Has(TAccessibleState::InvalidEntry) ? TTaskbarState::tsError
                                : d.Has(TAccessibleState::Paused)     ? TTaskbarState::tsPaused
                                                                      : TTaskbarState::tsNormal;
    return {state, fraction};
}

void TForm::TaskbarGaugeChanged() {
    ShowTaskbarProgress(FTaskbarGauge ? TaskbarProgressOf(FTaskbarGauge->AccessibleDescription()) : TTaskbarProgress{});
}

// Drops the pointer without writing through it, unlike SetTaskbarGauge(nullptr), which still
// clears the gauge's back link.
void TForm::TaskbarGaugeDestroyed() {
    FTaskbarGauge = nullptr;
    ShowTaskbarProgress({});
}

void TForm::ShowTaskbarProgress(const TTaskbarProgress& progress) {
    if (progress == FTaskbarProgress) return;
    // Stored even while there is no window, so that Show can send it once the window exists. The
    // observer below is told in either case.
    FTaskbarProgress = progress;
    if (Handle() && Application.Backend()) Application.Backend()->SetTaskbarProgress(Handle(), progress);
    if (ITaskbarObserver* observer = TaskbarObserver()) observer->TaskbarProgressChanged(progress);
}

TNotifyEvent TForm::MethodAddress(std::string_view name) const {
    // The first match wins, so a later method published under the same name, in whatever case, is
    // not reached.
    for (const TMethod& method : FMethods)
        if (sameText(method.Name, name)) return method.Handler;
    return nullptr;
}

// False means that the form has no field of this name. A field that exists but refuses the
// component is an error and throws.
bool TForm::SetField(std::string_view name, TComponent* component) {
    for (const TField& field : FFields) {
        if (!sameText(field.Name, name)) continue;
        if (!field.Assign(component))
            throw EConvertError("The class of '" + std::string(name) + "' does not fit the form's field");
        return true;
    }
    return false;
}

void TForm::Loaded() {
    FLaidOut = true;
    ScaleTo(DesktopPixelsPerInch());
}

void TForm::Show() {
    if (!FLaidOut) Loaded();
    // Read before the base class shows the form, since afterwards a new window could not be told
    // from an old one.
    const bool hadWindow = Handle() != 0;
    TWinControl::Show();
    // Progress shown before the form had its window (a gauge set up in the
    // form's constructor) reaches the window's task bar button now.
    if (!hadWindow && Handle() && FTaskbarProgress != TTaskbarProgress{} && Application.Backend())
        Application.Backend()->SetTaskbarProgress(Handle(), FTaskbarProgress);
}

// FPixelsPerInch is the density the present layout is measured in. Going from 96 to 144 passes 144
// and 96 on, a ratio of 1.5, and then stores 144, so a second call with 144 scales nothing. A form
// that is not scaled keeps its own density.
void TForm::ScaleTo(int32_t pixelsPerInch) {
    if (FScaled && FPixelsPerInch > 0 && pixelsPerInch > 0 && FPixelsPerInch != pixelsPerInch) {
        // The old density is the divisor, so it must be used before the next line replaces it.
        ChangeScale(pixelsPerInch, FPixelsPerInch);
        FPixelsPerInch = pixelsPerInch;
    }
    if (FPixelsPerInch > 0) SetCurrentPPI(FPixelsPerInch);
}

void TForm::DensityChanged(int32_t pixelsPerInch) {
    // The user's override stands; nonsense from the desktop is ignored.
    if (PixelsPerInchFromEnvironment() || pixelsPerInch < MinPixelsPerInch || pixelsPerInch > MaxPixelsPerInch)
        return;
    const int32_t before = PixelsPerInch();
    // The backend learns the new density first, so that the new client size
    // it is told next is taken in the new density's pixels.
    if (Handle() && FScaled && before != pixelsPerInch)
        Application.Backend()->SetWindowPixelsPerInch(Handle(), pixelsPerInch);
    // With FScaled off, this keeps the layout and only sets the current density again.
    ScaleTo(pixelsPerInch);
    // Every pixel is drawn again at the new density.
    Invalidate();
}

void TForm::PublishMethod(std::string name, TNotifyEvent handler) {
    FMethods.push_back({std::move(name), std::move(handler)});
}

//-----------------------------------------------------------------------------
// Property table
//-----------------------------------------------------------------------------

namespace {

using TEntry = TPropertyTable::TEntry;

TForm& asForm(TComponent& object) {
    auto* form = dynamic_cast<TForm*>(&object);
    if (!form) throw EConvertError("'" + object.Name() + "' is not a TForm");
    return *form;
}

// Returns a copy of a shared entry, so its writer still works on the object as a TControl. A name
// missing from the shared table throws while the form table is being built.
TEntry standard(const char* name) {
    const TEntry* entry = ControlProperties().Find(name);
    if (!entry) throw EConvertError(std::string("No standard control property '") + name + "'");
    return *entry;
}

// Builds an entry for a setter that belongs to TForm. It has no handler slot and declares no
// default.
template <class TValue>
TEntry own(const char* name, TPropertyKind kind, void (*write)(TForm&, TValue), TValue (*parse)(std::string_view)) {
    return {name, kind,
            [write, parse](TComponent& object, std::string_view text) { write(asForm(object), parse(text)); }, nullptr,
            std::nullopt};
}

TPropertyTable buildFormTable() {
    using K = TPropertyKind;
    TPropertyTable table;
    table.Add(standard("Left"));
    table.Add(standard("Top"));
    table.Add({"Caption", K::String,
               [](TComponent& object, std::string_view text) { asForm(object).SetCaption(std::string(text)); },
               nullptr, std::nullopt});
    table.Add(own<int32_t>("ClientHeight", K::Integer, [](TForm& f, int32_t v) { f.SetClientHeight(v); },
                           ParseInteger));
    table.Add(own<int32_t>("ClientWidth", K::Integer, [](TForm& f, int32_t v) { f.SetClientWidth(v); },
                           ParseInteger));
    // Only the listed standard properties are taken over; others, such as Anchors or OnClick, are
    // not in the form's table.
    for (const char* name : {"Color", "Font.Charset", "Font.Color", "Font.Height", "Font.Name", "Font.Size",
                             "Font.Style"})
        table.Add(standard(name));
    table.Add(own<bool>("OldCreateOrder", K::Boolean, [](TForm& f, bool v) { f.SetOldCreateOrder(v); },
                        ParseBoolean));
    table.Add(own<int32_t>("PixelsPerInch", K::Integer, [](TForm& f, int32_t v) { f.SetPixelsPerInch(v); },
                           ParseInteger));
    table.Add(own<bool>("Scaled", K::Boolean, [](TForm& f, bool v) { f.SetScaled(v); }, ParseBoolean));
    table.Add(standard("ShowHint"));
    table.Add(own<int32_t>("TextHeight", K::Integer, [](TForm& f, int32_t v) { f.SetTextHeight(v); },
                           ParseInteger));
    return table;
}

}  // namespace

// Should building throw, the static stays uninitialized and the next call tries again.
const TPropertyTable& FormProperties() {
    static const TPropertyTable table = buildFormTable();
    return table;
}

}  // namespace gleam
