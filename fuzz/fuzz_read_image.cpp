// libFuzzer entry point for one reader, built once per format (ROLVEX_FUZZ_FORMAT). The
// input is copied to a heap block of exactly its size and the pixels go to a heap block of
// exactly the size the format's size query asks for, so AddressSanitizer sees any read or
// write past either end. The wanted layout (0, 3 or 4 channels) varies with the input.
// Pictures of more than 1 MiB (512 x 512 RGBA) are only size-queried: a small input may claim
// a large picture (any JPEG up to about a million pixels; run-length bitmaps, arithmetic-coded
// JPEG, LZMA or CCITT in TIFF up to the pixel limit), and decoding its millions of pixels runs
// the same row code as a few thousand, 50 times slower (JPEG's corpus ran at 400 units a
// second with a 64 MiB cap, 22,000 with this one). fuzz-large and fuzz-slot read large pictures.

#include <cstdint>
#include <cstring>
#include <memory>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"

namespace {

constexpr std::size_t kMostDecodedBytes = std::size_t(1) << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> input(new uint8_t[size]);
    if (size > 0)
        std::memcpy(input.get(), data, size);
    std::span<const uint8_t> bytes(input.get(), size);
    const int32_t wanted[] = {4, 0, 3};
    int32_t want = wanted[size % 3];

    PictureSize picture;
    if (!queryImageSizeFromMemory(ROLVEX_FUZZ_FORMAT, bytes, want, picture) || picture.pixelBytes() > kMostDecodedBytes)
        return 0;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[picture.pixelBytes()]);
    int32_t width = 0, height = 0, channels = 0;
    decodeImageFromMemory(ROLVEX_FUZZ_FORMAT, bytes, width, height, channels, want, pixels.get(),
                          picture.pixelBytes(), nullptr);
    return 0;
}
