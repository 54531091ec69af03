/*
 * Checks how property text is parsed and how named properties reach a control. The parser tests
 * pass text straight to the Parse functions. The control tests go through the table that
 * ControlProperties() returns, either by Apply with a name and a value or by Find and an entry's
 * Bind or Set, and then read the control back. A refusal comes as an EConvertError, which
 * convertErrorOf turns into its message, so success and failure are both checked by comparing
 * strings. The loops that write values make a new control for each round, so no round sees what
 * another one wrote.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gleamgauge/platform/controls/Control.h>
#include <gleamgauge/platform/controls/ControlProperties.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/core/Properties.h>

namespace gleam {
namespace {

// The message of the EConvertError that `action` throws; empty when it throws none.
template <class F>
std::string convertErrorOf(F action) {
    // Only EConvertError is caught; an exception of another type leaves this helper and GoogleTest
    // reports it as a failure of the running test.
    try {
        action();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    // Callers demand success by comparing the result with "", so a failed check prints the
    // unexpected message.
    return {};
}

TEST(PropertyParsersTest, AcceptGoodTextAndNameTheBadValue) {
    using TParser = std::function<int64_t(std::string_view)>;
    // Widening each result to int64_t gives the four parsers one signature, so a single table and
    // loop serve them all. A boolean becomes 0 or 1, and a colour keeps its sign, which is why
    // 4294967295 is expected as -1.
    const TParser integer = [](std::string_view t) { return int64_t(ParseInteger(t)); };
    const TParser byte = [](std::string_view t) { return int64_t(ParseByte(t)); };
    const TParser boolean = [](std::string_view t) { return int64_t(ParseBoolean(t)); };
    const TParser color = [](std::string_view t) { return int64_t(ParseColor(t)); };
    struct TCase {
        // Refers to one of the four parsers above, which outlive the table, so no row copies a
        // std::function.
        const TParser& Parse;
        const char* Text;
        std::optional<int64_t> Value;  // none: the text is refused with Error
        // Holds only the tail of the message; the loop puts the quoted text in front, so "12a"
        // gives '12a' is not a valid integer.
        const char* Error = "";
    };
    const char* const intRange = " is out of range (-2147483648 .. 2147483647)";
    // The sign comes before the hexadecimal prefix: "-$80000000" is read, "$-1" is not. The range
    // applies to the signed value, so 2147483648 is refused while its negative is the lowest
    // integer. Digits that form a number outside the limits are reported as out of range, even
    // when far too long for 64 bits, and other text as no integer at all. $FFFFFFFF is too large
    // as an integer, whereas colours accept values up to 4294967295.
    const TCase cases[] = {
        {integer, "0", 0},
        {integer, "-17", -17},
        {integer, "+5", 5},
        {integer, "$1F", 31},
        {integer, "0x7fffffff", INT32_MAX},
        {integer, "0XA", 10},
        {integer, "-2147483648", INT32_MIN},
        {integer, "-$80000000", INT32_MIN},
        {integer, "2147483648", std::nullopt, intRange},
        {integer, "$FFFFFFFF", std::nullopt, intRange},
        {integer, "99999999999999999999999", std::nullopt, intRange},
        {integer, "", std::nullopt, " is not a valid integer"},
        {integer, "12a", std::nullopt, " is not a valid integer"},
        {integer, " 1", std::nullopt, " is not a valid integer"},
        {integer, "1 ", std::nullopt, " is not a valid integer"},
        {integer, "1.5", std::nullopt, " is not a valid integer"},
        {integer, "$", std::nullopt, " is not a valid integer"},
        {integer, "0x", std::nullopt, " is not a valid integer"},
        {integer, "-", std::nullopt, " is not a valid integer"},
        {integer, "$-1", std::nullopt, " is not a valid integer"},
        {integer, "$G", std::nullopt, " is not a valid integer"},
        {byte, "255", 255},
        {byte, "$ff", 255},
        {byte, "256", std::nullopt, " is out of range (0 .. 255)"},
        {byte, "-1", std::nullopt, " is out of range (0 .. 255)"},
        {byte, "forty", std::nullopt, " is not a valid integer"},
        {boolean, "True", 1},
        {boolean, "fALSE", 0},
        {boolean, "1", std::nullopt, " is not a valid boolean value"},
        {boolean, "yes", std::nullopt, " is not a valid boolean value"},
        {color, "clLime", 0x00FF00},
        {color, "CLBTNFACE", clBtnFace},
        {color, "$00FF00", clLime},
        // Every 32-bit pattern, written signed or unsigned.
        {color, "-16777201", clBtnFace},
        {color, "$FF00000F", clBtnFace},
        {color, "4294967295", -1},
        {color, "-2147483648", INT32_MIN},
        {color, "4294967296", std::nullopt, " is out of range (-2147483648 .. 4294967295)"},
        {color, "-2147483649", std::nullopt, " is out of range (-2147483648 .. 4294967295)"},
        {color, "clLemon", std::nullopt, " is not a valid colour name or number"},
    };
    for (const TCase& c : cases) {
        if (c.Value) {
            // Stays 0 when the parser throws, so an unexpected refusal shows up in the message
            // check and, for a nonzero expectation, in the value check too.
            int64_t value = 0;
            EXPECT_EQ(convertErrorOf([&] { value = c.Parse(c.Text); }), "") << c.Text;
            EXPECT_EQ(value, *c.Value) << c.Text;
        } else {
            // The text is quoted exactly as given, blanks included; the empty text gives '' is not
            // a valid integer.
            EXPECT_EQ(convertErrorOf([&] { c.Parse(c.Text); }), "'" + std::string(c.Text) + "'" + c.Error);
        }
    }
}

// ParseSet judges only the form of the list. It takes anchor and font style names alike, and an
// unknown name such as akUp is refused later, by the property that receives the set.
TEST(PropertyParsersTest, SetsAreBracketedListsOfIdentifiers) {
    using TList = std::vector<std::string>;
    EXPECT_EQ(ParseSet("[]"), TList{});
    EXPECT_EQ(ParseSet("[ ]"), TList{});
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(ParseSet("[akLeft,akTop]"), (TList{"akLeft", "akTop"}));
    EXPECT_EQ(ParseSet("[ fsBold , fsItalic ]"), (TList{"fsBold", "fsItalic"}));
    // The empty text is not the empty set, which needs its brackets. Also refused are a missing
    // bracket, an empty element at the start, middle or end, two words without a comma, and a name
    // that starts with a digit.
    for (const char* bad : {"", "akLeft", "[", "[akLeft", "akLeft]", "[a,,b]", "[a,]", "[,a]", "[a b]", "[1a]"})
        EXPECT_EQ(convertErrorOf([&] { ParseSet(bad); }), "'" + std::string(bad) + "' is not a valid set");
}

// What a fresh control looks like after one property was applied.
TEST(ControlPropertiesTest, ApplyWritesThroughTheControlsSetters) {
    struct TCase {
        const char* Name;
        const char* Value;
        // Reads the result back through the control's getters, and in some rows also checks a
        // second property that the write must change or leave alone.
        std::function<bool(const TControl&)> Holds;
    };
    // Names match in any letter case, as "top" and "WIDTH" show. Writing Color, Font.Height or
    // ShowHint must also turn off the matching Parent flag. The style row expects a bit mask:
    // fsBold is 1 and fsStrikeOut is 8, so both together are 9.
    const TCase cases[] = {
        {"Left", "10", [](const TControl& c) { return c.Left() == 10 && c.Width() == 0; }},
        {"top", "-3", [](const TControl& c) { return c.Top() == -3; }},
        {"WIDTH", "$20", [](const TControl& c) { return c.Width() == 32; }},
        {"Height", "17", [](const TControl& c) { return c.Height() == 17; }},
        {"Anchors", "[akRight, akBottom]",
         [](const TControl& c) { return c.Anchors() == (uint8_t(TAnchorKind::akRight) | uint8_t(TAnchorKind::akBottom)); }},
        {"Anchors", "[]", [](const TControl& c) { return c.Anchors() == 0; }},
        {"Align", "alClient", [](const TControl& c) { return c.Align() == TAlign::alClient; }},
        {"Color", "clRed", [](const TControl& c) { return c.Color() == clRed && !c.ParentColor(); }},
        {"ParentColor", "False", [](const TControl& c) { return !c.ParentColor(); }},
        {"Font.Charset", "ANSI_CHARSET", [](const TControl& c) { return c.Font().Charset() == ANSI_CHARSET; }},
        {"Font.Charset", "204", [](const TControl& c) { return c.Font().Charset() == 204; }},
        {"Font.Color", "clGrayText", [](const TControl& c) { return c.Font().Color() == clGrayText; }},
        {"Font.Height", "-16", [](const TControl& c) { return c.Font().Height() == -16 && !c.ParentFont(); }},
        {"Font.Name", "Arial", [](const TControl& c) { return c.Font().Name() == "Arial"; }},
        // 12 points at 96 pixels per inch are 16 pixels.
        {"Font.Size", "12", [](const TControl& c) { return c.Font().Height() == -16; }},
        {"Font.Style", "[fsBold,fsStrikeOut]", [](const TControl& c) { return c.Font().Style() == (1 | 8); }},
        {"ParentFont", "False", [](const TControl& c) { return !c.ParentFont(); }},
        {"ParentShowHint", "False", [](const TControl& c) { return !c.ParentShowHint(); }},
        {"ShowHint", "True", [](const TControl& c) { return c.ShowHint() && !c.ParentShowHint(); }},
        {"Visible", "false", [](const TControl& c) { return !c.Visible(); }},
    };
    for (const TCase& c : cases) {
        // The predicates count on starting values, such as a Width of 0 in the "Left" row, so a
        // control shared between rows would break them.
        TControl control(nullptr);
        EXPECT_EQ(convertErrorOf([&] { ControlProperties().Apply(control, c.Name, c.Value); }), "") << c.Name;
        EXPECT_TRUE(c.Holds(control)) << c.Name << " = " << c.Value;
    }
}

TEST(ControlPropertiesTest, RefusalsNameThePropertyAndTheValue) {
    struct TCase {
        const char* Name;
        const char* Value;
        const char* Error;
    };
    // Messages use the table's spelling of the name, so "visible" is reported as 'Visible'. A bad
    // value gives the property's message followed by the reason, while an unknown name or an event
    // gets a message of its own without a second part.
    const TCase cases[] = {
        {"Bogus", "1", "Unknown property 'Bogus'"},
        {"Left", "x1", "Invalid value 'x1' for property 'Left': 'x1' is not a valid integer"},
        {"visible", "maybe", "Invalid value 'maybe' for property 'Visible': 'maybe' is not a valid boolean value"},
        {"Anchors", "[akLeft,akUp]", "Invalid value '[akLeft,akUp]' for property 'Anchors': 'akUp' is not a valid anchor"},
        {"Align", "alMiddle", "Invalid value 'alMiddle' for property 'Align': 'alMiddle' is not a valid alignment"},
        {"Font.Style", "[fsWide]",
         "Invalid value '[fsWide]' for property 'Font.Style': 'fsWide' is not a valid font style"},
        {"Font.Charset", "OEM_CHARSET",
         "Invalid value 'OEM_CHARSET' for property 'Font.Charset': 'OEM_CHARSET' is not a valid charset"},
        {"Font.Charset", "256",
         "Invalid value '256' for property 'Font.Charset': '256' is out of range (0 .. 255)"},
        {"OnClick", "Button1Click", "Property 'OnClick' is an event and takes a method name"},
    };
    for (const TCase& c : cases) {
        TControl control(nullptr);
        EXPECT_EQ(convertErrorOf([&] { ControlProperties().Apply(control, c.Name, c.Value); }), c.Error);
        // A refused write must leave the control as it was: Left is still 0 after "x1", and
        // Visible is still true after "maybe".
        EXPECT_EQ(control.Left(), 0);
        EXPECT_TRUE(control.Visible());
    }

    // Only controls have these properties.
    TComponent component(nullptr);
    // The refusal quotes the component's name, so it needs one to be recognised by.
    component.SetName("Plain");
    EXPECT_EQ(convertErrorOf([&] { ControlProperties().Apply(component, "Left", "1"); }),
              "Invalid value '1' for property 'Left': 'Plain' is not a control");
}

TEST(ControlPropertiesTest, EventsBindHandlersThatReceiveTheSender) {
    TControl control(nullptr);
    std::vector<std::string> calls;
    // Makes one handler per event name. The name pointer is captured by value because the
    // parameter is gone once this lambda returns, while the list and the control are captured by
    // reference and outlive the calls.
    const auto handler = [&](const char* what) {
        return TNotifyEvent([&calls, what, &control](TComponent* sender) {
            // A call with any other sender is not recorded, so the final list comes out short and
            // the test fails.
            if (sender == &control) calls.push_back(what);
        });
    };
    for (const char* name : {"OnClick", "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp"}) {
        const TPropertyTable::TEntry* entry = ControlProperties().Find(name);
        // An assertion rather than an expectation, because the next lines dereference the entry.
        ASSERT_NE(entry, nullptr) << name;
        ASSERT_EQ(entry->Kind, TPropertyKind::Event) << name;
        // The same sender-only handler type is bound to all five events, although the mouse events
        // are fired with buttons and coordinates as well.
        entry->Bind(control, handler(name));
    }
    // Fired in the order of binding, so a handler bound to the wrong event would show up as a
    // changed order in the list.
    control.OnClick(&control);
    control.OnDblClick(&control);
    control.OnMouseDown(&control, TMouseButton::mbLeft, 0, 3, 4);
    control.OnMouseMove(&control, 0, 3, 4);
    control.OnMouseUp(&control, TMouseButton::mbRight, 0, 3, 4);
    EXPECT_EQ(calls, (std::vector<std::string>{"OnClick", "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp"}));
}

TEST(ControlPropertiesTest, TableStartsWithTheBoundsAndDeclaresTheControlsDefaults) {
    const auto& entries = ControlProperties().Entries();
    // Stops the test before the four lookups by index could run past the end.
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[0].Name, "Left");
    EXPECT_EQ(entries[1].Name, "Top");
    EXPECT_EQ(entries[2].Name, "Width");
    EXPECT_EQ(entries[3].Name, "Height");

    const auto defaultOf = [](const char* name) {
        const TPropertyTable::TEntry* entry = ControlProperties().Find(name);
        // The marker keeps a name that is not in the table apart from an entry that declares no
        // default, which gives nullopt as "Left" does.
        return entry ? entry->Default : std::optional<std::string>("<missing>");
    };
    EXPECT_EQ(defaultOf("Left"), std::nullopt);
    EXPECT_EQ(defaultOf("Visible"), "True");
    EXPECT_EQ(defaultOf("Color"), "clWindow");
    // The two font defaults describe one size: 8 points at 96 pixels per inch are 8 x 96 / 72 =
    // 10.67, rounded to 11 pixels and written as a negative height.
    EXPECT_EQ(defaultOf("Font.Height"), "-11");
    EXPECT_EQ(defaultOf("Font.Size"), "8");
    EXPECT_EQ(defaultOf("Anchors"), "[akLeft,akTop]");

    // Each declared default is a value its own property accepts, and applying
    // it to a fresh control keeps the control's value.
    const TControl fresh(nullptr);
    for (const TPropertyTable::TEntry& entry : entries) {
        if (!entry.Default) continue;
        TControl control(nullptr);
        // Calls the entry's setter directly, so neither the name lookup nor Apply takes part.
        EXPECT_EQ(convertErrorOf([&] { entry.Set(control, *entry.Default); }), "") << entry.Name;
        // Every round compares all of these values, not just the one written, so a default that
        // disturbs another property is caught too.
        EXPECT_EQ(control.Visible(), fresh.Visible()) << entry.Name;
        EXPECT_EQ(control.Color(), fresh.Color()) << entry.Name;
        EXPECT_EQ(control.Anchors(), fresh.Anchors()) << entry.Name;
        EXPECT_EQ(control.Align(), fresh.Align()) << entry.Name;
        EXPECT_EQ(control.ShowHint(), fresh.ShowHint()) << entry.Name;
        EXPECT_TRUE(control.Font().SameDescription(fresh.Font())) << entry.Name;
    }
}

}  // namespace
}  // namespace gleam
