#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "UiaApi.h"

#include <gleamgauge/platform/controls/Accessible.h>

namespace gleam {

class TControl;
class TUiaBridge;

// One window or control as UI Automation sees it: a provider of its
// properties, a fragment of its window's tree (the window being the
// fragment's root) and, by its role, the Toggle pattern (a check box) or the
// RangeValue pattern (a progress bar, read-only). What it tells comes from
// the control's accessible description at the time of the call.
//
// UI Automation may hold an element long after its control or the bridge
// went: a detached element answers every call with
// UIA_E_ELEMENTNOTAVAILABLE. Calls may come from any thread; they are
// served on the GUI thread (see TUiaBridge::Serve). The reference count is
// atomic; the element is freed with its last reference.
class TUiaElement final : public IRawElementProviderSimple,
                          public IRawElementProviderFragment,
                          public IRawElementProviderFragmentRoot,
                          public IToggleProvider,
                          public IRangeValueProvider {
public:
    // `runtimeId` is unique among the process's elements; a window's
    // element is the root of its fragment and hosts its native window.
    TUiaElement(TUiaBridge& bridge, TControl& control, int32_t runtimeId);
    TUiaElement(const TUiaElement&) = delete;
    TUiaElement& operator=(const TUiaElement&) = delete;

    // The control is being destroyed, or the bridge ends.
    void Detach();
    // The control, while the element is attached and the control lives.
    TControl* Control() const;
    int32_t RuntimeId() const { return FRuntimeId; }
    bool IsWindow() const { return FWindow; }

    // The element's ItemStatus: "Busy" for a busy bar, otherwise the
    // description ("Paused", "Error"), or nothing.
    static std::string StatusOf(const TAccessibleDescription& d);

    // What the element last told UI Automation, for the change events.
    TAccessibleDescription& Told() { return FTold; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override;
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** provider) override;
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** host) override;

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** found) override;
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** id) override;
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* rect) override;
    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** roots) override;
    HRESULT STDMETHODCALLTYPE SetFocus() override;
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** root) override;

    // IRawElementProviderFragmentRoot (a window's element only)
    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                       IRawElementProviderFragment** found) override;
    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** focused) override;

    // IToggleProvider (a check box): Toggle acts as a click does, right
    // after the call, in the message loop's next round.
    HRESULT STDMETHODCALLTYPE Toggle() override;
    HRESULT STDMETHODCALLTYPE get_ToggleState(uia::ToggleState* state) override;

    // IRangeValueProvider (a progress bar): read-only.
    HRESULT STDMETHODCALLTYPE SetValue(double value) override;
    HRESULT STDMETHODCALLTYPE get_Value(double* value) override;
    HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* readOnly) override;
    HRESULT STDMETHODCALLTYPE get_Maximum(double* value) override;
    HRESULT STDMETHODCALLTYPE get_Minimum(double* value) override;
    HRESULT STDMETHODCALLTYPE get_LargeChange(double* value) override;
    HRESULT STDMETHODCALLTYPE get_SmallChange(double* value) override;

    // Whether the element offers the pattern now: Toggle for a check box;
    // RangeValue for a progress bar unless it is busy (an indeterminate
    // bar has no value, as Windows' own bars have none in marquee mode).
    bool HasPattern(PATTERNID pattern) const;

private:
    ~TUiaElement() = default;

    // Runs `body` on the GUI thread while the element is attached; the
    // element's answer, UIA_E_ELEMENTNOTAVAILABLE once it is detached.
    template <class F>
    HRESULT Serve(F&& body);
    // Hands out the element of `control` (null: none) as `out`.
    template <class I>
    HRESULT Give(TControl* control, I** out);
    TAccessibleDescription Describe() const;
    HRESULT ReadValue(double TAccessibleDescription::*field, double* value);

    std::atomic<ULONG> FReferences{1};
    TUiaBridge* FBridge;
    TControl* FControl;
    std::weak_ptr<const void> FLifetime;
    const int32_t FRuntimeId;
    const bool FWindow;
    // The role when the element was made: it fixes the interfaces, which
    // any thread may ask for.
    const TAccessibleRole FRole;
    TAccessibleDescription FTold;  // GUI thread only
};

}  // namespace gleam
