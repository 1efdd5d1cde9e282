/*
 * Exercises the per-frame motion step without OpenGL, from the frame clock to what a frame draws.
 * FrameClock turns a counter reading and its frequency into the seconds since the last frame.
 * advanceOrientation limits and wraps the stored angles, integrates the rates and the key spin,
 * and composes the drawn orientation from the panel rotation, a fixed tilt, the key tilt and
 * playback offsets. A ReturnToRest object carried from frame to frame runs the timed decay back to
 * rest. stepFrame wraps all of this on a fake clock and reports the slot, sizes and calibration
 * grid a frame would draw.
 */
#include "render/frame_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/panel_values.h"
#include "core/player_state.h"

namespace {

// The factor each decay step multiplies angles and rates by; the tests compare against it with
// ASSERT_DOUBLE_EQ, so it must match the factor the step uses to within a few units in the last
// place.
constexpr double kDecay = 0.949999988079071;

// One state, panel values and ReturnToRest per test; rest carries the decay countdown from one
// step to the next, so the same Frame must be used across steps.
struct Frame {
    std::unique_ptr<PlayerState> state = std::make_unique<PlayerState>();
    PlainPanelValues panel;
    ReturnToRest rest;

    FrameOrientation step(double dt, double now = 100.0, PlaybackOffsets offsets = {})
    {
        return advanceOrientation(*state, panel.values, dt, offsets, now, rest);
    }
};

TEST(FrameClock, FirstFrameAndStallsCountAsZero)
{
    // measure returns (count - previous count) / frequency and remembers the new count.
    FrameClock clock;
    const int64_t frequency = 1000;
    // Traced with frequency 1000: the first call has no earlier count and gives 0; 5250 - 5000 =
    // 250 gives 0.25; 1000 ticks give exactly 1.0 and still count; 1001 ticks are over a second
    // and give 0; the following 10 ticks give 0.01, so the count was still taken as the new
    // reference.
    EXPECT_EQ(clock.measure(5000, frequency), 0.0);     // first frame
    EXPECT_DOUBLE_EQ(clock.measure(5250, frequency), 0.25);
    EXPECT_DOUBLE_EQ(clock.measure(6250, frequency), 1.0);  // exactly one second still counts
    EXPECT_EQ(clock.measure(7251, frequency), 0.0);     // a stall of more than a second
    EXPECT_DOUBLE_EQ(clock.measure(7261, frequency), 0.01);  // and the clock carries on
}

TEST(FrameStep, AngleLimits)
{
    struct Case {
        const char* what;
        double x, y, z;
        bool csvPlaying;
        double expectedX, expectedY, expectedZ;
    };
    // X is held to -90..90 except during CSV playback, when it is wrapped by one 360 instead (400
    // to 40, -370 to -10). Y and Z gain 360 when negative and lose one 360 when above 360, so 725
    // becomes 365 and 360 itself stays.
    const Case cases[] = {
        {"X clamped to the poles", 100.0, 10.0, 10.0, false, 90.0, 10.0, 10.0},
        {"X clamped below", -95.0, 10.0, 10.0, false, -90.0, 10.0, 10.0},
        {"X free in csv playback", 100.0, 10.0, 10.0, true, 100.0, 10.0, 10.0},
        {"X wrapped once in csv playback", 400.0, 10.0, 10.0, true, 40.0, 10.0, 10.0},
        {"X wrapped up in csv playback", -370.0, 10.0, 10.0, true, -10.0, 10.0, 10.0},
        {"Y and Z below 0", 0.0, -10.0, -1.0, false, 0.0, 350.0, 359.0},
        {"Y and Z wrapped once per frame", 0.0, 725.0, 361.0, false, 0.0, 365.0, 1.0},
        {"360 itself stays", 0.0, 360.0, 360.0, false, 0.0, 360.0, 360.0},
    };
    for (const Case& c : cases) {
        Frame frame;
        frame.state->angleX = c.x;
        frame.state->angleY = c.y;
        frame.state->angleZ = c.z;
        if (c.csvPlaying) {
            // CSV playback counts as running here with csvActive set and half a second elapsed.
            frame.state->csvActive = 1;
            frame.state->slideElapsed = 0.5;
        }
        // A step of 0 s changes nothing but the limits.
        frame.step(0.0);
        EXPECT_DOUBLE_EQ(frame.state->angleX, c.expectedX) << c.what;
        EXPECT_DOUBLE_EQ(frame.state->angleY, c.expectedY) << c.what;
        EXPECT_DOUBLE_EQ(frame.state->angleZ, c.expectedZ) << c.what;
    }
    // 725 takes two frames to come back into range.
    Frame frame;
    frame.state->angleY = 725.0;
    frame.step(0.0);
    frame.step(0.0);
    EXPECT_DOUBLE_EQ(frame.state->angleY, 5.0);
}

// With dt 0.5: X is 10 + 4 * 0.5 = 12, Y is 20 + (8 + 2) * 0.5 = 25 since the key spin rate adds
// to the Y rate, and Z is 30 - 2 * 0.5 = 29.
TEST(FrameStep, IntegratesRatesAndComposesTheOrientation)
{
    Frame frame;
    frame.panel.values.rotation[0] = 5.0;
    frame.panel.values.rotation[1] = 7.0;
    frame.panel.values.rotation[2] = -3.0;
    frame.state->angleX = 10.0;
    frame.state->angleY = 20.0;
    frame.state->angleZ = 30.0;
    frame.state->velocityX = 4.0;
    frame.state->velocityY = 8.0;
    frame.state->velocityZ = -2.0;
    frame.state->keySpinRate = 2.0;
    frame.state->keyTilt = 1.5;
    const FrameOrientation orientation = frame.step(0.5, 100.0, PlaybackOffsets{1.0, 2.0, 3.0});
    EXPECT_DOUBLE_EQ(frame.state->angleX, 12.0);
    EXPECT_DOUBLE_EQ(frame.state->angleY, 25.0);  // rate and key spin
    EXPECT_DOUBLE_EQ(frame.state->angleZ, 29.0);
    // The drawn orientation adds the panel rotation, the stored angle and the playback offset on
    // each axis; X also takes the fixed -22 tilt and the key tilt, and the Y rotation enters with
    // its sign flipped.
    EXPECT_DOUBLE_EQ(orientation.x, 5.0 + 12.0 - 22.0 + 1.0 + 1.5);
    EXPECT_DOUBLE_EQ(orientation.y, -7.0 + 25.0 + 2.0);
    EXPECT_DOUBLE_EQ(orientation.z, -3.0 + 29.0 + 3.0);
    // The rates themselves are untouched without a return to rest.
    EXPECT_DOUBLE_EQ(frame.state->velocityX, 4.0);
    EXPECT_DOUBLE_EQ(frame.state->velocityY, 8.0);
}

TEST(FrameStep, RestOrientationIsTiltedBy22Degrees)
{
    // With everything at zero only the fixed tilt remains, -22 on X.
    Frame frame;
    const FrameOrientation orientation = frame.step(0.0);
    EXPECT_DOUBLE_EQ(orientation.x, -22.0);
    EXPECT_DOUBLE_EQ(orientation.y, 0.0);
    EXPECT_DOUBLE_EQ(orientation.z, 0.0);
}

TEST(FrameStep, ReturnToRestWaitsThenDecaysFor45Frames)
{
    Frame frame;
    frame.panel.values.returnTime = 2.0;
    PlayerState& s = *frame.state;
    s.angleX = 40.0;
    s.angleY = 100.0;
    s.angleZ = 20.0;
    s.velocityX = 10.0;
    s.velocityY = 30.0;
    s.velocityZ = -6.0;
    // Released at 50 s with a return time of 2 s, so the decay may start from 52 s.
    s.lastReleaseTime = 50.0;

    // Waiting: before R seconds have passed the motion just integrates.
    frame.step(0.1, 51.9);
    EXPECT_DOUBLE_EQ(s.angleX, 41.0);
    EXPECT_DOUBLE_EQ(s.velocityX, 10.0);
    EXPECT_EQ(frame.rest.countdown, 0);

    // Decaying: one step per frame, with dt 0 so only the decay moves the angles.
    double x = s.angleX, y = s.angleY, z = s.angleZ, vx = s.velocityX, vy = s.velocityY;
    // The first step at 53.5 s starts the decay; after the k-th decay step the countdown reads
    // kDecayFrames - k and each angle and rate has been multiplied by kDecay k times.
    for (int k = 1; k < ReturnToRest::kDecayFrames; ++k) {
        frame.step(0.0, 52.5 + k);
        x *= kDecay, y *= kDecay, z *= kDecay, vx *= kDecay, vy *= kDecay;
        ASSERT_EQ(frame.rest.countdown, ReturnToRest::kDecayFrames - k);
        ASSERT_DOUBLE_EQ(s.angleX, x);
        ASSERT_DOUBLE_EQ(s.angleY, y);
        ASSERT_DOUBLE_EQ(s.angleZ, z);
        ASSERT_DOUBLE_EQ(s.velocityX, vx);
        ASSERT_DOUBLE_EQ(s.velocityY, vy);
        // A new release during the decay does not restart it.
        if (k == 20) s.lastReleaseTime = 70.0;
    }
    // The loop made 44 decay steps, so X is 41 times kDecay to the 44th.
    EXPECT_NEAR(s.angleX / 41.0, std::pow(kDecay, 44), 1e-12);
    // The last step zeroes all angles and rates and clears lastReleaseTime, leaving only the -22
    // tilt in the drawn orientation.
    const FrameOrientation last = frame.step(0.0, 200.0);
    EXPECT_EQ(frame.rest.countdown, 0);
    EXPECT_EQ(s.angleX, 0.0);
    EXPECT_EQ(s.angleY, 0.0);
    EXPECT_EQ(s.angleZ, 0.0);
    EXPECT_EQ(s.velocityX, 0.0);
    EXPECT_EQ(s.velocityY, 0.0);
    EXPECT_EQ(s.velocityZ, 0.0);
    EXPECT_EQ(s.lastReleaseTime, 0.0);
    EXPECT_DOUBLE_EQ(last.x, -22.0);

    // Back to idle: nothing more happens.
    s.angleX = 5.0;
    // With lastReleaseTime back at 0 no new decay starts, even far past the return time.
    frame.step(0.0, 300.0);
    EXPECT_EQ(s.angleX, 5.0);
    EXPECT_EQ(frame.rest.countdown, 0);
}

TEST(FrameStep, ReturnToRestKeepsTheKeySpin)
{
    Frame frame;
    frame.panel.values.returnTime = 1.0;
    PlayerState& s = *frame.state;
    s.angleY = 100.0;
    s.keySpinRate = 10.0;
    s.lastReleaseTime = 10.0;
    double previousRate = s.velocityY;
    // With a key spin running, each decay step moves the Y rate up toward the key spin rate of 10
    // instead of down toward 0, staying below it.
    for (int k = 0; k < ReturnToRest::kDecayFrames - 1; ++k) {
        frame.step(0.0, 20.0);
        ASSERT_GT(s.velocityY, previousRate);
        ASSERT_LT(s.velocityY, 10.0);
        previousRate = s.velocityY;
    }
    EXPECT_GT(s.velocityY, 8.0);  // approaching the key spin rate, not 0
    EXPECT_DOUBLE_EQ(s.angleY, 100.0);
    // The final step still sets the Y rate to 0 but leaves angleY at 100.
    frame.step(0.0, 20.0);
    EXPECT_EQ(frame.rest.countdown, 0);
    EXPECT_EQ(s.velocityY, 0.0);
    EXPECT_DOUBLE_EQ(s.angleY, 100.0);  // not reset while the key spin runs
}

TEST(FrameStep, ReturnToRestIsSuspendedWithoutTimeOrInCsvPlayback)
{
    // Variant 0 sets the return time to 0 and variant 1 starts CSV playback once a decay is under
    // way; either one freezes it with countdown, angle and release time untouched.
    for (int variant = 0; variant < 2; ++variant) {
        Frame frame;
        frame.panel.values.returnTime = 1.0;
        PlayerState& s = *frame.state;
        s.angleX = 30.0;
        s.lastReleaseTime = 10.0;
        frame.step(0.0, 20.0);  // starts the decay
        ASSERT_EQ(frame.rest.countdown, ReturnToRest::kDecayFrames - 1);
        if (variant == 0)
            frame.panel.values.returnTime = 0.0;
        else
            s.csvActive = 1;
        const double angle = s.angleX;
        for (int k = 0; k < 10; ++k) frame.step(0.0, 20.0);
        EXPECT_EQ(frame.rest.countdown, ReturnToRest::kDecayFrames - 1) << variant;
        EXPECT_EQ(s.angleX, angle) << variant;
        EXPECT_EQ(s.lastReleaseTime, 10.0) << variant;
    }
}

// The whole frame step on a fake clock: what a frame draws, with no OpenGL anywhere.
struct SteppedPlayer {
    std::unique_ptr<PlayerState> state = std::make_unique<PlayerState>();
    PlainPanelValues panel;
    FrameTiming timing;
    // Readings are taken with frequency 1000, so count is in milliseconds; each step adds its
    // milliseconds before the frame is stepped.
    int64_t count = 1000000;  // the fake clock, in milliseconds

