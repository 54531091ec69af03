#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <gleamgauge/platform/controls/Accessible.h>
#include <gleamgauge/platform/core/AccessibilityBridge.h>
#include <gleamgauge/platform/core/Backend.h>

struct HWND__;

namespace gleam {

namespace uia {
struct TApi;
const TApi& Api();
}  // namespace uia

class TApplication;
class TControl;
class TUiaElement;
class TWinControl;

// The application's windows and controls for UI Automation clients
// (Narrator, NVDA, test tools) on Windows: the window procedure hands
// WM_GETOBJECT to AnswerGetObject, which returns the window's element
// (UiaReturnRawElementProvider); the controls are its fragment's elements.
// The bridge is the controls' accessibility observer: their changes become
// property-changed events (only while a client listens) and a destroyed
// control's element is detached. One element per control, made when a
// client first reaches it.
//
// Every element call is served on the GUI thread: UI Automation calls a
// provider on the thread of its window, and a call from elsewhere is sent
// to the GUI thread (waiting at most CallTimeoutMs).
class TUiaBridge final : public IAccessibilityBridge, public IAccessibilityObserver {
public:
    // `api` is uiautomationcore's functions through which events go (tests
    // give their own); it must outlive the bridge.
    explicit TUiaBridge(TApplication& application, const uia::TApi& api = uia::Api());
    ~TUiaBridge() override;
    TUiaBridge(const TUiaBridge&) = delete;
    TUiaBridge& operator=(const TUiaBridge&) = delete;

    // The running bridge of the process, or null.
    static TUiaBridge* Current();

    // A window's or control's element (the bridge keeps a reference; add
    // one to hand it out), or null for a control on no window.
    TUiaElement* ElementFor(TControl& control);
    // The element of the window whose backend window is `window`, or null.
    TUiaElement* WindowElement(TWindowId window);
    // The native window of a window, or null while it has none.
    HWND__* NativeWindow(const TWinControl& window) const;
    TApplication& Application() const { return FApplication; }

    // Runs `call` on the GUI thread and returns its answer:
    // UIA_E_ELEMENTNOTAVAILABLE when no GUI thread serves calls any more,
    // UIA_E_TIMEOUT when it did not within CallTimeoutMs.
    static long Serve(const std::function<long()>& call);
    static constexpr unsigned CallTimeoutMs = 5000;

    // No key is a screen reader's: UI Automation clients see keys themselves.
    bool KeyConsumed(const TBackendEvent& event) override { (void)event; return false; }

    void AccessibleChanged(TControl& control, TAccessibleChange change) override;
    void ChildrenChanged(TControl& parent, TControl& child, bool added, int32_t index) override;
    void ControlDestroyed(TControl& control) override;

private:
    // Property-changed events for what changed since the element last told.
    void RaiseChanges(TControl& control);

    TApplication& FApplication;
    const uia::TApi& FApi;
    std::map<const TControl*, TUiaElement*> FElements;  // one reference each
    int32_t FNextRuntimeId = 1;
};

// For the Win32 window procedure: answers WM_GETOBJECT for UI Automation
// (lParam UiaRootObjectId) with the window's element; false (left to
// DefWindowProc, which serves MSAA) otherwise or without a bridge.
bool AnswerGetObject(HWND__* hwnd, TWindowId window, uintptr_t wParam, intptr_t lParam, intptr_t& result);

// The application's factory for the bridge (the Windows OpenBackend
// installs it): null without uiautomationcore.dll.
std::unique_ptr<IAccessibilityBridge> MakeUiaBridge(TApplication& application);

}  // namespace gleam
