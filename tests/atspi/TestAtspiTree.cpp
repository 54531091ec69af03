// The accessibility bridge's objects without a bus: method calls built as
// libdbus messages go straight to the tree, and the events it sends are
// collected. The demo's form on the headless backend is the application.

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "HeadlessTesting.h"
#include "demo/main.h"
#include "platform/atspi/AtspiTree.h"

namespace gleam {
namespace {

// A message, released when the holder goes.
struct TMessage {
    // Owns one reference, or is null. Handle's result goes straight into a holder, so a test never
    // unrefs a message itself.
    DBusMessage* M = nullptr;
    explicit TMessage(DBusMessage* m = nullptr) : M(m) {}
    // Leaves the source null, so its destructor has nothing to release. Declaring the moves also
    // removes the copies, which would have unreferenced one message twice.
    TMessage(TMessage&& o) noexcept : M(std::exchange(o.M, nullptr)) {}
    // The swap hands this holder's old message to the source, whose destructor then releases it,
    // so neither message is lost and self-move is harmless.
    TMessage& operator=(TMessage&& o) noexcept {
        std::swap(M, o.M);
        return *this;
    }
    ~TMessage() {
        if (M) dbus_message_unref(M);
    }
    // A null message counts as no error, so ErrorName gives "(no error)" for it just as for a
    // normal reply.
    bool IsError() const { return M && dbus_message_get_type(M) == DBUS_MESSAGE_TYPE_ERROR; }
    std::string ErrorName() const { return IsError() ? dbus_message_get_error_name(M) : "(no error)"; }
    std::string Signature() const { return M ? dbus_message_get_signature(M) : ""; }
};

// What a signal said: where, which, the detail and first number.
struct TEvent {
    // Compared member by member by the defaulted equality, so a whole vector of expected events
    // can be checked for content and order at once.
    std::string Path, Member, Detail;
    int32_t Detail1 = 0;
    bool operator==(const TEvent&) const = default;
};

// Lets GoogleTest print a mismatch in readable form instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const TEvent& e) {
    return os << e.Path << " " << e.Member << ":" << e.Detail << " " << e.Detail1;
}

// Drives the tree from both ends. Call builds a message, passes it to Handle and holds the reply;
// signals come out through the callback given to the tree's constructor and Record appends them to
// Events. First, Property and States turn replies into text or numbers, so the tests can compare
// them with literals.
class AtspiTreeTest : public testing::HeadlessTest {
protected:
    // The form is created, shown and its messages processed before the tree attaches, so none of
    // that is recorded. Tests that compare the whole of Events rely on it being empty when they
    // start.
    void SetUp() override {
        HeadlessTest::SetUp();
        Application.CreateForm(Form1);
        Form1->Show();
        Application.ProcessMessages();
        Tree = std::make_unique<TAtspiTree>(Application, ":1.7", [this](DBusMessage* m) { Record(m); });
        // This is the reference the root later gives as its Parent; the first test reads it back.
        Tree->SetParentReference("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root");
        Tree->Attach();
    }
    // The tree goes first, while the application it was built on is still set up and Events, which
    // its callback writes to, still exists. Form1 outlives the fixture, so it is cleared rather
    // than left with the address of this test's form.
    void TearDown() override {
        Tree.reset();
        HeadlessTest::TearDown();
        Form1 = nullptr;
    }

    // Takes the place of a bus connection: it reads the signal during the callback and keeps
    // copies, not the message.
    void Record(DBusMessage* m) {
        DBusMessageIter it;
        TEvent e{dbus_message_get_path(m), dbus_message_get_member(m), "", 0};
        // The arguments are the detail string, two integers, a variant and a dictionary. The whole
        // signature is checked here, but just the string and the first integer are kept, so the
        // events compared in the tests say nothing about the variant's content.
        EXPECT_STREQ(dbus_message_get_signature(m), "siiva{sv}");
        const char* detail = nullptr;
        dbus_message_iter_init(m, &it);
        dbus_message_iter_get_basic(&it, &detail);
        dbus_message_iter_next(&it);
        dbus_message_iter_get_basic(&it, &e.Detail1);
        // The pointer read above refers to memory inside the message, so the text is copied before
        // the callback returns.
        e.Detail = detail;
        Events.push_back(e);
    }

