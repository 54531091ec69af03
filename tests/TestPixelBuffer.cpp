#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/graphics/PixelBuffer.h>

#include "platform/graphics/PixelKernels.h"

namespace gleam {
namespace {

constexpr uint8_t Untouched = 0x5A;

// A bitmap whose every byte differs from its neighbours, so that a channel
// taken from the wrong place or a pixel shifted by one shows.
TBitmap noisyBitmap(int32_t width, int32_t height) {
    TBitmap bitmap(width, height);
    uint32_t state = 12345;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            TRGB& p = bitmap.Row(y)[x];
            state = state * 1103515245u + 12345u;
            p = {uint8_t(state >> 24), uint8_t(state >> 16), uint8_t(state >> 8)};
        }
    return bitmap;
}

// What one pixel must become, byte by byte in memory, written out from the
// layouts' definitions.
std::vector<uint8_t> expectedBytes(const TRGB& p, TPixelLayout layout) {
    switch (layout) {
        case TPixelLayout::BGRA32: return {p.b, p.g, p.r, 255};
        case TPixelLayout::RGBA32: return {p.r, p.g, p.b, 255};
        case TPixelLayout::BGR24: return {p.b, p.g, p.r};
        case TPixelLayout::RGB24: return {p.r, p.g, p.b};
    }
    return {};
}

uint32_t expectedWord(const TRGB& p, const TPixelWord& f) {
    const uint32_t word = (uint32_t(p.r) << f.RedShift) | (uint32_t(p.g) << f.GreenShift) |
                          (uint32_t(p.b) << f.BlueShift) | f.Fill;
    return f.SwapBytes ? ((word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24)) : word;
}

// Widths around the 16-pixel rounds of the vector kernel: none, one, the
// tails before and after one and two whole rounds, and a long row.
constexpr std::array<int32_t, 12> Widths = {0, 1, 3, 15, 16, 17, 31, 32, 33, 47, 48, 101};

constexpr std::array<TPixelLayout, 4> Layouts = {TPixelLayout::BGRA32, TPixelLayout::RGBA32, TPixelLayout::BGR24,
                                                 TPixelLayout::RGB24};

std::string layoutName(TPixelLayout layout) {
    switch (layout) {
        case TPixelLayout::BGRA32: return "BGRA32";
        case TPixelLayout::RGBA32: return "RGBA32";
        case TPixelLayout::BGR24: return "BGR24";
        case TPixelLayout::RGB24: return "RGB24";
    }
    return "?";
}

// Every layout, every width: the row is converted exactly, and the byte
// after it (where a vector store would spill) is left alone.
TEST(PixelBuffer, RowsMatchTheLayoutsByteForByte) {
    const TBitmap source = noisyBitmap(120, 1);
    for (TPixelLayout layout : Layouts) {
        const int32_t bpp = BytesPerPixel(layout);
        for (int32_t width : Widths) {
            SCOPED_TRACE(layoutName(layout) + ", " + std::to_string(width) + " pixels");
            std::vector<uint8_t> row(size_t(width * bpp) + 8, Untouched);
            ConvertRow(source.Row(0), row.data(), width, layout);
            for (int32_t x = 0; x < width; ++x) {
                const std::vector<uint8_t> want = expectedBytes(source.Row(0)[x], layout);
                ASSERT_EQ(std::vector<uint8_t>(row.begin() + x * bpp, row.begin() + (x + 1) * bpp), want)
                    << "pixel " << x;
            }
            for (size_t i = size_t(width * bpp); i < row.size(); ++i) ASSERT_EQ(row[i], Untouched) << "byte " << i;
        }
    }
}

// Each kernel the converter may pick, against the same reference, for both
// channel orders and a pad as well as an alpha byte. The vector kernel runs
// only where the processor has it.
TEST(PixelBuffer, KernelsAgreeWithThePortableDefinition) {
    using pixels::TOrder;
    using TKernel = void (*)(const TRGB*, uint8_t*, int32_t, TOrder, uint8_t);
    std::vector<std::pair<std::string, TKernel>> kernels = {{"portable", pixels::quadsPortable}};
#if defined(GLEAM_PIXELS_SSSE3)
    if (pixels::haveSsse3()) kernels.emplace_back("ssse3", pixels::quadsSsse3);
#endif
    // An odd start inside the bitmap: the kernels must not assume aligned rows.
    const TBitmap source = noisyBitmap(130, 1);
    const TRGB* from = source.Row(0) + 1;
    for (const auto& [name, kernel] : kernels)
        for (TOrder order : {TOrder::BGR, TOrder::RGB})
            for (uint8_t fourth : {uint8_t(0), uint8_t(255)})
                for (int32_t width : Widths) {
                    SCOPED_TRACE(name + (order == TOrder::BGR ? " BGR" : " RGB") + " fourth " +
                                 std::to_string(fourth) + ", " + std::to_string(width) + " pixels");
                    std::vector<uint8_t> out(size_t(width) * 4 + 4, Untouched);
                    kernel(from, out.data(), width, order, fourth);
                    for (int32_t x = 0; x < width; ++x) {
                        const TRGB& p = from[x];
                        const std::array<uint8_t, 4> want = order == TOrder::BGR
                                                                ? std::array<uint8_t, 4>{p.b, p.g, p.r, fourth}
                                                                : std::array<uint8_t, 4>{p.r, p.g, p.b, fourth};
                        ASSERT_EQ((std::array<uint8_t, 4>{out[x * 4], out[x * 4 + 1], out[x * 4 + 2], out[x * 4 + 3]}),
                                  want)
                            << "pixel " << x;
                    }
                    for (size_t i = size_t(width) * 4; i < out.size(); ++i) ASSERT_EQ(out[i], Untouched);
                }
}

// The word formats the backends meet: Wayland's ARGB8888, an X11 TrueColor
// visual's pad byte, SDL's ABGR8888, a server of the other byte order, and
// channels at shifts no byte kernel covers.
TEST(PixelBuffer, WordsFollowTheirShiftsFillAndByteOrder) {
    struct TCase {
        const char* Name;
        TPixelWord Format;
    };
    const TCase cases[] = {
        {"ARGB8888", {16, 8, 0, 0xFF000000u, false}},
        {"XRGB8888", {16, 8, 0, 0, false}},
        {"ABGR8888", {0, 8, 16, 0xFF000000u, false}},
        {"XRGB swapped", {16, 8, 0, 0, true}},
        {"RGBA8888", {24, 16, 8, 0xFFu, false}},
        {"ARGB with a fill inside a channel", {16, 8, 0, 0xFF000001u, false}},
    };
    const TBitmap source = noisyBitmap(120, 1);
    for (const TCase& c : cases)
        for (int32_t width : Widths) {
            SCOPED_TRACE(std::string(c.Name) + ", " + std::to_string(width) + " pixels");
            std::vector<uint32_t> out(size_t(width) + 2, 0x5A5A5A5Au);
            ConvertRow(source.Row(0), out.data(), width, c.Format);
            for (int32_t x = 0; x < width; ++x)
                ASSERT_EQ(out[x], expectedWord(source.Row(0)[x], c.Format)) << "pixel " << x;
            ASSERT_EQ(out[width], 0x5A5A5A5Au);
        }
}

// An area out of the middle of a bitmap lands at its place in a padded
// buffer, stored top row first and bottom row first; nothing outside the
// area's copy is written, padding included.
TEST(PixelBuffer, AreasLandAtTheirPlaceAndTouchNothingElse) {
    const TBitmap source = noisyBitmap(40, 6);
    const TRect area{3, 1, 3 + 19, 5};  // 19 x 4: one vector round and a tail
    constexpr int32_t x0 = 2;
    constexpr int32_t y0 = 3;
    constexpr int32_t width = 24;
    constexpr int32_t height = 8;
    for (TPixelLayout layout : Layouts)
        for (const bool bottomUp : {false, true}) {
            SCOPED_TRACE(layoutName(layout) + (bottomUp ? ", bottom row first" : ", top row first"));
            const int32_t bpp = BytesPerPixel(layout);
            const int32_t rowBytes = width * bpp + 5;
            std::vector<uint8_t> memory(size_t(rowBytes) * height, Untouched);
            TPixelBuffer buffer{memory.data(), width, height, rowBytes, layout};
            if (bottomUp) {
                buffer.Pixels = memory.data() + ptrdiff_t(height - 1) * rowBytes;
                buffer.Stride = -rowBytes;
            }
            ConvertPixels(source, area, buffer, x0, y0);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t* at = buffer.Pixels + ptrdiff_t(y) * buffer.Stride + x * bpp;
                    const std::vector<uint8_t> got(at, at + bpp);
                    const bool inside = x >= x0 && x < x0 + area.Width() && y >= y0 && y < y0 + area.Height();
                    const std::vector<uint8_t> want =
                        inside ? expectedBytes(source.Row(area.Top + y - y0)[area.Left + x - x0], layout)
                               : std::vector<uint8_t>(size_t(bpp), Untouched);
                    ASSERT_EQ(got, want) << "pixel " << x << ", " << y;
                }
            for (int32_t y = 0; y < height; ++y)
                for (int32_t i = width * bpp; i < rowBytes; ++i)
                    ASSERT_EQ(memory[size_t(y) * rowBytes + i], Untouched) << "padding of row " << y;
        }
}

