/*
 * Tests foldJoystickReading, which turns one JoystickReading into changes of a PlayerState's
 * velocities and angles, and runJoystickPoller, which repeatedly calls a read callback and
 * publishes each good reading for latest(). The fold tests cover a centred controller, which
 * coasts, deflected sticks, which set the velocities, and the hat, which steps the angles. The
 * poller tests drive the loop with a callback that fails on some reads or requests a stop. They
 * check what latest() shows between reads and that the run state moves from kRunning to kStopped.
 */
#include "input/joystick_input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <memory>
#include <vector>

#include "core/player_state.h"

namespace {

// The factor each centred pass multiplies both velocities by; the tests raise it to the number of
// passes.
constexpr double kCoast = 0.949999988079071;
constexpr double kHalfRoot2 = 0.70710677;  // single-precision sqrt(2)/2, to its 8 digits

// There are twenty passes in all, ten at each centre value, so each velocity is scaled by
// kCoast^20, about 0.358: 100 ends near 35.85 and -50 near -17.92, and the angles stay 0 with no
// hat pressed.
TEST(JoystickFold, CentredControllerCoasts)
{
    auto state = std::make_unique<PlayerState>();
    state->velocityX = 100.0;
    state->velocityY = -50.0;
    // 32767 and 32768 are both the centre: the truncation leaves no deflection.
    for (const uint32_t centre : {32767u, 32768u}) {
        JoystickReading reading;
        reading.x = reading.y = reading.z = reading.r = centre;
        for (int pass = 0; pass < 10; ++pass)
            foldJoystickReading(*state, reading);
    }
    EXPECT_NEAR(state->velocityX, 100.0 * std::pow(kCoast, 20), 1e-10);
    EXPECT_NEAR(state->velocityY, -50.0 * std::pow(kCoast, 20), 1e-10);
    EXPECT_EQ(state->angleX, 0.0);
    EXPECT_EQ(state->angleY, 0.0);
}

// A deflected stick replaces the velocities rather than scaling them, so the starting 40 and 20
// never appear in the expected values. X and R drive velocityY, Y and Z drive velocityX, and their
// contributions add.
TEST(JoystickFold, Sticks)
{
    struct Case {
        const char* what;
        uint32_t x, y, z, r;
        bool coasts;
        double expectedVelocityX, expectedVelocityY;
    };
    // The centre is 32767.5 and the offset is truncated, so 65535 gives 32767 and -100, 0 gives
    // -32767 and +100, and 32769 gives 1 and -100/32767. Deflections that sum to zero count as
    // centred and coast.
    const Case cases[] = {
        {"X fully right spins at -100", 65535, 32767, 32767, 32767, false, 0.0, -100.0},
        {"X fully left spins at 100", 0, 32767, 32767, 32767, false, 0.0, 100.0},
        {"R fully right spins at -100", 32767, 32767, 32767, 65535, false, 0.0, -100.0},
        {"X right and R right add up", 65535, 32767, 32767, 65535, false, 0.0, -200.0},
        {"X right and R left cancel: coasts", 65535, 32767, 32767, 0, true, 0.0, 0.0},
        {"Y forward turns about X at -100", 32767, 0, 32767, 32767, false, -100.0, 0.0},
        {"Z back turns about X at 100", 32767, 32767, 65535, 32767, false, 100.0, 0.0},
        {"both sticks forward", 32767, 0, 0, 32767, false, -200.0, 0.0},
        {"diagonal", 65535, 65535, 32767, 32767, false, 100.0, -100.0},
        {"one step off the centre", 32769, 32767, 32767, 32767, false, 0.0, -100.0 / 32767.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto state = std::make_unique<PlayerState>();
        state->velocityX = 40.0;
        state->velocityY = 20.0;
        JoystickReading reading;
        reading.x = c.x;
        reading.y = c.y;
        reading.z = c.z;
        reading.r = c.r;
        foldJoystickReading(*state, reading);
        if (c.coasts) {
            EXPECT_DOUBLE_EQ(state->velocityX, 40.0 * kCoast);
            EXPECT_DOUBLE_EQ(state->velocityY, 20.0 * kCoast);
        } else {
            // E and F are single precision: their last digits are float's.
            EXPECT_NEAR(state->velocityX, c.expectedVelocityX, 1e-5);
            EXPECT_NEAR(state->velocityY, c.expectedVelocityY, 1e-5);
        }
    }
}

TEST(JoystickFold, OneStepBelowTheCentreIsAMove)
{
    // 32766 - 32767.5 truncates to -1: a real, if tiny, deflection that stops the coast.
    auto state = std::make_unique<PlayerState>();
    // Only velocityY starts non-zero; it must be replaced by +100/32767, about 0.00305, not scaled
    // down from 20.
    state->velocityY = 20.0;
    JoystickReading reading;
    reading.x = 32766;
    foldJoystickReading(*state, reading);
    EXPECT_NEAR(state->velocityY, 100.0 / 32767.0, 1e-6);
}

// Each pass adds one unit step to the angles, so after three passes each angle is three times its
// case value; 4500 gives about -2.1213 on both. Values past the last 4500 step, and the centred
// value, add nothing.
TEST(JoystickFold, Hat)
{
    struct Case {
        uint32_t pov;
        double expectedAngleX, expectedAngleY;  // per pass, from 0
    };
    const Case cases[] = {
        {0, -1.0, 0.0},                     // forward
        {4500, -kHalfRoot2, -kHalfRoot2},   // forward-right
        {9000, 0.0, -1.0},                  // right
        {18000, 1.0, 0.0},                  // back
        {27000, 0.0, 1.0},                  // left
        {31500, -kHalfRoot2, kHalfRoot2},   // forward-left, the last step
        {35999, 0.0, 0.0},                  // beyond the last step: ignored
        {65535, 0.0, 0.0},                  // centred
    };
    for (const Case& c : cases) {
        auto state = std::make_unique<PlayerState>();
        JoystickReading reading;
        reading.pov = c.pov;
        for (int pass = 0; pass < 3; ++pass)
            foldJoystickReading(*state, reading);
        EXPECT_NEAR(state->angleX, 3 * c.expectedAngleX, 1e-6) << "POV " << c.pov;
        EXPECT_NEAR(state->angleY, 3 * c.expectedAngleY, 1e-6) << "POV " << c.pov;
    }
}

// Each read first records what latest() shows, so the list holds what the loop published after the
// read before it. That is nothing before the first read, the first read's values after it
// succeeds, and after a failed read an invalid reading with x back at 32767 and pov at 65535.
TEST(JoystickPoller, PublishesWholeReadingsUntilAskedToStop)
{
    auto state = std::make_unique<PlayerState>();
    MyJoyStick& joystick = state->joystick;
    joystick.periodMs = 1;
    std::vector<std::pair<bool, JoystickReading>> seenBefore;
    int calls = 0;
    runJoystickPoller(joystick, [&](JoystickReading& reading) {
        EXPECT_EQ(joystick.runState.load(), MyJoyStick::kRunning);
        JoystickReading published;
        const bool valid = joystick.latest(published);
        seenBefore.emplace_back(valid, published);
        ++calls;
        // Every other read fails, as with a controller pulled out; the fourth read asks the
        // loop to stop.
        if (calls == 4)
            joystick.runState.store(MyJoyStick::kStopRequested);
        if (calls % 2 == 0)
            return false;
        // A reader may leave part of the record filled before it fails, never published.
        reading.x = 1000u * calls;
        reading.pov = 9000;
        return true;
    });
    // The stop stored during the fourth read ends the loop before a fifth, and the loop then marks
    // itself stopped with nothing valid left in latest().
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(joystick.runState.load(), MyJoyStick::kStopped);
    // What each read saw published by the one before it.
    ASSERT_EQ(seenBefore.size(), 4u);
    EXPECT_FALSE(seenBefore[0].first);
    EXPECT_TRUE(seenBefore[1].first);
    EXPECT_EQ(seenBefore[1].second.x, 1000u);
    EXPECT_EQ(seenBefore[1].second.pov, 9000u);
    EXPECT_FALSE(seenBefore[2].first);
    EXPECT_EQ(seenBefore[2].second.x, 32767u);
    EXPECT_EQ(seenBefore[2].second.pov, 65535u);
    EXPECT_TRUE(seenBefore[3].first);
    EXPECT_EQ(seenBefore[3].second.x, 3000u);
    JoystickReading last;
    EXPECT_FALSE(joystick.latest(last));
}

// The test waits for two reads so the loop is surely running before stopJoystickThread is called
// from this thread. A second call on a stopped poller must leave the state at kStopped.
TEST(JoystickPoller, StopsWhenAskedAtTheEnd)
{
    auto state = std::make_unique<PlayerState>();
    MyJoyStick& joystick = state->joystick;
    joystick.periodMs = 5;
    std::atomic<int> reads{0};
    std::thread poller([&] {
        runJoystickPoller(joystick, [&](JoystickReading&) {
            ++reads;
            return true;
        });
    });
    while (reads.load() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(joystick.runState.load(), MyJoyStick::kRunning);
    stopJoystickThread(joystick);
    // The loop ends (a poller that was not asked would keep the join waiting).
    poller.join();
    EXPECT_EQ(joystick.runState.load(), MyJoyStick::kStopped);
    // Not running: nothing to ask.
    stopJoystickThread(joystick);
    EXPECT_EQ(joystick.runState.load(), MyJoyStick::kStopped);
}

}  // namespace
