/*
 * Opens a single picture into state.singleImage and gives it a thumbnail when the load left none.
 * On failure it paints the test pattern instead. buildThumbnail samples the nearest pixel and
 * flips rows so the top row comes first.
 */
#include "playback/image_file_open.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/player_state.h"
#include "playback/test_pattern.h"

PixelBlock buildThumbnail(const ImageSlot& slot)
{
    const uint8_t* pixels = slot.pixels();
    if (!pixels || slot.width <= 0 || slot.height <= 0)
        return nullptr;
    constexpr std::size_t rowBytes = std::size_t(kThumbnailWidth) * 4;
    PixelBlock thumbnail(static_cast<uint8_t*>(std::malloc(rowBytes * kThumbnailHeight)));
    if (!thumbnail)
        return nullptr;
    // The literals match the thumbnail size. For a 2048 x 1024 slot both steps are 8.533, so
    // thumbnail column 239 reads source column 2039.
    const float rowStep = float(slot.height) / 120.0f;
    const float columnStep = float(slot.width) / 240.0f;
    for (int u = 0; u < kThumbnailHeight; ++u) {
        // The min keeps float rounding from reading past the last row.
        const int sourceRow = std::min(int(float(u) * rowStep), slot.height - 1);
        // The slot's first row is the bottom; the thumbnail's first row is the top.
        uint8_t* target = thumbnail.get() + std::size_t(kThumbnailHeight - 1 - u) * rowBytes;
        for (int j = 0; j < kThumbnailWidth; ++j) {
            const int sourceColumn = std::min(int(float(j) * columnStep), slot.width - 1);
            std::memcpy(target + std::size_t(j) * 4,
                        pixels + (std::size_t(sourceRow) * std::size_t(slot.width) +
                                  std::size_t(sourceColumn)) * 4,
                        4);
        }
    }
    return thumbnail;
}

namespace {

// The test pattern in place of the slot's picture, at the slot's own size.
void paintTestPattern(ImageSlot& slot)
{
    // A slot that never held a picture falls back to the texture size.
    const int32_t width = slot.width > 0 ? slot.width : ImageSlot::kWidth;
    const int32_t height = slot.height > 0 ? slot.height : ImageSlot::kHeight;
    PixelBlock pixels(static_cast<uint8_t*>(std::malloc(std::size_t(width) * height * 4)));
    if (!pixels)
        return;  // the old picture stays
    drawTestPattern(pixels.get(), width, height);
    slot.setPixels(std::move(pixels), width, height);
}

}  // namespace

bool openSingleImage(PlayerState& state, const char* path)
{
    ImageSlot& slot = state.singleImage;
    // A null path counts as a failed load.
    if (!path || !slot.load(path)) {
        paintTestPattern(slot);
        return false;
    }
    // A thumbnail is built only when the load did not leave one.
    if (!slot.thumbnailPixels())
        slot.setThumbnail(buildThumbnail(slot));
    return true;
}