TEST(PixelBuffer, WordAreasUseTheStrideInBytes) {
    const TBitmap source = noisyBitmap(20, 3);
    const TRect area{1, 0, 18, 3};
    constexpr int32_t words = 21;  // a stride of 84 bytes, 3 words wider than the copy's reach
    std::vector<uint32_t> memory(size_t(words) * 4, 0x5A5A5A5Au);
    const TPixelWord format;
    ConvertPixels(source, area, memory.data(), ptrdiff_t(words) * 4, 1, 1, format);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < words; ++x) {
            const bool inside = x >= 1 && x < 18 && y >= 1;
            const uint32_t want =
                inside ? expectedWord(source.Row(y - 1)[area.Left + x - 1], format) : 0x5A5A5A5Au;
            ASSERT_EQ(memory[size_t(y) * words + x], want) << "pixel " << x << ", " << y;
        }
}

TEST(PixelBuffer, BuffersThatCannotHoldTheirSizeAreRefused) {
    uint8_t pixels[64] = {};
    struct TCase {
        TPixelBuffer Buffer;
        const char* Message;
    };
    const TCase bad[] = {
        {{pixels, -1, 2, 16, TPixelLayout::BGRA32}, "Pixel buffer of -1 x 2 pixels"},
        {{nullptr, 2, 2, 16, TPixelLayout::BGRA32}, "Pixel buffer without pixels"},
        {{pixels, 4, 2, 15, TPixelLayout::BGRA32}, "Pixel buffer stride 15 is shorter than its 16-byte rows"},
        {{pixels, 4, 2, -11, TPixelLayout::RGB24}, "Pixel buffer stride -11 is shorter than its 12-byte rows"},
    };
    for (const TCase& c : bad) {
        try {
            CheckPixelBuffer(c.Buffer);
            ADD_FAILURE() << "accepted: " << c.Message;
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
    EXPECT_NO_THROW(CheckPixelBuffer({nullptr, 0, 5, 0, TPixelLayout::BGRA32}));
    EXPECT_NO_THROW(CheckPixelBuffer({pixels, 4, 2, -16, TPixelLayout::BGRA32}));
}

}  // namespace
}  // namespace gleam
