#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/joystick.h"

// Reads one game controller through the kernel's event devices. The controller is the
// `index`-th (from 0) event device, in the order of the devices' numbers, that has a stick
// (absolute X and Y axes) and joystick or gamepad buttons. It is looked for until found, and
// again after it was unplugged: at once, then at most every kSearchInterval, since a search
// opens every event device. Not thread-safe: one thread polls it.
class GameController {
public:
    // `deviceFolder` is where the event devices are; `nameFilter`, when not empty, admits only
    // devices whose name contains it.
    explicit GameController(int index = 0, std::string deviceFolder = "/dev/input",
                            std::string nameFilter = "");
    ~GameController();
    GameController(GameController&&) noexcept;
    GameController& operator=(GameController&&) noexcept;

    // Takes in every event the controller has queued and gives its present state (an axis the
    // controller lacks reads as centred). Returns false when there is no controller or it was
    // unplugged.
    bool poll(JoystickReading& state);

    // Path of the open controller's device; empty when none is open.
    std::string devicePath() const;

    static constexpr std::chrono::milliseconds kSearchInterval{500};

private:
    struct Device;
    bool findDevice();

    int index_;
    std::string deviceFolder_;
    std::string nameFilter_;
    std::unique_ptr<Device> device_;
    // No search before this moment, after one that found nothing.
    std::chrono::steady_clock::time_point nextSearch_{};
};
