#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/sizes.h"

// A block from malloc, freed with free: the image library hands its pictures over this way.
struct MallocFree {
    void operator()(uint8_t* block) const { std::free(block); }
};
using PixelBlock = std::unique_ptr<uint8_t, MallocFree>;

// One shown picture at the texture size: 2048 x 1024 RGBA, bottom row first, plus the
// per-image playback values of the folder's parameter list.
//
// The slot owns its pixels and its thumbnail. Pixels are only ever replaced through
// setPixels or release, which give the slot a new pixels generation, so the renderer sends
// the texture again exactly when the picture changed.
struct ImageSlot {
    static constexpr int32_t kWidth = kSlotWidth;
    static constexpr int32_t kHeight = kSlotHeight;
    static constexpr std::size_t kPixelBytes = std::size_t(kWidth) * kHeight * 4;

    char name[1024] = {};
    int32_t width = 0;
    int32_t height = 0;
    double duration = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double offsetZ = 0.0;
    double rateX = 0.0;
    double rateY = 0.0;
    double rateZ = 0.0;

    ImageSlot() = default;
    ImageSlot(const ImageSlot&) = delete;
    ImageSlot& operator=(const ImageSlot&) = delete;

    // RGBA, width x height pixels, bottom row first; null when nothing is loaded.
    const uint8_t* pixels() const { return pixels_.get(); }
    // Thumbnail of the picture; null when there is none.
    const uint8_t* thumbnailPixels() const { return thumbnail_.get(); }
    // Changes (to a process-wide unique value) whenever the pixels change.
    uint64_t pixelsGeneration() const { return generation_; }

    // Takes `pixels` (width x height RGBA, bottom row first) in place of the old picture and
    // drops the thumbnail, which belonged to the old picture.
    void setPixels(PixelBlock pixels, int32_t pictureWidth, int32_t pictureHeight);
    void setThumbnail(PixelBlock thumbnail) { thumbnail_ = std::move(thumbnail); }
    // Frees the pixels and the thumbnail; name, size and playback values stay.
    void release();

    // Decodes `path` and fits it to 2048 x 1024 RGBA (the image library and the resampler do
    // the work; defined with them in the playback library). Returns the new pixels, or null
    // with the slot unchanged.
    const uint8_t* load(const char* path);
    // Fits a decoded picture (bytesPerPixel 4 for RGBA, 1 for grey, 2 for grey + alpha; grey
    // is widened to g, g, g, 255 and grey + alpha to g, g, g, a) to 2048 x 1024 RGBA in
    // `target`: copied when it has that size, resampled otherwise. False when memory runs out
    // or the layout is unknown. Defined in the playback library.
    static bool fitPicture(const uint8_t* picture, int32_t width, int32_t height,
                           int32_t bytesPerPixel, uint8_t* target);

private:
    void bumpGeneration();

    PixelBlock pixels_;
    PixelBlock thumbnail_;
    uint64_t generation_ = 0;
};
