#include "core/image_slot.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "imageio/image_io.h"
#include "playback/resampler.h"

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

}  // namespace

bool ImageSlot::fitPicture(const uint8_t* picture, int32_t width, int32_t height,
                           int32_t bytesPerPixel, uint8_t* target)
{
    if (!picture || !target || !(bytesPerPixel == 1 || bytesPerPixel == 2 || bytesPerPixel == 4))
        return false;
    if (width == kWidth && height == kHeight) {
        copyToSlotSize(picture, bytesPerPixel, target);
        return true;
    }
    return slotResampler().resample(picture, width, height, bytesPerPixel, target);
}

const uint8_t* ImageSlot::load(const char* path)
{
    if (!path)
        return nullptr;
    PixelBlock target(static_cast<uint8_t*>(std::malloc(kPixelBytes)));
    if (!target)
        return nullptr;

    int32_t decodedWidth = 0;
    int32_t decodedHeight = 0;
    int32_t channels = 0;
    PixelBlock decoded(readImage(path, decodedWidth, decodedHeight, channels, 4, 0, nullptr,
                                  nullptr, nullptr));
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

    if (!fitPicture(decoded.get(), decodedWidth, decodedHeight, bytesPerPixel, target.get()))
        return nullptr;
    decoded.reset();

    // memmove: the path may be this slot's own name (reloading the same file).
    const std::size_t length = strnlen(path, sizeof name - 1);
    std::memmove(name, path, length);
    std::memset(name + length, 0, sizeof name - length);
    setPixels(std::move(target), kWidth, kHeight);
    return pixels();
}
