/*
 * Walks two bitmaps of equal size pixel by pixel, counting differences, noting the first one and
 * building a diff image on the way. Files are written only once a pixel has differed, so neither a
 * match nor a size mismatch touches the disk.
 */
#include "PixelTesting.h"

#include <filesystem>
#include <sstream>

#include <gleamgauge/platform/graphics/ImageFile.h>

namespace gleam::testing {

::testing::AssertionResult SameImage(const TBitmap& actual, const TBitmap& expected, const std::string& name) {
    // Comes first because the loops index both images with actual's bounds; a smaller expected
    // would be read outside its rows.
    if (actual.Width() != expected.Width() || actual.Height() != expected.Height()) {
        return ::testing::AssertionFailure() << name << ": size " << actual.Width() << " x " << actual.Height()
                                             << ", expected " << expected.Width() << " x " << expected.Height();
    }
    int64_t wrong = 0;
    std::ostringstream first;
    TBitmap diff(actual.Width(), actual.Height());
    for (int32_t y = 0; y < actual.Height(); ++y) {
        for (int32_t x = 0; x < actual.Width(); ++x) {
            const Rgb a = PixelAt(actual, x, y);
            const Rgb e = PixelAt(expected, x, y);
            const bool same = a == e;
            // TRGB lists blue first, so {0, 0, 255} is red. Matching pixels drop to a third, at
            // most 85 per channel, so the red stands out.
            diff.Row(y)[x] = same ? TRGB{uint8_t(a.B / 3), uint8_t(a.G / 3), uint8_t(a.R / 3)} : TRGB{0, 0, 255};
            if (!same && wrong++ == 0) first << " first at (" << x << ", " << y << "): " << a << ", expected " << e;
        }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    std::filesystem::create_directories(GLEAM_TEST_OUTPUT_DIR);
    const std::string base = std::string(GLEAM_TEST_OUTPUT_DIR) + "/" + name;
    try {
        SaveBitmapToFile(actual, base + "-actual.png");
        SaveBitmapToFile(expected, base + "-expected.png");
        SaveBitmapToFile(diff, base + "-diff.png");
    } catch (const std::exception&) {
        // The comparison's verdict stands without the pictures.
    }
    return ::testing::AssertionFailure() << name << ": " << wrong << " pixels differ;" << first.str()
                                         << " (images in " << base << "-*.png)";
}

}  // namespace gleam::testing
