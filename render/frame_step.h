#pragma once

#include <cstdint>

struct PlayerState;
class PanelValues;

// Measures the time between frames from the high-resolution clock. The first frame and any
// frame after a stall of more than a second count as 0, so that nothing jumps.
struct FrameClock {
    int64_t frequency = 0;
    int64_t lastCount = 0;

    // `count` and `frequencyNow` are the clock's present reading and its frequency.
    double measure(int64_t count, int64_t frequencyNow);
};

// The automatic return to rest after a mouse gesture: idle, waiting `returnTime` seconds
// after the last release, then a 45-frame decay of the motion towards the rest orientation.
struct ReturnToRest {
    static constexpr int kDecayFrames = 45;
    int countdown = 0;
    // Weight of the key spin rate in the decayed Y rate: 1 - 0.95 in single precision.
    float blend = 1.0f - 0.95f;
};

// The orientation (degrees) at which a frame is drawn.
struct FrameOrientation {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct PlaybackOffsets {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Limits and integrates the three angles over `dt`, runs the return to rest and composes the
// frame's orientation from the panel's rotation offsets, the angles and the per-image offsets.
// `presentTime` is the clock's reading in seconds, compared with state.lastReleaseTime.
FrameOrientation advanceOrientation(PlayerState& state, const PanelValues& panel, double dt,
                                    const PlaybackOffsets& offsets, double presentTime,
                                    ReturnToRest& rest);
