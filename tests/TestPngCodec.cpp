// The zlib-only PNG codec of the Windows build. Here on Linux the image file
// functions use libpng, so the round trips below hold our writer to
// libpng's reader and our reader to libpng's writer; on Windows they are
// round trips through the codec alone. The crafted files hold the colour
// types, bit depths and row filters that our writer never makes.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PixelTesting.h"
#include "platform/graphics/PngCodec.h"
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/ImageFile.h>

namespace gleam {
namespace {

namespace fs = std::filesystem;
using testing::PixelAt;
using testing::Rgb;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

fs::path OutputPath(const std::string& name) {
    const fs::path dir = fs::path(GLEAM_TEST_OUTPUT_DIR) / "png-codec";
    fs::create_directories(dir);
    return dir / name;
}

// Pixels that do not compress, so that the writer's output spans several
// IDAT chunks, and that differ in every channel.
TBitmap Noise(int32_t width, int32_t height) {
    TBitmap bitmap(width, height);
    uint32_t state = 12345;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            bitmap.Row(y)[x] = {uint8_t(state >> 8), uint8_t(state >> 16), uint8_t(state >> 24)};
        }
    return bitmap;
}

TEST(PngCodec, WriterAndReaderAgreeWithTheImageFileFunctions) {
    for (const auto& [width, height] : {std::pair{3, 2}, std::pair{1, 1}, std::pair{200, 120}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const TBitmap original = Noise(width, height);

        const fs::path ours = OutputPath("ours.png");
        {
            File file(std::fopen(ours.string().c_str(), "wb"));
            ASSERT_TRUE(file);
            png::Write(file.get(), original);
        }
        TBitmap loaded;
        LoadBitmapFromFile(loaded, ours.string());
        EXPECT_TRUE(testing::SameImage(loaded, original, "png-codec-written"));

        const fs::path theirs = OutputPath("theirs.png");
        SaveBitmapToFile(original, theirs.string());
        File file(std::fopen(theirs.string().c_str(), "rb"));
        ASSERT_TRUE(file);
        TBitmap read;
        png::Read(file.get(), read);
        EXPECT_TRUE(testing::SameImage(read, original, "png-codec-read"));
    }
}

// [SECTION] Crafted files

void PutBig32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char(uint8_t(value >> shift));
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
    PutBig32(out, uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    PutBig32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

struct Crafted {
    uint32_t Width, Height;
    uint8_t Depth, ColorType;
    std::string Rows;  // each row's filter byte, then its samples
    std::string Palette = {};
    uint8_t Interlace = 0;
};

std::string Encode(const Crafted& image) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBig32(header, image.Width);
    PutBig32(header, image.Height);
    header += char(image.Depth);
    header += char(image.ColorType);
    header += std::string(2, '\0');
    header += char(image.Interlace);
    PutChunk(out, "IHDR", header);
    if (!image.Palette.empty()) PutChunk(out, "PLTE", image.Palette);
    std::vector<Bytef> packed(compressBound(uLong(image.Rows.size())));
    uLongf size = uLongf(packed.size());
    compress(packed.data(), &size, reinterpret_cast<const Bytef*>(image.Rows.data()), uLong(image.Rows.size()));
    PutChunk(out, "tEXt", std::string("Comment\0ancillary, skipped", 26));
    PutChunk(out, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), size));
    PutChunk(out, "IEND", "");
    return out;
}

TBitmap ReadBytes(const std::string& bytes) {
    // One file per test: ctest runs the tests of this file side by side.
    const fs::path path =
        OutputPath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-crafted.png");
    {
        File file(std::fopen(path.string().c_str(), "wb"));
        std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    }
    File file(std::fopen(path.string().c_str(), "rb"));
    TBitmap bitmap;
    png::Read(file.get(), bitmap);
    return bitmap;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += char(uint8_t(v));
    return out;
}

