#pragma once

#include <cstddef>
#include <cstdint>

// One loaded picture at the texture size: 2048 x 1024 RGBA, bottom row first, plus the
// per-image playback values of the folder's parameter list.
struct ImageSlot {
    static constexpr int32_t kWidth = 2048;
    static constexpr int32_t kHeight = 1024;
    static constexpr std::size_t kPixelBytes = std::size_t(kWidth) * kHeight * 4;

    char name[1024] = {};
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = nullptr;           // malloc'd, owned; null when nothing is loaded
    uint8_t* thumbnailPixels = nullptr;  // malloc'd, owned; null when none
    double duration = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double offsetZ = 0.0;
    double rateX = 0.0;
    double rateY = 0.0;
    double rateZ = 0.0;
    // Changes (to a process-wide unique value) whenever the pixels change, so the renderer
    // re-sends the texture only when the picture differs from the last one it sent.
    uint64_t pixelsGeneration = 0;

    ImageSlot() = default;
    ImageSlot(const ImageSlot&) = delete;
    ImageSlot& operator=(const ImageSlot&) = delete;
    ~ImageSlot() { release(); }

    // Decodes `path` and fits it to 2048 x 1024 RGBA. Returns the new pixels, or null with
    // the slot unchanged.
    uint8_t* load(const char* path);
    // Fits a decoded picture (bytesPerPixel 4 for RGBA, 1 for grey, 2 for grey + alpha; grey
    // is widened to g, g, g, 255 and grey + alpha to g, g, g, a) to 2048 x 1024 RGBA in
    // `target`: copied when it has that size, resampled otherwise. False when memory runs out
    // or the layout is unknown.
    static bool fitPicture(const uint8_t* picture, int32_t width, int32_t height,
                           int32_t bytesPerPixel, uint8_t* target);
    // Frees the pixels and the thumbnail.
    void release();
    // Call after writing into `pixels` directly.
    void markPixelsChanged();
};
