#include "input/joystick_input.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "core/player_state.h"
#include "input/game_controller.h"

namespace {

// Hat directions 0..7, forward then clockwise in 45-degree steps; the hat subtracts the
// cosine from angleX and the sine from angleY.
constexpr float kHatCos[8] = {1.0f, 0.70710677f, 0.0f, -0.70710677f, -1.0f, -0.70710677f, 0.0f, 0.70710677f};
constexpr float kHatSin[8] = {0.0f, 0.70710677f, 1.0f, 0.70710677f, 0.0f, -0.70710677f, -1.0f, -0.70710677f};
constexpr uint32_t kLastHatPosition = 31500;
constexpr uint32_t kHatStep = 4500;
// The coast factor per pass: 0.95 in single precision.
constexpr double kCoast = double(0.95f);
constexpr double kDegreesPerSecondAtFullDeflection = 100.0;

// Distance of a stick position from the centre, truncated towards zero.
int fromCentre(uint32_t position, bool reversed)
{
    const double centred = reversed ? 32767.5 - double(float(position)) : double(float(position)) - 32767.5;
    return int(centred);
}

}  // namespace

void foldJoystickReading(PlayerState& state, const JoystickReading& reading)
{
    const int ix = fromCentre(reading.x, false);
    const int ir = fromCentre(reading.r, false);
    const int iy = fromCentre(reading.y, true);
    const int iz = fromCentre(reading.z, true);
    const float e = float(ix) / 32767.0f + float(ir) / 32767.0f;
    const float f = float(iy) / 32767.0f + float(iz) / 32767.0f;
    if (e != 0.0f || f != 0.0f) {
        state.velocityX = -(f * kDegreesPerSecondAtFullDeflection);
        state.velocityY = -(e * kDegreesPerSecondAtFullDeflection);
    } else {
        state.velocityX *= kCoast;
        state.velocityY *= kCoast;
    }
    if (reading.pov <= kLastHatPosition) {
        const uint32_t direction = reading.pov / kHatStep;
        state.angleX -= kHatCos[direction];
        state.angleY -= kHatSin[direction];
    }
}

void runJoystickPoller(MyJoyStick& joystick, const JoystickSource& source)
{
    int expected = MyJoyStick::kStopped;
    joystick.runState.compare_exchange_strong(expected, MyJoyStick::kRunning);
    while (joystick.runState.load() == MyJoyStick::kRunning) {
        // Filled in a private record and published whole, so the main loop never sees a
        // reading half made.
        JoystickReading reading;
        const bool valid = source(reading);
        joystick.publish(valid ? reading : JoystickReading{}, valid);
        std::this_thread::sleep_for(std::chrono::milliseconds(joystick.periodMs));
    }
    joystick.runState.store(MyJoyStick::kStopped);
}

void stopJoystickThread(MyJoyStick& joystick)
{
    if (joystick.runState.load() <= 0)
        return;
    joystick.runState.store(MyJoyStick::kStopRequested);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * joystick.periodMs + 10));
}

void startJoystickThread(MyJoyStick& joystick)
{
    std::thread([&joystick] {
        // Finds the controller again after an unplug.
        GameController controller;
        runJoystickPoller(joystick, [&controller](JoystickReading& reading) { return controller.poll(reading); });
    }).detach();
}
