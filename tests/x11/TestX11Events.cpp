// The X11 backend's reading of events and its shared-memory ordering, fed
// crafted events: no X server is needed.

#include <gtest/gtest.h>
#include <poll.h>
#include <xkbcommon/xkbcommon.h>

#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <tuple>
#include <vector>

#include "platform/backends/WakeFd.h"
#include "platform/backends/x11/X11Translate.h"

namespace gleam::x11 {
namespace {

using K = TBackendEvent::TKind;

constexpr xcb_window_t ourWindow = 0x400001;
constexpr xcb_window_t otherWindow = 0x600001;
constexpr uint8_t shmCompletion = 90;  // first_event + XCB_SHM_COMPLETION on a typical server

// The backend's side of translation: its windows and the atoms.
struct TFixture {
    TEventContext Context;
    std::map<xcb_window_t, TWindowState> Windows;

    TFixture() {
        Context.WmProtocols = 301;
        Context.WmDeleteWindow = 302;
        Context.NetWmPing = 303;
        Context.ShmCompletion = shmCompletion;
        Context.ScreenWidth = 1920;
        Context.ScreenHeight = 1080;
        TWindowState& w = Windows[ourWindow];
        w.Width = 291;
        w.Height = 66;
    }
    TWindowState& Ours() { return Windows[ourWindow]; }