    // Calls `member` on `path` with the arguments that `append` adds.
    template <class F>
    TMessage Call(const std::string& path, const char* interface, const char* member, F&& append) {
        TMessage call(dbus_message_new_method_call(":1.7", path.c_str(), interface, member));
        // A bus would fill in the sender. It is set by hand because libdbus addresses a reply to
        // the sender of its call.
        dbus_message_set_sender(call.M, ":1.9");
        // A message that was never sent has serial 0, which libdbus does not accept as the serial
        // a reply refers to. Incrementing before use makes the first serial 1.
        dbus_message_set_serial(call.M, ++Serial);
        DBusMessageIter it;
        dbus_message_iter_init_append(call.M, &it);
        append(&it);
        // The reply is owned by the returned holder, while the call is released by its own holder
        // at the end of this function.
        return TMessage(Tree->Handle(call.M));
    }
    TMessage Call(const std::string& path, const char* interface, const char* member) {
        return Call(path, interface, member, [](DBusMessageIter*) {});
    }
    // The returned function keeps the value by copy, so it may run after this one has returned.
    // libdbus takes the value's address and copies it into the message.
    static auto Int(int32_t v) {
        return [v](DBusMessageIter* it) { dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &v); };
    }
    // Separate from Int because D-Bus types are strict: a coordinate type is sent as "u", a child
    // or action index as "i".
    static auto UInt(uint32_t v) {
        return [v](DBusMessageIter* it) { dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &v); };
    }
    // Appends separate string arguments, not one array: two values give the signature "ss", which
    // Properties.Get takes. The strings are captured by copy, so the pointers from c_str stay
    // valid while they are appended.
    static auto Strings(std::vector<std::string> values) {
        return [values](DBusMessageIter* it) {
            for (const std::string& v : values) {
                const char* s = v.c_str();
                dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &s);
            }
        };
    }

    // A property's value as text ("s", "i", "d" and "(so)" values).
    std::string Property(const std::string& path, const char* interface, const char* name) {
        // Get answers with a variant, so the value lies one level down and needs the recursion
        // below. An error comes back as its name, which lets a test expect a failure with the same
        // text comparison as a value.
        TMessage reply = Call(path, "org.freedesktop.DBus.Properties", "Get", Strings({interface, name}));
        if (reply.IsError()) return reply.ErrorName();
        DBusMessageIter it, v;
        dbus_message_iter_init(reply.M, &it);
        dbus_message_iter_recurse(&it, &v);
        return ValueText(&v);
    }
    // Turns the value under the iterator into text without moving a caller on to the next
    // argument. A struct is read by recursion, its fields joined with spaces: the reference
    // (":1.7", "/a") becomes ":1.7 /a" and four extents become "8 8 273 17".
    static std::string ValueText(DBusMessageIter* v) {
        switch (dbus_message_iter_get_arg_type(v)) {
        case DBUS_TYPE_STRING:
        case DBUS_TYPE_OBJECT_PATH: {
            const char* s = nullptr;
            dbus_message_iter_get_basic(v, &s);
            return s;
        }
        case DBUS_TYPE_INT32:
        case DBUS_TYPE_UINT32: {
            // Both integer types are 32 bits wide, so one variable serves for either. An unsigned
            // value above 2147483647 would print as negative.
            int32_t i = 0;
            dbus_message_iter_get_basic(v, &i);
            return std::to_string(i);
        }
        case DBUS_TYPE_DOUBLE: {
            double d = 0;
            dbus_message_iter_get_basic(v, &d);
            // The fraction is cut off, so 25.0 and 25.9 both give "25"; the gauge's values
            // compared here are whole numbers.
            return std::to_string(int64_t(d));
        }
        case DBUS_TYPE_BOOLEAN: {
            dbus_bool_t b = 0;
            dbus_message_iter_get_basic(v, &b);
            return b ? "true" : "false";
        }
        case DBUS_TYPE_STRUCT: {
            DBusMessageIter s;
            dbus_message_iter_recurse(v, &s);
            std::string out = ValueText(&s);
            while (dbus_message_iter_next(&s)) out += " " + ValueText(&s);
            return out;
        }
        }
        // Reached for types not listed above, such as arrays, and for a reply without arguments.
        return "?";
    }
    // Reads just the first argument of the reply, or gives the error's name.
    std::string First(const TMessage& reply) {
        if (reply.IsError()) return reply.ErrorName();
        DBusMessageIter it;
        dbus_message_iter_init(reply.M, &it);
        return ValueText(&it);
    }
    // The state numbers of GetState.
    std::vector<int> States(const std::string& path) {
        TMessage reply = Call(path, "org.a11y.atspi.Accessible", "GetState");
        std::vector<int> states;
        DBusMessageIter it, a;
        dbus_message_iter_init(reply.M, &it);
        dbus_message_iter_recurse(&it, &a);
        // GetState answers with an array of 32-bit words. Past the last element the iterator
        // reports the invalid type, which ends the loop. Bit b of word w is state w * 32 + b: bit
        // 4 of the second word is 32 + 4 = 36.
        for (int word = 0; dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_UINT32; ++word) {
            uint32_t bits = 0;
            dbus_message_iter_get_basic(&a, &bits);
            for (int b = 0; b < 32; ++b)
                if (bits & (1u << b)) states.push_back(word * 32 + b);
            dbus_message_iter_next(&a);
        }
        return states;
    }
    static bool Has(const std::vector<int>& states, int s) {
        return std::find(states.begin(), states.end(), s) != states.end();
    }

    // These ask the tree at each call and need a live control. A test that frees one has to save
    // its path beforehand.
    std::string GaugePath() const { return Tree->PathOf(Form1->GleamGauge1); }
    std::string BoxPath() const { return Tree->PathOf(Form1->CheckBox1); }
    std::string FramePath() const { return Tree->PathOf(Form1); }

    // Its callback holds this fixture's address and appends to Events.
    std::unique_ptr<TAtspiTree> Tree;
    std::vector<TEvent> Events;
    uint32_t Serial = 0;
};

