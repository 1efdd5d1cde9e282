#include "playback/graticule.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/image_slot.h"
#include "core/panel_values.h"
#include "core/player_state.h"
#include "render/frame_step.h"

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kBlue{0, 0, 255};

class Graticule : public ::testing::Test {
protected:
    static constexpr int kW = 2048, kH = 1024;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(std::size_t(kW) * kH * 4, 7);

    void SetUp() override { drawGraticule(pixels.data(), kW, kH); }
    // Stored row `row` counts from the bottom.
    Rgb at(int column, int row) const
    {
        const uint8_t* p = &pixels[(std::size_t(row) * kW + column) * 4];
        EXPECT_EQ(p[3], 255);
        return Rgb{p[0], p[1], p[2]};
    }
};

TEST_F(Graticule, LinesLieOnTheirDegreesWithTheirWidths)
{
    // Away from every line: black. 7.5 degrees from lines in both directions.
    EXPECT_EQ(at(1024 + 43, 512 + 43), kBlack);
    EXPECT_EQ(at(43, 1024 - 43), kBlack);
    // The 0-degree meridian: the middle column, 5 pixels wide, red.
    for (int c = 1022; c <= 1026; ++c) EXPECT_EQ(at(c, 300), kRed) << c;
    EXPECT_EQ(at(1021, 300), kBlack);
    EXPECT_EQ(at(1027, 300), kBlack);
    // The 180-degree meridian: both edges, 5 pixels in all, blue.
    for (int c : {2046, 2047, 0, 1, 2}) EXPECT_EQ(at(c, 300), kBlue) << c;
    EXPECT_EQ(at(3, 300), kBlack);
    EXPECT_EQ(at(2045, 300), kBlack);
    // The equator: stored rows 510..514, red; it crosses the blue meridian under it.
    for (int r = 510; r <= 514; ++r) EXPECT_EQ(at(600, r), kRed) << r;
    EXPECT_EQ(at(600, 509), kBlack);
    EXPECT_EQ(at(600, 515), kBlack);
    EXPECT_EQ(at(0, 512), kBlue);
    // Meridians every 15 degrees: 45 degrees east at column 2048 * 225 / 360 = 1280, 3 wide.
    for (int c = 1279; c <= 1281; ++c) EXPECT_EQ(at(c, 300), kWhite) << c;
    EXPECT_EQ(at(1278, 300), kBlack);
    EXPECT_EQ(at(1282, 300), kBlack);
    // 15 degrees west: 2048 * 165 / 360 = 938.67, column 939.
    for (int c = 938; c <= 940; ++c) EXPECT_EQ(at(c, 300), kWhite) << c;
    // Parallels: 60 degrees north at stored row 1024 * 150 / 180 = 853.3, row 853.
    for (int r = 852; r <= 854; ++r) EXPECT_EQ(at(600, r), kWhite) << r;
    EXPECT_EQ(at(600, 851), kBlack);
    EXPECT_EQ(at(600, 855), kBlack);
    // 75 degrees south: row 85.3, row 85; nothing at the poles themselves.
    EXPECT_EQ(at(600, 85), kWhite);
    EXPECT_EQ(at(600, 0), kBlack);
    EXPECT_EQ(at(600, 1023), kBlack);
    // 24 meridians and 11 parallels in all.
    int meridians = 0, parallels = 0;
    for (int c = 0; c < kW; ++c)
        if (at(c, 300) != kBlack && at((c + kW - 1) % kW, 300) == kBlack) ++meridians;
    for (int r = 0; r < kH; ++r)
        if (at(600, r) != kBlack && (r == 0 || at(600, r - 1) == kBlack)) ++parallels;
    EXPECT_EQ(meridians, 24);  // the blue one wraps over the edge and counts once
    EXPECT_EQ(parallels, 11);
}

struct SteppedPlayer {
    std::unique_ptr<PlayerState> state = std::make_unique<PlayerState>();
    PlainPanelValues panel;
    FrameTiming timing;
    int64_t count = 1000;

    SteppedPlayer()
    {
        state->panel = &panel;
        state->projectorWidth = 1024;
        state->projectorHeight = 768;
    }
    FrameToDraw step(int64_t milliseconds)
    {
        count += milliseconds;
        return stepFrame(*state, panel, timing, ClockReading{count, 1000}, false);
    }
};

TEST(GraticulePattern, ShowsInPlaceOfThePictureUntilHidden)
{
    SteppedPlayer player;
    player.state->singleImage.width = 1024;  // a slot covering half the texture
    player.state->singleImage.height = 512;
    EXPECT_FALSE(patternShown(*player.state));
    EXPECT_EQ(player.step(0).slot, &player.state->singleImage);

    ASSERT_TRUE(showGraticule(*player.state));
    EXPECT_TRUE(patternShown(*player.state));
    player.state->velocityY = 20.0;
    const FrameToDraw shown = player.step(500);
    ASSERT_NE(shown.slot, nullptr);
    EXPECT_NE(shown.slot, &player.state->singleImage);
    EXPECT_STREQ(shown.slot->name, "graticule");
    ASSERT_NE(shown.slot->pixels(), nullptr);
    EXPECT_EQ(shown.slot->width, 2048);
    // The pattern's own size decides the texture share, and it turns with the globe.
    EXPECT_DOUBLE_EQ(shown.texScaleU, 1.0);
    EXPECT_DOUBLE_EQ(shown.orientation.y, 10.0);

    hidePattern(*player.state);
    EXPECT_FALSE(patternShown(*player.state));
    const FrameToDraw back = player.step(500);
    EXPECT_EQ(back.slot, &player.state->singleImage);
    EXPECT_DOUBLE_EQ(back.texScaleU, 0.5);
    hidePattern(*player.state);  // twice is harmless
    EXPECT_EQ(player.step(0).slot, &player.state->singleImage);
}

TEST(GraticulePattern, SlideshowGoesOnBeneathIt)
{
    SteppedPlayer player;
    player.panel.values.fileMode = false;
    player.panel.values.secondsPerImage = 1.0;
    player.panel.browserLine = 0;
    player.state->imageCount = 2;
    for (int slot : {0, 1}) player.state->playlist[slot] = std::make_unique<ImageSlot>();
    EXPECT_EQ(player.step(0).slot, player.state->playlist[0].get());
    ASSERT_TRUE(showGraticule(*player.state));
    EXPECT_STREQ(player.step(600).slot->name, "graticule");
    EXPECT_STREQ(player.step(600).slot->name, "graticule");
    EXPECT_EQ(player.panel.browserLine, 1);  // the show moved on meanwhile
    hidePattern(*player.state);
    EXPECT_EQ(player.step(10).slot, player.state->playlist[1].get());
}

TEST(MeshCalibrationNotice, ComesOnceWhenTheTabOpensWithAMeshFile)
{
    GlobeOverrides overrides;
    EXPECT_FALSE(takeMeshCalibrationNotice(overrides, true)) << "no mesh file: nothing to say";
    overrides.mesh = std::make_shared<ImportedMesh>();
    EXPECT_FALSE(takeMeshCalibrationNotice(overrides, false));
    EXPECT_TRUE(takeMeshCalibrationNotice(overrides, true));
    EXPECT_FALSE(takeMeshCalibrationNotice(overrides, true));
    EXPECT_FALSE(takeMeshCalibrationNotice(overrides, false));
    EXPECT_FALSE(takeMeshCalibrationNotice(overrides, true)) << "once per run";
}

}  // namespace