    TTranslation Feed(const void* event) {
        return TranslateEvent(*static_cast<const xcb_generic_event_t*>(event), Context, [this](xcb_window_t id) {
            const auto it = Windows.find(id);
            return it == Windows.end() ? nullptr : &it->second;
        });
    }
    // The event the message loop gets, if any.
    std::optional<TBackendEvent> Delivered(const void* event) {
        TTranslation t = Feed(event);
        if (t.Action != TEventAction::Deliver && t.Action != TEventAction::DeliverKey) return std::nullopt;
        return t.Event;
    }
};

constexpr uint8_t synthetic = 0x80;

xcb_map_notify_event_t mapEvent(uint8_t type, xcb_window_t window = ourWindow) {
    xcb_map_notify_event_t e{};
    e.response_type = type;
    e.event = window;
    e.window = window;
    return e;
}

xcb_visibility_notify_event_t visibilityEvent(uint8_t state) {
    xcb_visibility_notify_event_t e{};
    e.response_type = XCB_VISIBILITY_NOTIFY;
    e.window = ourWindow;
    e.state = state;
    return e;
}

xcb_configure_notify_event_t configureEvent(uint16_t width, uint16_t height) {
    xcb_configure_notify_event_t e{};
    e.response_type = XCB_CONFIGURE_NOTIFY;
    e.event = ourWindow;
    e.window = ourWindow;
    e.width = width;
    e.height = height;
    return e;
}

xcb_key_press_event_t keyEvent(uint8_t type, xcb_keycode_t code, uint16_t state) {
    xcb_key_press_event_t e{};
    e.response_type = type;
    e.event = ourWindow;
    e.detail = code;
    e.state = state;
    return e;
}

//-----------------------------------------------------------------------------
// Whether the window can be seen
//-----------------------------------------------------------------------------

// A step of the window's life and what the message loop hears of it
// (nothing when it changes nothing).
struct TVisibilityStep {
    enum { Map, Unmap, Unobscured, Partly, Fully, SyntheticUnmap } What;
    std::optional<K> Heard;
};

void expectHeard(const std::vector<TVisibilityStep>& steps) {
    TFixture f;
    for (size_t i = 0; i < steps.size(); ++i) {
        xcb_map_notify_event_t map{};
        xcb_visibility_notify_event_t visibility{};
        const void* event = nullptr;
        switch (steps[i].What) {
            case TVisibilityStep::Map: map = mapEvent(XCB_MAP_NOTIFY); event = &map; break;
            case TVisibilityStep::Unmap: map = mapEvent(XCB_UNMAP_NOTIFY); event = &map; break;
            case TVisibilityStep::SyntheticUnmap:
                map = mapEvent(XCB_UNMAP_NOTIFY | synthetic);
                event = &map;
                break;
            case TVisibilityStep::Unobscured:
                visibility = visibilityEvent(XCB_VISIBILITY_UNOBSCURED);
                event = &visibility;
                break;
            case TVisibilityStep::Partly:
                visibility = visibilityEvent(XCB_VISIBILITY_PARTIALLY_OBSCURED);
                event = &visibility;
                break;
            case TVisibilityStep::Fully:
                visibility = visibilityEvent(XCB_VISIBILITY_FULLY_OBSCURED);
                event = &visibility;
                break;
        }
        const std::optional<TBackendEvent> heard = f.Delivered(event);
        ASSERT_EQ(heard.has_value(), steps[i].Heard.has_value()) << "step " << i;
        if (heard) {
            EXPECT_EQ(heard->Kind, *steps[i].Heard) << "step " << i;
            EXPECT_EQ(heard->Window, ourWindow);
        }
    }
}

TEST(X11Events, MappedAndNotCoveredWholeIsSeen) {
    using S = TVisibilityStep;
    // Shown, then covered in part (still seen), covered whole, uncovered.
    expectHeard({{S::Map, K::Shown}, {S::Unobscured, {}}, {S::Partly, {}}, {S::Fully, K::Hidden},
                 {S::Partly, K::Shown}, {S::Unobscured, {}}});
    // Minimised (the window manager unmaps it) and restored.
    expectHeard({{S::Map, K::Shown}, {S::Unmap, K::Hidden}, {S::Map, K::Shown}});
    // Covered whole, then minimised and restored: hidden until uncovered.
    expectHeard({{S::Map, K::Shown}, {S::Fully, K::Hidden}, {S::Unmap, {}}, {S::Map, {}}, {S::Unobscured, K::Shown}});
    // Another client's forged unmap changes nothing.
    expectHeard({{S::Map, K::Shown}, {S::SyntheticUnmap, {}}, {S::Partly, {}}});
}

TEST(X11Events, WindowsSelectWhatTellsWhetherTheyCanBeSeen) {
    EXPECT_TRUE(WindowEventMask & XCB_EVENT_MASK_VISIBILITY_CHANGE);
    EXPECT_TRUE(WindowEventMask & XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    EXPECT_TRUE(WindowEventMask & XCB_EVENT_MASK_EXPOSURE);
}

TEST(X11Events, EventsOfOtherWindowsAreNotOurs) {
    TFixture f;
    const auto map = mapEvent(XCB_MAP_NOTIFY, otherWindow);
    EXPECT_FALSE(f.Delivered(&map));
    xcb_expose_event_t expose{};
    expose.response_type = XCB_EXPOSE;
    expose.window = otherWindow;
    expose.width = 10;
    expose.height = 10;
    EXPECT_FALSE(f.Delivered(&expose));
    auto configure = configureEvent(500, 500);
    configure.window = otherWindow;
    EXPECT_FALSE(f.Delivered(&configure));
    EXPECT_EQ(f.Ours().Width, 291);
}

//-----------------------------------------------------------------------------
// Expose and size
//-----------------------------------------------------------------------------

TEST(X11Events, ExposeCoversExactlyItsRectangle) {
    struct TCase {
        int16_t X, Y;
        uint16_t Width, Height;
        TRect Area;  // right and bottom exclusive
    };
    const TCase cases[] = {
        {0, 0, 291, 66, {0, 0, 291, 66}},
        {8, 8, 273, 17, {8, 8, 281, 25}},
        {290, 65, 1, 1, {290, 65, 291, 66}},
    };
    for (const TCase& c : cases) {
        TFixture f;
        xcb_expose_event_t e{};
        e.response_type = XCB_EXPOSE;
        e.window = ourWindow;
        e.x = uint16_t(c.X);
        e.y = uint16_t(c.Y);
        e.width = c.Width;
        e.height = c.Height;
        const auto heard = f.Delivered(&e);
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->Kind, K::Exposed);
        EXPECT_EQ(heard->Area.Left, c.Area.Left);
        EXPECT_EQ(heard->Area.Top, c.Area.Top);
        EXPECT_EQ(heard->Area.Right, c.Area.Right);
        EXPECT_EQ(heard->Area.Bottom, c.Area.Bottom);
    }
}

TEST(X11Events, ResizeAlongEitherAxisAlone) {
    TFixture f;  // 291 x 66
    struct TCase {
        uint16_t Width, Height;
        bool Heard;
    };
    const TCase steps[] = {
        {400, 66, true},   // wider only
        {400, 66, false},  // a move: the same size again
        {400, 100, true},  // taller only
        {300, 80, true},   // both
        {300, 79, true},   // one pixel shorter
    };
    for (const TCase& s : steps) {
        const auto e = configureEvent(s.Width, s.Height);
        const auto heard = f.Delivered(&e);
        ASSERT_EQ(heard.has_value(), s.Heard) << s.Width << " x " << s.Height;
        if (heard) {
            EXPECT_EQ(heard->Kind, K::Resize);
            EXPECT_EQ(heard->X, s.Width);
            EXPECT_EQ(heard->Y, s.Height);
        }
        EXPECT_EQ(f.Ours().Width, s.Width);
        EXPECT_EQ(f.Ours().Height, s.Height);
    }
}

TEST(X11Events, SyntheticConfigureChangesNoSize) {
    TFixture f;
    auto forged = configureEvent(32767, 1);
    forged.response_type |= synthetic;
    EXPECT_FALSE(f.Delivered(&forged));
    EXPECT_EQ(f.Ours().Width, 291);
    EXPECT_EQ(f.Ours().Height, 66);
    // The real one that follows still counts.
    const auto real = configureEvent(291, 70);
    const auto heard = f.Delivered(&real);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->Y, 70);
}

TEST(X11Events, SurfaceStopsAtTheScreen) {
    TFixture f;  // a 1920 x 1080 screen
    const auto huge = configureEvent(32767, 32767);
    auto heard = f.Delivered(&huge);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->X, 1920);
    EXPECT_EQ(heard->Y, 1080);
    // The window's real size is kept, so the same size again is no news and
    // a size within the screen is.
    EXPECT_EQ(f.Ours().Width, 32767);
    EXPECT_FALSE(f.Delivered(&huge));
    const auto wide = configureEvent(32767, 66);
    heard = f.Delivered(&wide);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->X, 1920);
    EXPECT_EQ(heard->Y, 66);
}

