// Index:
//   Library     - uiautomationcore.dll's functions, looked up once
//   Calls       - serving element calls on the GUI thread
//   Bridge      - elements by control, windows, WM_GETOBJECT
//   Events      - property, focus and structure changes

#include "UiaBridge.h"

#include "UiaElement.h"
#include "Win32Backend.h"

#include <atomic>
#include <new>

#include <gleamgauge/platform/controls/Control.h>
#include <gleamgauge/platform/controls/WinControl.h>
#include <gleamgauge/platform/core/Application.h>

namespace gleam {

// [SECTION] Library

namespace uia {

namespace {

template <class F>
void lookUp(HMODULE module, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

const TApi& Api() {
    static const TApi api = [] {
        TApi a;
        // From the system directory only, never from the program's or the
        // current one, where a planted copy could lie.
        HMODULE module = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) return a;
        lookUp(module, "UiaReturnRawElementProvider", a.ReturnRawElementProvider);
        lookUp(module, "UiaHostProviderFromHwnd", a.HostProviderFromHwnd);
        lookUp(module, "UiaRaiseAutomationPropertyChangedEvent", a.RaiseAutomationPropertyChangedEvent);
        lookUp(module, "UiaRaiseAutomationEvent", a.RaiseAutomationEvent);
        lookUp(module, "UiaRaiseStructureChangedEvent", a.RaiseStructureChangedEvent);
        lookUp(module, "UiaClientsAreListening", a.ClientsAreListening);
        lookUp(module, "UiaDisconnectProvider", a.DisconnectProvider);
        lookUp(module, "UiaDisconnectAllProviders", a.DisconnectAllProviders);
        return a;
    }();
    return api;
}

VARIANT BoolVariant(bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

VARIANT IntVariant(int32_t value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT DoubleVariant(double value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

VARIANT StringVariant(const std::string& utf8) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    const int size = utf8.empty() ? 0 : MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (size <= 0) return v;
    v.bstrVal = SysAllocStringLen(nullptr, UINT(size));
    if (!v.bstrVal) throw std::bad_alloc();
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), v.bstrVal, size);
    return v;
}

}  // namespace uia

// [SECTION] Calls

namespace {

TUiaBridge* current = nullptr;

// A message-only window of the GUI thread that runs the calls other
// threads send it; it lives as long as the bridge.
std::atomic<HWND> callWindow{nullptr};
constexpr UINT serveMessage = WM_APP;
constexpr const wchar_t* callWindowClass = L"GleamGaugeUiaCalls";

LRESULT CALLBACK callWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == serveMessage) return (*reinterpret_cast<const std::function<long()>*>(lParam))();
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND makeCallWindow() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = callWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = callWindowClass;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    return CreateWindowExW(0, callWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

}  // namespace

long TUiaBridge::Serve(const std::function<long()>& call) {
    if (gleam::Application.IsGuiThread()) return call();
    HWND window = callWindow.load();
    if (!window) return long(uia::ElementNotAvailable);
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, serveMessage, 0, reinterpret_cast<LPARAM>(&call), SMTO_NORMAL, CallTimeoutMs,
                             &answer))
        return GetLastError() == ERROR_TIMEOUT ? long(uia::Timeout) : long(uia::ElementNotAvailable);
    return long(answer);
}

// [SECTION] Bridge

TUiaBridge::TUiaBridge(TApplication& application, const uia::TApi& api) : FApplication(application), FApi(api) {
    current = this;
    callWindow.store(makeCallWindow());
    SetAccessibilityObserver(this);
}

TUiaBridge::~TUiaBridge() {
    if (AccessibilityObserver() == this) SetAccessibilityObserver(nullptr);
    if (current == this) current = nullptr;
    // Clients may keep their elements: from now on they answer that their
    // element is gone, and UI Automation lets go of what it holds.
    for (auto& [control, element] : FElements)
        if (FApi.DisconnectProvider) FApi.DisconnectProvider(element);
    for (auto& [control, element] : FElements) {
        element->Detach();
        element->Release();
    }
    FElements.clear();
    if (HWND window = callWindow.exchange(nullptr)) DestroyWindow(window);
}

TUiaBridge* TUiaBridge::Current() { return current; }

TUiaElement* TUiaBridge::ElementFor(TControl& control) {
    if (const auto it = FElements.find(&control); it != FElements.end()) return it->second;
    if (!control.Parent() && !dynamic_cast<TWinControl*>(&control)) return nullptr;
    auto* element = new TUiaElement(*this, control, FNextRuntimeId++);
    FElements[&control] = element;
    return element;
}

TUiaElement* TUiaBridge::WindowElement(TWindowId window) {
    if (window == 0) return nullptr;
    for (IAppWindow* shown : FApplication.Windows())
        if (shown->Handle() == window)
            if (auto* form = dynamic_cast<TWinControl*>(shown)) return ElementFor(*form);
    return nullptr;
}

HWND TUiaBridge::NativeWindow(const TWinControl& window) const {
    auto* backend = dynamic_cast<TWin32Backend*>(FApplication.Backend());
    return backend && window.Handle() ? backend->NativeHandle(window.Handle()) : nullptr;
}

