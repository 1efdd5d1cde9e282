#pragma once

#include <functional>

#include "core/joystick.h"

struct PlayerState;

// Folds one valid controller reading into the globe's motion, once per main-loop pass: the
// two sticks set velocityX and velocityY (up to 200 degrees per second), a centred controller
// lets them coast down by 0.95 per pass, and the hat nudges angleX and angleY by up to one
// degree per pass.
void foldJoystickReading(PlayerState& state, const JoystickReading& reading);

// Reads the controller once; returns false when there is none or it cannot be read.
using JoystickSource = std::function<bool(JoystickReading& reading)>;

// The poll thread's routine: while joystick.runState is kRunning, reads `source` and publishes
// the complete reading (neutral when the read failed) with its validity, then sleeps
// joystick.periodMs. Sets runState to kRunning on entry and to kStopped on the way out; a
// kStopRequested store ends it.
void runJoystickPoller(MyJoyStick& joystick, const JoystickSource& source);

// Asks a running poll thread to stop and gives it two periods and 10 ms to leave its loop,
// for the process's end.
void stopJoystickThread(MyJoyStick& joystick);

// Starts the poll thread on the system's first game controller. The thread runs until the
// process ends or runState is set to kStopRequested.
void startJoystickThread(MyJoyStick& joystick);
