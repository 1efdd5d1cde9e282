/*
 * Paints the start-up picture and installs it in a slot: putTestPattern allocates a slot-size
 * block, drawTestPattern fills it row by row, and the slot then owns the block.
 */
#include "playback/test_pattern.h"

#include <cstdlib>

#include "core/image_slot.h"

void drawTestPattern(uint8_t* rgba, int32_t width, int32_t height)
{
    const float slope = float(height) / float(width);
    const float heightF = float(height);
    const float bound = 0.02f;
    uint8_t* pixel = rgba;
    for (int32_t j = 0; j < height; ++j) {
        const double row = float(j);
        for (int32_t i = 0; i < width; ++i, pixel += 4) {
            // a and b are the pixel's signed distance from each corner-to-corner diagonal as a
            // fraction of the height; with height 1024 the band spans about 20 rows either side of
            // each diagonal.
            const float a = float((double(float(i)) * slope - row) / heightF);
            const float b = float((double(float(width - 1 - i)) * slope - row) / heightF);
            const bool onBand = (-bound < a && a < bound) || (-bound < b && b < bound);
            pixel[0] = onBand ? 255 : 128;
            pixel[1] = onBand ? 255 : 0;
            pixel[2] = 0;
            pixel[3] = 255;
        }
    }
}

bool putTestPattern(ImageSlot& slot)
{
    slot.name[0] = '\0';
    PixelBlock pixels(static_cast<uint8_t*>(std::malloc(ImageSlot::kPixelBytes)));
    if (!pixels) {
        slot.setPixels(nullptr, 0, 0);
        return false;
    }
    drawTestPattern(pixels.get(), ImageSlot::kWidth, ImageSlot::kHeight);
    slot.setPixels(std::move(pixels), ImageSlot::kWidth, ImageSlot::kHeight);
    return true;
}
