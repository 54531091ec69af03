// The Win32 backend fed crafted window messages: what each one turns into
// for the message loop, and what Present puts into the window's pixels.

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/backends/win32/Win32Backend.h"

#include <algorithm>
#include <thread>
#include <vector>

#include <gleamgauge/platform/graphics/Bitmap.h>

namespace gleam {
namespace {

using K = TBackendEvent::TKind;

class Win32BackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        TWindowOptions options;
        options.Caption = "Größe";
        options.ClientWidth = 40;
        options.ClientHeight = 20;
        Window = Backend.CreateNativeWindow(options);
        Handle = FindWindowW(nullptr, L"Gr\u00f6\u00dfe");
        ASSERT_NE(Handle, nullptr) << "the caption is the UTF-8 one";
        Drain();
    }

    // Every event waiting now.
    std::vector<TBackendEvent> Drain() {
        std::vector<TBackendEvent> events;
        TBackendEvent event;
        while (Backend.WaitEvent(event, 0)) events.push_back(event);
        return events;
    }

    std::vector<TBackendEvent> After(UINT message, WPARAM wParam, LPARAM lParam) {
        SendMessageW(Handle, message, wParam, lParam);
        return Drain();
    }

    TWin32Backend Backend;
    TWindowId Window = 0;
    HWND Handle = nullptr;
};

TEST_F(Win32BackendTest, MouseMessagesBecomeButtonEventsAtTheirPoint) {
    struct Case {
        UINT Message;
        K Kind;
        TMouseButton Button;
    };
    const Case cases[] = {
        {WM_LBUTTONDOWN, K::MouseDown, TMouseButton::mbLeft},  {WM_LBUTTONUP, K::MouseUp, TMouseButton::mbLeft},
        {WM_RBUTTONDOWN, K::MouseDown, TMouseButton::mbRight}, {WM_RBUTTONUP, K::MouseUp, TMouseButton::mbRight},
        {WM_MBUTTONDOWN, K::MouseDown, TMouseButton::mbMiddle}, {WM_MBUTTONUP, K::MouseUp, TMouseButton::mbMiddle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        const auto events = After(c.Message, 0, MAKELPARAM(12, 34));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Kind, c.Kind);
        EXPECT_EQ(events[0].Button, c.Button);
        EXPECT_EQ(events[0].Window, Window);
        EXPECT_EQ(events[0].X, 12);
        EXPECT_EQ(events[0].Y, 34);
    }
    // No double-click messages: the platform layer counts the clicks.
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"GleamGaugeWindow", &info));
    EXPECT_EQ(info.style & CS_DBLCLKS, 0u);
}

TEST_F(Win32BackendTest, VirtualKeysBecomeOurKeys) {
    const std::pair<WPARAM, TKey> keys[] = {
        {VK_SPACE, TKey::Space}, {VK_RETURN, TKey::Return}, {VK_TAB, TKey::Tab},
        {VK_ESCAPE, TKey::Escape}, {'A', TKey::Other},
    };
    for (const auto& [virtualKey, key] : keys) {
        SCOPED_TRACE(virtualKey);
        auto events = After(WM_KEYDOWN, virtualKey, 1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Kind, K::KeyDown);
        EXPECT_EQ(events[0].Key, key);
        events = After(WM_KEYUP, virtualKey, LPARAM(0xC0000001));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Kind, K::KeyUp);
        EXPECT_EQ(events[0].Key, key);
    }
}

// What a key types travels with it: the characters TranslateMessage posted
// behind the key's message, surrogate pairs joined. F5 translates to no
// character, so the queue holds only the crafted ones.
TEST_F(Win32BackendTest, KeysCarryTheTextTheyTypeAsUtf8) {
    const std::pair<std::vector<WPARAM>, std::string> cases[] = {
        {{'a'}, "a"},
        {{0xE9}, "\xC3\xA9"},
        {{0x20AC}, "\xE2\x82\xAC"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},  // U+1F600 in two halves
        {{0xDE00}, ""},                            // a low half alone is no character
        {{}, ""},
    };
    for (const auto& [units, text] : cases) {
        SCOPED_TRACE(text);
        PostMessageW(Handle, WM_KEYDOWN, VK_F5, 1);
        for (WPARAM unit : units) PostMessageW(Handle, WM_CHAR, unit, 1);
        auto events = Drain();
        ASSERT_EQ(events.size(), 1u) << "the characters are the key's, not events of their own";
        EXPECT_EQ(events[0].Kind, K::KeyDown);
        EXPECT_EQ(events[0].KeyText, text);
        events = After(WM_KEYUP, VK_F5, LPARAM(0xC0000001));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].KeyText, text) << "the release carries what the press typed";
    }
    // A character that follows a message other than the key's is not the key's.
    PostMessageW(Handle, WM_KEYDOWN, VK_F5, 1);
    PostMessageW(Handle, WM_NULL, 0, 0);
    PostMessageW(Handle, WM_CHAR, 'b', 1);
    const auto events = Drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].KeyText, "");
    EXPECT_EQ(events[1].KeyText, "b");
}