// Numbers as States returns them. 32 is bit 0 of the second word, so the indeterminate state also
// shows that the second word is filled.
constexpr int stateActive = 1, stateBusy = 3, stateChecked = 4, stateFocused = 12, stateIndeterminate = 32;

// Walks the links in both directions, from the root to the frame by child index and back by
// Parent, since a client may navigate either way. A reference reads as bus name, space, path.
TEST_F(AtspiTreeTest, TheTreeIsTheApplicationItsFrameAndTheTwoControls) {
    const std::string root = TAtspiTree::RootPath;
    EXPECT_EQ(First(Call(root, "org.a11y.atspi.Accessible", "GetRole")), "75");
    EXPECT_EQ(Property(root, "org.a11y.atspi.Accessible", "Parent"), "org.a11y.atspi.Registry /org/a11y/atspi/accessible/root");
    EXPECT_EQ(Property(root, "org.a11y.atspi.Application", "ToolkitName"), "GleamGauge");
    EXPECT_EQ(Property(root, "org.a11y.atspi.Accessible", "ChildCount"), "1");
    EXPECT_EQ(First(Call(root, "org.a11y.atspi.Accessible", "GetChildAtIndex", Int(0))), ":1.7 " + FramePath());

    EXPECT_EQ(Property(FramePath(), "org.a11y.atspi.Accessible", "Name"), "GleamGauge v1.5");
    EXPECT_EQ(First(Call(FramePath(), "org.a11y.atspi.Accessible", "GetRoleName")), "frame");
    EXPECT_EQ(Property(FramePath(), "org.a11y.atspi.Accessible", "Parent"), ":1.7 " + root);
    EXPECT_EQ(Property(FramePath(), "org.a11y.atspi.Accessible", "ChildCount"), "2");

    EXPECT_EQ(First(Call(BoxPath(), "org.a11y.atspi.Accessible", "GetRoleName")), "check box");
    EXPECT_EQ(Property(BoxPath(), "org.a11y.atspi.Accessible", "Name"), "Marquee mode");
    // The box is the frame's second child, after the gauge. The index 1 in the tests of removed
    // and added children comes from this order.
    EXPECT_EQ(First(Call(BoxPath(), "org.a11y.atspi.Accessible", "GetIndexInParent")), "1");
    EXPECT_EQ(First(Call(GaugePath(), "org.a11y.atspi.Accessible", "GetRole")), "42");
    EXPECT_EQ(Property(GaugePath(), "org.a11y.atspi.Value", "CurrentValue"), "25");
    EXPECT_EQ(Property(GaugePath(), "org.a11y.atspi.Value", "MaximumValue"), "50");
    EXPECT_EQ(Property(GaugePath(), "org.a11y.atspi.Accessible", "Parent"), ":1.7 " + FramePath());
}

// Screen readers read each reply as its type in the AT-SPI interfaces
// (org.a11y.atspi.Accessible, Component): a number of the wrong width or
// sign is refused or misread, so the types are checked, not only the values.
TEST_F(AtspiTreeTest, RepliesHaveTheTypesOfTheInterfaces) {
    struct TCase {
        const char* Interface;
        const char* Member;
        const char* Signature;
    };
    const TCase cases[] = {
        {"org.a11y.atspi.Accessible", "GetIndexInParent", "i"},
        {"org.a11y.atspi.Accessible", "GetRole", "u"},
        {"org.a11y.atspi.Accessible", "GetRoleName", "s"},
        {"org.a11y.atspi.Accessible", "GetState", "au"},
        {"org.a11y.atspi.Accessible", "GetChildren", "a(so)"},
        {"org.a11y.atspi.Accessible", "GetAttributes", "a{ss}"},
        {"org.a11y.atspi.Accessible", "GetInterfaces", "as"},
        {"org.a11y.atspi.Accessible", "GetApplication", "(so)"},
    };
    // Asks the box, the gauge and the frame for each member of the table, so a wrong type on one
    // kind of object is not hidden by a right one on another.
    for (const std::string& path : {BoxPath(), GaugePath(), FramePath()})
        for (const TCase& c : cases) {
            const TMessage reply = Call(path, c.Interface, c.Member);
            EXPECT_FALSE(reply.IsError()) << c.Member << ": " << reply.ErrorName();
            EXPECT_EQ(reply.Signature(), c.Signature) << path << " " << c.Member;
        }
    // Kept out of the table because it takes an argument, the coordinate type.
    const TMessage extents = Call(GaugePath(), "org.a11y.atspi.Component", "GetExtents", UInt(0));
    EXPECT_EQ(extents.Signature(), "(iiii)");
}