// The error box, 200 pixels wide on a 1920-pixel screen, over the middle
// of what can be seen of its window, and never off the screen.
TEST(X11Events, ErrorBoxStaysOnTheScreen) {
    struct TCase {
        int32_t OwnerAt, Owner, Expected;
    };
    const TCase cases[] = {
        {100, 291, 145},     // 100 + (291 - 200) / 2
        {0, 32767, 860},     // a window as large as X allows: the screen's middle
        {1800, 291, 1720},   // mostly off the right edge: 1760 would leave the screen; 1920 - 200
        {-250, 291, 0},      // mostly off the left edge
        {5000, 291, 860},    // wholly off the screen
        {1000, 100, 950},    // a window narrower than the box
    };
    for (const TCase& c : cases) EXPECT_EQ(BoxPlace(c.OwnerAt, c.Owner, 200, 1920), c.Expected) << c.OwnerAt;
    EXPECT_EQ(BoxPlace(0, 500, 300, 200), 0) << "a box larger than the screen starts at its edge";
}

//-----------------------------------------------------------------------------
// The window's end, the window manager's messages
//-----------------------------------------------------------------------------

TEST(X11Events, DestroyedByAnotherClientEndsTheSession) {
    TFixture f;
    xcb_destroy_notify_event_t e{};
    e.response_type = XCB_DESTROY_NOTIFY;
    e.event = ourWindow;
    e.window = ourWindow;
    TTranslation t = f.Feed(&e);
    EXPECT_EQ(t.Action, TEventAction::WindowDestroyed);
    EXPECT_EQ(t.Event.Kind, K::Quit);
    EXPECT_EQ(t.Event.Window, ourWindow);
    EXPECT_FALSE(t.Event.Message.empty());  // an abnormal end: exit code 1

    // Forged, or of a window that is not (or no longer) ours: nothing.
    e.response_type |= synthetic;
    EXPECT_EQ(f.Feed(&e).Action, TEventAction::None);
    e.response_type = XCB_DESTROY_NOTIFY;
    e.event = e.window = otherWindow;
    EXPECT_EQ(f.Feed(&e).Action, TEventAction::None);
}