    SteppedPlayer()
    {
        // The state is pointed at the same panel this player holds, and the projector size is what
        // the frames report as their viewport.
        state->panel = &panel;
        state->projectorWidth = 1024;
        state->projectorHeight = 768;
    }
    FrameToDraw step(int64_t milliseconds, bool hidden = false)
    {
        count += milliseconds;
        return stepFrame(*state, panel, timing, ClockReading{count, 1000}, hidden);
    }
};

TEST(StepFrame, DrawsTheChosenSlotWithTheFrameTime)
{
    SteppedPlayer player;
    player.state->singleImage.width = 2048;
    player.state->singleImage.height = 1024;
    player.state->velocityY = 10.0;
    // The first frame measures 0 s, so the rate of 10 leaves angleY at 0; for this 2048 by 1024
    // picture the texture scales are 1 and seamHalf is 0.5.
    FrameToDraw first = player.step(0);
    ASSERT_TRUE(first.draw);
    EXPECT_EQ(first.slot, &player.state->singleImage);
    EXPECT_DOUBLE_EQ(player.state->angleY, 0.0);  // the first frame lasts 0 s
    EXPECT_DOUBLE_EQ(first.texScaleU, 1.0);
    EXPECT_DOUBLE_EQ(first.texScaleV, 1.0);
    EXPECT_DOUBLE_EQ(first.seamHalf, 0.5);
    EXPECT_EQ(first.viewportWidth, 1024);
    EXPECT_EQ(first.viewportHeight, 768);

    // 250 ms at a rate of 10 gives angleY 2.5.
    const FrameToDraw second = player.step(250);
    EXPECT_DOUBLE_EQ(player.state->angleY, 2.5);
    EXPECT_DOUBLE_EQ(second.orientation.y, 2.5);
    EXPECT_DOUBLE_EQ(second.orientation.x, -22.0);

    // A folder slideshow of two pictures at one second each follows the same clock.
    player.panel.values.fileMode = false;
    player.panel.values.secondsPerImage = 1.0;
    player.panel.browserLine = 0;
    player.state->imageCount = 2;
    // Two empty slots are enough for the slideshow to choose between; the frames compare slot
    // pointers only.
    for (auto& slot : {0, 1}) player.state->playlist[slot] = std::make_unique<ImageSlot>();
    // At one second per picture, 500 ms shows the first picture, another 600 ms crosses to the
    // second, and another full second wraps back to the first of the two.
    EXPECT_EQ(player.step(500).slot, player.state->playlist[0].get());
    EXPECT_EQ(player.step(600).slot, player.state->playlist[1].get());
    EXPECT_EQ(player.panel.browserLine, 1);  // the browser follows the slideshow
    EXPECT_EQ(player.step(1000).slot, player.state->playlist[0].get());
}

TEST(StepFrame, HiddenProjectorOnlyAdvancesTheClock)
{
    SteppedPlayer player;
    player.state->velocityY = 10.0;
    player.panel.tab = 2;
    player.step(0);
    // A hidden frame draws nothing and leaves the angle where it was, but still copies the panel's
    // tab into the state.
    const FrameToDraw hidden = player.step(500, true);
    EXPECT_FALSE(hidden.draw);
    EXPECT_EQ(hidden.slot, nullptr);
    EXPECT_DOUBLE_EQ(player.state->angleY, 0.0);
    EXPECT_EQ(player.state->calibrationTabActive, 1);  // still follows the panel
    // The hidden time is not made up when the projector shows again.
    player.step(100);
    EXPECT_DOUBLE_EQ(player.state->angleY, 1.0);
}

TEST(StepFrame, CalibrationTabRebuildsTheGridFromThePanel)
{
    SteppedPlayer player;
    player.panel.values.calibXShift = 4.0;
    player.panel.values.calibXScale = 1.25;
    player.panel.values.calibYShift = -2.0;
    player.panel.values.calibYScale = 0.75;
    player.state->projectorCalibration[0] = 3.0f;
    player.state->projectorCalibration[1] = -1.0f;
    player.state->projectorAdjustMode = 1;

    FrameToDraw frame = player.step(0);
    EXPECT_FALSE(frame.rebuildGrid);
    player.panel.tab = 2;
    // Switching to tab 2 makes the frame ask for a new grid, carrying the panel's shifts and
    // scales and the state's two projector values, with the adjust mode reported as
    // projectorAdjust.
    frame = player.step(10);
    EXPECT_TRUE(frame.rebuildGrid);
    EXPECT_EQ(frame.calibration.shiftX, 4.0);
    EXPECT_EQ(frame.calibration.scaleX, 1.25);
    EXPECT_EQ(frame.calibration.shiftY, -2.0);
    EXPECT_EQ(frame.calibration.scaleY, 0.75);
    EXPECT_EQ(frame.calibration.projector[0], 3.0f);
    EXPECT_EQ(frame.calibration.projector[1], -1.0f);
    EXPECT_TRUE(frame.projectorAdjust);
}

TEST(StepFrame, ReturnToRestStartsFromTheClock)
{
    SteppedPlayer player;
    player.panel.values.returnTime = 1.0;
    player.state->angleX = 30.0;
    player.step(0);
    // Released "now" on the fake clock: nothing before a second has passed, then the decay.
    player.state->lastReleaseTime = double(player.count) / 1000.0;
    // 900 ms after the release the one-second return time has not passed: no countdown and X still
    // 30.
    player.step(900);
    EXPECT_EQ(player.timing.rest.countdown, 0);
    EXPECT_DOUBLE_EQ(player.state->angleX, 30.0);
    // 1.1 s after the release the decay starts: the countdown is kDecayFrames - 1 and X has been
    // multiplied once by kDecay.
    player.step(200);
    EXPECT_EQ(player.timing.rest.countdown, ReturnToRest::kDecayFrames - 1);
    EXPECT_DOUBLE_EQ(player.state->angleX, 30.0 * kDecay);
}

}  // namespace
