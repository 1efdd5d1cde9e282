/*
 * Stamps an image slot with a new generation number, shared by all slots, whenever its pixels
 * change or are freed.
 */
#include "playback/image_slot.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<uint64_t> lastPixelsGeneration{0};
}

void ImageSlot::markPixelsChanged()
{
    pixelsGeneration = ++lastPixelsGeneration;
}

void ImageSlot::release()
{
    std::free(pixels);
    std::free(thumbnailPixels);
    pixels = nullptr;
    thumbnailPixels = nullptr;
    markPixelsChanged();
}
