// libFuzzer entry point for the whole slot load: decode from memory as the player reads
// (RGBA wanted) and fit the picture to the 2048 x 1024 slot with ImageSlot::fitPicture, as
// ImageSlot::load does. The format is recognised from the input's first bytes; the blocks
// are exact-size heap copies, as in the per-format targets.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/image_slot.h"
#include "imageio/image_io.h"
#include "imageio/image_reader.h"

namespace {

ImageFormatId recognise(const uint8_t* data, size_t size)
{
    auto startsWith = [&](const char* magic, size_t length) {
        return size >= length && std::memcmp(data, magic, length) == 0;
    };
    if (startsWith("BM", 2))
        return kFormatBmp;
    if (startsWith("\x89PNG", 4))
        return kFormatPng;
    if (startsWith("\xFF\xD8", 2))
        return kFormatJpeg;
    if (startsWith("II*\0", 4) || startsWith("MM\0*", 4))
        return kFormatTiff;
    return kFormatUnknown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImageFormatId format = recognise(data, size);
    if (format == kFormatUnknown)
        return 0;
    std::unique_ptr<uint8_t[]> input(new uint8_t[size]);
    std::memcpy(input.get(), data, size);
    std::span<const uint8_t> bytes(input.get(), size);

    PictureSize picture;
    if (!queryImageSizeFromMemory(format, bytes, 4, picture))
        return 0;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[picture.pixelBytes()]);
    int32_t width = 0, height = 0, channels = 0;
    if (!decodeImageFromMemory(format, bytes, width, height, channels, 4, pixels.get(), picture.pixelBytes(), nullptr))
        return 0;
    // As ImageSlot::load: RGB comes back widened to RGBA, grey as one byte per pixel.
    int32_t bytesPerPixel = channels == 3 || channels == 4 ? 4 : channels;
    static std::vector<uint8_t> slot(ImageSlot::kPixelBytes);
    ImageSlot::fitPicture(pixels.get(), width, height, bytesPerPixel, slot.data());
    return 0;
}