TEST(X11Events, WindowManagerMessages) {
    TFixture f;
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE | synthetic;  // always sent by another client
    e.window = ourWindow;
    e.format = 32;
    e.type = f.Context.WmProtocols;
    e.data.data32[0] = f.Context.WmDeleteWindow;
    const auto close = f.Delivered(&e);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->Kind, K::Close);
    e.data.data32[0] = f.Context.NetWmPing;
    EXPECT_EQ(f.Feed(&e).Action, TEventAction::AnswerPing);
    e.type = 999;  // another message type
    EXPECT_EQ(f.Feed(&e).Action, TEventAction::None);
}

//-----------------------------------------------------------------------------
// Keys and modifiers
//-----------------------------------------------------------------------------

TEST(X11Events, ModifiersReachKeysAndTheMouse) {
    struct TCase {
        uint16_t State;
        TShiftState Shift;
    };
    const auto shift = TShiftState(TShiftFlag::ssShift), ctrl = TShiftState(TShiftFlag::ssCtrl),
               alt = TShiftState(TShiftFlag::ssAlt);
    const TCase cases[] = {
        {0, 0},
        {XCB_MOD_MASK_SHIFT, shift},
        {XCB_MOD_MASK_CONTROL, ctrl},
        {XCB_MOD_MASK_1, alt},
        {XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, TShiftState(shift | ctrl | alt)},
        // Caps Lock, Num Lock and a mouse button held are no shift state.
        {XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 | XCB_BUTTON_MASK_1, 0},
    };
    for (const TCase& c : cases) {
        TFixture f;
        const auto key = keyEvent(XCB_KEY_PRESS, 23, c.State);
        const TTranslation t = f.Feed(&key);
        EXPECT_EQ(t.Action, TEventAction::DeliverKey);
        EXPECT_EQ(t.Event.Kind, K::KeyDown);
        EXPECT_EQ(t.Event.Shift, c.Shift) << "state " << c.State;
        EXPECT_EQ(t.KeyCode, 23);
        EXPECT_EQ(t.KeyState, c.State);

        xcb_button_press_event_t button{};
        button.response_type = XCB_BUTTON_RELEASE;
        button.event = ourWindow;
        button.detail = 1;
        button.event_x = 14;
        button.event_y = 39;
        button.state = c.State;
        const auto up = f.Delivered(&button);
        ASSERT_TRUE(up);
        EXPECT_EQ(up->Kind, K::MouseUp);
        EXPECT_EQ(up->Shift, c.Shift);
        EXPECT_EQ(up->X, 14);
        EXPECT_EQ(up->Y, 39);

        xcb_motion_notify_event_t motion{};
        motion.response_type = XCB_MOTION_NOTIFY;
        motion.event = ourWindow;
        motion.state = c.State;
        const auto moved = f.Delivered(&motion);
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->Shift, c.Shift);
    }
}

