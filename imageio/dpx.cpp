// DPX reader: uncompressed film frames of 8 or 10 bits, RGB, RGBA or Y'CbCr 4:2:2, in either
// byte order. Always produces R, G, B, A.
//
// Header, in the byte order the magic gives; offsets from the start of the file:
//     0  4  "SDPX" (big-endian) or "XPDS" (little-endian)
//     4  4  offset of the pixel rows      2048 or more (the header's length)
//   772  4  pixels per line
//   776  4  lines per element
//   780  4  data sign of element 1      0 (unsigned)
//   800  1  descriptor                  50 RGB, 51 RGBA, 100 Cb Y Cr Y 4:2:2
//   803  1  bit size                    8 or 10 (10 not with RGBA)
//   806  2  encoding                    0 (uncompressed)
//   812  4  end-of-line padding         0, or negative (read as none)
//  1920  4  time code
// The packing field (804) is not read: 10-bit samples always fill 32-bit words from the top
// bit, three to a word (bits 31-22, 21-12, 11-2).
//
// Rows run from the top row down without padding:
//   8-bit RGB     3 bytes per pixel: R, G, B
//   8-bit RGBA    4 bytes per pixel: R, G, B, A
//   10-bit RGB    one word per pixel in the file's byte order; the top 8 bits of each sample
//   Y'CbCr        see ycbcr.h; its 10-bit words are big-endian whatever the header says

#include <optional>
#include <vector>

#include "imageio/byte_cursor.h"
#include "imageio/image_reader.h"
#include "imageio/row_writer.h"
#include "imageio/ycbcr.h"