TEST(PngCodec, ReadsEveryColourTypeAndBitDepth) {
    struct Case {
        const char* Name;
        Crafted Image;
        std::vector<Rgb> Expected;  // row by row
    };
    const Case cases[] = {
        // Samples scale to 8 bits: 1 bit 0 / 255, 2 bits in steps of 85.
        {"grey, 1 bit", {3, 1, 1, 0, Bytes({0, 0b10100000})}, {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}}},
        {"grey, 2 bits", {2, 1, 2, 0, Bytes({0, 0b11010000})}, {{255, 255, 255}, {85, 85, 85}}},
        {"palette, 4 bits",
         {2, 1, 4, 3, Bytes({0, 0x10}), Bytes({10, 20, 30, 40, 50, 60})},
         {{40, 50, 60}, {10, 20, 30}}},
        {"grey and alpha, 8 bits", {1, 1, 8, 4, Bytes({0, 77, 9})}, {{77, 77, 77}}},
        // 16-bit samples keep their high byte; alpha is dropped.
        {"RGBA, 16 bits",
         {1, 1, 16, 6, Bytes({0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF})},
         {{0x12, 0x56, 0x9A}}},
        // One row per filter: Sub, Up, Average, Paeth (worked by hand: the
        // Average row's second pixel is floor((105 + 17) / 2) = 61 ...; the
        // Paeth row's second pixel predicts from above, 61 68 76).
        {"RGB, 8 bits, every filter",
         {2, 4, 8, 2,
          Bytes({1, 10, 20, 30, 5, 5, 5,          //
                 2, 1, 1, 1, 2, 2, 2,             //
                 3, 100, 100, 100, 0, 0, 0,       //
                 4, 1, 1, 1, 0, 0, 0})},
         {{10, 20, 30}, {15, 25, 35}, {11, 21, 31}, {17, 27, 37}, {105, 110, 115}, {61, 68, 76}, {106, 111, 116},
          {61, 68, 76}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBitmap bitmap = ReadBytes(Encode(c.Image));
        ASSERT_EQ(bitmap.Width(), int32_t(c.Image.Width));
        ASSERT_EQ(bitmap.Height(), int32_t(c.Image.Height));
        for (size_t i = 0; i < c.Expected.size(); ++i)
            EXPECT_EQ(PixelAt(bitmap, int32_t(i % c.Image.Width), int32_t(i / c.Image.Width)), c.Expected[i])
                << "pixel " << i;
    }
}

TEST(PngCodec, RefusesBrokenFilesWithTheReason) {
    const Crafted good{2, 1, 8, 2, Bytes({0, 1, 2, 3, 4, 5, 6})};
    const std::string bytes = Encode(good);
    struct Case {
        const char* Name;
        std::string Bytes;
        const char* Reason;
    };
    std::string badCrc = bytes;
    badCrc[29] = char(badCrc[29] ^ 1);  // the header chunk's CRC
    Crafted interlaced = good;
    interlaced.Interlace = 1;
    Crafted noPalette{1, 1, 8, 3, Bytes({0, 0})};
    Crafted outOfPalette{1, 1, 8, 3, Bytes({0, 2}), Bytes({1, 2, 3, 4, 5, 6})};
    Crafted shortRows{2, 2, 8, 2, Bytes({0, 1, 2, 3, 4, 5, 6})};
    Crafted longRows{1, 1, 8, 2, Bytes({0, 1, 2, 3, 0, 1, 2, 3})};
    Crafted badFilter{2, 1, 8, 2, Bytes({5, 1, 2, 3, 4, 5, 6})};
    Crafted badDepth{2, 1, 4, 2, Bytes({0, 1, 2, 3})};
    const Case cases[] = {
        {"not a PNG", "GIF89a" + bytes.substr(6), "not a PNG file"},
        {"wrong CRC", badCrc, "CRC"},
        {"cut in the image data", bytes.substr(0, bytes.size() - 20), "truncated"},
        {"interlaced", Encode(interlaced), "interlaced"},
        {"palette image without palette", Encode(noPalette), "no palette"},
        {"index beyond the palette", Encode(outOfPalette), "palette index"},
        {"fewer rows than the header", Encode(shortRows), "truncated"},
        {"more data than the rows", Encode(longRows), "too long"},
        {"unknown filter", Encode(badFilter), "filter"},
        {"RGB at 4 bits", Encode(badDepth), "bit depth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            ReadBytes(c.Bytes);
            ADD_FAILURE() << "read without an error";
        } catch (const png::TPngError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Reason), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace gleam