bool AnswerGetObject(HWND hwnd, TWindowId window, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
    // The object id arrives as a 32-bit number in a 64-bit parameter.
    if (int32_t(lParam) != uia::RootObjectId || !uia::Api().ReturnRawElementProvider) return false;
    TUiaBridge* bridge = TUiaBridge::Current();
    TUiaElement* element = bridge ? bridge->WindowElement(window) : nullptr;
    if (!element) return false;
    result = uia::Api().ReturnRawElementProvider(hwnd, wParam, lParam, element);
    return true;
}

std::unique_ptr<IAccessibilityBridge> MakeUiaBridge(TApplication& application) {
    if (!uia::Api().ReturnRawElementProvider) return nullptr;
    return std::make_unique<TUiaBridge>(application);
}

// [SECTION] Events

namespace {

// Tells listening clients that a property changed from `before` to `after`;
// both are cleared.
void raiseChange(const uia::TApi& api, TUiaElement& element, PROPERTYID property, VARIANT before, VARIANT after) {
    if (api.RaiseAutomationPropertyChangedEvent)
        api.RaiseAutomationPropertyChangedEvent(&element, property, before, after);
    VariantClear(&before);
    VariantClear(&after);
}

bool listening(const uia::TApi& api) { return api.ClientsAreListening && api.ClientsAreListening(); }

}  // namespace

void TUiaBridge::AccessibleChanged(TControl& control, TAccessibleChange change) {
    (void)change;  // every change is compared with what was told
    try {
        RaiseChanges(control);
    } catch (const std::bad_alloc&) {
        // An observer must not throw: the change goes untold.
    }
}

void TUiaBridge::RaiseChanges(TControl& control) {
    const auto it = FElements.find(&control);
    if (it == FElements.end()) return;  // no client has reached it
    TUiaElement& element = *it->second;
    const TAccessibleDescription now = control.AccessibleDescription();
    const TAccessibleDescription before = std::exchange(element.Told(), now);
    if (!listening(FApi)) return;
    using S = TAccessibleState;
    const auto changed = [&](S state) { return before.Has(state) != now.Has(state); };
    // A state's change, as a boolean property (inverted: IsOffscreen).
    const auto tellState = [&](S state, PROPERTYID property, bool inverted) {
        if (changed(state))
            raiseChange(FApi, element, property, uia::BoolVariant(before.Has(state) != inverted),
                        uia::BoolVariant(now.Has(state) != inverted));
    };
    const auto status = TUiaElement::StatusOf;
    if (before.Name != now.Name)
        raiseChange(FApi, element, UIA_NamePropertyId, uia::StringVariant(before.Name), uia::StringVariant(now.Name));
    if (now.Role == TAccessibleRole::CheckBox && changed(S::Checked))
        raiseChange(FApi, element, UIA_ToggleToggleStatePropertyId, uia::IntVariant(before.Has(S::Checked)),
                    uia::IntVariant(now.Has(S::Checked)));
    // A bar that leaves its busy state tells its value again, as GTK's and
    // Qt's do on AT-SPI: a screen reader speaks it.
    if (now.HasValue && !now.Has(S::Busy) && (before.CurrentValue != now.CurrentValue || before.Has(S::Busy)))
        raiseChange(FApi, element, UIA_RangeValueValuePropertyId, uia::DoubleVariant(before.CurrentValue),
                    uia::DoubleVariant(now.CurrentValue));
    // A busy bar offers no RangeValue.
    if (now.Role == TAccessibleRole::ProgressBar) tellState(S::Busy, UIA_IsRangeValuePatternAvailablePropertyId, true);
    if (status(before) != status(now))
        raiseChange(FApi, element, UIA_ItemStatusPropertyId, uia::StringVariant(status(before)),
                    uia::StringVariant(status(now)));
    tellState(S::Enabled, UIA_IsEnabledPropertyId, false);
    tellState(S::Showing, UIA_IsOffscreenPropertyId, true);
    tellState(S::Focused, UIA_HasKeyboardFocusPropertyId, false);
    if (changed(S::Focused) && now.Has(S::Focused) && FApi.RaiseAutomationEvent)
        FApi.RaiseAutomationEvent(&element, uia::AutomationFocusChangedEventId);
}

void TUiaBridge::ChildrenChanged(TControl& parent, TControl& child, bool added, int32_t index) {
    (void)index;
    const auto it = FElements.find(&parent);
    if (it == FElements.end() || !listening(FApi) || !FApi.RaiseStructureChangedEvent) return;
    if (added) {
        TUiaElement* element = ElementFor(child);
        if (!element) return;
        int id[] = {uia::AppendRuntimeId, element->RuntimeId()};
        FApi.RaiseStructureChangedEvent(element, uia::StructureChangeType_ChildAdded, id, 2);
        return;
    }
    const auto gone = FElements.find(&child);
    if (gone == FElements.end()) return;  // no client knew it
    int id[] = {uia::AppendRuntimeId, gone->second->RuntimeId()};
    FApi.RaiseStructureChangedEvent(it->second, uia::StructureChangeType_ChildRemoved, id, 2);
}

void TUiaBridge::ControlDestroyed(TControl& control) {
    const auto it = FElements.find(&control);
    if (it == FElements.end()) return;
    TUiaElement* element = it->second;
    FElements.erase(it);
    // Detached first: the control is half destroyed; the runtime id, which
    // UI Automation asks for, needs no control.
    element->Detach();
    if (FApi.DisconnectProvider) FApi.DisconnectProvider(element);
    element->Release();
}

}  // namespace gleam