// Characters of no key (an input method's): each arrives as a key of its
// own, pressed and released; a pair's halves may come in two messages.
TEST_F(Win32BackendTest, CharactersOfNoKeyArriveAsTypedText) {
    EXPECT_TRUE(After(WM_CHAR, 0xD83D, 1).empty()) << "half a character";
    auto events = After(WM_CHAR, 0xDE00, 1);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Kind, K::KeyDown);
    EXPECT_EQ(events[1].Kind, K::KeyUp);
    for (const TBackendEvent& event : events) {
        EXPECT_EQ(event.Key, TKey::Other);
        EXPECT_EQ(event.KeyText, "\xF0\x9F\x98\x80");
        EXPECT_EQ(event.Window, Window);
    }
    // A high half that no low half follows is dropped with it.
    EXPECT_TRUE(After(WM_CHAR, 0xD83D, 1).empty());
    events = After(WM_CHAR, 'x', 1);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].KeyText, "x");
    EXPECT_TRUE(After(WM_CHAR, 0xDE00, 1).empty()) << "a low half alone";
}

TEST_F(Win32BackendTest, CloseAsksAndLeavesTheWindowToTheProgram) {
    const auto events = After(WM_CLOSE, 0, 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, K::Close);
    EXPECT_TRUE(IsWindow(Handle)) << "only the program destroys its window";
    Backend.DestroyWindow(Window);
    EXPECT_FALSE(IsWindow(Handle));
}

TEST_F(Win32BackendTest, MinimisingHidesOnceAndRestoringShowsAndResizes) {
    auto events = After(WM_SIZE, SIZE_MINIMIZED, 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, K::Hidden);
    EXPECT_TRUE(After(WM_SIZE, SIZE_MINIMIZED, 0).empty()) << "hidden already";
    EXPECT_TRUE(After(WM_PAINT, 0, 0).empty()) << "nothing is painted while minimised";

    events = After(WM_SIZE, SIZE_RESTORED, MAKELPARAM(200, 100));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Kind, K::Shown);
    EXPECT_EQ(events[1].Kind, K::Resize);
    EXPECT_EQ(events[1].X, 200);
    EXPECT_EQ(events[1].Y, 100);
}

// A window covered whole paints nothing: its present finds no visible part
// and reports it Hidden; once a part of it is to be painted again it is
// Shown, before that part's Exposed. Covered by another window (whose going
// uncovers it), and moved off the desktop.
TEST_F(Win32BackendTest, ACoveredWindowHidesAtItsPresentAndShowsWhenExposed) {
    Backend.ShowWindow(Window, true);
    SetWindowPos(Handle, nullptr, 50, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    UpdateWindow(Handle);
    Drain();
    TBitmap surface;
    surface.SetSize(40, 20);
    const auto kinds = [](const std::vector<TBackendEvent>& events) {
        std::vector<K> out;
        for (const TBackendEvent& event : events) out.push_back(event.Kind);
        return out;
    };
    Backend.Present(Window, surface, {0, 0, 40, 20});
    EXPECT_TRUE(Drain().empty()) << "a window in sight stays Shown";

    RECT outer{};
    GetWindowRect(Handle, &outer);
    HWND cover = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"cover", WS_POPUP | WS_VISIBLE, outer.left - 10,
                                 outer.top - 10, outer.right - outer.left + 20, outer.bottom - outer.top + 20, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(cover, nullptr);
    Drain();
    Backend.Present(Window, surface, {0, 0, 40, 20});
    EXPECT_EQ(kinds(Drain()), std::vector<K>{K::Hidden});
    Backend.Present(Window, surface, {0, 0, 40, 20});
    EXPECT_TRUE(Drain().empty()) << "hidden already";
    DestroyWindow(cover);
    auto events = Drain();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const TBackendEvent& e) { return e.Kind == K::Shown; }), 1)
        << "uncovered: seen again";

    SetWindowPos(Handle, nullptr, -10000, -10000, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Drain();
    Backend.Present(Window, surface, {0, 0, 40, 20});
    EXPECT_EQ(kinds(Drain()), std::vector<K>{K::Hidden});
    // Asked to paint: a part can be seen.
    InvalidateRect(Handle, nullptr, FALSE);
    UpdateWindow(Handle);
    EXPECT_EQ(kinds(Drain()), (std::vector<K>{K::Shown, K::Exposed}));
}