// The keymap of a US keyboard on evdev key codes, as a desktop has it.
struct TKeymap {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> Context{xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                      xkb_context_unref};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> Keymap{nullptr, xkb_keymap_unref};
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> State{nullptr, xkb_state_unref};
    TKeymap() {
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        if (Context) Keymap.reset(xkb_keymap_new_from_names(Context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (Keymap) State.reset(xkb_state_new(Keymap.get()));
    }
};

TEST(X11Events, ShiftTabIsTabWithShift) {
    TKeymap keymap;
    if (!keymap.State) GTEST_SKIP() << "no XKB keyboard data (xkb-data) to build a keymap from";
    constexpr xcb_keycode_t tab = 23, space = 65, enter = 36, escape = 9, letterA = 38;
    // The keymap's state is left at the event's modifiers: the key's symbol
    // and text are read from it next.
    struct TCase {
        xcb_keycode_t Code;
        uint16_t State;
        TKey Key;
        xkb_keysym_t Sym;
    };
    const TCase cases[] = {
        {tab, 0, TKey::Tab, XKB_KEY_Tab},
        {tab, XCB_MOD_MASK_SHIFT, TKey::Tab, XKB_KEY_ISO_Left_Tab},
        {space, XCB_MOD_MASK_SHIFT, TKey::Space, XKB_KEY_space},
        {enter, 0, TKey::Return, XKB_KEY_Return},
        {escape, 0, TKey::Escape, XKB_KEY_Escape},
        {letterA, 0, TKey::Other, XKB_KEY_a},
        {letterA, XCB_MOD_MASK_SHIFT, TKey::Other, XKB_KEY_A},
        {letterA, XCB_MOD_MASK_LOCK, TKey::Other, XKB_KEY_A},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(KeyOfCoreEvent(keymap.State.get(), c.Code, c.State), c.Key) << int(c.Code) << " " << c.State;
        EXPECT_EQ(xkb_state_key_get_one_sym(keymap.State.get(), c.Code), c.Sym) << int(c.Code) << " " << c.State;
    }

    // The whole way of Shift+Tab: a key event that says Tab with Shift held.
    TFixture f;
    const auto press = keyEvent(XCB_KEY_PRESS, tab, XCB_MOD_MASK_SHIFT);
    TTranslation t = f.Feed(&press);
    ASSERT_EQ(t.Action, TEventAction::DeliverKey);
    EXPECT_EQ(KeyOfCoreEvent(keymap.State.get(), t.KeyCode, t.KeyState), TKey::Tab);
    EXPECT_EQ(t.Event.Shift, TShiftState(TShiftFlag::ssShift));
}

//-----------------------------------------------------------------------------
// Shared-memory images
//-----------------------------------------------------------------------------

TEST(X11Events, CompletionFreesTheOneImageItNames) {
    std::array<TImageState, 2> images{};
    images[0] = {11, true, 291 * 66, true};
    images[1] = {12, true, 291 * 66, true};
    TFixture f;
    xcb_shm_completion_event_t done{};
    done.response_type = shmCompletion;
    done.shmseg = 12;
    const TTranslation t = f.Feed(&done);
    ASSERT_EQ(t.Action, TEventAction::ShmCompleted);
    EXPECT_TRUE(CompleteImage(images, t.Segment));
    EXPECT_TRUE(images[0].Busy);
    EXPECT_FALSE(images[1].Busy);
    EXPECT_FALSE(CompleteImage(images, 13));  // another window's
    EXPECT_TRUE(images[0].Busy);
}

// The puts of a frame, as the server reads them: every changed pixel goes
// exactly once, to its own place; between two waits no two puts share a
// pixel of the image, none reaches past it, and a wait comes only where the
// next rows do not fit.
TEST(X11Events, AFramesPartsGoThroughOneImageWithoutRewritingWhatTheServerReads) {
    struct TCase {
        const char* Name;
        std::vector<TRect> Parts;
        size_t Capacity;
        int Waits;
    };
    // A grid row of gauges whose marquee bands changed: 3 parts of 20 x 17.
    const std::vector<TRect> bands = {{10, 8, 30, 25}, {300, 8, 320, 25}, {590, 8, 610, 25}};
    const TCase cases[] = {
        {"all fit", bands, 3 * 20 * 17, 0},
        {"room to spare", bands, 10000, 0},
        {"the last rows wait", bands, 3 * 20 * 17 - 1, 1},
        {"one row at a time", bands, 20, 3 * 17 - 1},
        {"a row and a half", bands, 30, 3 * 17 - 1},
        {"a first frame in quarters", {{0, 0, 100, 40}}, 1000, 3},
        {"parts of other widths", {{0, 0, 7, 3}, {7, 0, 100, 2}, {0, 3, 100, 4}}, 120, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<TSharedPut> puts = PlanSharedPuts(c.Parts, c.Capacity);
        std::map<std::pair<int32_t, int32_t>, int> sent;
        std::vector<bool> inUse(c.Capacity, false);
        size_t next = 0;  // where the image is free
        int waits = 0;
        for (const TSharedPut& put : puts) {
            ASSERT_FALSE(put.Area.IsEmpty());
            const size_t size = size_t(put.Area.Width()) * size_t(put.Area.Height());
            if (put.WaitFirst) {
                ++waits;
                EXPECT_GT(next + size_t(put.Area.Width()), c.Capacity) << "a wait with room left";
                inUse.assign(c.Capacity, false);
            }
            ASSERT_LE(put.Offset + size, c.Capacity);
            for (size_t i = put.Offset; i < put.Offset + size; ++i) {
                EXPECT_FALSE(inUse[i]) << "image pixel " << i << " written while the server reads it";
                inUse[i] = true;
            }
            next = put.Offset + size;
            for (int32_t y = put.Area.Top; y < put.Area.Bottom; ++y)
                for (int32_t x = put.Area.Left; x < put.Area.Right; ++x) ++sent[{x, y}];
        }
        EXPECT_EQ(waits, c.Waits);
        size_t changed = 0;
        for (const TRect& part : c.Parts)
            for (int32_t y = part.Top; y < part.Bottom; ++y)
                for (int32_t x = part.Left; x < part.Right; ++x, ++changed) EXPECT_EQ((sent[{x, y}]), 1);
        EXPECT_EQ(sent.size(), changed) << "a pixel sent that did not change";
    }
    EXPECT_TRUE(PlanSharedPuts({{0, 0, 50, 2}}, 49).empty()) << "a row wider than the image";
    EXPECT_TRUE(PlanSharedPuts({}, 100).empty());
}

//-----------------------------------------------------------------------------
// The desktop's density
//-----------------------------------------------------------------------------

constexpr xcb_window_t rootWindow = 0x100;
constexpr xcb_window_t settingsWindow = 0x800001;

TEST(X11Events, DensitySourcesChangingAskForTheDensityAgain) {
    TFixture f;
    f.Context.Root = rootWindow;
    f.Context.SettingsWindow = settingsWindow;
    f.Context.SettingsProperty = 401;
    f.Context.SettingsSelection = 402;
    f.Context.Manager = 403;
    xcb_property_notify_event_t p{};
    p.response_type = XCB_PROPERTY_NOTIFY;
    struct TCase {
        xcb_window_t Window;
        xcb_atom_t Atom;
        TEventAction Action;
    };
    const TCase cases[] = {
        {rootWindow, XCB_ATOM_RESOURCE_MANAGER, TEventAction::DensitySettingsChanged},  // xrdb -merge
        {settingsWindow, 401, TEventAction::DensitySettingsChanged},                   // the XSETTINGS
        {rootWindow, 401, TEventAction::None},                      // another property of the root
        {settingsWindow, XCB_ATOM_RESOURCE_MANAGER, TEventAction::None},
        {ourWindow, XCB_ATOM_RESOURCE_MANAGER, TEventAction::None},
    };
    for (const TCase& c : cases) {
        p.window = c.Window;
        p.atom = c.Atom;
        EXPECT_EQ(f.Feed(&p).Action, c.Action) << std::hex << c.Window << " " << c.Atom;
    }

    // A new manager announces itself on the root; the old one's window going away counts too.
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE | synthetic;
    m.window = rootWindow;
    m.format = 32;
    m.type = 403;
    m.data.data32[1] = 402;
    EXPECT_EQ(f.Feed(&m).Action, TEventAction::SettingsOwnerChanged);
    m.data.data32[1] = 999;  // another selection's manager
    EXPECT_EQ(f.Feed(&m).Action, TEventAction::None);
    xcb_destroy_notify_event_t d{};
    d.response_type = XCB_DESTROY_NOTIFY;
    d.event = d.window = settingsWindow;
    EXPECT_EQ(f.Feed(&d).Action, TEventAction::SettingsOwnerChanged);

    // Without a manager, no window is taken for its.
    f.Context.SettingsWindow = 0;
    p.window = 0;
    p.atom = 401;
    EXPECT_EQ(f.Feed(&p).Action, TEventAction::None);
}

// An _XSETTINGS_SETTINGS value as a settings manager writes it: byte order,
// serial, count, then each setting (type, name, last-change serial, value).
std::string XSettings(bool msbFirst, const std::vector<std::tuple<uint8_t, std::string, std::string>>& settings) {
    std::string out;
    auto card16 = [&](uint32_t v) {
        if (msbFirst) out += {char(v >> 8), char(v)};
        else out += {char(v), char(v >> 8)};
    };
    auto card32 = [&](uint32_t v) {
        if (msbFirst) out += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        else out += {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto pad = [&] { while (out.size() % 4) out += '\0'; };
    out += char(msbFirst ? 1 : 0);
    out += std::string(3, '\0');
    card32(7);  // serial
    card32(uint32_t(settings.size()));
    for (const auto& [type, name, value] : settings) {
        out += char(type);
        out += '\0';
        card16(uint32_t(name.size()));
        out += name;
        pad();
        card32(1);  // last change
        if (type == 0) {
            card32(uint32_t(std::stoi(value)));
        } else if (type == 1) {
            card32(uint32_t(value.size()));
            out += value;
            pad();
        } else {
            out += std::string(8, '\x7F');
        }
    }
    return out;
}

TEST(X11Events, XSettingsDpiIsReadInEitherByteOrderPastOtherSettings) {
    using TSettings = std::vector<std::tuple<uint8_t, std::string, std::string>>;
    const TSettings usual = {{1, "Net/ThemeName", "Adwaita"}, {0, "Xft/Antialias", "1"},
                             {2, "Gtk/Colour", ""},           {0, "Xft/DPI", "196608"}};  // 192 x 1024
    for (const bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        EXPECT_EQ(ParseXSettingsDpi(XSettings(msb, usual)), 192);
        EXPECT_EQ(ParseXSettingsDpi(XSettings(msb, {{0, "Xft/DPI", "98304"}})), 96);
        EXPECT_EQ(ParseXSettingsDpi(XSettings(msb, {{0, "Xft/DPI", "147968"}})), 145);  // 144.5 rounds up
        EXPECT_EQ(ParseXSettingsDpi(XSettings(msb, {{0, "Xft/DPI", "-1"}})), std::nullopt);  // "use the default"
        EXPECT_EQ(ParseXSettingsDpi(XSettings(msb, {{0, "Xft/DPI", "10240"}})), std::nullopt);  // 10: nonsense
        EXPECT_EQ(ParseXSettingsDpi(XSettings(msb, {{1, "Xft/DPI", "192"}})), std::nullopt);    // not an integer
        EXPECT_EQ(ParseXSettingsDpi(XSettings(msb, {{0, "Xft/Hinting", "1"}})), std::nullopt);
    }
    // Cut short anywhere: nothing, never a read past the end.
    const std::string whole = XSettings(false, usual);
    for (size_t size = 0; size < whole.size(); ++size)
        EXPECT_EQ(ParseXSettingsDpi(whole.substr(0, size)), std::nullopt) << size;
    // A string whose length runs past the data.
    std::string lying = XSettings(false, {{1, "Net/ThemeName", "Adwaita"}, {0, "Xft/DPI", "196608"}});
    lying[12 + 4 + 16 + 4] = '\x7F';
    EXPECT_EQ(ParseXSettingsDpi(lying), std::nullopt);
}

//-----------------------------------------------------------------------------
// Waking the wait
//-----------------------------------------------------------------------------

bool Readable(const TWakeFd& wake, int timeoutMs) {
    pollfd p{wake.Fd(), POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

// Wake, from another thread, ends a wait with no limit that the X11 and
// Wayland backends make on this descriptor; wakes before the drain count
// as one, and a drained descriptor waits again.
TEST(X11Events, WakeEndsTheWait) {
    TWakeFd wake;
    EXPECT_FALSE(Readable(wake, 0));
    EXPECT_FALSE(wake.Drain());
    std::thread waker([&] { wake.Wake(); });
    EXPECT_TRUE(Readable(wake, -1));  // hangs, and the test times out, if Wake does nothing
    waker.join();
    wake.Wake();
    EXPECT_TRUE(wake.Drain());
    EXPECT_FALSE(wake.Drain());
    EXPECT_FALSE(Readable(wake, 0));
}

}  // namespace
}  // namespace gleam::x11
