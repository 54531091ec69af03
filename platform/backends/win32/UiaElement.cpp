// Index:
//   Helpers     - UTF-8 to BSTR, variants, roles as control types
//   IUnknown    - interfaces by role, the atomic reference count
//   Simple      - options, patterns, properties, the host window
//   Fragment    - navigation, runtime id, bounds, focus, the root's hit test
//   Patterns    - Toggle and RangeValue

#include "UiaElement.h"

#include "UiaBridge.h"

#include <cmath>
#include <new>

#include <gleamgauge/platform/controls/Control.h>
#include <gleamgauge/platform/controls/WinControl.h>
#include <gleamgauge/platform/core/Application.h>

namespace gleam {

namespace {

// [SECTION] Helpers

CONTROLTYPEID controlTypeOf(TAccessibleRole role) {
    // There is no default case: Unknown, and a role without a case of its own, reach the return
    // below and report Custom, so a new role still yields a valid control type.
    switch (role) {
    case TAccessibleRole::Frame: return uia::WindowControlTypeId;
    case TAccessibleRole::CheckBox: return uia::CheckBoxControlTypeId;
    case TAccessibleRole::ProgressBar: return uia::ProgressBarControlTypeId;
    case TAccessibleRole::Panel: return uia::PaneControlTypeId;
    case TAccessibleRole::Label: return uia::TextControlTypeId;
    case TAccessibleRole::PushButton: return uia::ButtonControlTypeId;
    case TAccessibleRole::ToolTip: return uia::ToolTipControlTypeId;
    case TAccessibleRole::Unknown: break;
    }
    return uia::CustomControlTypeId;
}

}  // namespace

// The reference count starts at 1, and that first reference belongs to whoever creates the
// element. Whether the control is a window is settled here once by dynamic_cast; the static_casts
// to TWinControl further down rely on that answer.
TUiaElement::TUiaElement(TUiaBridge& bridge, TControl& control, int32_t runtimeId)
    : FBridge(&bridge),
      FControl(&control),
      FLifetime(control.Lifetime()),
      FRuntimeId(runtimeId),
      FWindow(dynamic_cast<TWinControl*>(&control) != nullptr),
      FRole(control.AccessibleDescription().Role),
      FTold(control.AccessibleDescription()) {}

// Only the two pointers are dropped. The object lives on while references remain, and its role,
// window flag and runtime id stay readable. The pointers are plain, not atomic, and served calls
// read them on the GUI thread, so detaching belongs on that thread too.
void TUiaElement::Detach() {
    FControl = nullptr;
    FBridge = nullptr;
}

// Two things can end access: Detach clears the pointers, or the control's lifetime token expires.
// Testing both means FControl is not handed out once the control is gone, even if Detach has not
// run.
TControl* TUiaElement::Control() const { return FBridge && !FLifetime.expired() ? FControl : nullptr; }

std::string TUiaElement::StatusOf(const TAccessibleDescription& d) {
    return d.Has(TAccessibleState::Busy) ? "Busy" : d.Description;
}

// Dereferences FControl unchecked, so call it only inside a Serve body or after Control() has
// returned non-null.
TAccessibleDescription TUiaElement::Describe() const { return FControl->AccessibleDescription(); }

template <class F>
HRESULT TUiaElement::Serve(F&& body) {
    // The HRESULT of `body` travels through the bridge as a plain long and comes back as the
    // answer of the COM method.
    return TUiaBridge::Serve([&]() -> long {
        // The check sits inside the call, on the GUI thread, and not before it: a control could be
        // destroyed between an earlier check and the moment the body runs.
        if (!Control()) return long(uia::ElementNotAvailable);
        try {
            // An exception must not cross a COM boundary, so it becomes an HRESULT here. Bodies
            // may therefore allocate strings or create elements without their own try blocks.
            return body();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    });
}

template <class I>
HRESULT TUiaElement::Give(TControl* control, I** out) {
    // With no control, or no element for it, `out` is left untouched and the answer is still S_OK.
    // Callers must set it to null first, which UI Automation reads as "nothing there".
    TUiaElement* element = control ? FBridge->ElementFor(*control) : nullptr;
    if (!element) return S_OK;
    // The bridge keeps its own reference; this one goes to the client, which must release it.
    element->AddRef();
    *out = element;
    return S_OK;
}

// [SECTION] IUnknown

HRESULT TUiaElement::QueryInterface(REFIID riid, void** object) {
    // Answered directly, without Serve: it reads only constant members, so it works on any thread
    // and also after Detach.
    if (!object) return E_POINTER;
    *object = nullptr;
    // The set of interfaces never changes: it follows the role the control
    // had when the element was made.
    const TAccessibleRole role = FRole;
    // The class inherits IUnknown through five interfaces. COM compares objects by their IUnknown
    // pointer, so that request must always take the same cast, here the one through
    // IRawElementProviderSimple.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IRawElementProviderSimple))
        *object = static_cast<IRawElementProviderSimple*>(this);
    else if (riid == __uuidof(IRawElementProviderFragment))
        *object = static_cast<IRawElementProviderFragment*>(this);
    else if (riid == __uuidof(IRawElementProviderFragmentRoot) && FWindow)
        *object = static_cast<IRawElementProviderFragmentRoot*>(this);
    else if (riid == __uuidof(IToggleProvider) && role == TAccessibleRole::CheckBox)
        *object = static_cast<IToggleProvider*>(this);
    else if (riid == __uuidof(IRangeValueProvider) && role == TAccessibleRole::ProgressBar)
        *object = static_cast<IRangeValueProvider*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Relaxed order is enough because the caller already holds a reference. fetch_add returns the old
// count, so going from 1 to 2 answers 2.
ULONG TUiaElement::AddRef() { return FReferences.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG TUiaElement::Release() {
    // Acquire-release order makes what other threads did with the element visible before the last
    // one deletes it. The count is kept in a local because the members are gone after the delete.
    const ULONG left = FReferences.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// [SECTION] Simple

HRESULT TUiaElement::get_ProviderOptions(ProviderOptions* options) {
    if (!options) return E_POINTER;
    *options = ProviderOptions_ServerSideProvider;
    return S_OK;
}

bool TUiaElement::HasPattern(PATTERNID pattern) const {
    if (pattern == UIA_TogglePatternId) return FRole == TAccessibleRole::CheckBox;
    // The role is compared before the control is touched. The Control() test is needed because
    // this method is public and can be called outside Serve, while Describe needs a live control.
    if (pattern != UIA_RangeValuePatternId || FRole != TAccessibleRole::ProgressBar || !Control()) return false;
    const TAccessibleDescription d = Describe();
    return d.HasValue && !d.Has(TAccessibleState::Busy);
}

HRESULT TUiaElement::GetPatternProvider(PATTERNID pattern, IUnknown** provider) {
    if (!provider) return E_POINTER;
    *provider = nullptr;
    // An unsupported pattern is not an error: the answer is S_OK with a null provider.
    return Serve([&]() -> long {
        if (pattern == UIA_TogglePatternId && HasPattern(pattern))
            *provider = static_cast<IToggleProvider*>(this);
        else if (pattern == UIA_RangeValuePatternId && HasPattern(pattern))
            *provider = static_cast<IRangeValueProvider*>(this);
        else
            return S_OK;
        // Reached only when a pattern was handed out; the reference is the client's to release.
        AddRef();
        return S_OK;
    });
}

HRESULT TUiaElement::GetPropertyValue(PROPERTYID property, VARIANT* value) {
    if (!value) return E_POINTER;
    // Starts as VT_EMPTY, so a property without a value here, or a call that fails in Serve,
    // leaves a valid variant for the client to clear.
    VariantInit(value);
    return Serve([&]() -> long {
        const TAccessibleDescription d = Describe();
        const bool range = HasPattern(UIA_RangeValuePatternId);
        const bool toggle = HasPattern(UIA_TogglePatternId);
        switch (property) {
        case UIA_ControlTypePropertyId: *value = uia::IntVariant(controlTypeOf(FRole)); break;
        case UIA_NamePropertyId: *value = uia::StringVariant(d.Name); break;
        case UIA_AutomationIdPropertyId:
            // An unnamed control leaves the variant empty instead of reporting an empty string as
            // its id.
            if (!FControl->Name().empty()) *value = uia::StringVariant(FControl->Name());
            break;
        case UIA_FrameworkIdPropertyId: *value = uia::StringVariant("GleamGauge"); break;
        case UIA_IsEnabledPropertyId: *value = uia::BoolVariant(d.Has(TAccessibleState::Enabled)); break;
        case UIA_IsKeyboardFocusablePropertyId: *value = uia::BoolVariant(d.Has(TAccessibleState::Focusable)); break;
        case UIA_HasKeyboardFocusPropertyId: *value = uia::BoolVariant(d.Has(TAccessibleState::Focused)); break;
        case UIA_IsOffscreenPropertyId: *value = uia::BoolVariant(!d.Has(TAccessibleState::Showing)); break;
        case UIA_ItemStatusPropertyId:
            if (!StatusOf(d).empty()) *value = uia::StringVariant(StatusOf(d));
            break;
        case UIA_OrientationPropertyId:
            if (FRole == TAccessibleRole::ProgressBar)
                *value = uia::IntVariant(d.Has(TAccessibleState::Vertical) ? uia::OrientationType_Vertical
                                                                : uia::OrientationType_Horizontal);
            break;
        case UIA_NativeWindowHandlePropertyId:
            // The property is a 32-bit integer. Window handles carry only 32 significant bits even
            // in a 64-bit process, so the narrowing loses nothing.
            if (FWindow)
                if (HWND hwnd = FBridge->NativeWindow(static_cast<TWinControl&>(*FControl)))
                    *value = uia::IntVariant(int32_t(reinterpret_cast<intptr_t>(hwnd)));
            break;
        // The patterns' properties as well, for clients that read them as
        // properties of the element.
        case UIA_IsTogglePatternAvailablePropertyId: *value = uia::BoolVariant(toggle); break;
        case UIA_IsRangeValuePatternAvailablePropertyId: *value = uia::BoolVariant(range); break;
        case UIA_ToggleToggleStatePropertyId:
            if (toggle)
                *value = uia::IntVariant(d.Has(TAccessibleState::Checked) ? uia::ToggleState_On : uia::ToggleState_Off);
            break;
        case UIA_RangeValueValuePropertyId:
            // While the bar is busy `range` is false and the value, minimum, maximum and read-only
            // properties all stay VT_EMPTY, in step with the pattern being unavailable.
            if (range) *value = uia::DoubleVariant(d.CurrentValue);
            break;
        case UIA_RangeValueMinimumPropertyId:
            if (range) *value = uia::DoubleVariant(d.MinimumValue);
            break;
        case UIA_RangeValueMaximumPropertyId:
            if (range) *value = uia::DoubleVariant(d.MaximumValue);
            break;
        case UIA_RangeValueIsReadOnlyPropertyId:
            if (range) *value = uia::BoolVariant(true);
            break;
        default: break;  // VT_EMPTY: UI Automation's default, or the host window's
        }
        return S_OK;
    });
}

HRESULT TUiaElement::get_HostRawElementProvider(IRawElementProviderSimple** host) {
    if (!host) return E_POINTER;
    *host = nullptr;
    // A plain control has no native window of its own, so it has no host provider; null with S_OK
    // says so.
    if (!FWindow) return S_OK;
    return Serve([&]() -> long {
        HWND hwnd = FBridge->NativeWindow(static_cast<TWinControl&>(*FControl));
        // HostProviderFromHwnd is a function pointer that can be null, so it is tested before the
        // call.
        if (!hwnd || !uia::Api().HostProviderFromHwnd) return S_OK;
        return uia::Api().HostProviderFromHwnd(hwnd, host);
    });
}

// [SECTION] Fragment

HRESULT TUiaElement::Navigate(NavigateDirection direction, IRawElementProviderFragment** found) {
    if (!found) return E_POINTER;
    *found = nullptr;
    return Serve([&]() -> long {
        if (FWindow) {
            // The window's parent and siblings are the host window's.
            const auto& children = static_cast<TWinControl&>(*FControl).Controls();
            // front() and back() on an empty list are undefined, so a window without controls
            // answers null first.
            if (children.empty()) return S_OK;
            if (direction == NavigateDirection_FirstChild) return Give(children.front(), found);
            if (direction == NavigateDirection_LastChild) return Give(children.back(), found);
            return S_OK;
        }
        TWinControl* parent = FControl->Parent();
        if (direction == NavigateDirection_Parent) return Give(parent, found);
        // A control that is not a window is a leaf of the tree: asking for its first or last child
        // ends here with null.
        if (!parent || (direction != NavigateDirection_NextSibling && direction != NavigateDirection_PreviousSibling))
            return S_OK;
        const auto& siblings = parent->Controls();
        for (size_t i = 0; i < siblings.size(); ++i) {
            if (siblings[i] != FControl) continue;
            const bool next = direction == NavigateDirection_NextSibling;
            // The ends are tested before the index is used, since i - 1 would wrap around at 0. Of
            // three siblings, the one at index 2 has no next (3 == 3) and the one at index 0 no
            // previous; the one at index 1 leads to 2 or 0.
            if (next ? i + 1 == siblings.size() : i == 0) return S_OK;
            return Give(siblings[next ? i + 1 : i - 1], found);
        }
        return S_OK;
    });
}

HRESULT TUiaElement::GetRuntimeId(SAFEARRAY** id) {
    if (!id) return E_POINTER;
    // A window's element takes its id from its host window. The id never
    // changes, so a detached element still tells it (UI Automation asks for
    // it to forget the element).
    *id = nullptr;
    if (FWindow) return S_OK;
    // The array goes to the caller, which destroys it.
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
    if (!array) return E_OUTOFMEMORY;
    // AppendRuntimeId tells UI Automation to put the host window's id in front, so the element
    // numbered 3 supplies {AppendRuntimeId, 3}.
    const LONG parts[] = {uia::AppendRuntimeId, FRuntimeId};
    // SafeArrayPutElement copies the value, so the local array may go out of scope; the const_cast
    // only satisfies its void* parameter.
    for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(array, &i, const_cast<LONG*>(&parts[i]));
    *id = array;
    return S_OK;
}

HRESULT TUiaElement::get_BoundingRectangle(UiaRect* rect) {
    if (!rect) return E_POINTER;
    *rect = {};
    return Serve([&]() -> long {
        // A control is placed through its parent's native window, a window through its own.
        TWinControl* window = FWindow ? static_cast<TWinControl*>(FControl) : FControl->Parent();
        HWND hwnd = window ? FBridge->NativeWindow(*window) : nullptr;
        // Nothing on the screen: an empty rectangle, as UI Automation wants.
        if (!hwnd || !Describe().Has(TAccessibleState::Showing)) return S_OK;
        // GetWindowRect includes the frame and is already in screen coordinates. UiaRect wants
        // width and height, not right and bottom: a window from (100, 50) to (500, 350) becomes
        // {100, 50, 400, 300}.
        if (FWindow) {
            RECT outer{};
            if (GetWindowRect(hwnd, &outer))
                *rect = {double(outer.left), double(outer.top), double(outer.right - outer.left),
                         double(outer.bottom - outer.top)};
            return S_OK;
        }
        // A control's bounds count from the client area's corner, so that corner's screen position
        // is added. With the corner at (108, 81), a control at (10, 20) is reported at (118, 101).
        POINT origin{0, 0};
        if (!ClientToScreen(hwnd, &origin)) return S_OK;
        const TRect bounds = FControl->BoundsRect();
        *rect = {double(origin.x + bounds.Left), double(origin.y + bounds.Top), double(bounds.Width()),
                 double(bounds.Height())};
        return S_OK;
    });
}

HRESULT TUiaElement::GetEmbeddedFragmentRoots(SAFEARRAY** roots) {
    if (!roots) return E_POINTER;
    *roots = nullptr;
    return S_OK;
}

HRESULT TUiaElement::SetFocus() {
    return Serve([&]() -> long {
        if (FWindow) {
            HWND hwnd = FBridge->NativeWindow(static_cast<TWinControl&>(*FControl));
            // A window without a native window is left alone and still answers S_OK.
            if (hwnd) SetForegroundWindow(hwnd);
            return S_OK;
        }
        TWinControl* window = FControl->Parent();
        // A control outside a window or not focusable is refused, so the client learns that the
        // focus did not move.
        if (!window || !Describe().Has(TAccessibleState::Focusable)) return long(uia::NotSupported);
        window->SetFocusedControl(FControl);
        return S_OK;
    });
}

HRESULT TUiaElement::get_FragmentRoot(IRawElementProviderFragmentRoot** root) {
    if (!root) return E_POINTER;
    *root = nullptr;
    // A window's element is its own root and is handed out with a further reference, like another
    // element. A control without a parent gives null.
    return Serve([&]() -> long { return Give(FWindow ? FControl : FControl->Parent(), root); });
}

HRESULT TUiaElement::ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** found) {
    if (!found) return E_POINTER;
    *found = nullptr;
    return Serve([&]() -> long {
        // The cast holds because QueryInterface gives the fragment root interface to window
        // elements only; GetFocus relies on the same rule.
        auto& window = static_cast<TWinControl&>(*FControl);
        HWND hwnd = FBridge->NativeWindow(window);
        if (!hwnd) return S_OK;
        // Floor and not a plain cast, which rounds toward zero: on a monitor left of the primary
        // one, x = -0.5 lies in pixel -1, not 0.
        POINT point{LONG(std::floor(x)), LONG(std::floor(y))};
        RECT client{};
        // ScreenToClient rewrites `point` in place, so the tests from here on use client
        // coordinates. A point on the frame or title bar answers null.
        if (!ScreenToClient(hwnd, &point) || !GetClientRect(hwnd, &client) || !PtInRect(&client, point)) return S_OK;
        // The topmost control under the point: the last one painted.
        const auto& controls = window.Controls();
        for (auto it = controls.rbegin(); it != controls.rend(); ++it)
            if ((*it)->Visible() && (*it)->BoundsRect().Contains(point.x, point.y)) return Give(*it, found);
        // Inside the client area but on no visible control: the window itself is hit.
        return Give(FControl, found);
    });
}

HRESULT TUiaElement::GetFocus(IRawElementProviderFragment** focused) {
    if (!focused) return E_POINTER;
    *focused = nullptr;
    // With no focused control Give leaves the null in place.
    return Serve([&]() -> long { return Give(static_cast<TWinControl&>(*FControl).FocusedControl(), focused); });
}

// [SECTION] Patterns

HRESULT TUiaElement::Toggle() {
    return Serve([&]() -> long {
        if (!Describe().Has(TAccessibleState::Enabled)) return long(uia::ElementNotEnabled);
        // As the AT-SPI bridge does, the click runs after the answer, in the
        // loop's next round, not inside the client's call.
        TControl* control = FControl;
        TApplication& application = FBridge->Application();
        // The element itself is not captured, as the client may release it before the queued call
        // runs. The lambda holds the control with its lifetime token and tests the token first, so
        // a control destroyed in between is skipped.
        const bool queued = application.QueueCall([control, alive = FLifetime, &application] {
            if (!alive.expired()) application.Guarded([control] { control->DoAccessibleAction(0); });
        });
        // A call that could not be queued will not run, so the client gets an error and not a
        // false success.
        return queued ? S_OK : long(uia::ElementNotAvailable);
    });
}

HRESULT TUiaElement::get_ToggleState(uia::ToggleState* state) {
    if (!state) return E_POINTER;
    *state = uia::ToggleState_Off;
    // The state is On or Off; Indeterminate is not reported.
    return Serve([&]() -> long {
        *state = Describe().Has(TAccessibleState::Checked) ? uia::ToggleState_On : uia::ToggleState_Off;
        return S_OK;
    });
}

HRESULT TUiaElement::SetValue(double value) {
    (void)value;
    // The refusal goes through Serve as well, so a detached element answers that it is unavailable
    // before it says that it is read-only.
    return Serve([]() -> long { return long(uia::InvalidOperation); });
}

// Shared by the three getters below; the member pointer picks which number of a fresh description
// is returned. The result stays 0 when Serve fails.
HRESULT TUiaElement::ReadValue(double TAccessibleDescription::*field, double* value) {
    if (!value) return E_POINTER;
    *value = 0;
    return Serve([&]() -> long {
        *value = Describe().*field;
        return S_OK;
    });
}

HRESULT TUiaElement::get_Value(double* value) { return ReadValue(&TAccessibleDescription::CurrentValue, value); }
HRESULT TUiaElement::get_Minimum(double* value) { return ReadValue(&TAccessibleDescription::MinimumValue, value); }
HRESULT TUiaElement::get_Maximum(double* value) { return ReadValue(&TAccessibleDescription::MaximumValue, value); }

HRESULT TUiaElement::get_IsReadOnly(BOOL* readOnly) {
    if (!readOnly) return E_POINTER;
    *readOnly = TRUE;
    // The body does nothing: Serve is called for its attachment check, so a detached element
    // reports an error and not plain success. get_LargeChange does the same.
    return Serve([]() -> long { return S_OK; });
}

// A read-only bar has no steps.
HRESULT TUiaElement::get_LargeChange(double* value) {
    if (!value) return E_POINTER;
    *value = 0;
    return Serve([]() -> long { return S_OK; });
}

HRESULT TUiaElement::get_SmallChange(double* value) { return get_LargeChange(value); }

}  // namespace gleam
