#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/core/HeadlessBackend.h>
#include "platform/core/MessageBoxView.h"
#include <gleamgauge/platform/graphics/Exceptions.h>
#include "support/TestHooks.h"

namespace gleam {
namespace {

using K = TBackendEvent::TKind;

// The headless backend with the drawn error box, noting what the box asks
// of it; it can refuse the box's window and do without a native box.
class TBoxBackend : public THeadlessBackend {
public:
    TBoxBackend() { SetDrawnMessageBoxes(true); }

    TWindowId CreateNativeWindow(const TWindowOptions& options) override {
        if (options.Dialog && RefuseDialogs) throw ENoDisplay("no window for the box");
        const TWindowId id = THeadlessBackend::CreateNativeWindow(options);
        Created[id] = options;
        return id;
    }
    void ShowWindow(TWindowId window, bool visible) override {
        if (visible) ++Shown[window];
        THeadlessBackend::ShowWindow(window, visible);
    }
    void Present(TWindowId window, const TBitmap& surface, const TRect& area) override {
        Presents[window].push_back(area);
        THeadlessBackend::Present(window, surface, area);
    }
    bool ShowNativeMessageBox(const std::string& title, const std::string& text, TWindowId owner) override {
        if (!HasNativeBox) return false;
        NativeOwner = owner;
        return THeadlessBackend::ShowNativeMessageBox(title, text, owner);
    }

    bool RefuseDialogs = false;
    bool HasNativeBox = true;
    TWindowId NativeOwner = 0;
    std::map<TWindowId, TWindowOptions> Created;
    std::map<TWindowId, int> Shown;
    std::map<TWindowId, std::vector<TRect>> Presents;
};

// A top-level window of the application that notes the events it gets.
class TNotingWindow : public IAppWindow {
public:
    TWindowId Id = 0;
    std::vector<K> Got;

    TWindowId Handle() const override { return Id; }
    void DestroyHandle() override { Id = 0; }
    void Show() override {}
    bool HasPendingPaint() const override { return false; }
    void PaintPending() override {}
    int64_t PresentDueAt() const override { return -1; }
    void PresentPending() override {}
    void HandleEvent(const TBackendEvent& event) override { Got.push_back(event.Kind); }
};

class ErrorBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        TTestHooks::ResetApplication();
        Application.SetBackend(&Backend);
        TWindowOptions options;
        options.Caption = "Main";
        options.ClientWidth = 300;
        options.ClientHeight = 200;
        Main.Id = Backend.CreateNativeWindow(options);
        TTestHooks::AddWindow(&Main);
        // The headless backend numbers its windows: the box gets the next.
        Box = Main.Id + 1;
    }
    void TearDown() override { TTestHooks::ResetApplication(); }

    TBackendEvent Event(K kind, TWindowId window, int32_t x = 0, int32_t y = 0) {
        TBackendEvent event;
        event.Kind = kind;
        event.Window = window;
        event.X = x;
        event.Y = y;
        return event;
    }
    TBackendEvent Key(K kind, TKey key) {
        TBackendEvent event = Event(kind, Box);
        event.Key = key;
        return event;
    }
    // A message whose box and OK button the tests know.
    void Fail() {
        Application.Guarded([] { throw EInvalidOperation("Not enough timers available"); });
    }

    TBoxBackend Backend;
    TNotingWindow Main;
    TWindowId Box = 0;
    const TMessageBoxView View{"Not enough timers available"};
};

