// Windows bitmap reader: uncompressed 24-bit pictures stored bottom row first.
//
// Header, little-endian, offsets from the start of the file:
//    0  2  "BM"
//    2  4  file size                  (not used)
//    6  4  two reserved fields        (not used)
//   10  4  offset of the pixel rows
//   14  4  information header size    40, or more for later versions that only add fields
//   18  4  width, signed
//   22  4  height, signed             negative: top row first, not read
//   26  2  planes                     (not used)
//   28  2  bits per pixel             24
//   30  4  compression                0, none
// Each file row holds width pixels of B, G, R and is padded to a multiple of 4 bytes.

#include <optional>
#include <string_view>

#include "imageio/byte_cursor.h"
#include "imageio/image_reader.h"
#include "imageio/row_writer.h"

namespace {

constexpr std::string_view kMagic = "BM";
constexpr uint64_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kCompressionNone = 0;

struct BmpHeader {
    uint32_t pixelOffset = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::size_t rowBytes = 0;  // one file row with its padding
};

// Reads and checks the header; every row the header claims lies inside the file.
std::optional<BmpHeader> parseBmpHeader(ByteCursor& cursor)
{
    BmpHeader header;
    bool signature = cursor.magic(kMagic);
    cursor.skip(8);
    header.pixelOffset = cursor.u32le();
    uint32_t headerSize = cursor.u32le();
    header.width = cursor.s32le();
    header.height = cursor.s32le();
    cursor.skip(2);
    uint16_t bitsPerPixel = cursor.u16le();
    uint32_t compression = cursor.u32le();
    if (!cursor.ok() || cursor.size() < kFileHeaderBytes + kInfoHeaderBytes) {
        setImageError("file too short for a bitmap header");
        return std::nullopt;
    }
    if (!signature) {
        setImageError("not a bitmap (no BM signature)");
        return std::nullopt;
    }
    if (bitsPerPixel != 24) {
        setImageError("only 24-bit bitmaps are supported (this one has %u bits per pixel)", unsigned(bitsPerPixel));
        return std::nullopt;
    }
    // Smaller (OS/2) headers put other fields at these offsets.
    if (headerSize < kInfoHeaderBytes) {
        setImageError("unsupported bitmap header of %u bytes", unsigned(headerSize));
        return std::nullopt;
    }
    if (compression != kCompressionNone) {
        setImageError("compressed bitmaps are not supported");
        return std::nullopt;
    }
    if (header.height < 0) {
        setImageError("top-down bitmaps are not supported");
        return std::nullopt;
    }
    if (!checkImageDimensions(header.width, header.height))
        return std::nullopt;
    // Checked dimensions keep these products far from overflowing.
    uint64_t rowBytes = (uint64_t(header.width) * 3 + 3) & ~uint64_t(3);
    uint64_t end = uint64_t(header.pixelOffset) + rowBytes * uint64_t(header.height);
    if (header.pixelOffset < kFileHeaderBytes + headerSize || end > cursor.size()) {
        setImageError("pixel rows lie outside the file");
        return std::nullopt;
    }
    header.rowBytes = std::size_t(rowBytes);
    return header;
}

}  // namespace

bool readBmpImage(ReaderCall& call)
{
    ByteCursor cursor(call.input);
    std::optional<BmpHeader> header = parseBmpHeader(cursor);
    if (!header || !call.setPicture(header->width, header->height, 3))
        return false;
    if (call.sizeOnly)
        return true;
    RowWriter rows(call, RowOrder::BottomUp, SampleOrder::Bgr);
    cursor.seek(header->pixelOffset);
    for (int32_t y = 0; y < header->height; ++y) {
        if (!rows.put(std::size_t(y), cursor.bytes(header->rowBytes)))
            return false;
    }
    return true;
}