TEST_F(AtspiTreeTest, ExtentsInWindowCoordinatesAndThePointsInside) {
    // The headless backend does not know where windows are: the screen is
    // then the window's own coordinates.
    EXPECT_EQ(First(Call(GaugePath(), "org.a11y.atspi.Component", "GetExtents", UInt(1))), "8 8 273 17");
    // Coordinate type 0 is the screen and 1 the window. The frame starts at 0 0 here because no
    // origin is added.
    EXPECT_EQ(First(Call(FramePath(), "org.a11y.atspi.Component", "GetExtents", UInt(0))), "0 0 291 66");
    // Builds the arguments x, y and coordinate type 1, so the points are in the window's own
    // coordinates.
    auto point = [](int32_t x, int32_t y) {
        return [=](DBusMessageIter* it) {
            const uint32_t window = 1;
            dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &x);
            dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &y);
            dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &window);
        };
    };
    EXPECT_EQ(First(Call(FramePath(), "org.a11y.atspi.Component", "GetAccessibleAtPoint", point(10, 35))),
              ":1.7 " + BoxPath());
    // The point is inside the 291 by 66 frame but on neither control. The answer is then a null
    // reference, whose bus name is empty, hence the leading space, and not an error.
    EXPECT_EQ(First(Call(FramePath(), "org.a11y.atspi.Component", "GetAccessibleAtPoint", point(200, 60))),
              " /org/a11y/atspi/null");
    // Right and bottom edges are outside: 8 + 273 = 281.
    EXPECT_EQ(First(Call(GaugePath(), "org.a11y.atspi.Component", "Contains", point(280, 24))), "true");
    // Row 24 is the gauge's last, as 8 + 17 = 25 is outside. Both points share it, so the column
    // alone makes the difference between 280 and 281.
    EXPECT_EQ(First(Call(GaugePath(), "org.a11y.atspi.Component", "Contains", point(281, 24))), "false");
}

// A backend that knows where its windows lie on the screen.
class TPlacedBackend : public THeadlessBackend {
public:
    // Gives the same origin for any window; returning true says that the coordinates are valid.
    bool WindowScreenOrigin(TWindowId, int32_t& x, int32_t& y) override {
        x = 100;
        y = 200;
        return true;
    }
};

TEST_F(AtspiTreeTest, ScreenExtentsAddTheWindowsOriginAndSaturate) {
    TPlacedBackend placed;
    Application.SetBackend(&placed);
    Form1->Show();
    EXPECT_EQ(First(Call(FramePath(), "org.a11y.atspi.Component", "GetExtents", UInt(0))), "100 200 291 66");
    // The control's place in the window is added to the window's origin: 100 + 8 = 108 and 200 + 8
    // = 208. The size does not change, and window coordinates, checked next, leave the origin out.
    EXPECT_EQ(First(Call(GaugePath(), "org.a11y.atspi.Component", "GetExtents", UInt(0))), "108 208 273 17");
    EXPECT_EQ(First(Call(GaugePath(), "org.a11y.atspi.Component", "GetExtents", UInt(1))), "8 8 273 17");
    // A control placed at the end of the range: both screen edges stop there
    // (its right edge already does in its own bounds).
    Form1->GleamGauge1->SetBounds(std::numeric_limits<int32_t>::max() - 50, 8, 273, 17);
    // The left edge, 2147483647 - 50 + 100, passes the end of the range and stops at 2147483647.
    // The right edge stops there too, so the width is 0. The vertical values are not affected.
    EXPECT_EQ(First(Call(GaugePath(), "org.a11y.atspi.Component", "GetExtents", UInt(0))),
              std::to_string(std::numeric_limits<int32_t>::max()) + " 208 0 17");
    // The local backend is destroyed when the test ends, so the application must stop pointing to
    // it before then.
    Application.SetBackend(&Backend);
}

