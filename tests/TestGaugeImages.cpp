// Whole gauge images of varied states against digests of their pixels
// recorded in tests/data/gauge-images.txt, so that every processor and
// compiler setting is held to the same pixels. No state shows text: the
// images do not depend on the fonts installed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "ProportionsCases.h"
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/core/HeadlessBackend.h>
#include <gleamgauge/platform/controls/WinControl.h>
#include "support/TestHooks.h"

namespace gleam {
namespace {

// One gauge to draw. Name is the key in the digest file and also the file name of a wrong image,
// so it must be unique, free of spaces and fit for a file name. After a rename the digests have to
// be recorded again.
struct TState {
    const char* Name;
    int32_t Width, Height;
    TColor Color;
    int32_t Min, Max, Position;
    bool AltMode;
    bool Marquee;
    int32_t Phase;  // marquee timer ticks
    uint8_t Size, Fade;
};

// The default 150 x 17 gauge at the positions where a wrongly rounded fill
// end moves a column, the fill at widths from tiny to wide, and marquee
// phases with band and feather lengths of every kind.
constexpr TState States[] = {
    {"normal-150x17-0", 150, 17, clLime, 0, 100, 0, false, false, 0, 40, 30},
    {"normal-150x17-7", 150, 17, clLime, 0, 100, 7, false, false, 0, 40, 30},
    {"normal-150x17-21", 150, 17, clLime, 0, 100, 21, false, false, 0, 40, 30},
    {"normal-150x17-41", 150, 17, clLime, 0, 100, 41, false, false, 0, 40, 30},
    {"normal-150x17-53", 150, 17, clLime, 0, 100, 53, false, false, 0, 40, 30},
    {"normal-150x17-57", 150, 17, clLime, 0, 100, 57, false, false, 0, 40, 30},
    {"normal-150x17-69", 150, 17, clLime, 0, 100, 69, false, false, 0, 40, 30},
    {"normal-150x17-100", 150, 17, clLime, 0, 100, 100, false, false, 0, 40, 30},
    {"normal-150x17-109-of-200", 150, 17, clLime, 0, 200, 109, false, false, 0, 40, 30},
    {"normal-273x17-1", 273, 17, clLime, 0, 100, 1, false, false, 0, 40, 30},
    {"normal-273x17-99", 273, 17, clLime, 0, 100, 99, false, false, 0, 40, 30},
    {"normal-3x3-1", 3, 3, clLime, 0, 2, 1, false, false, 0, 40, 30},
    {"normal-5x5-3-of-10", 5, 5, clLime, 0, 10, 3, false, false, 0, 40, 30},
    {"normal-40x64-red", 40, 64, clRed, 0, 100, 25, false, false, 0, 40, 30},
    {"normal-1000x30-minus50-to-50", 1000, 30, clBlue, -50, 50, 3, false, false, 0, 40, 30},
    {"normal-3840x64-37", 3840, 64, clLime, 0, 100, 37, false, false, 0, 40, 30},
    {"alt-150x17-53", 150, 17, clLime, 0, 100, 53, true, false, 0, 40, 30},
    {"marquee-150x17-0", 150, 17, clLime, 0, 100, 0, false, true, 0, 40, 30},
    {"marquee-150x17-1", 150, 17, clLime, 0, 100, 0, false, true, 1, 40, 30},
    {"marquee-150x17-30", 150, 17, clLime, 0, 100, 0, false, true, 30, 40, 30},
    {"marquee-150x17-70", 150, 17, clLime, 0, 100, 0, false, true, 70, 40, 30},
    {"marquee-150x17-139", 150, 17, clLime, 0, 100, 0, false, true, 139, 40, 30},
    {"marquee-273x17-55", 273, 17, clLime, 0, 100, 0, false, true, 55, 40, 40},
    {"marquee-150x17-size100-fade0", 150, 17, clLime, 0, 100, 0, false, true, 100, 100, 0},
    {"marquee-150x17-size255-fade255", 150, 17, clRed, 0, 100, 0, false, true, 200, 255, 255},
    {"marquee-333x20-size13-fade77", 333, 20, clBlue, 0, 100, 0, false, true, 57, 13, 77},
    {"marquee-3840x64-70", 3840, 64, clLime, 0, 100, 0, false, true, 70, 40, 40},
    {"marquee-alt-150x17-60", 150, 17, clLime, 0, 100, 0, true, true, 60, 40, 30},
};

// A digest of the image's size and pixel bytes, row by row.
uint64_t digestOf(const TBitmap& image) {
    testing::TDigest digest;
    // The size goes in first, so that two images with the same run of pixels but other sides, such
    // as 2 x 8 and 4 x 4, get different input.
    digest.Add(image.Width());
    digest.Add(image.Height());
    for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x) {
            const TRGB p = image.Row(y)[x];
            // Packed by channel name as red, green, blue, so the order of the channels in memory
            // does not matter: lime (0, 255, 0) gives 255 x 256 = 65280.
            digest.Add(int64_t(p.r) << 16 | int64_t(p.g) << 8 | p.b);
        }
    return digest.Value();
}

// A wrong image is written as a plain PPM, readable without any library.
void writePpm(const TBitmap& image, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(GLEAM_TEST_OUTPUT_DIR) / "gauge-images";
    std::filesystem::create_directories(dir);
    // Binary mode matters: in text mode Windows would write a channel value of 10 as two bytes and
    // shift the pixels after it.
    std::ofstream out(dir / (name + ".ppm"), std::ios::binary);
    out << "P6\n" << image.Width() << " " << image.Height() << "\n255\n";
    for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x) {
            const TRGB p = image.Row(y)[x];
            out.put(char(p.r)).put(char(p.g)).put(char(p.b));
        }
}

