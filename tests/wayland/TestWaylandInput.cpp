// The Wayland connection's input: the seat's pointer and keyboard events of
// the test compositor turned into the message loop's events, at a window
// laid out for 192 dpi (two pixels a logical unit).

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TestCompositor.h"
#include "platform/backends/wayland/WaylandConnection.h"

namespace gleam {
namespace {

using testing::TTestCompositor;
using K = TBackendEvent::TKind;

struct WaylandInputTest : ::testing::Test {
    TTestCompositor Compositor{false};
    std::unique_ptr<TWaylandConnection> Connection;
    TWindowId Window = 0;

    void SetUp() override {
        setenv("WAYLAND_SOCKET", std::to_string(Compositor.ClientSocket()).c_str(), 1);
        Compositor.ServeWhile([this] { Connection = std::make_unique<TWaylandConnection>(); });
        Compositor.SetClient(Connection->Globals().Display);
        TWindowOptions options;
        options.ClientWidth = 200;
        options.ClientHeight = 100;
        options.PixelsPerInch = 192;
        Window = Connection->MakeWindow(options).Id();
        Compositor.Pump();
        Events();  // whatever the start-up told
    }
    // The events the connection has posted since the last call.
    std::vector<TBackendEvent> Events() {
        Compositor.Pump();
        std::vector<TBackendEvent> events;
        TBackendEvent event;
        while (Connection->TakeAny(event)) events.push_back(event);
        return events;
    }
    // Waits up to `ms` for what the connection does by itself (key repeat).
    std::vector<TBackendEvent> EventsWithin(int64_t ms) {
        Connection->Dispatch(ms);
        return Events();
    }
};

// Positions in pixels of the window's density; each button is itself.
TEST_F(WaylandInputTest, PointerEventsInPixelsWithTheirButtons) {
    Compositor.PointerEnter(10.5, 4.25);
    std::vector<TBackendEvent> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, K::MouseMove);
    EXPECT_EQ(events[0].Window, Window);
    EXPECT_EQ(events[0].X, 21);
    EXPECT_EQ(events[0].Y, 8);

    struct TCase {
        uint32_t Button;
        TMouseButton Expected;
    };
    for (const TCase c : {TCase{BTN_LEFT, TMouseButton::mbLeft}, TCase{BTN_RIGHT, TMouseButton::mbRight},
                          TCase{BTN_MIDDLE, TMouseButton::mbMiddle}}) {
        Compositor.PointerButton(c.Button, true);
        Compositor.PointerButton(c.Button, false);
        events = Events();
        ASSERT_EQ(events.size(), 2u) << c.Button;
        EXPECT_EQ(events[0].Kind, K::MouseDown);
        EXPECT_EQ(events[1].Kind, K::MouseUp);
        for (const TBackendEvent& e : events) {
            EXPECT_EQ(e.Button, c.Expected) << c.Button;
            EXPECT_EQ(e.X, 21);
            EXPECT_EQ(e.Y, 8);
        }
    }

    Compositor.PointerMotion(99.75, 49.5);
    events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].X, 199);
    EXPECT_EQ(events[0].Y, 99);
    Compositor.PointerLeave();
    events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, K::MouseLeave);
    // Gone: what the pointer does elsewhere is not ours.
    Compositor.PointerMotion(3, 3);
    Compositor.PointerButton(BTN_LEFT, true);
    EXPECT_EQ(Events().size(), 0u);
}

// The modifiers held go with keys and clicks alike.
TEST_F(WaylandInputTest, ModifiersGoWithKeysAndClicks) {
    Compositor.KeyboardEnter();
    Compositor.PointerEnter(1, 1);
    Events();
    struct TCase {
        std::vector<const char*> Held;
        TShiftState Shift;
    };
    const TCase cases[] = {
        {{}, 0},
        {{XKB_MOD_NAME_SHIFT}, TShiftState(TShiftFlag::ssShift)},
        {{XKB_MOD_NAME_CTRL}, TShiftState(TShiftFlag::ssCtrl)},
        {{XKB_MOD_NAME_ALT}, TShiftState(TShiftFlag::ssAlt)},
        {{XKB_MOD_NAME_CTRL, XKB_MOD_NAME_SHIFT}, TShiftState(TShiftFlag::ssCtrl) | TShiftState(TShiftFlag::ssShift)},
    };
    for (const TCase& c : cases) {
        Compositor.Modifiers(c.Held);
        Compositor.Key(KEY_B, true);
        Compositor.PointerButton(BTN_LEFT, true);
        Compositor.PointerMotion(2, 2);
        const std::vector<TBackendEvent> events = Events();
        ASSERT_EQ(events.size(), 3u);
        for (const TBackendEvent& e : events) EXPECT_EQ(e.Shift, c.Shift) << int(e.Kind);
        Compositor.PointerButton(BTN_LEFT, false);
        Compositor.Key(KEY_B, false);
        Events();
    }
}