TEST_F(AtspiTreeTest, TheActionRunsAfterTheReplyAndTogglesLikeAClick) {
    std::vector<bool> seen;
    // Wraps the form's own handler to record the box's state at the moment of the click, then
    // calls it so that the gauge still follows the box.
    Form1->CheckBox1->OnClick = [&](TComponent* sender) {
        seen.push_back(Form1->CheckBox1->Checked());
        Form1->CheckBox1Click(sender);
    };
    // The call just queues the action and answers true; the toggle waits for RunPendingActions.
    EXPECT_EQ(First(Call(BoxPath(), "org.a11y.atspi.Action", "DoAction", Int(0))), "true");
    EXPECT_FALSE(Form1->CheckBox1->Checked()) << "not inside the call's handling";
    Tree->RunPendingActions();
    // One entry means that the handler ran once, and true that the box was toggled before it ran,
    // as with a real click.
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_TRUE(Form1->GleamGauge1->Marquee());
    const auto states = States(GaugePath());
    EXPECT_TRUE(Has(states, stateBusy) && Has(states, stateIndeterminate));
    EXPECT_TRUE(Has(States(BoxPath()), stateChecked));
    // The order follows from that: the box's change is told first, then the two changes which its
    // handler makes to the gauge.
    EXPECT_EQ(Events, (std::vector<TEvent>{{BoxPath(), "StateChanged", "checked", 1},
                                           {GaugePath(), "StateChanged", "busy", 1},
                                           {GaugePath(), "StateChanged", "indeterminate", 1}}));
    // A call for the box, whose action comes after the box was freed, does nothing.
    Call(BoxPath(), "org.a11y.atspi.Action", "DoAction", Int(0));
    // The action is still queued here. Running it must cope with a target that is gone, and the
    // gauge must stay as the first click left it.
    TComponent::Free(Form1->CheckBox1);
    Form1->CheckBox1 = nullptr;
    Tree->RunPendingActions();
    EXPECT_TRUE(Form1->GleamGauge1->Marquee());
}

TEST_F(AtspiTreeTest, PositionChangesAreMergedIntoOneEventPerInterval) {
    // Ten changes with no time passing in between. None may send an event at once, as the next
    // line checks.
    for (int32_t p = 26; p <= 35; ++p) Form1->GleamGauge1->SetPosition(p);
    EXPECT_TRUE(Events.empty());
    // The interval has to pass on the backend's clock and the loop has to run before the merged
    // event is sent.
    Backend.Advance(TAtspiTree::ValueEventIntervalMs);
    Application.ProcessMessages();
    ASSERT_EQ(Events, (std::vector<TEvent>{{GaugePath(), "PropertyChange", "accessible-value", 0}}));
    // A client that asks after the event gets the last position, 35, not the first of the merged
    // ones.
    EXPECT_EQ(Property(GaugePath(), "org.a11y.atspi.Value", "CurrentValue"), "35");
    // Nothing changed since: no more events.
    Backend.Advance(TAtspiTree::ValueEventIntervalMs);
    Application.ProcessMessages();
    EXPECT_EQ(Events.size(), 1u);
}

TEST_F(AtspiTreeTest, LeavingMarqueeModeTellsTheValueAgain) {
    // A screen reader ignores a busy bar; the value event after it is what
    // it speaks ("50 percent"), as it does for GTK's and Qt's bars.
    Form1->GleamGauge1->SetMarquee(true);
    Backend.Advance(TAtspiTree::ValueEventIntervalMs);
    Application.ProcessMessages();
    EXPECT_EQ(std::count_if(Events.begin(), Events.end(), [](const TEvent& e) { return e.Detail == "accessible-value"; }),
              0)
        << "nothing to tell while busy";
    // The position was 25 throughout, so the event expected below comes from leaving the mode and
    // not from a changed value.
    Form1->GleamGauge1->SetMarquee(false);
    Backend.Advance(TAtspiTree::ValueEventIntervalMs);
    Application.ProcessMessages();
    EXPECT_EQ(Events.back(), (TEvent{GaugePath(), "PropertyChange", "accessible-value", 0}));
}

// Paused and error states reach screen readers: an error as the invalid-entry
// state, both in the description; a vertical gauge says so.
TEST_F(AtspiTreeTest, TheGaugesStateIsItsDescriptionAndAnErrorAnInvalidEntry) {
    // 29 is in the first word of GetState and 36 in the second.
    constexpr int stateVertical = 29, stateInvalidEntry = 36;
    TGleamGauge& gauge = *Form1->GleamGauge1;
    EXPECT_EQ(Property(GaugePath(), "org.a11y.atspi.Accessible", "Description"), "");
    gauge.SetState(TGaugeState::gsError);
    EXPECT_TRUE(Has(States(GaugePath()), stateInvalidEntry));
    EXPECT_EQ(Property(GaugePath(), "org.a11y.atspi.Accessible", "Description"), "Error");
    gauge.SetState(TGaugeState::gsPaused);
    EXPECT_FALSE(Has(States(GaugePath()), stateInvalidEntry));
    EXPECT_EQ(Property(GaugePath(), "org.a11y.atspi.Accessible", "Description"), "Paused");
    gauge.SetState(TGaugeState::gsNormal);
    EXPECT_EQ(Property(GaugePath(), "org.a11y.atspi.Accessible", "Description"), "");
    // Collects, in order, the first number of the gauge's events with this detail, leaving out
    // other objects and details.
    const auto told = [this](const std::string& detail) {
        std::vector<int32_t> values;
        for (const TEvent& e : Events)
            if (e.Path == GaugePath() && e.Detail == detail) values.push_back(e.Detail1);
        return values;
    };
    // Going to the error state sets it and going to paused clears it. The later step to normal
    // changes nothing here, so there is no third event.
    EXPECT_EQ(told("invalid-entry"), (std::vector<int32_t>{1, 0}));
    // The description went from empty to "Error", to "Paused" and back to empty: three changes,
    // three events.
    EXPECT_EQ(told("accessible-description").size(), 3u);
    gauge.SetOrientation(TGaugeOrientation::goVertical);
    EXPECT_TRUE(Has(States(GaugePath()), stateVertical));
}

