// SQF video frame reader: a 1024-byte header and one frame of Y'CbCr 4:2:2 or RGB samples.
// Produces R, G, B, A.
//
// Header, little-endian:
//     0  4  magic                   0x53514649 (the bytes "IFQS")
//     4  4  frame present           non-zero
//     8  2  width
//    10  2  height
//    12  4  time code
//    16  4  change list present     (a list of patches after the frame; not applied)
//    20  1  Y'CbCr flag             1: Cb, Y, Cr, Y for two pixels, 2 bytes per pixel
//                                   0: R, G, B, 3 bytes per pixel
//  1024     frame samples, top row first, no padding
//
// Y'CbCr is converted in 16.16 fixed point with this format's own matrices:
//   Y term 0 below 16, else (Y - 16) x 76256; Cb' = Cb - 128, Cr' = Cr - 128
//   R = Y + a Cr'   G = Y + b Cb' + c Cr'   B = Y + d Cb'
//   width above 720:  a 117419, b -13964, c -34905, d 138364
//   otherwise:        a 104515, b -25627, c -53251, d 132138
//   below 0 gives 0, above 0xFFFFFF gives 255, else >> 16

#include <algorithm>
#include <optional>
#include <vector>

#include "imageio/byte_cursor.h"
#include "imageio/image_reader.h"
#include "imageio/row_writer.h"

namespace {

constexpr uint32_t kMagic = 0x53514649;
constexpr std::size_t kHeaderBytes = 1024;
constexpr int32_t kLumaScale = 76256;

struct SqfMatrix {
    int32_t redFromCr;
    int32_t greenFromCb;
    int32_t greenFromCr;
    int32_t blueFromCb;
};

constexpr SqfMatrix kWideMatrix = {117419, -13964, -34905, 138364};
constexpr SqfMatrix kNarrowMatrix = {104515, -25627, -53251, 132138};

struct SqfHeader {
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t timeCode = 0;
    bool ycbcr = false;
    std::size_t rowBytes = 0;
};

// Reads and checks the header; every row it claims lies inside the file.
std::optional<SqfHeader> parseSqfHeader(ByteCursor& cursor)
{
    SqfHeader header;
    uint32_t magic = cursor.u32le();
    uint32_t framePresent = cursor.u32le();
    header.width = cursor.u16le();
    header.height = cursor.u16le();
    header.timeCode = cursor.u32le();
    cursor.skip(4);  // change list present
    uint8_t ycbcrFlag = cursor.u8();
    if (!cursor.ok() || cursor.size() < kHeaderBytes) {
        setImageError("file too short for an SQF header");
        return std::nullopt;
    }
    if (magic != kMagic) {
        setImageError("not an SQF frame (bad magic)");
        return std::nullopt;
    }
    if (framePresent == 0) {
        setImageError("SQF file holds no frame");
        return std::nullopt;
    }
    if (ycbcrFlag > 1) {
        setImageError("SQF frame of unknown sample kind %u", unsigned(ycbcrFlag));
        return std::nullopt;
    }
    header.ycbcr = ycbcrFlag == 1;
    if (!checkImageDimensions(header.width, header.height))
        return std::nullopt;
    if (header.ycbcr && header.width % 2 != 0) {
        setImageError("SQF Y'CbCr 4:2:2 frames need an even width (this one is %u)", unsigned(header.width));
        return std::nullopt;
    }
    header.rowBytes = std::size_t(header.width) * (header.ycbcr ? 2 : 3);
    if (kHeaderBytes + uint64_t(header.rowBytes) * header.height > cursor.size()) {
        setImageError("SQF frame samples run past the end of the file");
        return std::nullopt;
    }
    return header;
}

uint8_t toByte(int32_t value)
{
    if (value < 0)
        return 0;
    if (value > 0xFFFFFF)
        return 255;
    return uint8_t(value >> 16);
}

void convertYcbcrRow(std::span<const uint8_t> row, std::size_t width, const SqfMatrix& matrix, uint8_t* rgba)
{
    for (std::size_t pair = 0; pair < width / 2; ++pair) {
        const uint8_t* group = &row[pair * 4];
        int32_t cb = int32_t(group[0]) - 128;
        int32_t cr = int32_t(group[2]) - 128;
        int32_t red = matrix.redFromCr * cr;
        int32_t green = matrix.greenFromCb * cb + matrix.greenFromCr * cr;
        int32_t blue = matrix.blueFromCb * cb;
        for (int32_t luma : {int32_t(group[1]), int32_t(group[3])}) {
            int32_t term = luma < 16 ? 0 : (luma - 16) * kLumaScale;
            rgba[0] = toByte(term + red);
            rgba[1] = toByte(term + green);
            rgba[2] = toByte(term + blue);
            rgba[3] = 255;
            rgba += 4;
        }
    }
}

}  // namespace

bool readSqfImage(ReaderCall& call)
{
    ByteCursor cursor(call.input);
    std::optional<SqfHeader> header = parseSqfHeader(cursor);
    if (!header || !startPicture(call, header->width, header->height, 4, RowOrder::TopDown))
        return false;
    // Reported as RGB by the size query; the reader stores four samples per pixel.
    call.headerChannels = 3;
    if (call.sizeOnly)
        return true;
    if (call.info) {
        call.info->timeCode = int32_t(header->timeCode);
        call.info->isYuv = header->ycbcr ? 1 : 0;
    }
    RowWriter rows(call, RowOrder::TopDown);
    std::vector<uint8_t> rgba(rows.decodedRowBytes());
    const SqfMatrix& matrix = header->width > 720 ? kWideMatrix : kNarrowMatrix;
    cursor.seek(kHeaderBytes);
    for (uint16_t y = 0; y < header->height; ++y) {
        std::span<const uint8_t> row = cursor.bytes(header->rowBytes);
        if (row.empty()) {
            setImageError("SQF frame samples run past the end of the file");
            return false;
        }
        if (header->ycbcr) {
            convertYcbcrRow(row, header->width, matrix, rgba.data());
        } else {
            for (std::size_t x = 0; x < header->width; ++x) {
                std::copy_n(&row[x * 3], 3, &rgba[x * 4]);
                rgba[x * 4 + 3] = 255;
            }
        }
        if (!rows.put(y, rgba))
            return false;
    }
    return true;
}
