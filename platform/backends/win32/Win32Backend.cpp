// Index:
//   Helpers     - UTF-8 to UTF-16, keys, shift state
//   Set-up      - DPI awareness, the window class, the wake event
//   Windows     - create, show, caption, size, icons
//   Present     - SetDIBitsToDevice of the changed rectangle
//   Waiting     - one MsgWaitForMultipleObjectsEx on messages, wake and time
//   Messages    - what each window message means to the message loop

#include <windows.h>
#include <windowsx.h>
#include <shobjidl.h>

#include "Win32Backend.h"

#include "UiaBridge.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string_view>
#include <utility>

#include <gleamgauge/platform/graphics/Bitmap.h>

#include "platform/core/TooltipPlacement.h"

namespace gleam {

namespace {

// [SECTION] Helpers

constexpr const wchar_t* WindowClass = L"GleamGaugeWindow";
// Posted to a covered window after the desktop changed.
constexpr UINT RecheckCovered = WM_APP + 1;

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(std::max(size, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), size);
    return wide;
}

TKey keyOf(WPARAM key) {
    switch (key) {
        case VK_SPACE: return TKey::Space;
        case VK_RETURN: return TKey::Return;
        case VK_TAB: return TKey::Tab;
        case VK_ESCAPE: return TKey::Escape;
        default: return TKey::Other;
    }
}

// UTF-16 code units as UTF-8, surrogate pairs joined; a surrogate without
// its other half stands for no character and is dropped.
std::string utf8Of(std::wstring_view units) {
    std::string text;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            const bool paired = c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
            if (!paired) continue;
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(units[++i]) - 0xDC00);
        }
        if (c < 0x80) {
            text += char(c);
        } else if (c < 0x800) {
            text += char(0xC0 | (c >> 6));
            text += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += char(0xE0 | (c >> 12));
            text += char(0x80 | ((c >> 6) & 0x3F));
            text += char(0x80 | (c & 0x3F));
        } else {
            text += char(0xF0 | (c >> 18));
            text += char(0x80 | ((c >> 12) & 0x3F));
            text += char(0x80 | ((c >> 6) & 0x3F));
            text += char(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// The characters TranslateMessage has just posted for a key press: the
// WM_CHAR messages that come next in the window's queue. Taken off the
// queue here, so that the key and its text arrive as one event, as they do
// from the Linux backends.
std::wstring takeTypedUnits(HWND hwnd) {
    std::wstring units;
    MSG next;
    while (PeekMessageW(&next, hwnd, 0, 0, PM_NOREMOVE | PM_NOYIELD) && next.message == WM_CHAR &&
           PeekMessageW(&next, hwnd, WM_CHAR, WM_CHAR, PM_REMOVE | PM_NOYIELD))
        units += wchar_t(next.wParam);
    return units;
}

TShiftState shiftState() {
    TShiftState shift = 0;
    if (GetKeyState(VK_SHIFT) < 0) shift |= TShiftState(TShiftFlag::ssShift);
    if (GetKeyState(VK_CONTROL) < 0) shift |= TShiftState(TShiftFlag::ssCtrl);
    if (GetKeyState(VK_MENU) < 0) shift |= TShiftState(TShiftFlag::ssAlt);
    return shift;
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* backend = reinterpret_cast<TWin32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    intptr_t result = 0;
    if (backend && backend->HandleMessage(hwnd, message, wParam, lParam, result)) return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

DWORD windowStyle(bool resizable) {
    return resizable ? WS_OVERLAPPEDWINDOW : WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
}

// The outer size of a window whose client area is width x height at the
// window's density.
SIZE outerSize(HWND hwnd, DWORD style, int32_t width, int32_t height) {
    RECT rect{0, 0, std::max(1, width), std::max(1, height)};
    using TAdjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    using TDpiFor = UINT(WINAPI*)(HWND);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto adjust = reinterpret_cast<TAdjust>(reinterpret_cast<void*>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
    auto dpiFor = reinterpret_cast<TDpiFor>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
    if (adjust && dpiFor && hwnd)
        adjust(&rect, style, FALSE, 0, dpiFor(hwnd));
    else
        AdjustWindowRectEx(&rect, style, FALSE, 0);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

// [SECTION] Set-up

TWin32Backend::TWin32Backend(const TOptions& options) : FOptions(options) {
    // Real pixels on every monitor: the system neither stretches the window
    // nor lies about its size. Older systems (and Wine) may lack the call.
    using TSetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (auto set = reinterpret_cast<TSetContext>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext"))))
        set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // CS_OWNDC: Present keeps one device context per window. No CS_DBLCLKS:
    // the platform layer tells double clicks by its own rules.
    windowClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = WindowClass;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw ENoDisplay("no display (the window class cannot be registered)");
    FWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!FWake) throw EOutOfResources("Cannot make the message loop's wake event");
    FTaskbarButtonCreated = RegisterWindowMessageW(L"TaskbarButtonCreated");
}

TWin32Backend::~TWin32Backend() {
    while (!FWindows.empty()) DestroyWindow(FWindows.begin()->first);
    if (FVisible) DeleteObject(FVisible);
    if (FAbove) DeleteObject(FAbove);
    if (FTaskbarList) FTaskbarList->Release();
    if (FComStarted) CoUninitialize();
    CloseHandle(FWake);
}

TWin32Backend::TWindow* TWin32Backend::Find(TWindowId window) {
    const auto it = FWindows.find(window);
    return it == FWindows.end() ? nullptr : &it->second;
}

HWND TWin32Backend::NativeHandle(TWindowId window) const {
    const auto it = FWindows.find(window);
    return it == FWindows.end() ? nullptr : it->second.Handle;
}

TWindowId TWin32Backend::IdOf(HWND hwnd) const {
    for (const auto& [id, window] : FWindows)
        if (window.Handle == hwnd) return id;
    return 0;
}

// [SECTION] Windows

TWindowId TWin32Backend::CreateNativeWindow(const TWindowOptions& options) {
    // An owned window stays above its owner and leaves the task bar to it.
    const TWindow* owner = options.Owner ? Find(options.Owner) : nullptr;
    const HWND ownerHandle = owner ? owner->Handle : nullptr;
    const bool tooltip = owner && options.Kind == TWindowKind::Tooltip;
    // A tooltip: a frameless popup above every window, never activated, out
    // of the task bar and the Alt+Tab list, placed on its owner's monitor.
    const DWORD style = tooltip ? WS_POPUP : windowStyle(options.Resizable);
    const DWORD exStyle = tooltip ? WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE : 0;
    const TWindowId id = FNextId++;
    // Registered first, so that the messages sent during creation find it.
    TWindow& window = FWindows[id];
    window.Tooltip = tooltip;
    const SIZE size = outerSize(nullptr, style, options.ClientWidth, options.ClientHeight);
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    if (tooltip) {
        POINT corners[2] = {{options.Anchor.Left, options.Anchor.Top}, {options.Anchor.Right, options.Anchor.Bottom}};
        MapWindowPoints(ownerHandle, nullptr, corners, 2);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(ownerHandle, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& work = monitor.rcWork;
        const TPoint place = PlaceTooltip({corners[0].x, corners[0].y, corners[1].x, corners[1].y},
                                          {size.cx, size.cy}, {work.left, work.top, work.right, work.bottom});
        x = place.X;
        y = place.Y;
    }
    HWND hwnd = CreateWindowExW(exStyle, WindowClass, widen(options.Caption).c_str(), style, x, y, size.cx, size.cy,
                                ownerHandle, nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd) {
        FWindows.erase(id);
        throw ENoDisplay("no display (the window cannot be created)");
    }
    window.Handle = hwnd;
    window.Dc = GetDC(hwnd);
    // The shell's message reaches the window even when the program runs
    // with more rights than the shell.
    if (FTaskbarButtonCreated) ChangeWindowMessageFilterEx(hwnd, FTaskbarButtonCreated, MSGFLT_ALLOW, nullptr);
    // At this window's own density the frame may differ from the system's.
    const SIZE fitted = outerSize(hwnd, style, options.ClientWidth, options.ClientHeight);
    if (fitted.cx != size.cx || fitted.cy != size.cy)
        SetWindowPos(hwnd, nullptr, 0, 0, fitted.cx, fitted.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return id;
}

void TWin32Backend::FreeIcons(TWindow& window) {
    if (window.SmallIcon) DestroyIcon(window.SmallIcon);
    if (window.LargeIcon) DestroyIcon(window.LargeIcon);
    window.SmallIcon = window.LargeIcon = nullptr;
}

void TWin32Backend::DestroyWindow(TWindowId window) {
    TWindow* w = Find(window);
    if (!w) return;
    HWND hwnd = w->Handle;
    if (FWindows.size() == 1 && (FClassSmallIcon || FClassLargeIcon)) {
        // The class outlives the backend: it keeps no icon that is freed.
        SetClassLongPtrW(hwnd, GCLP_HICONSM, 0);
        SetClassLongPtrW(hwnd, GCLP_HICON, 0);
        FreeClassIcons();
    }
    ::DestroyWindow(hwnd);
    FreeIcons(*w);
    FWindows.erase(window);
    WatchCovered();
    std::erase_if(FPending, [window](const TBackendEvent& event) { return event.Window == window; });
}

void TWin32Backend::ShowWindow(TWindowId window, bool visible) {
    TWindow* w = Find(window);
    if (!w) return;
    // A tooltip leaves the active window and the keyboard where they are.
    ::ShowWindow(w->Handle, !visible ? SW_HIDE : w->Tooltip ? SW_SHOWNOACTIVATE : SW_SHOW);
}

void TWin32Backend::SetWindowCaption(TWindowId window, const std::string& caption) {
    if (TWindow* w = Find(window)) SetWindowTextW(w->Handle, widen(caption).c_str());
}

void TWin32Backend::SetWindowClientSize(TWindowId window, int32_t width, int32_t height) {
    TWindow* w = Find(window);
    if (!w) return;
    RECT client{};
    GetClientRect(w->Handle, &client);
    // A size that came from the window itself (the user resized it) is not
    // sent back.
    if (client.right == width && client.bottom == height) return;
    const SIZE size = outerSize(w->Handle, DWORD(GetWindowLongPtrW(w->Handle, GWL_STYLE)), width, height);
    SetWindowPos(w->Handle, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// An icon from straight-alpha RGBA: a 32-bit top-down DIB section in BGRA
// with the alpha as it is (icons are not premultiplied) and an empty mask.
HICON makeIcon(const TIconImage& icon) {
    if (icon.Width <= 0 || icon.Height <= 0 || icon.Rgba.size() < size_t(icon.Width) * icon.Height * 4) return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = icon.Width;
    header.bV5Height = -icon.Height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color) return nullptr;
    auto* out = static_cast<uint8_t*>(bits);
    for (size_t i = 0; i < size_t(icon.Width) * size_t(icon.Height); ++i) {
        out[i * 4] = icon.Rgba[i * 4 + 2];
        out[i * 4 + 1] = icon.Rgba[i * 4 + 1];
        out[i * 4 + 2] = icon.Rgba[i * 4];
        out[i * 4 + 3] = icon.Rgba[i * 4 + 3];
    }
    HBITMAP mask = CreateBitmap(icon.Width, icon.Height, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON made = CreateIconIndirect(&info);
    DeleteObject(color);
    if (mask) DeleteObject(mask);
    return made;
}

const TIconImage* closest(const std::vector<TIconImage>& icons, int side) {
    const TIconImage* best = nullptr;
    for (const TIconImage& icon : icons) {
        // The smallest that is at least `side`, else the largest.
        const bool fits = icon.Width >= side;
        if (!best || (fits && (best->Width < side || icon.Width < best->Width)) ||
            (!fits && best->Width < side && icon.Width > best->Width))
            best = &icon;
    }
    return best;
}

// The icon sides the system asks for at a density: the title bar's (small)
// and the task bar's and Alt+Tab's (big).
SIZE iconSides(UINT dpi) {
    using TMetricsForDpi = int(WINAPI*)(int, UINT);
    static const auto forDpi = reinterpret_cast<TMetricsForDpi>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
    if (forDpi) return {forDpi(SM_CXSMICON, dpi), forDpi(SM_CXICON, dpi)};
    return {GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CXICON)};
}

UINT windowDpi(HWND hwnd) {
    using TDpiFor = UINT(WINAPI*)(HWND);
    static const auto dpiFor = reinterpret_cast<TDpiFor>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = dpiFor ? dpiFor(hwnd) : 0;
    return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

void TWin32Backend::SetWindowIcon(TWindowId window, const TIconImage& icon) { SetWindowIcons(window, {icon}); }

void TWin32Backend::SetWindowIcons(TWindowId window, const std::vector<TIconImage>& icons) {
    TWindow* w = Find(window);
    if (!w || icons.empty()) return;
    w->Icons = icons;
    PickIcons(*w, windowDpi(w->Handle));
    // The class's icons, for the program's windows that set none of their
    // own: the last ones given, at the system's density.
    const SIZE sides = iconSides(USER_DEFAULT_SCREEN_DPI);
    FreeClassIcons();
    FClassSmallIcon = makeIcon(*closest(icons, sides.cx));
    FClassLargeIcon = makeIcon(*closest(icons, sides.cy));
    SetClassLongPtrW(w->Handle, GCLP_HICONSM, reinterpret_cast<LONG_PTR>(FClassSmallIcon));
    SetClassLongPtrW(w->Handle, GCLP_HICON, reinterpret_cast<LONG_PTR>(FClassLargeIcon));
}

// The window's small and big icons at `dpi`, each from the smallest image
// that is at least as large (else the largest), so that nothing is scaled up.
void TWin32Backend::PickIcons(TWindow& window, unsigned dpi) {
    if (window.Icons.empty()) return;
    const SIZE sides = iconSides(dpi);
    FreeIcons(window);
    window.SmallIcon = makeIcon(*closest(window.Icons, sides.cx));
    window.LargeIcon = makeIcon(*closest(window.Icons, sides.cy));
    SendMessageW(window.Handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window.SmallIcon));
    SendMessageW(window.Handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window.LargeIcon));
}

void TWin32Backend::FreeClassIcons() {
    if (FClassSmallIcon) DestroyIcon(FClassSmallIcon);
    if (FClassLargeIcon) DestroyIcon(FClassLargeIcon);
    FClassSmallIcon = FClassLargeIcon = nullptr;
}

bool TWin32Backend::WindowScreenOrigin(TWindowId window, int32_t& x, int32_t& y) {
    TWindow* w = Find(window);
    if (!w) return false;
    POINT origin{0, 0};
    if (!ClientToScreen(w->Handle, &origin)) return false;
    x = origin.x;
    y = origin.y;
    return true;
}

int32_t TWin32Backend::ScreenPixelsPerInch() {
    using TDpiForSystem = UINT(WINAPI*)();
    if (auto dpi = reinterpret_cast<TDpiForSystem>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForSystem"))))
        return int32_t(dpi());
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

bool TWin32Backend::ShowNativeMessageBox(const std::string& title, const std::string& text, TWindowId owner) {
    const TWindow* w = Find(owner);
    return MessageBoxW(w ? w->Handle : nullptr, widen(text).c_str(), widen(title).c_str(), MB_OK | MB_ICONERROR) != 0;
}

// [SECTION] Task bar

void TWin32Backend::SetTaskbarProgress(TWindowId window, const TTaskbarProgress& progress) {
    TWindow* w = Find(window);
    if (!w) return;
    w->Taskbar = progress;
    ShowTaskbarProgress(*w);
}

void TWin32Backend::ShowTaskbarProgress(const TWindow& window) {
    if (!window.HasTaskbarButton || !FTaskbarList) return;
    const TTaskbarProgress& progress = window.Taskbar;
    // The value after the state: set on a state of no progress or the moving
    // bar, it would turn the bar NORMAL again.
    switch (progress.State) {
        case TTaskbarState::tsNone: FTaskbarList->SetProgressState(window.Handle, TBPF_NOPROGRESS); return;
        case TTaskbarState::tsIndeterminate: FTaskbarList->SetProgressState(window.Handle, TBPF_INDETERMINATE); return;
        case TTaskbarState::tsNormal: FTaskbarList->SetProgressState(window.Handle, TBPF_NORMAL); break;
        case TTaskbarState::tsPaused: FTaskbarList->SetProgressState(window.Handle, TBPF_PAUSED); break;
        case TTaskbarState::tsError: FTaskbarList->SetProgressState(window.Handle, TBPF_ERROR); break;
    }
    // Parts of a million: finer than any task bar button's pixels.
    constexpr ULONGLONG total = 1'000'000;
    const double fraction = std::clamp(progress.Fraction, 0.0, 1.0);
    FTaskbarList->SetProgressValue(window.Handle, ULONGLONG(std::llround(fraction * double(total))), total);
}

// [SECTION] Present

void TWin32Backend::UpdateSeen(TWindowId id, TWindow& window) {
    const bool seen = !window.Minimised && !window.Covered;
    if (seen == window.Seen) return;
    window.Seen = seen;
    TBackendEvent event;
    event.Kind = seen ? TBackendEvent::TKind::Shown : TBackendEvent::TKind::Hidden;
    event.Window = id;
    Push(event);
}

namespace {

// Whether a window above another may hide what lies below it: shown, not
// minimised, neither see-through nor cloaked (a window on another virtual
// desktop, a suspended app's).
bool hidesBelow(HWND hwnd) {
    if (!IsWindowVisible(hwnd) || IsIconic(hwnd)) return false;
    if (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) return false;
    using TGetAttribute = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);
    static const auto getAttribute = [] {
        HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
        if (!dwm) return TGetAttribute{};
        return reinterpret_cast<TGetAttribute>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmGetWindowAttribute")));
    }();
    DWORD cloaked = 0;
    constexpr DWORD Cloaked = 14;  // DWMWA_CLOAKED
    return !(getAttribute && SUCCEEDED(getAttribute(hwnd, Cloaked, &cloaked, sizeof cloaked)) && cloaked);
}

}  // namespace

// Nothing of the window's client area is on the screen: it is off every
// monitor, or the windows above it cover it whole. Worked out from the
// windows' places, since a desktop that composes windows keeps a covered
// window's whole region, and Wine leaves the clipping of its top-level
// windows to the X server.
bool TWin32Backend::CoveredWhole(HWND hwnd) {
    RECT client{};
    POINT origin{0, 0};
    if (!GetClientRect(hwnd, &client) || !ClientToScreen(hwnd, &origin)) return false;
    OffsetRect(&client, origin.x, origin.y);
    const RECT screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                      GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                      GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    RECT seen{};
    if (!IntersectRect(&seen, &client, &screen)) return true;
    if (!FVisible) FVisible = CreateRectRgn(0, 0, 0, 0);
    if (!FAbove) FAbove = CreateRectRgn(0, 0, 0, 0);
    if (!FVisible || !FAbove) return false;
    SetRectRgn(FVisible, seen.left, seen.top, seen.right, seen.bottom);
    for (HWND above = GetWindow(hwnd, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
        RECT place{};
        if (!hidesBelow(above) || !GetWindowRect(above, &place)) continue;
        SetRectRgn(FAbove, place.left, place.top, place.right, place.bottom);
        if (CombineRgn(FVisible, FVisible, FAbove, RGN_DIFF) == NULLREGION) return true;
    }
    return false;
}

namespace {

// The backend whose covered windows wait for the desktop to change; set
// while WatchCovered's hook is installed.
thread_local TWin32Backend* coveredWatcher = nullptr;

void CALLBACK desktopChanged(HWINEVENTHOOK, DWORD, HWND, LONG object, LONG, DWORD, DWORD) {
    // Not the pointer's or the caret's moves; any other change of windows
    // or of the focus may uncover. Rechecks are coalesced (DesktopChanged).
    if (object != OBJID_CURSOR && object != OBJID_CARET && coveredWatcher) coveredWatcher->DesktopChanged();
}

}  // namespace

// While a window is covered whole, any top-level window's change of place,
// order or visibility may uncover it, and no message says so when the
// desktop keeps the covered pixels: the changes are watched (in this
// thread's message loop) until every window can be seen again.
void TWin32Backend::WatchCovered() {
    const bool anyCovered =
        std::any_of(FWindows.begin(), FWindows.end(), [](const auto& w) { return w.second.Covered; });
    if (anyCovered && !FDesktopHook) {
        // From the foreground's change to any window's move. (Wine 8
        // reports the focus and the foreground, not other windows' moves.)
        FDesktopHook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_OBJECT_LOCATIONCHANGE, nullptr, desktopChanged, 0,
                                       0, WINEVENT_OUTOFCONTEXT);
        if (FDesktopHook) coveredWatcher = this;
    } else if (!anyCovered && FDesktopHook) {
        UnhookWinEvent(FDesktopHook);
        FDesktopHook = nullptr;
        coveredWatcher = nullptr;
    }
}

void TWin32Backend::DesktopChanged() {
    // The hook may be called in the middle of the change (from inside this
    // thread's own DestroyWindow): the windows are looked at once it is over.
    if (FRecheckPosted) return;
    for (const auto& [id, window] : FWindows)
        if (window.Covered) {
            FRecheckPosted = PostMessageW(window.Handle, RecheckCovered, 0, 0) != FALSE;
            return;
        }
}

void TWin32Backend::RecheckCoveredWindows() {
    FRecheckPosted = false;
    for (auto& [id, window] : FWindows)
        if (window.Covered && !CoveredWhole(window.Handle)) {
            window.Covered = false;
            UpdateSeen(id, window);
        }
    WatchCovered();
}

void TWin32Backend::Present(TWindowId window, const TBitmap& surface, const TRect& area) {
    TWindow* w = Find(window);
    if (!w || w->Minimised) return;
    if (w->Covered != CoveredWhole(w->Handle)) {
        w->Covered = !w->Covered;
        UpdateSeen(window, *w);
        WatchCovered();
    }
    if (w->Covered) return;
    const TRect clipped = Intersect(area, {0, 0, surface.Width(), surface.Height()});
    if (clipped.IsEmpty()) return;
    // The surface's rows are DIB rows (three bytes a pixel, padded to four
    // bytes): the rows of `area` are handed over in place, as a DIB whose
    // first row in memory is the lowest address of them.
    const int32_t rows = int32_t(clipped.Height());
    const bool topDown = surface.RowStride() > 0;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = surface.Width();
    info.bmiHeader.biHeight = topDown ? -rows : rows;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const uint8_t* first = surface.ScanLine(topDown ? clipped.Top : clipped.Bottom - 1);
    SetDIBitsToDevice(w->Dc, clipped.Left, clipped.Top, DWORD(clipped.Width()), DWORD(rows), clipped.Left, 0, 0,
                      UINT(rows), first, &info, DIB_RGB_COLORS);
    GdiFlush();
    if (FOptions.QuitAfterFirstPresent && !FPresented) PostQuitMessage(0);
    FPresented = true;
}

// [SECTION] Waiting

int64_t TWin32Backend::NowMs() { return int64_t(GetTickCount64()); }

void TWin32Backend::Wake() { SetEvent(FWake); }

bool TWin32Backend::WaitEvent(TBackendEvent& event, int64_t timeoutMs) {
    const int64_t start = NowMs();
    for (;;) {
        MSG message;
        while (FPending.empty() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                TBackendEvent quit;
                quit.Kind = TBackendEvent::TKind::Quit;
                Push(quit);
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (!FPending.empty()) {
            event = std::move(FPending.front());
            FPending.pop_front();
            return true;
        }
        DWORD wait = INFINITE;
        if (timeoutMs >= 0) {
            const int64_t left = timeoutMs - (NowMs() - start);
            if (left <= 0) return false;
            wait = DWORD(std::min<int64_t>(left, INT_MAX));
        }
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &FWake, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_TIMEOUT) return false;
        if (woke == WAIT_FAILED) throw EOutOfResources("The message loop's wait failed");
    }
}

// [SECTION] Messages

bool TWin32Backend::HandleMessage(HWND hwnd, unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
    using K = TBackendEvent::TKind;
    const TWindowId id = IdOf(hwnd);
    if (id == 0) return false;
    TWindow& window = FWindows[id];
    if (message == FTaskbarButtonCreated && FTaskbarButtonCreated) {
        // The list is made at the first button, and the button shows what
        // the window was last given (a restarted shell shows nothing).
        if (!FTaskbarList) {
            if (!FOptions.MakeTaskbarList) {
                const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
                FComStarted = FComStarted || SUCCEEDED(started);
                void* list = nullptr;
                const HRESULT made =
                    CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &list);
                if (SUCCEEDED(made)) FTaskbarList = static_cast<ITaskbarList3*>(list);
            } else {
                FTaskbarList = FOptions.MakeTaskbarList();
            }
            if (FTaskbarList && FAILED(FTaskbarList->HrInit())) {
                FTaskbarList->Release();
                FTaskbarList = nullptr;
            }
        }
        window.HasTaskbarButton = true;
        ShowTaskbarProgress(window);
        result = 0;
        return true;
    }
    TBackendEvent event;
    event.Window = id;
    const auto mouse = [&](K kind, TMouseButton button) {
        event.Kind = kind;
        event.Button = button;
        event.X = GET_X_LPARAM(lParam);
        event.Y = GET_Y_LPARAM(lParam);
        event.Shift = shiftState();
        if (kind == K::MouseDown) SetCapture(hwnd);
        if (kind == K::MouseUp) ReleaseCapture();
        Push(event);
        result = 0;
        return true;
    };
    switch (message) {
        case WM_MOUSEACTIVATE:
            if (!window.Tooltip) return false;
            result = MA_NOACTIVATE;
            return true;
        case WM_NCHITTEST:
            // The pointer goes through a tooltip to the window below it.
            if (!window.Tooltip) return false;
            result = HTTRANSPARENT;
            return true;
        case WM_CLOSE:
            event.Kind = K::Close;
            Push(event);
            result = 0;
            return true;
        case WM_ERASEBKGND:
            result = 1;  // the next paint covers it all
            return true;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(hwnd, &paint);
            EndPaint(hwnd, &paint);
            event.Kind = K::Exposed;
            event.Area = {paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right, paint.rcPaint.bottom};
            // A part to paint is a part that can be seen.
            if (!window.Minimised && !event.Area.IsEmpty()) {
                if (window.Covered) {
                    window.Covered = false;
                    UpdateSeen(id, window);
                    WatchCovered();
                }
                Push(event);
            }
            result = 0;
            return true;
        }
        case WM_SIZE:
            window.Minimised = wParam == SIZE_MINIMIZED;
            UpdateSeen(id, window);
            if (!window.Minimised) {
                event.Kind = K::Resize;
                event.X = LOWORD(lParam);
                event.Y = HIWORD(lParam);
                Push(event);
            }
            result = 0;
            return true;
        case WM_DPICHANGED: {
            // The window moves where the system suggests; the form then
            // lays itself out again at the new density and sets its size.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            PickIcons(window, LOWORD(wParam));
            event.Kind = K::DensityChanged;
            event.X = LOWORD(wParam);
            Push(event);
            result = 0;
            return true;
        }
        case WM_MOUSEMOVE:
            if (!window.Tracking) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
                window.Tracking = TrackMouseEvent(&track) != FALSE;
            }
            return mouse(K::MouseMove, TMouseButton::mbLeft);
        case WM_MOUSELEAVE:
            window.Tracking = false;
            event.Kind = K::MouseLeave;
            Push(event);
            result = 0;
            return true;
        case WM_LBUTTONDOWN: return mouse(K::MouseDown, TMouseButton::mbLeft);
        case WM_LBUTTONUP: return mouse(K::MouseUp, TMouseButton::mbLeft);
        case WM_RBUTTONDOWN: return mouse(K::MouseDown, TMouseButton::mbRight);
        case WM_RBUTTONUP: return mouse(K::MouseUp, TMouseButton::mbRight);
        case WM_MBUTTONDOWN: return mouse(K::MouseDown, TMouseButton::mbMiddle);
        case WM_MBUTTONUP: return mouse(K::MouseUp, TMouseButton::mbMiddle);
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            event.Kind = message == WM_KEYDOWN || message == WM_SYSKEYDOWN ? K::KeyDown : K::KeyUp;
            event.Key = keyOf(wParam);
            event.Shift = shiftState();
            // A key's release carries the text its press typed. Alt's
            // characters (WM_SYSCHAR) stay the system's menu keys.
            if (message == WM_KEYDOWN) {
                event.KeyText = utf8Of(takeTypedUnits(hwnd));
                window.TypedBy[wParam] = event.KeyText;
            } else if (const auto typed = window.TypedBy.find(wParam); typed != window.TypedBy.end()) {
                if (message == WM_KEYUP) event.KeyText = typed->second;
                window.TypedBy.erase(typed);
            }
            Push(event);
            // Alt+F4 and the system menu's keys stay the system's.
            if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) return false;
            result = 0;
            return true;
        case WM_CHAR: {
            // Characters that no key press took: an input method's, a
            // pasted or injected one. A pair's high half waits for the low.
            const auto unit = wchar_t(wParam);
            if (unit >= 0xD800 && unit < 0xDC00) {
                window.HighSurrogate = unit;
                result = 0;
                return true;
            }
            std::wstring units;
            if (window.HighSurrogate) units += std::exchange(window.HighSurrogate, L'\0');
            units += unit;
            const std::string text = utf8Of(units);
            if (!text.empty()) {
                // Typed text reaches the program as a key that has no key of
                // its own: pressed and released.
                event.Kind = K::KeyDown;
                event.KeyText = text;
                event.Shift = shiftState();
                Push(event);
                event.Kind = K::KeyUp;
                Push(event);
            }
            result = 0;
            return true;
        }
        case RecheckCovered:
            RecheckCoveredWindows();
            result = 0;
            return true;
        case WM_GETOBJECT:
            return AnswerGetObject(hwnd, id, wParam, lParam, result);
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            event.Kind = message == WM_SETFOCUS ? K::FocusGained : K::FocusLost;
            Push(event);
            result = 0;
            return true;
        default: return false;
    }
}

}  // namespace gleam
