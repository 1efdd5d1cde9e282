/*
 * Checks openSingleImage on the player state's single-image slot. A good file must fill the slot's
 * pixels and name and build its thumbnail. Any failure must leave the name and the 2048 x 1024
 * size of the previous picture, replace the pixels with the test pattern and change the pixel
 * generation. testPatternOf builds the expected fallback and pixelsEqual compares it with the
 * slot. Each case starts from a fresh PlayerState on the heap.
 */
#include "playback/image_file_open.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/player_state.h"
#include "playback/test_pattern.h"
#include "tests/fixtures/shared_fixtures.h"

namespace {

// An RGBA buffer of 4 bytes per pixel filled by drawTestPattern; at 2048 x 1024 that is 8,388,608
// bytes.
std::vector<uint8_t> testPatternOf(int width, int height)
{
    std::vector<uint8_t> pattern(std::size_t(width) * height * 4);
    drawTestPattern(pattern.data(), width, height);
    return pattern;
}

bool pixelsEqual(const ImageSlot& slot, const std::vector<uint8_t>& expected)
{
    // Only expected.size() bytes are compared, so the expectation must have the slot's size; a
    // slot without pixels counts as unequal instead of being read.
    return slot.pixels() && std::memcmp(slot.pixels(), expected.data(), expected.size()) == 0;
}

TEST(OpenSingleImage, SuccessLoadsThePictureAndBuildsItsThumbnailOnce)
{
    auto state = std::make_unique<PlayerState>();
    const std::string path = shared_fixtures::file("slot-earth.png");
    ASSERT_TRUE(openSingleImage(*state, path.c_str()));
    const ImageSlot& slot = state->singleImage;
    EXPECT_EQ(std::string(slot.name), path);
    const uint8_t* thumbnail = slot.thumbnailPixels();
    ASSERT_NE(thumbnail, nullptr);

    // Nearest samples at rows u * 1024/120 and columns j * 2048/240, top row first.
    for (int u : {0, 1, 59, 119}) {
        for (int j : {0, 7, 120, 239}) {
            // The float product is truncated: for u = 59, 59 * 8.533 = 503.47 gives row 503, and
            // for j = 120 the column is exactly 1024.
            const int row = int(float(u) * (1024.0f / 120.0f));
            const int column = int(float(j) * (2048.0f / 240.0f));
            const uint8_t* expected = slot.pixels() + (std::size_t(row) * 2048 + column) * 4;
            // The 240 x 120 thumbnail is stored with its rows in the opposite order to the slot's
            // pixels: sample u is thumbnail row 119 - u.
            const uint8_t* actual = thumbnail + (std::size_t(119 - u) * 240 + j) * 4;
            EXPECT_EQ(std::memcmp(actual, expected, 4), 0) << "thumbnail row " << 119 - u << " column " << j;
        }
    }
}

TEST(OpenSingleImage, FailureShowsTheTestPatternAndKeepsNameAndSize)
{
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", "/nonexistent/folder/picture.jpg"},
        {"not a picture", std::string(ROLVEX_SOURCE_DIR) + "/README.md"},
        {"a format the player does not read", std::string(ROLVEX_SOURCE_DIR) + "/demo/rolvex.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto state = std::make_unique<PlayerState>();
        const std::string good = shared_fixtures::file("slot-earth.png");
        ASSERT_TRUE(openSingleImage(*state, good.c_str()));
        // Read after the good load, so the failed open has to produce a generation of its own.
        const uint64_t generation = state->singleImage.pixelsGeneration();

        EXPECT_FALSE(openSingleImage(*state, c.path.c_str()));
        const ImageSlot& slot = state->singleImage;
        EXPECT_EQ(std::string(slot.name), good);
        EXPECT_EQ(slot.width, 2048);
        EXPECT_EQ(slot.height, 1024);
        EXPECT_TRUE(pixelsEqual(slot, testPatternOf(2048, 1024)));
        // A new picture for the renderer to send.
        EXPECT_NE(slot.pixelsGeneration(), generation);
    }
}

}  // namespace
