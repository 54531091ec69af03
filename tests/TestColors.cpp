#include <gtest/gtest.h>

#include <gleamgauge/platform/graphics/Colors.h>

namespace gleam {
namespace {

class ColorsTest : public ::testing::Test {
protected:
    void TearDown() override { ResetSystemColors(); }
};

TEST_F(ColorsTest, ColorToRGBResolvesSystemColoursAndPassesOthersThrough) {
    struct TCase {
        TColor Color;
        TColor Expected;
    };
    const TCase cases[] = {
        // The light theme's documented values.
        {clBtnFace, RGB(240, 240, 240)},
        {clWindow, RGB(255, 255, 255)},
        {clWindowText, RGB(0, 0, 0)},
        {clGrayText, RGB(130, 130, 130)},
        {clHighlight, RGB(0, 110, 215)},
        {clMenuBar, RGB(248, 248, 248)},
        // Only the low byte selects the entry, whatever the other bits.
        {TColor(int32_t(0x8000000Fu)), RGB(240, 240, 240)},
        // Indices without an entry resolve to black.
        {SystemColor(25), clBlack},
        {SystemColor(SystemColorCount), clBlack},
        {SystemColor(255), clBlack},
        // Non-negative values, the special ones included, are returned unchanged.
        {clLime, clLime},
        {0x00A0A0A0, 0x00A0A0A0},
        {clNone, clNone},
        {clDefault, clDefault},
        {0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const TCase& c : cases) EXPECT_EQ(ColorToRGB(c.Color), c.Expected) << ColorToString(c.Color);
}

TEST_F(ColorsTest, ThemeChangesReachColorToRGBUntilReset) {
    SetSystemColor(15, RGB(1, 2, 3));
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(1, 2, 3));
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    ResetSystemColors();
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
}

TEST_F(ColorsTest, NamesConvertBothWays) {
    EXPECT_EQ(ColorFromName("clLime"), clLime);
    EXPECT_EQ(ColorFromName("CLBTNFACE"), clBtnFace);
    EXPECT_EQ(ColorFromName("cl3ddkshadow"), cl3DDkShadow);
    EXPECT_EQ(ColorFromName("clNone"), clNone);
    EXPECT_EQ(ColorFromName("clLimes"), std::nullopt);
    EXPECT_EQ(ColorFromName("Lime"), std::nullopt);
    EXPECT_EQ(ColorFromName(""), std::nullopt);

    EXPECT_EQ(ColorToString(clSilver), "clSilver");
    EXPECT_EQ(ColorToString(clMenuHighlight), "clMenuHighlight");
    EXPECT_EQ(ColorToString(RGB(1, 2, 3)), "$00030201");
    EXPECT_EQ(ColorToString(SystemColor(25)), "$FF000019");

    // Every named system colour comes back from its own name, so no two
    // entries share a value or misspell a name.
    for (int index = 0; index < SystemColorCount; ++index) {
        const TColor color = SystemColor(uint8_t(index));
        const std::string name = ColorToString(color);
        if (index == 25) continue;
        ASSERT_EQ(name.substr(0, 2), "cl") << index;
        EXPECT_EQ(ColorFromName(name), color) << name;
    }
}

}  // namespace
}  // namespace gleam