TEST_F(AtspiTreeTest, TheGaugeIsNamedByItsAccessibleNameElseByItsTextNeverByItsComponentName) {
    TGleamGauge& gauge = *Form1->GleamGauge1;
    struct TCase {
        std::string AccessibleName;
        bool ShowPosText;
        std::string Name;
    };
    // The demo's gauge shows 25 of 0..50, as a number: "25".
    const TCase cases[] = {
        {"", false, ""},
        {"", true, "25"},
        {"Download", false, "Download"},
        {"Download", true, "Download"},
    };
    // Each row sets both properties, so no row depends on the one before. The first row has
    // neither a name nor shown text and expects an empty name, not the component's.
    for (const TCase& c : cases) {
        gauge.SetAccessibleName(c.AccessibleName);
        gauge.SetShowPosText(c.ShowPosText);
        EXPECT_EQ(Property(GaugePath(), "org.a11y.atspi.Accessible", "Name"), c.Name)
            << "AccessibleName '" << c.AccessibleName << "', ShowPosText " << c.ShowPosText;
    }
}

TEST_F(AtspiTreeTest, TheShownTextIsTheGaugesTextAndNameInCharacters) {
    TGleamGauge& gauge = *Form1->GleamGauge1;
    // No text is shown yet, so the gauge does not offer the Text interface at all; an error is
    // expected rather than a count of 0.
    EXPECT_EQ(Property(GaugePath(), "org.a11y.atspi.Text", "CharacterCount"), "org.freedesktop.DBus.Error.UnknownInterface");
    // An invalid byte in the prefix reaches the bus as U+FFFD; counts are in characters.
    gauge.SetPosTextPrefix("\xFF\xC3\xA9 ");
    gauge.SetPercentage(true);
    gauge.SetShowPosText(true);
    // The position 25 of 0..50 gives "50%". The text is the replacement character, é, a space, 5,
    // 0 and %, which makes 6 characters but 9 bytes in UTF-8, so counting bytes would fail the
    // next check.
    EXPECT_EQ(Property(GaugePath(), "org.a11y.atspi.Accessible", "Name"), "\xEF\xBF\xBD\xC3\xA9 50%");
    EXPECT_EQ(Property(GaugePath(), "org.a11y.atspi.Text", "CharacterCount"), "6");
    auto range = [](int32_t a, int32_t b) {
        return [=](DBusMessageIter* it) {
            dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &a);
            dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &b);
        };
    };
    // An end of -1 means the end of the text. In the next call the end is exclusive: offsets 3 and
    // 4 give "50".
    EXPECT_EQ(First(Call(GaugePath(), "org.a11y.atspi.Text", "GetText", range(1, -1))), "\xC3\xA9 50%");
    EXPECT_EQ(First(Call(GaugePath(), "org.a11y.atspi.Text", "GetText", range(3, 5))), "50");
    // 233 is the code point of é, U+00E9, which is two bytes in the text.
    EXPECT_EQ(First(Call(GaugePath(), "org.a11y.atspi.Text", "GetCharacterAtOffset", Int(1))), "233");
    // The gauge has no accessible name, so its shown text is its name, and a change of the text is
    // told as a change of the name.
    EXPECT_EQ(Events.back(), (TEvent{GaugePath(), "PropertyChange", "accessible-name", 0}));
}

TEST_F(AtspiTreeTest, FocusAndActivationOfTheWindowAreEvents) {
    auto windowEvent = [](TBackendEvent::TKind kind) {
        TBackendEvent e;
        e.Kind = kind;
        e.Window = Form1->Handle();
        return e;
    };
    // The box had the window's focus before the window was first active:
    // its focus event still follows the activation, every time.
    const std::vector<TEvent> activation{{FramePath(), "Activate", "", 0},
                                         {FramePath(), "StateChanged", "active", 1},
                                         {BoxPath(), "StateChanged", "focused", 1}};
    Backend.Post(windowEvent(TBackendEvent::TKind::FocusGained));
    Application.ProcessMessages();
    EXPECT_TRUE(Has(States(FramePath()), stateActive));
    EXPECT_EQ(Events, activation);
    // Cleared between the phases so that each comparison covers one change of the window's focus
    // and would show extra events too.
    Events.clear();
    Backend.Post(windowEvent(TBackendEvent::TKind::FocusLost));
    Application.ProcessMessages();
    EXPECT_EQ(Events, (std::vector<TEvent>{{FramePath(), "Deactivate", "", 0},
                                           {FramePath(), "StateChanged", "active", 0},
                                           {BoxPath(), "StateChanged", "focused", 0}}));
    // The box stays the form's focused control, yet it does not report the focused state while its
    // window is inactive.
    EXPECT_FALSE(Has(States(BoxPath()), stateFocused));
    Events.clear();
    Backend.Post(windowEvent(TBackendEvent::TKind::FocusGained));
    Application.ProcessMessages();
    EXPECT_EQ(Events, activation);
}