// Icons from 16 to 256 pixels, each a square of its own colour: the window's
// small and big icons (and the class's) are the images of the system's icon
// sides, picked again when the density changes.
TEST_F(Win32BackendTest, IconsComeFromTheImagesOfTheSidesTheSystemAsksFor) {
    std::vector<TIconImage> icons;
    for (const int32_t side : {16, 24, 32, 48, 64, 128, 256}) {
        TIconImage icon{side, side, {}};
        for (int32_t i = 0; i < side * side; ++i)
            icon.Rgba.insert(icon.Rgba.end(), {uint8_t(side - 1), 20, 200, 255});
        icons.push_back(std::move(icon));
    }
    // The side of an icon and the red of its top-left pixel, which tells
    // the image it was made from.
    const auto describe = [](HICON icon) -> std::pair<int, int> {
        ICONINFO info{};
        if (!icon || !GetIconInfo(icon, &info)) return {0, 0};
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, info.hbmColor);
        const COLORREF pixel = GetPixel(dc, 0, 0);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        return {int(bitmap.bmWidth), int(GetRValue(pixel))};
    };
    const auto windowIcon = [&](WPARAM which) {
        return describe(reinterpret_cast<HICON>(SendMessageW(Handle, WM_GETICON, which, 0)));
    };
    Backend.SetWindowIcons(Window, icons);
    const int small = GetSystemMetrics(SM_CXSMICON), big = GetSystemMetrics(SM_CXICON);
    ASSERT_EQ(small, 16) << "at 96 dpi";
    ASSERT_EQ(big, 32);
    EXPECT_EQ(windowIcon(ICON_SMALL), std::make_pair(16, 15));
    EXPECT_EQ(windowIcon(ICON_BIG), std::make_pair(32, 31));
    EXPECT_EQ(describe(reinterpret_cast<HICON>(GetClassLongPtrW(Handle, GCLP_HICON))), std::make_pair(32, 31));
    EXPECT_EQ(describe(reinterpret_cast<HICON>(GetClassLongPtrW(Handle, GCLP_HICONSM))), std::make_pair(16, 15));

    // At twice the density: 32 and 64. At five times (480 dpi) the big icon
    // (160) comes from the 256 one.
    RECT place{};
    GetWindowRect(Handle, &place);
    After(WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&place));
    EXPECT_EQ(windowIcon(ICON_SMALL), std::make_pair(32, 31));
    EXPECT_EQ(windowIcon(ICON_BIG), std::make_pair(64, 63));
    After(WM_DPICHANGED, MAKEWPARAM(480, 480), reinterpret_cast<LPARAM>(&place));
    EXPECT_EQ(windowIcon(ICON_BIG), std::make_pair(256, 255));
    EXPECT_EQ(windowIcon(ICON_SMALL), std::make_pair(128, 127)) << "80 from the 128 one";
}

