#include <gtest/gtest.h>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Canvas.h>

namespace gleam {
namespace {

void paintWhite(TBitmap& bitmap) {
    bitmap.Canvas().Brush().SetColor(clWhite);
    bitmap.Canvas().FillRect({0, 0, bitmap.Width(), bitmap.Height()});
}

bool allBlack(const TBitmap& bitmap) {
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (int32_t i = 0; i < bitmap.Width() * 3; ++i)
            if (row[i] != 0) return false;
    }
    return true;
}

// The pixel memory of a freed bitmap is kept for the next bitmap of the same
// size, as paints make the same sizes again and again. Whatever the freed
// bitmap held, the new one starts black like any new bitmap.
TEST(BitmapReuseTest, ReusedMemoryStartsBlack) {
    // 300 bytes a row: 18000 bytes, large enough to be kept for reuse.
    constexpr int32_t width = 100;
    constexpr int32_t height = 60;
    {
        TBitmap first(width, height);
        paintWhite(first);
    }
    TBitmap second(width, height);
    EXPECT_TRUE(allBlack(second)) << "a bitmap made after one of the same size was freed";

    // Resizing frees the old pixels too.
    paintWhite(second);
    second.SetSize(width + 1, height);
    const TBitmap third(width, height);
    EXPECT_TRUE(allBlack(third)) << "a bitmap made after another was resized away from that size";
}

// A bitmap that asks for undefined contents may get a used block as it is;
// the next bitmap that asks for black still gets black.
TEST(BitmapReuseTest, UndefinedContentsDoNotLeakIntoBlackBitmaps) {
    constexpr int32_t width = 100;
    constexpr int32_t height = 60;
    {
        TBitmap scratch;
        scratch.SetSize(width, height, TBitmap::TContents::Undefined);
        EXPECT_EQ(scratch.Width(), width);
        EXPECT_EQ(scratch.Height(), height);
        paintWhite(scratch);
    }
    TBitmap next;
    next.SetSize(width, height);
    EXPECT_TRUE(allBlack(next));
}

}  // namespace
}  // namespace gleam
