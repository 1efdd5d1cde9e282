// libFuzzer entry point for large files, which the per-format targets cannot reach: their
// inputs stay small (-max_len), and every reader refuses a picture larger than its file can
// hold, while a raw video frame is only a frame at one of a few exact lengths of 0.7 MB and
// more. Here the input is a recipe for a file:
//   byte 0       the format number, one of the format table's fuzzed formats
//   bytes 1-3    the file's length, big-endian (up to 16 MiB - 1); 0 keeps the rest as it is
//   the rest     the file's first bytes, repeated to fill the length, so that the rows a large
//                header claims are there
// The file and the pixel block are exact-size heap blocks, as in the per-format targets.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzzed_formats.h"
#include "imageio/image_io.h"
#include "imageio/image_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || !fuzz::fuzzedFormat(ImageFormatId(data[0])))
        return 0;
    const auto format = ImageFormatId(data[0]);
    std::size_t length = std::size_t(data[1]) << 16 | std::size_t(data[2]) << 8 | data[3];
    const uint8_t* head = data + 4;
    const std::size_t headBytes = size - 4;
    if (length == 0)
        length = headBytes;
    if (length == 0)
        return 0;

    std::unique_ptr<uint8_t[]> input(new uint8_t[length]);
    if (headBytes == 0) {
        std::memset(input.get(), 0, length);
    } else {
        for (std::size_t at = 0; at < length; at += headBytes)
            std::memcpy(input.get() + at, head, std::min(headBytes, length - at));
    }
    std::span<const uint8_t> bytes(input.get(), length);
    const int32_t wanted[] = {4, 0, 3};
    const int32_t want = wanted[size % 3];

    PictureSize picture;
    if (!queryImageSizeFromMemory(format, bytes, want, picture))
        return 0;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[picture.pixelBytes()]);
    int32_t width = 0, height = 0, channels = 0;
    decodeImageFromMemory(format, bytes, width, height, channels, want, pixels.get(), picture.pixelBytes(),
                          nullptr);
    return 0;
}