TEST_F(AtspiTreeTest, AWindowActiveBeforeTheTreeAttachedIsAnnouncedAtOnce) {
    // The launch: the window is activated before the bridge is on the bus.
    TBackendEvent gained;
    gained.Kind = TBackendEvent::TKind::FocusGained;
    gained.Window = Form1->Handle();
    // The fixture's tree is removed before the focus event is processed, so that the new tree has
    // to find the window active by itself when it attaches.
    Tree.reset();
    Backend.Post(gained);
    Application.ProcessMessages();
    Tree = std::make_unique<TAtspiTree>(Application, ":1.7", [this](DBusMessage* m) { Record(m); });
    Tree->Attach();
    // Unlike an activation seen while attached, this one has no "active" state change: the
    // window's state did not change, it is just announced.
    EXPECT_EQ(Events, (std::vector<TEvent>{{FramePath(), "Activate", "", 0},
                                           {BoxPath(), "StateChanged", "focused", 1}}));
}

TEST_F(AtspiTreeTest, FreedAndAddedControlsAreChildrenChangesAndFreedPathsAreUnknown) {
    const std::string box = BoxPath();
    TComponent::Free(Form1->CheckBox1);
    Form1->CheckBox1 = nullptr;
    // The number is the index that the box had. The comparison is of the whole list, so the freed
    // box itself must not send anything.
    EXPECT_EQ(Events, (std::vector<TEvent>{{FramePath(), "ChildrenChanged", "remove", 1}}));
    EXPECT_EQ(First(Call(box, "org.a11y.atspi.Accessible", "GetRole")), "org.freedesktop.DBus.Error.UnknownObject");
    EXPECT_EQ(Property(FramePath(), "org.a11y.atspi.Accessible", "ChildCount"), "1");

    auto* added = TComponent::Create<TCheckBox>(Form1);
    // The new control takes the freed box's place at index 1, yet gets a path of its own. A client
    // that kept the old path therefore gets an error instead of a different control.
    added->SetParent(Form1);
    EXPECT_EQ(Events.back(), (TEvent{FramePath(), "ChildrenChanged", "add", 1}));
    EXPECT_NE(Tree->PathOf(added), box) << "a new control never takes a freed one's path";
}

TEST_F(AtspiTreeTest, AWindowMadeLaterJoinsTheRootAtItsFirstChangeAndLeavesWhenFreed) {
    auto* second = TComponent::Create<TForm>(&Application);
    // Creating a form tells nothing by itself; the caption set next is the first change that
    // brings it into the tree.
    EXPECT_TRUE(Events.empty());
    second->SetCaption("Second");
    const std::string path = Tree->PathOf(second);
    ASSERT_FALSE(path.empty());
    ASSERT_FALSE(Events.empty());
    // The add event has to come before others about the window, so that a client knows the object
    // first. Index 1 is after the demo's frame.
    EXPECT_EQ(Events.front(), (TEvent{TAtspiTree::RootPath, "ChildrenChanged", "add", 1}));
    second->Show();
    EXPECT_EQ(Property(TAtspiTree::RootPath, "org.a11y.atspi.Accessible", "ChildCount"), "2");
    EXPECT_EQ(Property(path, "org.a11y.atspi.Accessible", "Name"), "Second");
    Events.clear();
    TComponent::Free(second);
    // For a freed window the number is -1, not an index as for a control freed from its frame.
    EXPECT_EQ(Events, (std::vector<TEvent>{{TAtspiTree::RootPath, "ChildrenChanged", "remove", -1}}));
    EXPECT_EQ(Property(TAtspiTree::RootPath, "org.a11y.atspi.Accessible", "ChildCount"), "1");
}