class GaugeImages : public ::testing::Test {
protected:
    void SetUp() override {
        // Application keeps a pointer to a member of this fixture, so TearDown must reset it
        // before the fixture is destroyed.
        Application.SetBackend(&FBackend);
        TTestHooks::SetTimersAvailable(true);
    }
    void TearDown() override { Application.SetBackend(nullptr); }

    // Sets up a gauge for one state and returns its picture. The gauge belongs to the local window
    // and goes with it, so no state carries over to the next.
    TBitmap Image(const TState& s) {
        TWinControl window(nullptr);
        auto* gauge = TComponent::Create<TGleamGauge>(&window);
        gauge->SetParent(&window);
        gauge->SetBounds(0, 0, s.Width, s.Height);
        gauge->SetColor(s.Color);
        gauge->SetMax(s.Max);
        gauge->SetMin(s.Min);
        // Position comes after both limits because SetPosition clamps to them: 109 written while
        // Max was still the default 100 would be stored as 100.
        gauge->SetPosition(s.Position);
        gauge->SetAltMode(s.AltMode);
        gauge->SetMarqueeSize(s.Size);
        gauge->SetMarqueeFade(s.Fade);
        gauge->SetMarquee(s.Marquee);
        // The ticks are called by hand, so the phase depends on their number and not on the clock.
        // States without marquee have Phase 0 and skip the loop.
        for (int32_t i = 0; i < s.Phase; ++i) gauge->TimerTick(nullptr);
        TBitmap image(s.Width, s.Height);
        gauge->Draw(image.Canvas(), 0, 0, gauge->Position(), gauge->Max());
        return image;
    }

    THeadlessBackend FBackend;
};

TEST_F(GaugeImages, MatchTheRecordedPixels) {
    const std::string path = GLEAM_TEST_DATA_DIR "/gauge-images.txt";
    // GLEAM_RECORD_GAUGE_IMAGES=FILE writes the digests of this build instead.
    if (const char* record = std::getenv("GLEAM_RECORD_GAUGE_IMAGES")) {
        // Opening the file empties it, so a recording replaces the old digests as a whole. The
        // lines have the form that the loop below reads back.
        std::ofstream out(record);
        out << "# Digests (FNV-1a, tests/ProportionsCases.h) of whole gauge images, written\n"
               "# by tests/TestGaugeImages.cpp with GLEAM_RECORD_GAUGE_IMAGES set: NAME DIGEST\n";
        for (const TState& s : States) out << s.Name << " " << digestOf(Image(s)) << "\n";
        // Leaves the test here, so a recording run is reported as skipped and compares nothing.
        GTEST_SKIP() << "recorded to " << record;
    }
    std::ifstream file(path);
    ASSERT_TRUE(file) << "cannot read " << path;
    std::map<std::string, uint64_t> recorded;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string name;
        // Read as a decimal number, the way the recording writes it. A line without one leaves 0.
        uint64_t digest = 0;
        in >> name >> digest;
        recorded[name] = digest;
    }
    for (const TState& s : States) {
        // Stops at a state without a digest. It also keeps the lookup below from adding an empty
        // entry to the map, which would upset the final count.
        ASSERT_TRUE(recorded.count(s.Name)) << s.Name << " is not recorded in " << path;
        const TBitmap image = Image(s);
        if (digestOf(image) == recorded[s.Name]) continue;
        // A difference does not end the loop, so one run writes out all the wrong images.
        writePpm(image, s.Name);
        ADD_FAILURE() << s.Name << " differs; written to " GLEAM_TEST_OUTPUT_DIR "/gauge-images/" << s.Name << ".ppm";
    }
    // Each state was found above, so a larger count means lines left from a state since removed or
    // renamed. A smaller one means two states share a name.
    EXPECT_EQ(recorded.size(), std::size(States));
}

}  // namespace
}  // namespace gleam