namespace {

constexpr std::string_view kMagicBig = "SDPX";
constexpr std::string_view kMagicLittle = "XPDS";

// The file header and the image, orientation, film and television headers: pixel rows start
// after them, or header bytes would be shown as pixels.
constexpr uint32_t kHeaderBytes = 2048;
constexpr std::size_t kWidthOffset = 772;
constexpr std::size_t kDescriptorOffset = 800;
constexpr std::size_t kEncodingOffset = 806;
constexpr std::size_t kLinePaddingOffset = 812;
constexpr std::size_t kTimeCodeOffset = 1920;

enum Descriptor : uint8_t { kRgb = 50, kRgba = 51, kYcbcr422 = 100 };

struct DpxHeader {
    ByteOrder order = ByteOrder::Big;
    uint32_t pixelOffset = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t descriptor = 0;
    int bits = 0;
    uint32_t timeCode = 0;
    std::size_t rowBytes = 0;
};

// Reads and checks the header; every row it claims lies inside the file.
std::optional<DpxHeader> parseDpxHeader(ByteCursor& cursor)
{
    DpxHeader header;
    bool big = cursor.magic(kMagicBig);
    cursor.seek(0);
    bool little = cursor.magic(kMagicLittle);
    if (!cursor.ok()) {
        setImageError("file too short for a DPX header");
        return std::nullopt;
    }
    if (!big && !little) {
        setImageError("not a DPX file (bad magic)");
        return std::nullopt;
    }
    header.order = big ? ByteOrder::Big : ByteOrder::Little;
    cursor.setOrder(header.order);
    header.pixelOffset = cursor.u32();
    cursor.seek(kWidthOffset);
    header.width = cursor.u32();
    header.height = cursor.u32();
    uint32_t dataSign = cursor.u32();
    cursor.seek(kDescriptorOffset);
    header.descriptor = cursor.u8();
    cursor.skip(2);  // transfer, colorimetric
    header.bits = cursor.u8();
    cursor.seek(kEncodingOffset);
    uint16_t encoding = cursor.u16();
    cursor.seek(kLinePaddingOffset);
    int32_t linePadding = cursor.s32();
    cursor.seek(kTimeCodeOffset);
    header.timeCode = cursor.u32();
    if (!cursor.ok()) {
        setImageError("file too short for a DPX header");
        return std::nullopt;
    }

    if (dataSign != 0) {
        setImageError("DPX: data_sign");
        return std::nullopt;
    }
    if (header.descriptor != kRgb && header.descriptor != kRgba && header.descriptor != kYcbcr422) {
        setImageError("DPX: Image must be RGB or RGBA, or YUV");
        return std::nullopt;
    }
    if (linePadding > 0) {
        setImageError("DPX: eol_padding");
        return std::nullopt;
    }
    if (encoding != 0) {
        setImageError("DPX: Image must be uncompressed");
        return std::nullopt;
    }
    if (header.bits == 10 && header.descriptor == kRgba) {
        setImageError("DPX: Alpha channel is not supported for 10 bit");
        return std::nullopt;
    }
    if (header.bits != 8 && header.bits != 10) {
        setImageError("DPX: Image must be 8 or 10 bit");
        return std::nullopt;
    }
    if (!checkImageDimensions(header.width, header.height))
        return std::nullopt;

    if (header.descriptor == kYcbcr422) {
        std::optional<std::size_t> rowBytes = ycbcrRowBytes(header.width, header.bits);
        if (!rowBytes)
            return std::nullopt;
        header.rowBytes = *rowBytes;
    } else {
        bool packedBytes = header.bits == 8 && header.descriptor == kRgb;
        header.rowBytes = std::size_t(header.width) * (packedBytes ? 3 : 4);
    }
    if (header.pixelOffset < kHeaderBytes) {
        setImageError("DPX pixel rows start at byte %u, inside the %u-byte header", header.pixelOffset,
                      kHeaderBytes);
        return std::nullopt;
    }
    // Checked dimensions keep this far from overflowing.
    uint64_t end = uint64_t(header.pixelOffset) + uint64_t(header.rowBytes) * header.height;
    if (end > cursor.size()) {
        setImageError("DPX pixel rows run past the end of the file");
        return std::nullopt;
    }
    return header;
}

// One stored RGB or RGBA row into width R, G, B, A pixels.
void convertRgbRow(const DpxHeader& header, std::span<const uint8_t> row, uint8_t* rgba)
{
    if (header.bits == 8) {
        int step = header.descriptor == kRgba ? 4 : 3;
        for (std::size_t x = 0; x < header.width; ++x) {
            const uint8_t* pixel = &row[x * std::size_t(step)];
            rgba[x * 4] = pixel[0];
            rgba[x * 4 + 1] = pixel[1];
            rgba[x * 4 + 2] = pixel[2];
            rgba[x * 4 + 3] = step == 4 ? pixel[3] : 255;
        }
        return;
    }
    ByteCursor words(row, header.order);
    for (std::size_t x = 0; x < header.width; ++x) {
        uint32_t word = words.u32();
        rgba[x * 4] = uint8_t(word >> 24);
        rgba[x * 4 + 1] = uint8_t(word >> 14);
        rgba[x * 4 + 2] = uint8_t(word >> 4);
        rgba[x * 4 + 3] = 255;
    }
}

}  // namespace

bool readDpxImage(ReaderCall& call)
{
    ByteCursor cursor(call.input);
    std::optional<DpxHeader> header = parseDpxHeader(cursor);
    if (!header || !startPicture(call, header->width, header->height, 4, RowOrder::TopDown))
        return false;
    // The size query reports the header's own channel count; the reader always stores four.
    call.headerChannels = header->descriptor == kRgb ? 3 : 4;
    if (call.sizeOnly)
        return true;
    if (call.info) {
        call.info->sourceBits = header->bits;
        call.info->timeCode = int32_t(header->timeCode);
        call.info->isYuv = header->descriptor == kYcbcr422 ? 1 : 0;
    }
    RowWriter rows(call, RowOrder::TopDown);
    std::vector<uint8_t> rgba(rows.decodedRowBytes());
    YcbcrMatrix matrix = ycbcrMatrixForWidth(header->width);
    cursor.seek(header->pixelOffset);
    for (uint32_t y = 0; y < header->height; ++y) {
        std::span<const uint8_t> row = cursor.bytes(header->rowBytes);
        if (row.empty()) {
            setImageError("DPX pixel rows run past the end of the file");
            return false;
        }
        if (header->descriptor == kYcbcr422)
            convertYcbcrRow(row, header->width, header->bits, matrix, rgba.data());
        else
            convertRgbRow(*header, row, rgba.data());
        if (!rows.put(y, rgba))
            return false;
    }
    return true;
}
