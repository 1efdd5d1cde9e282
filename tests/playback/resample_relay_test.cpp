// The fit on a second thread against the fit on the decoding thread: the same bytes whatever
// the batches the decoder hands over, and a clean end when the rows are too many, too few, or
// the picture is abandoned half way. (Also built under ThreadSanitizer.)

#include "playback/resample_relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "playback/resampler.h"
#include "tests/playback/resample_reference.h"

namespace {

using resample_reference::randomPicture;

constexpr int kTargetWidth = 64;
constexpr int kTargetHeight = 32;

// Pushes the picture's rows in batches of varying sizes, the largest `largestBatch`.
bool pushInBatches(ResampleRelay& relay, const std::vector<uint8_t>& picture, int width,
                   int height, int channels, int largestBatch, unsigned seed)
{
    std::mt19937 random(seed);
    int row = 0;
    while (row < height) {
        const int count = std::min(height - row, 1 + int(random() % unsigned(largestBatch)));
        if (!relay.pushRows(picture.data() + std::size_t(row) * width * channels, count))
            return false;
        row += count;
    }
    return true;
}

}  // namespace

TEST(ResampleRelay, GivesTheBytesOfTheFitOnOneThread)
{
    struct Case {
        int width, height, channels;
        bool topRowFirst;
        int largestBatch;
    };
    // Rows of a few bytes (many rows a buffer) and of megabytes (one row a buffer, a push
    // spread over several), both row orders, grey and RGBA, single rows and large batches.
    const Case cases[] = {
        {300, 2000, 4, true, 16},  {300, 2000, 1, false, 1},  {5, 9000, 2, true, 300},
        {100000, 40, 4, false, 3}, {300000, 30, 1, true, 30}, {70, 70, 4, true, 7},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.channels) + (c.topRowFirst ? " top row first" : ""));
        const std::vector<uint8_t> picture = randomPicture(c.width, c.height, c.channels, seed++);
        SlotResampler direct(kTargetWidth, kTargetHeight);
        std::vector<uint8_t> expected(std::size_t(kTargetWidth) * kTargetHeight * 4);
        ASSERT_TRUE(direct.begin(c.width, c.height, c.channels, c.topRowFirst, expected.data()));
        ASSERT_TRUE(direct.pushRows(picture.data(), c.height));
        ASSERT_TRUE(direct.finished());

        SlotResampler resampler(kTargetWidth, kTargetHeight);
        ResampleRelay relay(resampler);
        // Twice through the same relay: it is ready for the next picture.
        for (int round = 0; round < 2; ++round) {
            std::vector<uint8_t> target(expected.size(), 0xA5);
            ASSERT_TRUE(relay.begin(c.width, c.height, c.channels, c.topRowFirst, target.data()));
            ASSERT_TRUE(pushInBatches(relay, picture, c.width, c.height, c.channels,
                                      c.largestBatch, seed + round));
            ASSERT_TRUE(relay.finish());
            ASSERT_EQ(target, expected);
        }
    }
}

TEST(ResampleRelay, EndsCleanlyOnTooManyTooFewOrAbandonedRows)
{
    const int width = 500, height = 3000;
    const std::vector<uint8_t> picture = randomPicture(width, height + 10, 4, 9);
    std::vector<uint8_t> target(std::size_t(kTargetWidth) * kTargetHeight * 4);
    SlotResampler resampler(kTargetWidth, kTargetHeight);
    {
        ResampleRelay relay(resampler);
        ASSERT_TRUE(relay.begin(width, height, 4, true, target.data()));
        ASSERT_TRUE(relay.pushRows(picture.data(), height - 1));
        EXPECT_FALSE(relay.pushRows(picture.data(), 2));  // one row more than the picture has
        EXPECT_FALSE(relay.finish());                     // and one row missing
    }
    {
        // Abandoned half way (a decoder's failure): destroying the relay stops its thread.
        ResampleRelay relay(resampler);
        ASSERT_TRUE(relay.begin(width, height, 4, false, target.data()));
        ASSERT_TRUE(relay.pushRows(picture.data(), height / 2));
    }
    {
        // Begun again before the last picture ended, then a whole picture.
        ResampleRelay relay(resampler);
        ASSERT_TRUE(relay.begin(width, height, 4, false, target.data()));
        ASSERT_TRUE(relay.pushRows(picture.data(), 100));
        ASSERT_TRUE(relay.begin(width, height, 4, false, target.data()));
        ASSERT_TRUE(relay.pushRows(picture.data(), height));
        EXPECT_TRUE(relay.finish());
        EXPECT_FALSE(relay.finish());  // nothing begun
        EXPECT_FALSE(relay.pushRows(picture.data(), 1));
    }
    // A picture the resampler refuses is refused before any thread starts.
    ResampleRelay relay(resampler);
    EXPECT_FALSE(relay.begin(0, height, 4, false, target.data()));
    EXPECT_FALSE(relay.pushRows(picture.data(), 1));
    EXPECT_FALSE(relay.finish());
}
