#pragma once

#include <cstdint>
#include <memory>

#include "core/frame_types.h"
#include "core/globe_overrides.h"
#include "render/warp_mesh.h"

struct PlayerState;
struct ImageSlot;
struct PanelSettings;
class PanelValues;

// A reading of the high-resolution clock: a count and the counts per second.
struct ClockReading {
    int64_t count = 0;
    int64_t frequency = 0;

    double seconds() const { return frequency ? double(count) / double(frequency) : 0.0; }
};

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

// What one frame step carries over to the next.
struct FrameTiming {
    FrameClock clock;
    ReturnToRest rest;
};

// What to draw for one frame.
struct FrameToDraw {
    // False when the projector window is hidden: only the clock advanced, nothing is drawn.
    bool draw = false;
    const ImageSlot* slot = nullptr;
    FrameOrientation orientation;
    // Share of the texture the slot's picture covers, and half of one texture column at the
    // seam.
    double texScaleU = 0.0;
    double texScaleV = 0.0;
    double seamHalf = 0.0;
    // The calibration tab is shown: the grid is rebuilt from `calibration` on every frame.
    bool rebuildGrid = false;
    MeshCalibration calibration;
    // Projector adjustment: red background and a blue rim.
    bool projectorAdjust = false;
    int viewportWidth = 0;
    int viewportHeight = 0;
    // A mesh file in use: drawn instead of the calibrated grid, which the calibration then
    // does not move.
    std::shared_ptr<const ImportedMesh> importedMesh;
};

// The globe's rest orientation is tilted by this much about X, degrees.
constexpr double kRestTilt = 22.0;

// The frame orientation with the sliders, the angles and the offsets all at 0: a mesh file's
// u, v are what the globe shows there.
inline FrameOrientation restOrientation()
{
    return FrameOrientation{-kRestTilt, 0.0, 0.0};
}

// One frame of the globe without drawing it: the frame time, the calibration-tab flag, the
// playback step, the rotation integration and return to rest, and the orientation to draw.
FrameToDraw stepFrame(PlayerState& state, PanelValues& panel, FrameTiming& timing,
                      ClockReading now, bool projectorHidden);

// Limits and integrates the three angles over `dt`, runs the return to rest and composes the
// frame's orientation from the panel's rotation offsets, the angles and the per-image offsets.
// `presentTime` is the clock's reading in seconds, compared with state.lastReleaseTime.
FrameOrientation advanceOrientation(PlayerState& state, const PanelSettings& settings, double dt,
                                    const PlaybackOffsets& offsets, double presentTime,
                                    ReturnToRest& rest);