TEST_F(AtspiTreeTest, BadCallsAreAnsweredWithErrors) {
    struct TCase {
        const char* What;
        std::string Path;
        const char* Interface;
        const char* Member;
        // Left empty for a call without arguments. The loop tests it first, because calling an
        // empty std::function throws.
        std::function<void(DBusMessageIter*)> Args;
        const char* Error;
    } cases[] = {
        {"unknown path", "/org/a11y/atspi/accessible/77", "org.a11y.atspi.Accessible", "GetRole", nullptr,
         DBUS_ERROR_UNKNOWN_OBJECT},
        {"a string for an index", FramePath(), "org.a11y.atspi.Accessible", "GetChildAtIndex", Strings({"0"}),
         DBUS_ERROR_INVALID_ARGS},
        {"too many arguments", FramePath(), "org.a11y.atspi.Accessible", "GetRole", Int(1), DBUS_ERROR_INVALID_ARGS},
        {"negative child", FramePath(), "org.a11y.atspi.Accessible", "GetChildAtIndex", Int(-1),
         DBUS_ERROR_INVALID_ARGS},
        {"the child past the frame's two", FramePath(), "org.a11y.atspi.Accessible", "GetChildAtIndex", Int(2),
         DBUS_ERROR_INVALID_ARGS},
        {"a child of the gauge, which has none", GaugePath(), "org.a11y.atspi.Accessible", "GetChildAtIndex", Int(0),
         DBUS_ERROR_INVALID_ARGS},
        {"action 1", BoxPath(), "org.a11y.atspi.Action", "GetName", Int(1), DBUS_ERROR_INVALID_ARGS},
        {"the gauge has no action", GaugePath(), "org.a11y.atspi.Action", "DoAction", Int(0),
         DBUS_ERROR_UNKNOWN_INTERFACE},
        {"the root has no component", TAtspiTree::RootPath, "org.a11y.atspi.Component", "GetExtents", UInt(0),
         DBUS_ERROR_UNKNOWN_INTERFACE},
        {"coordinate type 3", GaugePath(), "org.a11y.atspi.Component", "GetExtents", UInt(3),
         DBUS_ERROR_INVALID_ARGS},
        {"unknown method", GaugePath(), "org.a11y.atspi.Accessible", "Explode", nullptr, DBUS_ERROR_UNKNOWN_METHOD},
        {"Get without a property", GaugePath(), "org.freedesktop.DBus.Properties", "Get",
         Strings({"org.a11y.atspi.Value"}), DBUS_ERROR_INVALID_ARGS},
        {"unknown property", GaugePath(), "org.freedesktop.DBus.Properties", "Get",
         Strings({"org.a11y.atspi.Value", "Speed"}), DBUS_ERROR_UNKNOWN_PROPERTY},
        {"writing the value", GaugePath(), "org.freedesktop.DBus.Properties", "Set",
         [](DBusMessageIter* it) {
             // The arguments are complete and of the right types, interface, name and a variant
             // holding a double, so the one reason to refuse them is that the value cannot be
             // written.
             const char* i = "org.a11y.atspi.Value";
             const char* p = "CurrentValue";
             const double d = 40;
             DBusMessageIter v;
             dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &i);
             dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
             dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "d", &v);
             dbus_message_iter_append_basic(&v, DBUS_TYPE_DOUBLE, &d);
             dbus_message_iter_close_container(it, &v);
         },
         "org.freedesktop.DBus.Error.PropertyReadOnly"},
        {"a string for the application's id", TAtspiTree::RootPath, "org.freedesktop.DBus.Properties", "Set",
         [](DBusMessageIter* it) {
             const char* i = "org.a11y.atspi.Application";
             const char* p = "Id";
             // The error expected is about the argument and not about a read-only property, so the
             // variant's type has to be checked before the id is stored.
             const char* s = "seven";
             DBusMessageIter v;
             dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &i);
             dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
             dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "s", &v);
             dbus_message_iter_append_basic(&v, DBUS_TYPE_STRING, &s);
             dbus_message_iter_close_container(it, &v);
         },
         DBUS_ERROR_INVALID_ARGS},
    };
    for (const TCase& c : cases) {
        const TMessage reply = c.Args ? Call(c.Path, c.Interface, c.Member, c.Args) : Call(c.Path, c.Interface, c.Member);
        EXPECT_EQ(reply.ErrorName(), c.Error) << c.What;
    }
    // A refused call must leave no trace: the gauge keeps the position it started with, not the 40
    // from the attempt to write it, and the box is not toggled.
    EXPECT_EQ(Form1->GleamGauge1->Position(), 25);
    EXPECT_FALSE(Form1->CheckBox1->Checked());
}

TEST_F(AtspiTreeTest, IntrospectionListsWhatTheObjectAnswers) {
    const std::string xml = First(Call(BoxPath(), "org.freedesktop.DBus.Introspectable", "Introspect"));
    EXPECT_NE(xml.find("<interface name=\"org.a11y.atspi.Action\">"), std::string::npos);
    // The argument types must agree with how the other tests call DoAction: an index in and a
    // boolean out. The text is matched with its line breaks and indentation, so a change in the
    // layout of the XML fails here too.
    EXPECT_NE(xml.find("<method name=\"DoAction\">\n      <arg direction=\"in\" type=\"i\"/>\n      <arg "
                       "direction=\"out\" type=\"b\"/>"),
              std::string::npos);
    // The box has no value, so the description must not offer an interface that a call would then
    // be refused on.
    EXPECT_EQ(xml.find("org.a11y.atspi.Value"), std::string::npos);
}

}  // namespace
}  // namespace gleam
