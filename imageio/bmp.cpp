// Windows bitmap reader: uncompressed 24-bit pictures stored bottom row first.

#include <cstring>
#include <vector>

#include "imageio/byte_cursor.h"
#include "imageio/image_reader.h"

namespace {

// File header (14 bytes) followed by at least the 40-byte information header; later header
// versions (108, 124 bytes) only add fields after these.
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::size_t kHeaderBytes = kFileHeaderBytes + kInfoHeaderBytes;
constexpr uint16_t kBitmapType = 19778;  // "BM"
constexpr uint32_t kCompressionNone = 0;

struct BmpHeader {
    uint16_t type = 0;
    uint32_t fileSize = 0;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint32_t pixelOffset = 0;
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitsPerPixel = 0;
    uint32_t compression = 0;
};

struct BmpLayout {
    BmpHeader header;
    uint64_t fileRowBytes = 0;  // padded to a multiple of 4
};

bool parseHeader(const uint8_t* bytes, BmpHeader& header)
{
    ByteCursor cursor(bytes, kHeaderBytes);
    cursor.u16le(header.type);
    cursor.u32le(header.fileSize);
    cursor.u16le(header.reserved1);
    cursor.u16le(header.reserved2);
    cursor.u32le(header.pixelOffset);
    cursor.u32le(header.headerSize);
    cursor.s32le(header.width);
    cursor.s32le(header.height);
    cursor.u16le(header.planes);
    cursor.u16le(header.bitsPerPixel);
    cursor.u32le(header.compression);
    return !cursor.overrun();
}

// Reads and checks the header; leaves the file positioned anywhere.
bool readLayout(FILE* file, BmpLayout& layout)
{
    int64_t length = fileLength(file);
    uint8_t bytes[kHeaderBytes];
    if (length < 0 || std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) {
        setImageError("file too short for a bitmap header");
        return false;
    }
    BmpHeader& header = layout.header;
    parseHeader(bytes, header);
    if (header.type != kBitmapType) {
        setImageError("not a bitmap (no BM signature)");
        return false;
    }
    if (header.bitsPerPixel != 24) {
        setImageError("only 24-bit bitmaps are supported (this one has %u bits per pixel)",
                      unsigned(header.bitsPerPixel));
        return false;
    }
    // Smaller (OS/2) headers put other fields at these offsets.
    if (header.headerSize < kInfoHeaderBytes) {
        setImageError("unsupported bitmap header of %u bytes", unsigned(header.headerSize));
        return false;
    }
    if (header.compression != kCompressionNone) {
        setImageError("compressed bitmaps are not supported");
        return false;
    }
    if (header.height < 0) {
        setImageError("top-down bitmaps are not supported");
        return false;
    }
    if (!checkImageDimensions(header.width, header.height))
        return false;
    layout.fileRowBytes = (uint64_t(header.width) * 3 + 3) & ~uint64_t(3);
    // The pixel rows must lie after the headers and inside the file.
    uint64_t end = uint64_t(header.pixelOffset) + layout.fileRowBytes * uint64_t(header.height);
    if (header.pixelOffset < kFileHeaderBytes + header.headerSize || end > uint64_t(length)) {
        setImageError("pixel rows lie outside the file");
        return false;
    }
    return true;
}

}  // namespace

int queryBmpSize(const char* path, int32_t& width, int32_t& height, int32_t& channels)
{
    FileHandle file = openForReading(path);
    BmpLayout layout;
    if (!file || !readLayout(file.get(), layout))
        return -1;
    width = layout.header.width;
    height = layout.header.height;
    channels = 3;
    return 0;
}

bool readBmpImage(ReaderCall& call)
{
    FileHandle file = openForReading(call.path);
    BmpLayout layout;
    if (!file || !readLayout(file.get(), layout))
        return false;
    const BmpHeader& header = layout.header;
    int32_t stored = call.layoutFor(3);
    if (!call.setLayout(header.width, header.height, 3, stored))
        return false;

    std::vector<uint8_t> row(layout.fileRowBytes);
    if (std::fseek(file.get(), long(header.pixelOffset), SEEK_SET) != 0) {
        setImageError("cannot seek to the pixel rows");
        return false;
    }
    std::size_t width = std::size_t(header.width);
    std::size_t targetRowBytes = width * std::size_t(stored);
    // The file stores the bottom row first, as the pixel block does.
    for (int32_t y = 0; y < header.height; ++y) {
        if (std::fread(row.data(), 1, row.size(), file.get()) != row.size()) {
            setImageError("pixel rows end early");
            return false;
        }
        uint8_t* target = call.pixels + std::size_t(y) * targetRowBytes;
        const uint8_t* source = row.data();
        if (stored == 4) {
            for (std::size_t x = 0; x < width; ++x, source += 3, target += 4) {
                target[0] = source[2];
                target[1] = source[1];
                target[2] = source[0];
                target[3] = 255;
            }
        } else {
            for (std::size_t x = 0; x < width; ++x, source += 3, target += 3) {
                target[0] = source[2];
                target[1] = source[1];
                target[2] = source[0];
            }
        }
    }
    return true;
}
