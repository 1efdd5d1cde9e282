#pragma once

#include <cstdint>

struct PlayerState;

// Draws the globe view: per frame the frame time, the playback step, the rotation
// integration and return to rest, the texture upload and the warped mesh.
class GlobeRenderer {
public:
    GlobeRenderer();
    ~GlobeRenderer();
    GlobeRenderer(const GlobeRenderer&) = delete;
    GlobeRenderer& operator=(const GlobeRenderer&) = delete;

    // One frame into the current OpenGL context, whose viewport is the projector picture.
    // With `projectorHidden` only the frame clock advances. The caller swaps the buffers and
    // flushes afterwards, in both cases.
    void renderFrame(PlayerState& state, bool projectorHidden);

    // Benchmarks: re-send the texture on every frame instead of only when the picture changed.
    void setUploadEveryFrame(bool everyFrame);
    // Number of texture uploads so far.
    uint64_t uploadCount() const;

private:
    struct Impl;
    Impl* impl_;
};

// The running player's renderer.
GlobeRenderer& theGlobeRenderer();
