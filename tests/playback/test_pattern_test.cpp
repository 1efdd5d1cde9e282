/*
 * Checks the test pattern drawn into a 2048 x 1024 RGBA block: every pixel opaque yellow or dark
 * red, two yellow diagonal bands about 82 pixels wide along rows and 41 high down columns, centred
 * on x = 2y and x = 2047 - 2y. A second test has putTestPattern replace a slot's name, pixels and
 * thumbnail and change its pixel generation.
 */
#include "playback/test_pattern.h"

#include <gtest/gtest.h>

#include "core/image_slot.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <vector>

namespace {

// A stretch of consecutive yellow pixels along a row or a column, built up as the scan moves.
struct ColourRun {
    int start;
    int length;
};

// Pixels are RGBA, one byte a channel; both colours must be fully opaque.
bool isYellow(const uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 0 && p[3] == 255; }
bool isDarkRed(const uint8_t* p) { return p[0] == 128 && p[1] == 0 && p[2] == 0 && p[3] == 255; }

TEST(TestPattern, TwoDiagonalBandsOnDarkRed)
{
    const int width = 2048, height = 1024;
    // Filled with 0x5a first, so any pixel the pattern leaves untouched fails the colour check
    // below.
    std::vector<uint8_t> pixels(std::size_t(width) * height * 4, 0x5a);
    drawTestPattern(pixels.data(), width, height);

    // Steps 4 bytes a pixel; the message gives the pixel index, i / 4.
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        ASSERT_TRUE(isYellow(&pixels[i]) || isDarkRed(&pixels[i])) << i / 4;

    // Along a row away from the crossing, two yellow runs about 82 pixels wide, centred on
    // the diagonals x = 2y and x = 2047 - 2y.
    for (int y : {100, 300, 700, 900}) {
        std::vector<ColourRun> runs;
        for (int x = 0; x < width; ++x) {
            if (!isYellow(&pixels[(std::size_t(y) * width + x) * 4])) continue;
            // A yellow pixel that does not follow the last run starts a new one: yellow at x = 10,
            // 11, 13 gives runs {10, 2} and {13, 1}.
            if (runs.empty() || runs.back().start + runs.back().length != x) runs.push_back({x, 0});
            ++runs.back().length;
        }
        ASSERT_EQ(runs.size(), 2u) << y;
        for (const ColourRun& run : runs) {
            EXPECT_GE(run.length, 80) << y;
            EXPECT_LE(run.length, 82) << y;
        }
        // The centre of a run is start + (length - 1) / 2; a run from 159 of length 82 centres on
        // 199.5, within 1.0 of 2y = 200 for y = 100.
        const double centres[2] = {runs[0].start + (runs[0].length - 1) / 2.0,
                                   runs[1].start + (runs[1].length - 1) / 2.0};
        // The two diagonals sorted left to right: for y = 700, 2y = 1400 and 2047 - 1400 = 647, so
        // {647, 1400}.
        const double expected[2] = {std::min(2.0 * y, 2047.0 - 2.0 * y), std::max(2.0 * y, 2047.0 - 2.0 * y)};
        EXPECT_NEAR(centres[0], expected[0], 1.0) << y;
        EXPECT_NEAR(centres[1], expected[1], 1.0) << y;
    }
    // Along a column, each band is about 41 pixels high.
    for (int x : {200, 600, 1500}) {
        // The same run scan, down a column instead of along a row.
        std::vector<ColourRun> runs;
        for (int y = 0; y < height; ++y) {
            if (!isYellow(&pixels[(std::size_t(y) * width + x) * 4])) continue;
            if (runs.empty() || runs.back().start + runs.back().length != y) runs.push_back({y, 0});
            ++runs.back().length;
        }
        ASSERT_EQ(runs.size(), 2u) << x;
        for (const ColourRun& run : runs) {
            EXPECT_GE(run.length, 40) << x;
            EXPECT_LE(run.length, 42) << x;
        }
    }
    // Corners lie on the bands; the middle of an edge does not.
    EXPECT_TRUE(isYellow(&pixels[0]));
    // The bottom-right corner, (2047, 1023), is yellow as well.
    EXPECT_TRUE(isYellow(&pixels[(std::size_t(height - 1) * width + width - 1) * 4]));
    // The middle of the top edge, x = 1024 at y = 0, lies far from the diagonals at x = 0 and x =
    // 2047.
    EXPECT_TRUE(isDarkRed(&pixels[(std::size_t(0) * width + width / 2) * 4]));
}

TEST(TestPattern, ReplacesWhatTheSlotHeld)
{
    ImageSlot slot;
    // Give the slot a name, a 16 x 8 picture and a thumbnail, so each replacement can be seen.
    std::snprintf(slot.name, sizeof slot.name, "%s", "old.jpg");
    slot.setPixels(PixelBlock(static_cast<uint8_t*>(std::malloc(16 * 8 * 4))), 16, 8);
    slot.setThumbnail(PixelBlock(static_cast<uint8_t*>(std::malloc(64))));
    // The generation before, to show the pattern counts as a change of pixels.
    const uint64_t before = slot.pixelsGeneration();

    ASSERT_TRUE(putTestPattern(slot));
    EXPECT_STREQ(slot.name, "");
    EXPECT_EQ(slot.width, 2048);
    EXPECT_EQ(slot.height, 1024);
    ASSERT_NE(slot.pixels(), nullptr);
    // The old thumbnail is dropped rather than left beside the new pixels.
    EXPECT_EQ(slot.thumbnailPixels(), nullptr);
    EXPECT_NE(slot.pixelsGeneration(), before);

    // Corners dark red, centre on the crossing of the yellow bands; every pixel opaque.
    auto pixelAt = [&](int x, int y) {
        const uint8_t* p = slot.pixels() + (std::size_t(y) * 2048 + x) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    const std::array<int, 4> darkRed{128, 0, 0, 255};
    const std::array<int, 4> yellow{255, 255, 0, 255};
    // At y = 0 the diagonals sit at x = 0 and x = 2047, so x = 1023 is between them and dark red.
    EXPECT_EQ(pixelAt(1023, 0), darkRed);
    EXPECT_EQ(pixelAt(0, 511), darkRed);
    // At y = 512 both diagonals meet near x = 1024 (2y = 1024 and 2047 - 1024 = 1023), the
    // crossing.
    EXPECT_EQ(pixelAt(1024, 512), yellow);
    EXPECT_EQ(pixelAt(0, 0), yellow);
    EXPECT_EQ(pixelAt(2047, 0), yellow);
    EXPECT_EQ(pixelAt(2047, 1023), yellow);
}

}  // namespace
