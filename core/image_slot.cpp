/*
 * Gives the slot a new generation from one process-wide atomic counter each time its pixels are
 * replaced or freed. Because the counter is pre-incremented, a slot that has never changed keeps
 * 0.
 */
#include "core/image_slot.h"

#include <atomic>

namespace {
std::atomic<uint64_t> lastPixelsGeneration{0};
}

void ImageSlot::bumpGeneration()
{
    generation_ = ++lastPixelsGeneration;
}

void ImageSlot::setPixels(PixelBlock pixels, int32_t pictureWidth, int32_t pictureHeight)
{
    pixels_ = std::move(pixels);
    thumbnail_.reset();
    width = pictureWidth;
    height = pictureHeight;
    bumpGeneration();
}

void ImageSlot::release()
{
    pixels_.reset();
    thumbnail_.reset();
    bumpGeneration();
}
