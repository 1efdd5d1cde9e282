#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// One reading of the game controller: stick positions 0..65535 with 32767 as centre (X, Y the
// first stick's sideways and forward-back axes, R and Z the second stick's), buttons as a bit
// mask, the hat in hundredths of a degree (0 forward, clockwise) or 65535 when centred.
struct JoystickReading {
    uint32_t x = 32767;
    uint32_t y = 32767;
    uint32_t z = 32767;
    uint32_t r = 32767;
    uint32_t buttons = 0;
    uint32_t pov = 65535;
};

// The controller poller's shared half: the poll thread publishes whole readings, the main
// loop takes the latest one once per pass. Lives in the player's state, which is never
// destroyed, so a running poll thread never outlives it.
class MyJoyStick {
public:
    enum RunState : int { kStopped = 0, kRunning = 1, kStopRequested = -1 };

    int periodMs = 33;
    std::atomic<int> runState{kStopped};

    void publish(const JoystickReading& reading, bool valid)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        info_ = reading;
        valid_ = valid;
    }
    // Copies the latest reading; returns whether it is valid.
    bool latest(JoystickReading& reading) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reading = info_;
        return valid_;
    }

private:
    mutable std::mutex mutex_;
    JoystickReading info_;
    bool valid_ = false;
};
