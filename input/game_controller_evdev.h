#pragma once

#include "input/game_controller.h"

struct libevdev;

// Whether an event device is a game controller: absolute X and Y axes and at least one
// joystick or gamepad button (which mice, touchpads and tablets lack).
bool isGameController(const libevdev* device);

// The controller's present state from the values the device last reported. Axes are scaled
// from the device's range onto 0..65535. The second stick is RX (sideways) and RY
// (forward-back) where the device has them, else Z and RZ. The hat comes from the HAT0X and
// HAT0Y axes, or from the d-pad buttons on controllers that report those instead.
JoystickReading controllerStateOf(const libevdev* device);