// Each way of ending the box, and near misses that must not end it (they
// are followed by a Return, which then does). The events after the one
// that ends the box stay in the backend's queue.
TEST_F(ErrorBoxTest, TheBoxEndsOnOkReturnEscapeSpaceOrClose) {
    const TRect ok = View.Button();
    const int32_t inX = (ok.Left + ok.Right) / 2;
    const int32_t inY = (ok.Top + ok.Bottom) / 2;
    struct TCase {
        const char* Name;
        std::vector<TBackendEvent> Events;
        bool EndsAlone;  // false: still open after these, until a Return
    };
    TBackendEvent right = Event(K::MouseDown, Box, inX, inY);
    right.Button = TMouseButton::mbRight;
    TBackendEvent rightUp = right;
    rightUp.Kind = K::MouseUp;
    const TCase cases[] = {
        {"click on OK", {Event(K::MouseDown, Box, inX, inY), Event(K::MouseUp, Box, inX, inY)}, true},
        {"Return", {Key(K::KeyDown, TKey::Return)}, true},
        {"Escape", {Key(K::KeyDown, TKey::Escape)}, true},
        {"Space pressed and let go", {Key(K::KeyDown, TKey::Space), Key(K::KeyUp, TKey::Space)}, true},
        {"the close button", {Event(K::Close, Box)}, true},
        {"pressed on OK, let go beside it", {Event(K::MouseDown, Box, inX, inY), Event(K::MouseUp, Box, 1, 1)}, false},
        {"pressed beside OK, let go on it", {Event(K::MouseDown, Box, 1, 1), Event(K::MouseUp, Box, inX, inY)}, false},
        {"the right button on OK", {right, rightUp}, false},
        {"Space only pressed", {Key(K::KeyDown, TKey::Space)}, false},
        {"Tab", {Key(K::KeyDown, TKey::Tab), Key(K::KeyUp, TKey::Tab)}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        // The table was made for the first box; each case has its own.
        for (TBackendEvent event : c.Events) {
            event.Window = Box;
            Backend.Post(event);
        }
        if (!c.EndsAlone) Backend.Post(Key(K::KeyDown, TKey::Return));
        const TBackendEvent after = Event(K::MouseMove, Main.Id, 5, 5);
        Backend.Post(after);

        Fail();
        EXPECT_EQ(Backend.Window(Box), nullptr) << "the box's window is gone";
        EXPECT_EQ(Backend.PendingEvents(), 1u) << "the box ended on its last event";
        EXPECT_TRUE(Backend.MessageBoxes().empty()) << "no native box";
        TearDown();
    }
}

// The box is a fixed-size dialog over the newest window, titled like the
// application, painted whole once it is shown, and painted again when it
// is exposed or the pointer comes onto or leaves OK, not for every move.
TEST_F(ErrorBoxTest, TheBoxIsADialogOverTheNewestWindowAndRepaintsOnlyWhenItsLookChanges) {
    const TRect ok = View.Button();
    Application.SetTitle("GleamGauge");
    Backend.Post(Event(K::MouseMove, Box, ok.Left + 1, ok.Top + 1));   // onto OK
    Backend.Post(Event(K::MouseMove, Box, ok.Left + 2, ok.Top + 2));   // still on it
    Backend.Post(Event(K::MouseMove, Box, 1, 1));                      // off it
    Backend.Post(Event(K::MouseMove, Box, 2, 2));                      // still off
    TBackendEvent exposed = Event(K::Exposed, Box);
    exposed.Area = {0, 0, 10, 10};
    Backend.Post(exposed);
    Backend.Post(Event(K::Close, Box));
    Fail();

    ASSERT_EQ(Backend.Created.count(Box), 1u);
    const TWindowOptions& options = Backend.Created[Box];
    EXPECT_EQ(options.Caption, "GleamGauge");
    EXPECT_EQ(options.Owner, Main.Id);
    EXPECT_TRUE(options.Dialog);
    EXPECT_FALSE(options.Resizable);
    EXPECT_EQ(options.ClientWidth, View.Width());
    EXPECT_EQ(options.ClientHeight, View.Height());
    EXPECT_EQ(Backend.Shown[Box], 1);
    const TRect whole{0, 0, View.Width(), View.Height()};
    EXPECT_EQ(Backend.Presents[Box], (std::vector<TRect>{whole, whole, whole, whole}))
        << "shown, onto OK, off OK, exposed";
    EXPECT_TRUE(Backend.Presents[Main.Id].empty());
}

// While the box is open, input for the other windows is dropped; their
// other events wait, in order, in the application's queue and reach them
// before anything that came after the box.
TEST_F(ErrorBoxTest, OtherWindowsLoseTheirInputAndGetTheRestAfterTheBox) {
    Backend.Post(Event(K::MouseDown, Main.Id, 5, 5));
    Backend.Post(Event(K::Exposed, Main.Id));
    Backend.Post(Event(K::KeyDown, Main.Id));
    Backend.Post(Event(K::Resize, Main.Id, 320, 240));
    Backend.Post(Event(K::MouseLeave, Main.Id));
    Backend.Post(Event(K::FocusLost, Main.Id));
    Backend.Post(Event(K::Close, Main.Id));
    Backend.Post(Key(K::KeyDown, TKey::Return));
    Backend.Post(Event(K::MouseMove, Main.Id, 6, 6));

    Fail();
    EXPECT_TRUE(Main.Got.empty()) << "nothing reaches the window while its box is open";
    Application.ProcessMessages();
    EXPECT_EQ(Main.Got, (std::vector<K>{K::Exposed, K::Resize, K::FocusLost, K::Close, K::MouseMove}));
}

// A Quit ends the box at once and ends the application after it; a later
// error then goes to the native box, as nothing would come to dismiss a
// drawn one.
TEST_F(ErrorBoxTest, AQuitEndsTheBoxAndTheSession) {
    Backend.Post(Event(K::Exposed, Main.Id));
    Backend.Post(Event(K::Quit, 0));
    Backend.Post(Key(K::KeyDown, TKey::Return));  // never read by the box

    Fail();
    EXPECT_EQ(Backend.Window(Box), nullptr);
    EXPECT_EQ(Backend.PendingEvents(), 1u);
    EXPECT_FALSE(Application.Terminated()) << "the Quit waits in the application's queue";
    Application.ProcessMessages();
    EXPECT_TRUE(Application.Terminated());
    EXPECT_EQ(Main.Got, (std::vector<K>{K::Exposed}));

    Fail();
    EXPECT_EQ(Backend.MessageBoxes(), (std::vector<std::string>{"Not enough timers available"}));
    EXPECT_EQ(Backend.Created.count(Box + 1), 0u) << "no second drawn box";
}

// Without a window for the box, the backend's native box shows the text
// over the same owner; without either, the text goes to stderr.
TEST_F(ErrorBoxTest, NoWindowForTheBoxFallsBackToTheNativeBoxThenStderr) {
    Backend.RefuseDialogs = true;
    Fail();
    EXPECT_EQ(Backend.MessageBoxes(), (std::vector<std::string>{"Not enough timers available"}));
    EXPECT_EQ(Backend.NativeOwner, Main.Id);

    Backend.HasNativeBox = false;
    ::testing::internal::CaptureStderr();
    Fail();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Not enough timers available\n");
}

}  // namespace
}  // namespace gleam
