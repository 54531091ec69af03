#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "PixelTesting.h"
#include <gleamgauge/platform/graphics/Colors.h>
#include <gleamgauge/platform/graphics/FontEngine.h>
#include "support/TestHooks.h"

namespace gleam {
namespace {

using testing::Grey;
using testing::PixelAt;
using testing::Rgb;

constexpr TFontStyles Bold = FontStyleBit(TFontStyle::fsBold);
constexpr TFontStyles Italic = FontStyleBit(TFontStyle::fsItalic);
constexpr TFontStyles Underline = FontStyleBit(TFontStyle::fsUnderline);
constexpr TFontStyles StrikeOut = FontStyleBit(TFontStyle::fsStrikeOut);

TFontEngine& Engine() { return TFontEngine::Instance(); }

TFont MakeFont(int32_t height, TColor color = clBlack, TFontStyles style = 0, const std::string& name = "Tahoma") {
    TFont font;
    font.SetName(name);
    font.SetHeight(height);
    font.SetColor(color);
    font.SetStyle(style);
    return font;
}

// Windows ships Tahoma (scripts/test-windows.sh installs Wine's into its
// prefix); on Linux it is Wine's, from fonts-wine.
#ifdef _WIN32
bool HaveWineTahoma() { return true; }
#else
bool HaveWineTahoma() { return std::filesystem::exists("/usr/share/wine/fonts/tahoma.ttf"); }
#endif

// The font file's name in lower case ("tahoma.ttf").
std::string FileName(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::string Repeat(const std::string& piece, size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// Every test leaves the engine with fonts and the light theme.
class FontEngine : public ::testing::Test {
protected:
    void TearDown() override {
        TTestHooks::SetFontsAvailable(true);
        ResetSystemColors();
    }

    // A w x h bitmap in `background` with `text` drawn at (x, y) through `clip`.
    static void Draw(TBitmap& b, int32_t w, int32_t h, Rgb background, const TFont& font, const std::string& text,
                     int32_t x, int32_t y, TRect clip) {
        b.SetSize(w, h);
        testing::Fill(b, background);
        Engine().DrawText(b, clip, x, y, font, text);
    }
};

//-----------------------------------------------------------------------------
// Choosing the face
//-----------------------------------------------------------------------------

TEST_F(FontEngine, TahomaResolvesToWinesFilesAndMissingNamesToTheClosestMatch) {
    EXPECT_NE(Engine().ResolvedFile(MakeFont(-11, clBlack, 0, "No Such Face Anywhere")), "");
    if (!HaveWineTahoma()) GTEST_SKIP() << "fonts-wine is not installed";
#ifndef _WIN32
    EXPECT_EQ(std::filesystem::path(Engine().ResolvedFile(MakeFont(-11))).parent_path(), "/usr/share/wine/fonts");
#endif
    EXPECT_EQ(FileName(Engine().ResolvedFile(MakeFont(-11))), "tahoma.ttf");
    EXPECT_EQ(FileName(Engine().ResolvedFile(MakeFont(-11, clBlack, Bold))), "tahomabd.ttf");
    // There is no Tahoma italic: the regular face is slanted instead.
    EXPECT_EQ(FileName(Engine().ResolvedFile(MakeFont(-11, clBlack, Italic))), "tahoma.ttf");
}

#ifdef _WIN32
// Names of the Windows 3.1 era that DirectWrite does not list resolve as
// the system resolves them: its substitutes, else the message font (a
// Tahoma on every system this runs on).
TEST_F(FontEngine, OldWindowsNamesResolveToTheirSubstitutes) {
    for (const std::string name : {"MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2"}) {
        const TFont font = MakeFont(-11, clBlack, 0, name);
        const std::string file = FileName(Engine().ResolvedFile(font));
        EXPECT_TRUE(file == "tahoma.ttf" || file == "micross.ttf") << name << ": " << file;
        EXPECT_EQ(Engine().TextExtent(font, "25%").cy, 13) << name;
    }
}
#endif

//-----------------------------------------------------------------------------
// Measuring
//-----------------------------------------------------------------------------

// Tahoma's OS/2 table: winAscent 2049, winDescent 423, 2048 units per em.
// At an em of 11 pixels: round(11.005) + round(2.272) = 11 + 2 = 13, the
// line height the main form was designed with.
TEST_F(FontEngine, TahomaAtElevenPixelsHasAThirteenPixelCell) {
    if (!HaveWineTahoma()) GTEST_SKIP() << "fonts-wine is not installed";
    EXPECT_EQ(Engine().TextExtent(MakeFont(-11), "25%").cy, 13);
    EXPECT_EQ(Engine().TextExtent(MakeFont(-11, clBlack, Bold), "25%").cy, 13);
}

// The baseline lies the ascent below the cell's top: round(2049 h / 2048),
// 40 pixels at h = 40 and 300 at h = 300. "H" stands on the baseline, so
// its lowest inked row is the one just above it, with fully covered stems.
// The large size takes the path for glyphs too big to keep whole.
TEST_F(FontEngine, TahomaCapitalsStandOnTheBaseline) {
    if (!HaveWineTahoma()) GTEST_SKIP() << "fonts-wine is not installed";
    for (const int32_t height : {40, 300}) {
        const TFont font = MakeFont(-height, clBlack);
        const TSize cell = Engine().TextExtent(font, "H");
        const int32_t y = 3;
        TBitmap b;
        Draw(b, cell.cx + 4, cell.cy + 6, Grey(255), font, "H", 2, y, {0, 0, 1000, 1000});
        int32_t lowest = -1, full = 0;
        for (int32_t py = 0; py < b.Height(); ++py)
            for (int32_t px = 0; px < b.Width(); ++px)
                if (PixelAt(b, px, py) != Grey(255)) lowest = py;
        for (int32_t px = 0; px < b.Width(); ++px) full += PixelAt(b, px, y + height - 1) == Grey(0);
        EXPECT_EQ(lowest, y + height - 1) << height;
        EXPECT_GE(full, 2) << height;
    }
}

TEST_F(FontEngine, CellHeightDependsOnTheFontOnly) {
    const TFont font = MakeFont(-11);
    const int32_t cell = Engine().TextExtent(font, "x").cy;
    EXPECT_GE(cell, 12);
    EXPECT_LE(cell, 15);
    for (const std::string text : {"", "Wg|", "%", "0123456789", "\xC3\x84\xC3\x96", "\xE2\x82\xAC"})
        EXPECT_EQ(Engine().TextExtent(font, text).cy, cell) << text;
    // Height 0 is the default height.
    EXPECT_EQ(Engine().TextExtent(MakeFont(0), "25%"), Engine().TextExtent(font, "25%"));
    // A positive height is the cell height itself.
    for (const int32_t height : {1, 9, 13, 20, 31, 100})
        EXPECT_EQ(Engine().TextExtent(MakeFont(height), "25%").cy, height) << height;
}

TEST_F(FontEngine, ExtentGrowsWithTheTextAndTheSize) {
    const TFont font = MakeFont(-11);
    EXPECT_EQ(Engine().TextExtent(font, "").cx, 0);
    int32_t previous = 0;
    for (const std::string text : {"1", "10", "100", "100%", "Position 100%"}) {
        const int32_t width = Engine().TextExtent(font, text).cx;
        EXPECT_GT(width, previous) << text;
        previous = width;
    }
    TSize smaller{0, 0};
    for (const int32_t height : {-8, -11, -20, -40, -200}) {
        const TSize extent = Engine().TextExtent(MakeFont(height), "100%");
        EXPECT_GT(extent.cx, smaller.cx) << height;
        EXPECT_GT(extent.cy, smaller.cy) << height;
        smaller = extent;
    }
}

// A text of n copies of one glyph measures round(n * a) for the glyph's
// advance a in 1/64 pixels, and 64 copies measure exactly a pixels: so the
// long text's width is known exactly. Long texts are shaped in pieces, and
// the three-byte euro sign makes a piece boundary fall inside a character.
TEST_F(FontEngine, LongTextsMeasureTheSumOfTheirAdvances) {
    const TFont font = MakeFont(-11);
    for (const std::string piece : {"a", "\xE2\x82\xAC"}) {
        const int64_t advance64 = Engine().TextExtent(font, Repeat(piece, 64)).cx;
        for (const size_t n : {size_t(1000), size_t(100000)}) {
            const int64_t expected = (int64_t(n) * advance64 + 32) / 64;
            EXPECT_EQ(Engine().TextExtent(font, Repeat(piece, n)).cx, expected) << piece << " x " << n;
        }
    }
}

//-----------------------------------------------------------------------------
// Drawing
//-----------------------------------------------------------------------------

// Red text on grey 128, through the system colour clWindowText: every pixel
// the text touches moves from grey towards red, the fully covered ones reach
// it, and nothing outside the text's cell changes.
TEST_F(FontEngine, TextBlendsTowardsTheFontColourInsideItsCell) {
    for (const TRowOrder order : {TRowOrder::TopDown, TRowOrder::BottomUp}) {
        SetSystemColor(8, RGB(255, 0, 0));
        const TFont font = MakeFont(-40, clWindowText);
        const TSize cell = Engine().TextExtent(font, "Hello");
        const int32_t x = 7, y = 5;
        TBitmap b(order);
        Draw(b, cell.cx + 20, cell.cy + 15, Grey(128), font, "Hello", x, y, {0, 0, 1000, 1000});
        int touched = 0, full = 0;
        for (int32_t py = 0; py < b.Height(); ++py) {
            for (int32_t px = 0; px < b.Width(); ++px) {
                const Rgb p = PixelAt(b, px, py);
                if (p == Grey(128)) continue;
                ++touched;
                full += p == Rgb{255, 0, 0};
                EXPECT_TRUE(px >= x && px < x + cell.cx && py >= y && py < y + cell.cy) << px << "," << py;
                EXPECT_GE(p.R, 128);
                EXPECT_LE(p.G, 128);
                EXPECT_EQ(p.G, p.B);
            }
        }
        EXPECT_GT(touched, 100);
        EXPECT_GT(full, 20);
    }
}

// With coverage a, black on white gives 255 - a and white on black gives a;
// grey 200 on grey 100 gives 100 + round(100 a / 255).
TEST_F(FontEngine, CoverageBlendsWithRoundingToNearest) {
    const TRect all{0, 0, 200, 100};
    TBitmap blackOnWhite, whiteOnBlack, greyOnGrey;
    Draw(blackOnWhite, 200, 100, Grey(255), MakeFont(-23, clBlack), "Hamburgefonts", 3, 4, all);
    Draw(whiteOnBlack, 200, 100, Grey(0), MakeFont(-23, clWhite), "Hamburgefonts", 3, 4, all);
    Draw(greyOnGrey, 200, 100, Grey(100), MakeFont(-23, RGB(200, 200, 200)), "Hamburgefonts", 3, 4, all);
    int partial = 0;
    for (int32_t y = 0; y < 100; ++y) {
        for (int32_t x = 0; x < 200; ++x) {
            const int a = 255 - PixelAt(blackOnWhite, x, y).R;
            partial += a > 0 && a < 255;
            ASSERT_EQ(PixelAt(whiteOnBlack, x, y), Grey(a)) << x << "," << y;
            ASSERT_EQ(PixelAt(greyOnGrey, x, y), Grey(100 + int(std::lround(100.0 * a / 255)))) << x << "," << y;
        }
    }
    EXPECT_GT(partial, 50);  // antialiased, not just on and off
}

// A clip cuts the text without moving it: inside the clip the pixels are
// those of the unclipped text, outside it the background stays. The large
// size takes the path for glyphs too big to keep whole.
TEST_F(FontEngine, ClipCutsTheTextWithoutMovingIt) {
    struct Case {
        int32_t Height;
        TRect Clip;
    };
    for (const Case& c : {Case{-20, {10, 6, 40, 15}}, Case{-20, {-30, -30, 25, 12}}, Case{-300, {50, 40, 260, 200}},
                          Case{-300, {150, 0, 500, 120}}}) {
        const TFont font = MakeFont(c.Height, clNavy);
        const TSize cell = Engine().TextExtent(font, "Hg");
        const int32_t w = cell.cx + 10, h = cell.cy + 10;
        TBitmap whole, clipped;
        Draw(whole, w, h, Grey(255), font, "Hg", 4, 3, {0, 0, w, h});
        Draw(clipped, w, h, Grey(255), font, "Hg", 4, 3, c.Clip);
        TBitmap expected(w, h);
        testing::Fill(expected, Grey(255));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (c.Clip.Contains(x, y)) expected.Row(y)[x] = whole.Row(y)[x];
        EXPECT_TRUE(testing::SameImage(clipped, expected, "font-clip-" + std::to_string(-c.Height)));
    }
}

// A glyph thousands of pixels tall seen through a small bitmap: the middle
// of the H's crossbar (a tenth of an em thick, 400 pixels here) covers the
// whole 40 x 40 bitmap in the font's colour, and a clip inside the bitmap
// keeps the rest as it was.
TEST_F(FontEngine, AHugeGlyphThroughASmallBitmapDrawsOnlyWhatShows) {
    const TFont font = MakeFont(-4000, clNavy);
    const TRect ink = Engine().InkBounds(font, "H");
    ASSERT_GT(ink.Width(), 2000);
    const int32_t x = int32_t(20 - (ink.Left + ink.Width() / 2)), y = int32_t(20 - (ink.Top + ink.Height() / 2));
    TBitmap whole, clipped;
    Draw(whole, 40, 40, Grey(255), font, "H", x, y, {0, 0, 40, 40});
    Draw(clipped, 40, 40, Grey(255), font, "H", x, y, {10, 10, 30, 30});
    const Rgb navy{0, 0, 128};
    for (int32_t py = 0; py < 40; ++py)
        for (int32_t px = 0; px < 40; ++px) {
            ASSERT_EQ(PixelAt(whole, px, py), navy) << px << "," << py;
            ASSERT_EQ(PixelAt(clipped, px, py), px >= 10 && px < 30 && py >= 10 && py < 30 ? navy : Grey(255))
                << px << "," << py;
        }
}

// Spaces draw no glyph, so the lines are all there is: bands of whole rows
// across the text's width, the strike-out above the underline.
TEST_F(FontEngine, UnderlineAndStrikeOutAreBandsAcrossTheText) {
    const std::string spaces = "      ";
    const int32_t x = 3, y = 2;
    auto bandRows = [&](TFontStyles style) {
        const TFont font = MakeFont(-30, clRed, style);
        const TSize cell = Engine().TextExtent(font, spaces);
        TBitmap b;
        Draw(b, cell.cx + 10, cell.cy + 10, Grey(255), font, spaces, x, y, {0, 0, 1000, 1000});
        std::vector<int32_t> rows;
        for (int32_t py = 0; py < b.Height(); ++py) {
            int red = 0;
            for (int32_t px = 0; px < b.Width(); ++px) {
                const Rgb p = PixelAt(b, px, py);
                EXPECT_TRUE((p == Grey(255) || p == Rgb{255, 0, 0})) << p;
                red += p == Rgb{255, 0, 0};
                if (p != Grey(255)) {
                    EXPECT_TRUE(px >= x && px < x + cell.cx && py >= y && py < y + cell.cy);
                }
            }
            if (red > 0) {
                EXPECT_EQ(red, cell.cx) << "row " << py;
                rows.push_back(py);
            }
        }
        return rows;
    };
    const std::vector<int32_t> under = bandRows(Underline);
    const std::vector<int32_t> strike = bandRows(StrikeOut);
    ASSERT_FALSE(under.empty());
    ASSERT_FALSE(strike.empty());
    EXPECT_EQ(under.back() - under.front() + 1, int32_t(under.size()));
    EXPECT_LT(strike.back(), under.front());
    EXPECT_EQ(bandRows(Underline | StrikeOut).size(), under.size() + strike.size());
}

// The DirectWrite engine draws no colour glyphs (nor bitmap strikes).
#ifdef _WIN32
constexpr bool ColourGlyphs = false;
#else
constexpr bool ColourGlyphs = true;
#endif

//-----------------------------------------------------------------------------
// Any bytes, and no fonts
//-----------------------------------------------------------------------------

// Invalid sequences become the replacement character and NUL bytes are
// characters: each has a width and draws without harm.
TEST_F(FontEngine, AnyByteStringMeasuresAndDraws) {
    const TFont font = MakeFont(-11);
    const int32_t cell = Engine().TextExtent(font, "x").cy;
    using namespace std::string_literals;
    for (const std::string& text : {"\xFF"s, "a\0b"s, "\0"s, "\xE2\x82"s, "\xC0\xAF"s, "\xED\xA0\x80"s,
                                   "\xF4\x90\x80\x80"s, "\x80\x80\x80\x80\x80"s}) {
        const TSize extent = Engine().TextExtent(font, text);
        EXPECT_GT(extent.cx, 0) << ::testing::PrintToString(text);
        EXPECT_EQ(extent.cy, cell);
        TBitmap b(40, 20);
        Engine().DrawText(b, {0, 0, 40, 20}, 1, 1, font, text);
    }
    // Random bytes at random places, partly or wholly off the bitmap.
    std::mt19937 random(12345);
    TBitmap b(64, 32);
    for (int i = 0; i < 300; ++i) {
        std::string text(random() % 48, '\0');
        for (char& ch : text) ch = char(random() % 256);
        EXPECT_EQ(Engine().TextExtent(font, text).cy, cell);
        Engine().DrawText(b, {0, 0, 64, 32}, int32_t(random() % 160) - 80, int32_t(random() % 80) - 40, font, text);
    }
}

TEST_F(FontEngine, WithoutFontsTextsMeasureNothingAndDrawNothing) {
    const TFont font = MakeFont(-20, clRed, Underline | StrikeOut);
    TTestHooks::SetFontsAvailable(false);
    EXPECT_EQ(Engine().TextExtent(font, "25%"), (TSize{0, 0}));
    EXPECT_EQ(Engine().ResolvedFile(font), "");
    TBitmap b(60, 30);
    testing::Fill(b, Grey(255));
    Engine().DrawText(b, {0, 0, 60, 30}, 2, 2, font, "25%");
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(PixelAt(b, x, y), Grey(255));
    TTestHooks::SetFontsAvailable(true);
    EXPECT_GT(Engine().TextExtent(font, "25%").cx, 0);
}


// A face of bitmap strikes only (the colour emoji face has one, 109 pixels)
// is drawn at the height asked for: the strike scaled, its ink filling about
// the em, with soft (area-averaged) edges rather than a blocky copy.
TEST_F(FontEngine, BitmapStrikesAreScaledToTheHeightAskedFor) {
    if (!ColourGlyphs) GTEST_SKIP() << "colour glyphs are drawn by the FreeType engine only";
    const TFont probe = MakeFont(-11, clBlack, 0, "Noto Color Emoji");
    if (Engine().ResolvedFile(probe).find("NotoColorEmoji") == std::string::npos)
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed (scripts/install-deps.sh installs it)";
    const std::string smiley = "\xF0\x9F\x98\x80";
    for (int32_t em : {11, 17, 40, 150}) {
        SCOPED_TRACE("em " + std::to_string(em));
        const TFont font = MakeFont(-em, clBlack, 0, "Noto Color Emoji");
        const TSize extent = Engine().TextExtent(font, smiley);
        EXPECT_GE(extent.cy, em);
        EXPECT_LE(extent.cy, em * 3 / 2 + 1);
        EXPECT_GE(extent.cx, em * 3 / 4);
        EXPECT_LE(extent.cx, em * 3 / 2 + 1);

        TBitmap b(int32_t(extent.cx) + 20, int32_t(extent.cy) + 20);
        testing::Fill(b, Grey(255));
        Engine().DrawText(b, {0, 0, b.Width(), b.Height()}, 10, 10, font, smiley);
        int32_t top = b.Height(), bottom = -1, partial = 0;
        for (int32_t y = 0; y < b.Height(); ++y)
            for (int32_t x = 0; x < b.Width(); ++x) {
                const int v = PixelAt(b, x, y).R;
                if (v == 255) continue;
                top = std::min(top, y), bottom = std::max(bottom, y);
                partial += v > 0;
            }
        ASSERT_GE(bottom, top) << "nothing drawn";
        EXPECT_GE(bottom - top + 1, em * 3 / 4);
        EXPECT_LE(bottom - top + 1, em * 11 / 10 + 2);
        EXPECT_GE(top, 10);
        EXPECT_LE(bottom, 10 + extent.cy);
        EXPECT_GT(partial, 0) << "edges are blended";
    }
}

//-----------------------------------------------------------------------------
// Fallback, glyph by glyph
//-----------------------------------------------------------------------------

bool HaveColourEmoji() {
    return Engine().ResolvedFile(MakeFont(-11, clBlack, 0, "Noto Color Emoji")).find("NotoColorEmoji") !=
           std::string::npos;
}

// How far the pixel is from grey: 0 for any shade of grey.
int Chroma(Rgb p) { return std::max({p.R, p.G, p.B}) - std::min({p.R, p.G, p.B}); }

// The most colourful pixel of the columns from x on.
int MostChroma(const TBitmap& b, int32_t x) {
    int most = 0;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t c = x; c < b.Width(); ++c) most = std::max(most, Chroma(PixelAt(b, c, y)));
    return most;
}

// "50% " then a grinning face: the face comes from the colour emoji face,
// in its own colours (yellow, never the black of the font), at the text's
// size; the text before it is drawn as it is alone.
TEST_F(FontEngine, AnEmojiInATextIsDrawnInColourAtTheTextsSize) {
    if (!ColourGlyphs) GTEST_SKIP() << "colour glyphs are drawn by the FreeType engine only";
    if (!HaveColourEmoji()) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    const std::string text = "50% ";
    const std::string emoji = "\xF0\x9F\x98\x80";
    for (int32_t em : {11, 22}) {
        SCOPED_TRACE("em " + std::to_string(em));
        const TFont font = MakeFont(-em);
        const TSize before = Engine().TextExtent(font, text);
        const TSize whole = Engine().TextExtent(font, text + emoji);
        EXPECT_EQ(whole.cy, before.cy) << "the cell stays the font's own";
        EXPECT_GE(whole.cx - before.cx, em * 3 / 4);
        EXPECT_LE(whole.cx - before.cx, em * 3 / 2 + 1);

        TBitmap alone, both;
        Draw(alone, whole.cx + 4, whole.cy, Grey(255), font, text, 0, 0, {0, 0, whole.cx + 4, whole.cy});
        Draw(both, whole.cx + 4, whole.cy, Grey(255), font, text + emoji, 0, 0, {0, 0, whole.cx + 4, whole.cy});
        EXPECT_EQ(MostChroma(alone, 0), 0) << "black text on white has no colour";
        EXPECT_GT(MostChroma(both, before.cx), 100) << "the emoji keeps its colours";
        for (int32_t y = 0; y < whole.cy; ++y)
            for (int32_t x = 0; x + 1 < before.cx; ++x) ASSERT_EQ(PixelAt(both, x, y), PixelAt(alone, x, y));

        const TRect ink = Engine().InkBounds(font, emoji);
        EXPECT_GE(ink.Height(), em * 3 / 4);
        EXPECT_LE(ink.Height(), em * 11 / 10 + 2);
    }
}

// With the colour emoji face as the font, characters it would show as emoji
// but that read as text (its digits, for keycaps) come from a text face: no
// wider than text digits, in the font's colour; a keycap sequence is still
// the colour emoji.
TEST_F(FontEngine, TheDigitsOfAColourEmojiFontKeepATextFacesLook) {
    if (!ColourGlyphs) GTEST_SKIP() << "colour glyphs are drawn by the FreeType engine only";
    if (!HaveColourEmoji()) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    const TFont emojiFont = MakeFont(-11, clBlack, 0, "Noto Color Emoji");
    const TSize digits = Engine().TextExtent(emojiFont, "0123456789");
    // Text digits are about half an em wide; the emoji face's are over an em.
    EXPECT_LE(digits.cx, 10 * 11 * 3 / 4);
    EXPECT_EQ(Engine().TextExtent(emojiFont, "00000").cx, Engine().TextExtent(emojiFont, "0").cx * 5)
        << "tabular digits of one text face";

    TBitmap b;
    Draw(b, digits.cx + 4, digits.cy, Grey(255), emojiFont, "0123456789", 0, 0, {0, 0, digits.cx + 4, digits.cy});
    EXPECT_EQ(MostChroma(b, 0), 0);
    int inked = 0;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) inked += PixelAt(b, x, y).R < 128;
    EXPECT_GT(inked, 20);

    const std::string keycap = "1\xEF\xB8\x8F\xE2\x83\xA3";  // 1, U+FE0F, U+20E3
    const TSize cap = Engine().TextExtent(emojiFont, keycap);
    TBitmap k;
    Draw(k, cap.cx + 4, cap.cy, Grey(255), emojiFont, keycap, 0, 0, {0, 0, cap.cx + 4, cap.cy});
    EXPECT_GT(MostChroma(k, 0), 40) << "the keycap's blue-grey";
}

// A right-to-left run is placed after the text before it, in the order the
// eye reads the line: "25% " draws as it does alone, the Hebrew letters
// inside the rest of the text's width.
TEST_F(FontEngine, ARightToLeftRunFollowsTheTextBeforeIt) {
    const TFont font = MakeFont(-22);
    const std::string latin = "25% ";
    const std::string hebrew = "\xD7\x90\xD7\x91\xD7\x92";  // alef, bet, gimel
    const TSize before = Engine().TextExtent(font, latin);
    const TSize whole = Engine().TextExtent(font, latin + hebrew);
    ASSERT_GT(whole.cx, before.cx + 10);
    const int32_t w = whole.cx + 10;
    TBitmap alone, both;
    Draw(alone, w, whole.cy, Grey(255), font, latin, 0, 0, {0, 0, w, whole.cy});
    Draw(both, w, whole.cy, Grey(255), font, latin + hebrew, 0, 0, {0, 0, w, whole.cy});
    int hebrewInk = 0;
    for (int32_t y = 0; y < whole.cy; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (x + 1 < before.cx) {
                ASSERT_EQ(PixelAt(both, x, y), PixelAt(alone, x, y)) << x << "," << y;
            }
            if (x < before.cx || PixelAt(both, x, y) == Grey(255)) continue;
            ++hebrewInk;
            EXPECT_LE(x, whole.cx) << "ink past the text's width at " << x << "," << y;
        }
    EXPECT_GT(hebrewInk, 30);
}

// A character the font lacks comes from a face that has it, not as the
// font's box for missing glyphs.
TEST_F(FontEngine, ACharacterTheFontLacksIsDrawnByAFaceThatHasIt) {
    if (!HaveWineTahoma()) GTEST_SKIP() << "fonts-wine is not installed";
    const TFont font = MakeFont(-22);
    const std::string snowman = "\xE2\x98\x83";  // U+2603, not in Tahoma, in DejaVu Sans
    const std::string missing = "\xEE\x80\x80";  // U+E000, a private character no face has
    const TRect drawn = Engine().InkBounds(font, snowman);
    const TRect box = Engine().InkBounds(font, missing);
    ASSERT_FALSE(drawn.IsEmpty());
    EXPECT_NE(drawn, box);
}

}  // namespace
}  // namespace gleam
