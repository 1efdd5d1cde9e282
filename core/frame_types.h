#pragma once

// Values handed from the playback step to the frame step and from the frame step to drawing.

// Per-image orientation offsets of parameter-list playback, degrees.
struct PlaybackOffsets {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The orientation (degrees) at which a frame is drawn.
struct FrameOrientation {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