// A compositor may still send pointer events for a surface the program has
// just destroyed: they belong to no window any more.
TEST_F(WaylandInputTest, NoPointerEventsForADestroyedWindow) {
    Compositor.PointerEnter(5, 5);
    Events();
    Connection->DestroyWindow(Window);
    Compositor.PointerMotion(6, 6);
    Compositor.PointerButton(BTN_LEFT, true);
    EXPECT_EQ(Events().size(), 0u);
}

// Keys come through the compositor's keymap with the modifiers it reports:
// Shift makes capitals, and Shift+Tab is still Tab, with Shift.
TEST_F(WaylandInputTest, KeysThroughTheKeymapWithTheirModifiers) {
    Compositor.KeyboardEnter();
    std::vector<TBackendEvent> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, K::FocusGained);

    struct TCase {
        std::vector<const char*> Modifiers;
        uint32_t Key;
        uint32_t KeySym;
        std::string Text;
        TKey Expected;
        bool Shift;
    };
    const TCase cases[] = {
        {{}, KEY_A, XKB_KEY_a, "a", TKey::Other, false},
        {{XKB_MOD_NAME_SHIFT}, KEY_A, XKB_KEY_A, "A", TKey::Other, true},
        {{}, KEY_TAB, XKB_KEY_Tab, "\t", TKey::Tab, false},
        {{XKB_MOD_NAME_SHIFT}, KEY_TAB, XKB_KEY_ISO_Left_Tab, "", TKey::Tab, true},  // no character
        {{}, KEY_SPACE, XKB_KEY_space, " ", TKey::Space, false},
    };
    for (const TCase& c : cases) {
        Compositor.Modifiers(c.Modifiers);
        Compositor.Key(c.Key, true);
        Compositor.Key(c.Key, false);
        events = Events();
        ASSERT_EQ(events.size(), 2u) << c.Text;
        EXPECT_EQ(events[0].Kind, K::KeyDown);
        EXPECT_EQ(events[1].Kind, K::KeyUp);
        const TBackendEvent& down = events[0];
        EXPECT_EQ(down.Window, Window);
        EXPECT_EQ(down.KeyCode, c.Key + 8) << "X key codes are evdev codes + 8";
        EXPECT_EQ(down.KeySym, c.KeySym) << c.Text;
        EXPECT_EQ(down.KeyText, c.Text);
        EXPECT_EQ(down.Key, c.Expected) << c.Text;
        EXPECT_EQ((down.Shift & TShiftState(TShiftFlag::ssShift)) != 0, c.Shift) << c.Text;
    }
}

// A held key repeats at the compositor's rate (here every 2 ms, at once)
// until it is released or the window loses the keyboard.
TEST_F(WaylandInputTest, AHeldKeyRepeatsUntilReleasedOrTheFocusGoes) {
    Compositor.KeyboardEnter();
    Compositor.RepeatInfo(500, 0);
    Events();
    const auto repeatsOf = [&](uint32_t key) {
        Compositor.Key(key, true);
        int repeats = -1;  // the press itself
        for (int round = 0; round < 100 && repeats < 5; ++round)
            for (const TBackendEvent& e : EventsWithin(10))
                if (e.Kind == K::KeyDown) ++repeats;
        return repeats;
    };
    const auto noMoreRepeats = [&](const char* why) {
        for (int round = 0; round < 5; ++round)
            for (const TBackendEvent& e : EventsWithin(5)) EXPECT_NE(e.Kind, K::KeyDown) << why;
    };

    EXPECT_GE(repeatsOf(KEY_A), 5) << "held for up to a second, repeating every 2 ms";
    Compositor.Key(KEY_A, false);
    noMoreRepeats("repeating after the release");

    EXPECT_GE(repeatsOf(KEY_A), 5);
    Compositor.KeyboardLeave();
    std::vector<TBackendEvent> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().Kind, K::FocusLost);
    noMoreRepeats("repeating without the focus");
}

}  // namespace
}  // namespace gleam
