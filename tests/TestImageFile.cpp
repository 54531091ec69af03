#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "PixelTesting.h"
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/graphics/ImageFile.h>

namespace gleam {
namespace {

namespace fs = std::filesystem;
using testing::PixelAt;
using testing::Rgb;

// A fresh, empty directory for one test.
fs::path FreshDirectory(const std::string& name) {
    const fs::path dir = fs::path(GLEAM_TEST_OUTPUT_DIR) / "image-file" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// 3 x 2 pixels, every channel different, so that a swap of channels, of rows
// or of columns shows. Three pixels make 9 bytes a row, which rows pad to 12.
const Rgb Sample[2][3] = {{{255, 0, 0}, {0, 128, 0}, {1, 2, 3}}, {{10, 20, 30}, {200, 100, 50}, {255, 255, 254}}};

void PaintSample(TBitmap& bitmap) {
    bitmap.SetSize(3, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            const Rgb& p = Sample[y][x];
            bitmap.Row(y)[x] = {uint8_t(p.B), uint8_t(p.G), uint8_t(p.R)};
        }
}

// The sample as a file holds it: rows from the top, red, green, blue.
std::string SampleRgbBytes() {
    std::string bytes;
    for (const auto& row : Sample)
        for (const Rgb& p : row) bytes += {char(p.R), char(p.G), char(p.B)};
    return bytes;
}

// Decodes a PNG with libpng's simplified reader, which shares no code with
// the platform's reader, so that a writer and a reader that agree on a wrong
// channel or row order cannot hide it.
std::string DecodePngIndependently(const fs::path& path, uint32_t& width, uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return "begin_read failed: " + std::string(image.message);
    image.format = PNG_FORMAT_RGB;
    std::string pixels(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return "finish_read failed";
    width = image.width;
    height = image.height;
    return pixels;
}

using RoundTripCase = std::tuple<TRowOrder, std::string>;

class ImageFileRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The written file holds the sample exactly (8-bit RGB, rows from the top),
// replaces what was at the path, leaves no temporary beside it, and reads
// back into a bitmap of either row order.
TEST_P(ImageFileRoundTrip, WritesTheExactPixelsAndReadsThemBack) {
    const auto& [order, extension] = GetParam();
    const fs::path dir = FreshDirectory(
        "round-trip-" + std::string(order == TRowOrder::TopDown ? "top-down" : "bottom-up") + extension);
    const fs::path path = dir / ("sample" + extension);
    WriteFile(path, "old contents");

    TBitmap source(order);
    PaintSample(source);
    SaveBitmapToFile(source, path.string());
    EXPECT_EQ(Listing(dir), std::set<std::string>{"sample" + extension});

    const std::string bytes = ReadFile(path);
    if (ImageFileTypeFor(path.string()) == TImageFileType::Ppm) {
        EXPECT_EQ(bytes, "P6\n3 2\n255\n" + SampleRgbBytes());
    } else {
        // IHDR: bit depth 8, colour type 2 (RGB), interlace method 0.
        ASSERT_GT(bytes.size(), 29u);
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
        EXPECT_EQ(int(uint8_t(bytes[24])), 8);
        EXPECT_EQ(int(uint8_t(bytes[25])), 2);
        EXPECT_EQ(int(uint8_t(bytes[28])), 0);
        uint32_t width = 0;
        uint32_t height = 0;
        EXPECT_EQ(DecodePngIndependently(path, width, height), SampleRgbBytes());
        EXPECT_EQ(width, 3u);
        EXPECT_EQ(height, 2u);
    }

    for (const TRowOrder readOrder : {TRowOrder::TopDown, TRowOrder::BottomUp}) {
        TBitmap loaded(readOrder);
        LoadBitmapFromFile(loaded, path.string());
        ASSERT_EQ(loaded.Width(), 3);
        ASSERT_EQ(loaded.Height(), 2);
        EXPECT_EQ(loaded.RowOrder(), readOrder);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(loaded, x, y), Sample[y][x]) << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(BothRowOrdersAndFormats, ImageFileRoundTrip,
                         ::testing::Combine(::testing::Values(TRowOrder::TopDown, TRowOrder::BottomUp),
                                            ::testing::Values(std::string(".png"), std::string(".PPM"))),
                         [](const ::testing::TestParamInfo<RoundTripCase>& param) {
                             return std::string(std::get<0>(param.param) == TRowOrder::TopDown ? "TopDown" : "BottomUp") +
                                    std::get<1>(param.param).substr(1);
                         });

TEST(ImageFile, TypeFollowsTheExtensionInAnyCase) {
    EXPECT_EQ(ImageFileTypeFor("a.png"), TImageFileType::Png);
    EXPECT_EQ(ImageFileTypeFor("dir.ppm/a.PnG"), TImageFileType::Png);
    EXPECT_EQ(ImageFileTypeFor("/tmp/a.b.Ppm"), TImageFileType::Ppm);

    const fs::path dir = FreshDirectory("unknown-extension");
    TBitmap bitmap(2, 2);
    for (const std::string name : {"gauge.gif", "gauge", "gauge.png.bak", "png", "dir.png/gauge"}) {
        const std::string path = (dir / name).string();
        try {
            SaveBitmapToFile(bitmap, path);
            ADD_FAILURE() << name << " was accepted";
        } catch (const EConvertError& error) {
            EXPECT_NE(error.Message().find(path), std::string::npos) << error.Message();
        }
        EXPECT_THROW(LoadBitmapFromFile(bitmap, path), EConvertError) << name;
    }
    EXPECT_TRUE(Listing(dir).empty());
}

// A write that fails at any stage (before the temporary exists, inside
// libpng, at the final rename) throws with the path and the reason and
// leaves nothing behind: no file at the path, no temporary beside it.
TEST(ImageFile, FailedWriteLeavesNoFileAndNoTemporary) {
    const fs::path dir = FreshDirectory("failed-write");
    fs::create_directory(dir / "taken.png");
    fs::create_directory(dir / "taken.ppm");
    TBitmap sample;
    PaintSample(sample);
    TBitmap empty;  // 0 x 0: PNG cannot hold it, libpng refuses the header.

    struct Case {
        const TBitmap& Bitmap;
        std::string Name;
        std::string Reason;
    };
    for (const Case& c : {Case{sample, "missing/gauge.png", "No such file or directory"},
                          Case{sample, "taken.png", "Is a directory"}, Case{sample, "taken.ppm", "Is a directory"},
                          Case{empty, "empty.png", ""}}) {
        const std::string path = (dir / c.Name).string();
        try {
            SaveBitmapToFile(c.Bitmap, path);
            ADD_FAILURE() << c.Name << " was written";
        } catch (const Exception& error) {
            EXPECT_NE(error.Message().find(path), std::string::npos) << error.Message();
            EXPECT_NE(error.Message().find(c.Reason), std::string::npos) << error.Message();
        }
        EXPECT_EQ(Listing(dir), (std::set<std::string>{"taken.png", "taken.ppm"})) << c.Name;
        EXPECT_TRUE(fs::is_empty(dir / "taken.png"));
    }
}

// Files that are not what their names say, or are cut short, are refused
// with the path and a reason, and the bitmap keeps what it held.
TEST(ImageFile, LoadRefusesBadFiles) {
    const fs::path dir = FreshDirectory("bad-files");
    TBitmap sample;
    PaintSample(sample);
    SaveBitmapToFile(sample, (dir / "good.png").string());
    const std::string png = ReadFile(dir / "good.png");

    struct Case {
        std::string Name;
        std::string Bytes;
        std::string Reason;
    };
    const std::vector<Case> cases = {
        {"text.png", "hello, world", "not a PNG file"},
        {"cut.png", png.substr(0, png.size() / 2), "truncated"},
        {"ascii.ppm", "P3\n1 1\n255\n0 0 0\n", "P6"},
        {"deep.ppm", "P6\n1 1\n65535\n\1\2\3\4\5\6", "255"},
        {"short.ppm", "P6\n2 2\n255\n\1\2\3\4\5\6", "truncated"},
        {"nosize.ppm", "P6\nwide 2\n255\n", "width"},
    };
    for (const Case& c : cases) WriteFile(dir / c.Name, c.Bytes);

    for (const Case& c : cases) {
        TBitmap bitmap(1, 1);
        bitmap.Row(0)[0] = {7, 8, 9};
        const std::string path = (dir / c.Name).string();
        try {
            LoadBitmapFromFile(bitmap, path);
            ADD_FAILURE() << c.Name << " was read";
        } catch (const Exception& error) {
            EXPECT_NE(error.Message().find(path), std::string::npos) << error.Message();
            EXPECT_NE(error.Message().find(c.Reason), std::string::npos) << error.Message();
        }
        ASSERT_EQ(bitmap.Width(), 1) << c.Name;
        EXPECT_EQ(PixelAt(bitmap, 0, 0), (Rgb{9, 8, 7})) << c.Name;
    }
    TBitmap bitmap;
    try {
        LoadBitmapFromFile(bitmap, (dir / "absent.ppm").string());
        ADD_FAILURE() << "a missing file was read";
    } catch (const Exception& error) {
        EXPECT_NE(error.Message().find("No such file or directory"), std::string::npos) << error.Message();
    }
}

// Grey and RGBA PNGs, as other programs write them, read as RGB; a PPM may
// carry comments in its header.
TEST(ImageFile, LoadConvertsGreyAndAlphaAndSkipsPpmComments) {
    const fs::path dir = FreshDirectory("conversions");
    auto writePng = [&dir](const char* name, uint32_t format, const std::vector<uint8_t>& pixels) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 2;
        image.height = 1;
        image.format = format;
        const std::string path = (dir / name).string();
        EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
        return path;
    };
    const std::string grey = writePng("grey.png", PNG_FORMAT_GRAY, {0, 200});
    const std::string rgba = writePng("rgba.png", PNG_FORMAT_RGBA, {10, 20, 30, 128, 40, 50, 60, 0});
    const std::string ppm = (dir / "comment.ppm").string();
    WriteFile(ppm, "P6 # made by hand\n2 1\n# maximum:\n255\n\x0a\x14\x1e\x28\x32\x3c");

    struct Case {
        std::string Path;
        Rgb Left, Right;
    };
    for (const Case& c : {Case{grey, {0, 0, 0}, {200, 200, 200}}, Case{rgba, {10, 20, 30}, {40, 50, 60}},
                          Case{ppm, {10, 20, 30}, {40, 50, 60}}}) {
        TBitmap bitmap;
        LoadBitmapFromFile(bitmap, c.Path);
        ASSERT_EQ(bitmap.Width(), 2) << c.Path;
        ASSERT_EQ(bitmap.Height(), 1) << c.Path;
        EXPECT_EQ(PixelAt(bitmap, 0, 0), c.Left) << c.Path;
        EXPECT_EQ(PixelAt(bitmap, 1, 0), c.Right) << c.Path;
    }
}

}  // namespace
}  // namespace gleam
