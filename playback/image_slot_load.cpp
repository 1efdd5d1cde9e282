#include "core/image_slot.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "imageio/image_io.h"
#include "playback/resampler.h"
#include "playback/slot_picture.h"

namespace {

// A 2048 x 1024 picture goes straight to the texture; grey pictures are widened on the way.
void copyToSlotSize(const uint8_t* source, int channels, uint8_t* target)
{
    constexpr std::size_t pixels = std::size_t(ImageSlot::kWidth) * ImageSlot::kHeight;
    if (channels == 4) {
        std::memcpy(target, source, pixels * 4);
    } else if (channels == 2) {
        for (std::size_t i = 0; i < pixels; ++i) {
            target[i * 4 + 0] = source[i * 2];
            target[i * 4 + 1] = source[i * 2];
            target[i * 4 + 2] = source[i * 2];
            target[i * 4 + 3] = source[i * 2 + 1];
        }
    } else {
        for (std::size_t i = 0; i < pixels; ++i) {
            target[i * 4 + 0] = source[i];
            target[i * 4 + 1] = source[i];
            target[i * 4 + 2] = source[i];
            target[i * 4 + 3] = 255;
        }
    }
}

// The picture at the slot's size: copied when it has that size already, else resampled.
bool fitToSlot(SlotResampler& resampler, const uint8_t* picture, int32_t width, int32_t height,
               int32_t bytesPerPixel, uint8_t* target)
{
    if (width == ImageSlot::kWidth && height == ImageSlot::kHeight) {
        copyToSlotSize(picture, bytesPerPixel, target);
        return true;
    }
    return resampler.resample(picture, width, height, bytesPerPixel, target);
}

}  // namespace

bool ImageSlot::fitPicture(const uint8_t* picture, int32_t width, int32_t height,
                           int32_t bytesPerPixel, uint8_t* target)
{
    if (!picture || !target || !(bytesPerPixel == 1 || bytesPerPixel == 2 || bytesPerPixel == 4))
        return false;
    return fitToSlot(slotResampler(), picture, width, height, bytesPerPixel, target);
}

PixelBlock decodeSlotPicture(const char* path, SlotResampler& resampler)
{
    if (!path)
        return nullptr;
    PixelBlock target(static_cast<uint8_t*>(std::malloc(ImageSlot::kPixelBytes)));
    if (!target)
        return nullptr;

    int32_t decodedWidth = 0;
    int32_t decodedHeight = 0;
    int32_t channels = 0;
    // A record of our own: the library's default one is shared by every caller.
    ImageReadInfo info;
    PixelBlock decoded(readImage(path, decodedWidth, decodedHeight, channels, 4, 0, nullptr,
                                  nullptr, &info));
    if (!decoded || decodedWidth <= 0 || decodedHeight <= 0)
        return nullptr;
    // Asked for four channels, the library widens RGB to RGBA but hands grey and grey + alpha
    // back as one or two bytes per pixel; those are widened here.
    int bytesPerPixel;
    if (channels == 3 || channels == 4)
        bytesPerPixel = 4;
    else if (channels == 1 || channels == 2)
        bytesPerPixel = channels;
    else
        return nullptr;

    if (!fitToSlot(resampler, decoded.get(), decodedWidth, decodedHeight, bytesPerPixel, target.get()))
        return nullptr;
    return target;
}

void takeSlotPicture(ImageSlot& slot, const char* path, PixelBlock pixels)
{
    // memmove: the path may be this slot's own name (reloading the same file).
    const std::size_t length = strnlen(path, sizeof slot.name - 1);
    std::memmove(slot.name, path, length);
    std::memset(slot.name + length, 0, sizeof slot.name - length);
    slot.setPixels(std::move(pixels), ImageSlot::kWidth, ImageSlot::kHeight);
}

const uint8_t* ImageSlot::load(const char* path)
{
    PixelBlock target = decodeSlotPicture(path, slotResampler());
    if (!target)
        return nullptr;
    takeSlotPicture(*this, path, std::move(target));
    return pixels();
}
