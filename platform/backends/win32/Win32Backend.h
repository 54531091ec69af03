#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gleamgauge/platform/core/Backend.h>

// Only the handle types, so that this header needs no <windows.h>.
struct HWND__;
struct HICON__;
struct HDC__;
struct HRGN__;
struct HWINEVENTHOOK__;
struct ITaskbarList3;

namespace gleam {

// The real windows on Windows, straight on user32 and gdi32. The process is
// per-monitor DPI aware (v2): the window's client area is in real pixels at
// the density of the monitor it is on; a move to another density places it
// where the system suggests and reports DensityChanged, after which the form
// lays itself out again. Present copies the changed rectangle of the
// window's 24-bit surface with SetDIBitsToDevice (the surface's rows are
// already DIB rows), allocating nothing. Waiting is one
// MsgWaitForMultipleObjectsEx on the message queue, the wake event and the
// timeout. A key press carries the text it types (the WM_CHAR messages
// TranslateMessage posts for it, surrogate pairs joined, as UTF-8), and its
// release the same text; characters of no key (an input method's) come as
// an Other key pressed and released with that text. A window that cannot be
// seen, minimised or covered whole by the windows above it (or off every
// monitor) when it presents, reports Hidden and is not painted until it can
// be seen again: restored, uncovered, or asked to paint a part. Double
// clicks are left to the platform layer: the window class asks for no
// WM_LBUTTONDBLCLK.
class TWin32Backend : public IBackend {
public:
    struct TOptions {
        // Ends the session right after the first frame reached the screen.
        bool QuitAfterFirstPresent = false;
        // Makes the task bar's list (AddRef'd, HrInit not yet called);
        // empty: the shell's (CLSID_TaskbarList). Null when there is none.
        std::function<ITaskbarList3*()> MakeTaskbarList;
    };

    TWin32Backend() : TWin32Backend(TOptions{}) {}
    explicit TWin32Backend(const TOptions& options);
    ~TWin32Backend() override;
    TWin32Backend(const TWin32Backend&) = delete;
    TWin32Backend& operator=(const TWin32Backend&) = delete;

    TWindowId CreateNativeWindow(const TWindowOptions& options) override;
    void DestroyWindow(TWindowId window) override;
    void ShowWindow(TWindowId window, bool visible) override;
    void SetWindowCaption(TWindowId window, const std::string& caption) override;
    void SetWindowClientSize(TWindowId window, int32_t width, int32_t height) override;
    void SetWindowIcon(TWindowId window, const TIconImage& icon) override;
    // The title bar's and the task bar's icons: for each of the system's
    // small and big icon sides at the window's density (again after each
    // change of density) the smallest image at least that large; the
    // window class's icons, for windows that set none, likewise at 96 dpi.
    void SetWindowIcons(TWindowId window, const std::vector<TIconImage>& icons) override;
    // Through ITaskbarList3, once the shell has made the window's button
    // (the "TaskbarButtonCreated" message; again after the shell restarts):
    // tsNormal, tsPaused and tsError as those states with the fraction,
    // tsIndeterminate as the moving bar, tsNone as no progress.
    void SetTaskbarProgress(TWindowId window, const TTaskbarProgress& progress) override;
    void Present(TWindowId window, const TBitmap& surface, const TRect& area) override;

    int64_t NowMs() override;
    bool WaitEvent(TBackendEvent& event, int64_t timeoutMs) override;
    void Wake() override;
    // The system's density (GetDpiForSystem), 96 where it is unknown.
    int32_t ScreenPixelsPerInch() override;
    bool WindowScreenOrigin(TWindowId window, int32_t& x, int32_t& y) override;
    // The system's message box, which Windows users know: preferred to the
    // drawn one.
    bool ShowNativeMessageBox(const std::string& title, const std::string& text, TWindowId owner) override;
    bool PrefersNativeMessageBox() override { return true; }

    // The native window of a window, or null for none.
    HWND__* NativeHandle(TWindowId window) const;

    // For the window procedure: what a message means to the message loop.
    // Returns true when the message was handled and `result` is its answer.
    bool HandleMessage(HWND__* hwnd, unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result);
    // For the desktop's change hook: a top-level window moved, appeared,
    // went or changed its order.
    void DesktopChanged();

private:
    struct TWindow {
        HWND__* Handle = nullptr;
        HDC__* Dc = nullptr;  // the class's own DC (CS_OWNDC)
        HICON__* SmallIcon = nullptr;
        HICON__* LargeIcon = nullptr;
        std::vector<TIconImage> Icons;  // to pick from again at a new density
        TTaskbarProgress Taskbar;
        bool HasTaskbarButton = false;
        bool Minimised = false;
        bool Covered = false;
        bool Seen = true;  // as last reported: Hidden or Shown
        bool Tooltip = false;   // never activated; the pointer goes through it
        bool Tracking = false;  // asked for WM_MOUSELEAVE
        wchar_t HighSurrogate = 0;  // the first half of a character sent in two WM_CHAR
        std::map<uintptr_t, std::string> TypedBy;  // what each held virtual key typed
    };

    TWindow* Find(TWindowId window);
    TWindowId IdOf(HWND__* hwnd) const;
    void Push(TBackendEvent event) { FPending.push_back(std::move(event)); }
    void FreeIcons(TWindow& window);
    void FreeClassIcons();
    void PickIcons(TWindow& window, unsigned dpi);
    void UpdateSeen(TWindowId id, TWindow& window);
    bool CoveredWhole(HWND__* hwnd);
    void RecheckCoveredWindows();
    void WatchCovered();
    void ShowTaskbarProgress(const TWindow& window);

    TOptions FOptions;
    void* FWake = nullptr;  // an auto-reset event
    std::map<TWindowId, TWindow> FWindows;
    TWindowId FNextId = 1;
    std::deque<TBackendEvent> FPending;
    bool FPresented = false;
    bool FQuitPosted = false;
    HICON__* FClassSmallIcon = nullptr;
    HICON__* FClassLargeIcon = nullptr;
    HRGN__* FVisible = nullptr;  // CoveredWhole's scratch regions, made once
    HRGN__* FAbove = nullptr;
    HWINEVENTHOOK__* FDesktopHook = nullptr;
    unsigned FTaskbarButtonCreated = 0;  // the shell's registered message
    ITaskbarList3* FTaskbarList = nullptr;
    bool FComStarted = false;  // this backend's CoInitializeEx, undone at its end
    bool FRecheckPosted = false;
};

}  // namespace gleam
