// Replays the proportions that x87 extended precision gives, recorded on x86
// in tests/data/proportions-reference.txt, so that every processor and
// compiler setting is held to the same results.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "ProportionsCases.h"
#include "gauge/Proportions.h"

namespace gleam {
namespace {

// These two give both functions the same argument order, scale, num, den, which the digest helpers
// call them with; TruncScaled itself takes the ratio first.
int64_t roundScaled(int64_t scale, int64_t num, int64_t den) { return RoundScaled(scale, {num, den}); }
int64_t truncScaled(int64_t scale, int64_t num, int64_t den) { return TruncScaled({num, den}, scale); }

// Each line starts with a kind that decides which fields follow. The kinds "scaled", "blend" and
// "split" hold single results, while "small", "hard" and "splits" hold one digest over a whole
// series of cases.
TEST(ProportionsReference, EveryRecordedResult) {
    std::ifstream file(GLEAM_TEST_DATA_DIR "/proportions-reference.txt");
    // Without the file the loop would read nothing, so the test stops here and names the path.
    ASSERT_TRUE(file) << "cannot read " GLEAM_TEST_DATA_DIR "/proportions-reference.txt";
    int lines = 0;
    int digests = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        ++lines;
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "scaled") {
            int64_t scale, num, den, round, trunc;
            in >> scale >> num >> den >> round >> trunc;
            EXPECT_EQ(RoundScaled(scale, {num, den}), round) << line;
            EXPECT_EQ(TruncScaled({num, den}, scale), trunc) << line;
        } else if (kind == "blend") {
            // Read as int, because extracting into a uint8_t would take a single character instead
            // of a number.
            int percent, factor;
            in >> percent >> factor;
            EXPECT_EQ(BlendFactor(uint8_t(percent)), factor) << line;
        } else if (kind == "split") {
            int32_t height, rows;
            in >> height >> rows;
            EXPECT_EQ(GlossBandSplit(height), rows) << line;
        } else if (kind == "small") {
            int64_t bound;
            uint64_t digest;
            in >> bound >> digest;
            EXPECT_EQ(testing::SmallCasesDigest(bound, roundScaled, truncScaled), digest) << line;
            ++digests;
        } else if (kind == "hard") {
            uint64_t seed, digest;
            int64_t count;
            in >> seed >> count >> digest;
            // A differing digest tells only that some case of the series changed, not which one.
            EXPECT_EQ(testing::HardCasesDigest(seed, count, roundScaled, truncScaled), digest) << line;
            ++digests;
        } else if (kind == "splits") {
            int32_t from, to;
            uint64_t digest;
            in >> from >> to >> digest;
            EXPECT_EQ(testing::SplitDigest(from, to, GlossBandSplit), digest) << line;
            ++digests;
        } else {
            // An unknown kind fails the test, so a mistyped line cannot drop out unnoticed.
            ADD_FAILURE() << "unknown line: " << line;
        }
        // Catches a line with missing or unreadable fields.
        EXPECT_FALSE(in.fail()) << "malformed line: " << line;
    }
    // These counts keep a shortened or emptied data file from passing.
    EXPECT_GT(lines, 1000);
    EXPECT_EQ(digests, 3);
}

}  // namespace
}  // namespace gleam
