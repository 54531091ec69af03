/*
 * Checks the gauge's property table, the one route by which a property's name and a text value
 * reach a gauge's setters. Two tests read the table alone: the order of its names and the default
 * text declared for each. The other two apply text to a fresh gauge without a parent, then read
 * the result back through the getters, so parsing and setter rules are tested together. Each test
 * builds its own gauge where it needs one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {
namespace {

TEST(GaugeProperties, PublishedInOrderAfterTheBounds) {
    std::vector<std::string> names;
    for (const auto& entry : GleamGaugeProperties().Entries()) names.push_back(entry.Name);
    // The vectors must match in length and order, so adding, removing or moving a property means
    // changing this list as well.
    const std::vector<std::string> expected = {
        "Left", "Top", "Width", "Height", "Anchors", "Marquee", "MarqueeSize", "MarqueeFade", "MarqueeSpeed", "Max",
        "Min", "AltMode", "Percentage", "Position", "PosTextPrefix", "PosTextSuffix", "ShowPosText", "Color",
        "Align", "Font.Charset", "Font.Color", "Font.Height", "Font.Name", "Font.Size", "Font.Style",
        "ParentShowHint", "ShowHint", "Visible", "OnClick", "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp",
        "Orientation", "Inverted", "State", "PosTextFormat", "PosTextContrast", "TrackColor", "FrameColor",
        "MarqueeColor", "Enabled", "Hint", "OnChange"};
    EXPECT_EQ(names, expected);
}

TEST(GaugeProperties, DeclaredDefaults) {
    const TPropertyTable& table = GleamGaugeProperties();
    // Defaults are compared as text, so spelling counts as well as value: "false" would not match
    // "False".
    EXPECT_EQ(table.Find("Marquee")->Default, std::optional<std::string>("False"));
    EXPECT_EQ(table.Find("Max")->Default, std::optional<std::string>("100"));
    EXPECT_EQ(table.Find("Min")->Default, std::optional<std::string>("0"));
    // The later properties default to the original look.
    EXPECT_EQ(table.Find("Orientation")->Default, std::optional<std::string>("goHorizontal"));
    EXPECT_EQ(table.Find("Inverted")->Default, std::optional<std::string>("False"));
    EXPECT_EQ(table.Find("State")->Default, std::optional<std::string>("gsNormal"));
    EXPECT_EQ(table.Find("PosTextContrast")->Default, std::optional<std::string>("False"));
    EXPECT_EQ(table.Find("TrackColor")->Default, std::optional<std::string>("clSilver"));
    EXPECT_EQ(table.Find("FrameColor")->Default, std::optional<std::string>("$00A0A0A0"));
    EXPECT_EQ(table.Find("MarqueeColor")->Default, std::optional<std::string>("clNone"));
    // Properties without a declared default are always written.
    for (const char* name : {"MarqueeSize", "MarqueeFade", "MarqueeSpeed", "AltMode", "Percentage", "Position",
                             "PosTextPrefix", "PosTextSuffix", "ShowPosText"}) {
        // An absent default differs from an empty one: a property whose default was the empty
        // string would fail here.
        EXPECT_FALSE(table.Find(name)->Default.has_value()) << name;
    }
}

TEST(GaugeProperties, TextGoesThroughTheSetters) {
    TGleamGauge gauge(nullptr);
    gauge.SetVisible(false);  // setters that paint would need a parent window
    const TPropertyTable& table = GleamGaugeProperties();
    table.Apply(gauge, "Max", "50");
    // Max has to be applied first. Against the initial Max of 100, 64 would be in range and would
    // not be clamped to 50.
    table.Apply(gauge, "Position", "$40");  // 64, clamped to Max by the setter
    table.Apply(gauge, "MarqueeSize", "255");
    // The name is found whatever its case, and 0x10 is read as hexadecimal, giving 16.
    table.Apply(gauge, "marqueefade", "0x10");
    table.Apply(gauge, "AltMode", "TRUE");
    table.Apply(gauge, "Color", "clBtnFace");
    table.Apply(gauge, "PosTextPrefix", "at ");
    table.Apply(gauge, "Width", "273");
    EXPECT_EQ(gauge.Max(), 50);
    EXPECT_EQ(gauge.Position(), 50);
    EXPECT_EQ(gauge.MarqueeSize(), 255);
    EXPECT_EQ(gauge.MarqueeFade(), 16);
    EXPECT_TRUE(gauge.AltMode());
    EXPECT_EQ(gauge.Color(), clBtnFace);
    EXPECT_EQ(gauge.PosTextPrefix(), "at ");
    EXPECT_EQ(gauge.Width(), 273);
}

TEST(GaugeProperties, BadValuesNameTheProperty) {
    TGleamGauge gauge(nullptr);
    gauge.SetVisible(false);
    const TPropertyTable& table = GleamGaugeProperties();
    // The numbers sit one past a limit: 255 is accepted for MarqueeSize above, and 2147483647 is
    // the largest 32-bit signed integer. "12abc" shows that a valid start is not enough.
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {{"MarqueeSize", "256"}, {"Max", "2147483648"}, {"AltMode", "yes"},
                 {"Color", "clNoSuchColour"}, {"Position", ""}, {"Position", "12abc"},
                 {"Orientation", "goDiagonal"}, {"State", "gsBusy"}, {"TrackColor", "grey"}};
    for (const Case& c : cases) {
        try {
            table.Apply(gauge, c.name, c.value);
            // Reached only if Apply did not throw. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << c.name << " = " << c.value << " was accepted";
        } catch (const EConvertError& e) {
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(table.Apply(gauge, "NoSuchProperty", "1"), EConvertError);
    // The rejected values left the gauge as it was; 256 cut down to eight bits would have shown up
    // here as 0.
    EXPECT_EQ(gauge.MarqueeSize(), 40);
    EXPECT_EQ(gauge.Max(), 100);
}

}  // namespace
}  // namespace gleam
