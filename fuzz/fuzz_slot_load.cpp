// libFuzzer entry point for the whole slot load: decode from memory as the player reads,
// streaming the rows into the fit to the 2048 x 1024 slot, and check the result against
// decoding the whole picture and fitting it with ImageSlot::fitPicture. The input's first
// byte is the format number, one of the format table's fuzzed formats (fuzz/fuzzed_formats.h);
// the rest is the file. The blocks are exact-size heap copies, as in the per-format targets.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/image_slot.h"
#include "fuzz/fuzzed_formats.h"
#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "playback/resampler.h"
#include "playback/slot_picture.h"

namespace {

// Blocks up to this size are also decoded whole, to compare the two fits (64 MiB: 16 M pixels).
constexpr std::size_t kMostWholeBytes = std::size_t(64) << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || !fuzz::fuzzedFormat(ImageFormatId(data[0])))
        return 0;
    const auto format = ImageFormatId(data[0]);
    ++data;
    --size;
    std::unique_ptr<uint8_t[]> input(new uint8_t[size]);
    if (size > 0)
        std::memcpy(input.get(), data, size);
    std::span<const uint8_t> bytes(input.get(), size);

    // The streamed fit, which never holds the whole picture of a format that streams.
    static SlotResampler resampler(ImageSlot::kWidth, ImageSlot::kHeight);
    PixelBlock streamed = decodeSlotPictureFromMemory(format, bytes, resampler);

    // The whole-picture fit of pictures whose block is small enough to hold beside it: the
    // same bytes, or the same failure.
    PictureSize picture;
    if (!queryImageSizeFromMemory(format, bytes, 4, picture) || picture.pixelBytes() > kMostWholeBytes)
        return 0;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[picture.pixelBytes()]);
    int32_t width = 0, height = 0, channels = 0;
    ImageReadInfo info;  // a fresh record, as the streamed read has
    if (!decodeImageFromMemory(format, bytes, width, height, channels, 4, pixels.get(), picture.pixelBytes(), &info)) {
        if (streamed)
            __builtin_trap();  // the streamed read took a file the whole read refuses
        return 0;
    }
    // As ImageSlot::load did: RGB comes back widened to RGBA, grey as one byte per pixel.
    int32_t bytesPerPixel = channels == 3 || channels == 4 ? 4 : channels;
    static std::vector<uint8_t> slot(ImageSlot::kPixelBytes);
    const bool fitted = ImageSlot::fitPicture(pixels.get(), width, height, bytesPerPixel, slot.data());
    if (fitted != bool(streamed) || (streamed && std::memcmp(streamed.get(), slot.data(), slot.size()) != 0))
        __builtin_trap();  // the two fits differ
    return 0;
}
