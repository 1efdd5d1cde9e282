#pragma once

#include <cstdint>

struct PlayerState;
struct FrameToDraw;

// Draws the globe view: stepFrame (frame time, playback step, rotation integration and
// return to rest), then the texture upload and the warped mesh.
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
    // Draws a stepped frame into the current OpenGL context.
    void drawFrame(const FrameToDraw& frame);
    // The OpenGL context was created anew (a window shown again, switched to full screen):
    // the texture is made again and the picture sent again on the next frame.
    void contextRecreated();

    // Benchmarks: re-send the texture on every frame instead of only when the picture changed.
    void setUploadEveryFrame(bool everyFrame);
    // Number of texture uploads so far.
    uint64_t uploadCount() const;

private:
    struct Impl;
    Impl* impl_;
};