TEST_F(Win32BackendTest, ANewDensityMovesTheWindowAndIsReported) {
    RECT suggested{10, 20, 10 + 120, 20 + 80};
    const auto events = After(WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    // The move's own Resize first, then the density, at which the form
    // lays itself out again and sets its size.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().Kind, K::DensityChanged);
    EXPECT_EQ(events.back().X, 144);
    RECT placed{};
    GetWindowRect(Handle, &placed);
    EXPECT_EQ(placed.left, 10);
    EXPECT_EQ(placed.top, 20);
}

// A tooltip: a frameless popup over everything, out of the task bar, at its
// anchor below the owner's client point, on the owner's monitor; the
// pointer goes through it and it is never activated.
TEST_F(Win32BackendTest, TooltipIsANonActivatingPopupBelowItsAnchor) {
    SetWindowPos(Handle, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    POINT origin{0, 0};
    ClientToScreen(Handle, &origin);
    TWindowOptions options;
    options.Caption = "Copying files";
    options.ClientWidth = 70;
    options.ClientHeight = 21;
    options.Owner = Window;
    options.Kind = TWindowKind::Tooltip;
    options.Anchor = {10, 5, 11, 25};
    const TWindowId tip = Backend.CreateNativeWindow(options);
    HWND tipHandle = FindWindowW(nullptr, L"Copying files");
    ASSERT_NE(tipHandle, nullptr);
    const LONG_PTR style = GetWindowLongPtrW(tipHandle, GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrW(tipHandle, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_EQ(exStyle & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE),
              WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE);
    EXPECT_EQ(GetWindow(tipHandle, GW_OWNER), Handle);
    RECT placed{};
    GetWindowRect(tipHandle, &placed);
    EXPECT_EQ(placed.left, origin.x + 10);
    EXPECT_EQ(placed.top, origin.y + 25);
    EXPECT_EQ(placed.right - placed.left, 70) << "no frame: the window is its client area";
    EXPECT_EQ(SendMessageW(tipHandle, WM_NCHITTEST, 0, MAKELPARAM(placed.left + 1, placed.top + 1)), HTTRANSPARENT);
    EXPECT_EQ(SendMessageW(tipHandle, WM_MOUSEACTIVATE, WPARAM(Handle), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_NOACTIVATE);
    EXPECT_NE(SendMessageW(Handle, WM_NCHITTEST, 0, MAKELPARAM(origin.x + 1, origin.y + 1)), HTTRANSPARENT)
        << "an ordinary window keeps the pointer";
    Backend.ShowWindow(Window, true);
    SetActiveWindow(Handle);
    Backend.ShowWindow(tip, true);
    EXPECT_TRUE(IsWindowVisible(tipHandle));
    EXPECT_NE(GetActiveWindow(), tipHandle) << "showing it activates nothing";
    Backend.DestroyWindow(tip);
    EXPECT_FALSE(IsWindow(tipHandle));
    Drain();
}

TEST_F(Win32BackendTest, FocusMessagesBecomeFocusEvents) {
    auto events = After(WM_SETFOCUS, 0, 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, K::FocusGained);
    events = After(WM_KILLFOCUS, 0, 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, K::FocusLost);
}

TEST_F(Win32BackendTest, WakeFromAnotherThreadEndsAnEndlessWait) {
    std::thread waker([this] { Backend.Wake(); });
    TBackendEvent event;
    EXPECT_FALSE(Backend.WaitEvent(event, -1));
    waker.join();
    EXPECT_FALSE(Backend.WaitEvent(event, 5)) << "nothing came: the wait times out";
}

// Present copies exactly the given rectangle, whichever way the surface's
// rows run: a 3 x 3 surface with a different colour in every pixel, of which
// only the bottom-right 2 x 2 is presented over a window cleared to black.
TEST_F(Win32BackendTest, PresentCopiesTheRectangleInBothRowOrders) {
    Backend.ShowWindow(Window, true);
    UpdateWindow(Handle);
    Drain();
    for (TRowOrder order : {TRowOrder::TopDown, TRowOrder::BottomUp}) {
        SCOPED_TRACE(order == TRowOrder::TopDown ? "top-down" : "bottom-up");
        HDC dc = GetDC(Handle);
        RECT all{0, 0, 40, 20};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        TBitmap surface(order);
        surface.SetSize(3, 3);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 3; ++x) surface.Row(y)[x] = {uint8_t(10 + x), uint8_t(20 + y), 200};
        Backend.Present(Window, surface, {1, 1, 3, 3});
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                const COLORREF expected = x >= 1 && y >= 1 ? RGB(200, 20 + y, 10 + x) : RGB(0, 0, 0);
                EXPECT_EQ(GetPixel(dc, x, y), expected) << "pixel " << x << ", " << y;
            }
        ReleaseDC(Handle, dc);
    }
}

}  // namespace
}  // namespace gleam
