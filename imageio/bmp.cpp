// Windows and OS/2 bitmap reader: what paint programs and the common decoders write and read.
//
// File header, 14 bytes, little-endian: "BM", file size, two reserved fields, offset of the
// pixel data. An information header follows; its size tells its kind:
//   12        OS/2 1.x: width u16, height u16, planes u16, bits u16; palette entries B, G, R
//   16..64    OS/2 2.x: as below up to its size (compression 3 and 4 mean other codecs there)
//   40        Windows: width s32, height s32 (negative: top row first), planes u16, bits u16,
//             compression u32, image size u32, resolution 2 x s32, colours used u32,
//             important colours u32; palette entries B, G, R, 0
//   52, 56    the same with the red, green, blue (and alpha) masks at 40 (52, 56)
//   108, 124  version 4 and 5: masks, colour space and profile fields (not read)
// With a 40-byte header and bit fields the three (or, for alpha bit fields, four) masks follow
// the header. The palette follows the header and masks.
//
// Bits per pixel and compression:
//   1, 4, 8   palette indices, most significant bits first; 8 may be run-length coded (1),
//             4 too (2): pairs (n, c) repeat c n times (4 bits: its two nibbles alternate);
//             (0, 0) ends a row, (0, 1) the picture, (0, 2, dx, dy) moves right and up,
//             (0, n >= 3) is followed by n literal indices padded to a 16-bit boundary.
//             Pixels a run-length picture never reaches stay black; runs may fill the row's
//             padding (some writers code it), which is dropped, but go no further.
//   16        5-5-5 (x R G B, high to low) unless bit fields (3, or 6 with alpha) give masks
//   24        B, G, R
//   32        B, G, R, x unless bit fields give masks; alpha only from an alpha mask
// Rows are padded to 4 bytes; they run bottom up unless the height is negative.

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <string_view>
#include <vector>

#include "imageio/byte_cursor.h"
#include "imageio/image_reader.h"
#include "imageio/row_writer.h"

namespace {

constexpr std::string_view kMagic = "BM";
constexpr uint32_t kCoreHeaderBytes = 12;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kLargestHeaderBytes = 124;
constexpr uint32_t kOs2LargestHeaderBytes = 64;

enum Compression : uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

struct Mask {
    uint32_t bits = 0;
    unsigned shift = 0;
    unsigned width = 0;

    explicit Mask(uint32_t value = 0) : bits(value)
    {
        if (value != 0) {
            shift = unsigned(std::countr_zero(value));
            width = unsigned(std::countr_one(value >> shift));
        }
    }
    // The field scaled to 8 bits: wider fields keep their top bits, narrower ones repeat theirs.
    uint8_t extract(uint32_t pixel) const
    {
        if (width == 0)
            return 0;
        uint32_t value = (pixel & bits) >> shift;
        if (width >= 8)
            return uint8_t(value >> (width - 8));
        uint32_t result = 0;
        for (int filled = 0; filled < 8; filled += int(width))
            result = (result << width) | value;
        return uint8_t(result >> (int(((8 + width - 1) / width) * width) - 8));
    }
};

struct BmpHeader {
    uint32_t pixelOffset = 0;
    int32_t width = 0;
    int32_t height = 0;  // positive; topDown tells the order
    bool topDown = false;
    uint16_t bits = 0;
    uint32_t compression = kRgb;
    std::array<Mask, 4> masks;  // R, G, B, A
    bool alpha = false;
    std::vector<std::array<uint8_t, 3>> palette;  // R, G, B; 2^bits entries, black past the file's
    std::size_t rowBytes = 0;                     // one uncompressed file row with its padding
};

bool refuse(const char* text)
{
    setImageError("%s", text);
    return false;
}

// The header, masks and palette. Every row an uncompressed picture claims lies in the file.
std::optional<BmpHeader> parseBmpHeader(ByteCursor& cursor)
{
    BmpHeader header;
    const bool signature = cursor.magic(kMagic);
    cursor.skip(8);
    header.pixelOffset = cursor.u32le();
    const uint32_t headerSize = cursor.u32le();
    if (!cursor.ok()) {
        setImageError("file too short for a bitmap header");
        return std::nullopt;
    }
    if (!signature) {
        setImageError("not a bitmap (no BM signature)");
        return std::nullopt;
    }
    const bool core = headerSize == kCoreHeaderBytes;
    if (!core && (headerSize < 16 || headerSize > kLargestHeaderBytes)) {
        setImageError("unsupported bitmap header of %u bytes", unsigned(headerSize));
        return std::nullopt;
    }
    // OS/2 2.x headers are 16 to 64 bytes long; Windows ones are 40, 52, 56, 108 or 124.
    const bool os2 = core || (headerSize != 40 && headerSize != 52 && headerSize != 56 &&
                              headerSize != 108 && headerSize != 124);
    if (os2 && headerSize > kOs2LargestHeaderBytes) {
        setImageError("unsupported bitmap header of %u bytes", unsigned(headerSize));
        return std::nullopt;
    }
    int64_t height = 0;
    uint32_t coloursUsed = 0;
    if (core) {
        header.width = cursor.u16le();
        height = cursor.u16le();
        cursor.skip(2);
        header.bits = cursor.u16le();
    } else {
        // Fields past a short OS/2 2.x header read as zero.
        std::vector<uint8_t> fields(kLargestHeaderBytes, 0);
        std::span<const uint8_t> stored = cursor.bytes(headerSize - 4);
        std::copy(stored.begin(), stored.end(), fields.begin());
        ByteCursor info(fields);
        header.width = info.s32le();
        height = info.s32le();
        info.skip(2);
        header.bits = info.u16le();
        header.compression = info.u32le();
        info.skip(12);
        coloursUsed = info.u32le();
        info.skip(4);
        if (headerSize >= 52 && !os2) {
            for (int i = 0; i < (headerSize >= 56 ? 4 : 3); ++i)
                header.masks[std::size_t(i)] = Mask(info.u32le());
        }
    }
    if (!cursor.ok()) {
        setImageError("file too short for its bitmap header");
        return std::nullopt;
    }
    if (os2 && header.compression > kRle4) {
        setImageError("unsupported OS/2 bitmap compression %u", unsigned(header.compression));
        return std::nullopt;
    }
    if (height < 0) {
        header.topDown = true;
        height = -height;
    }
    if (!checkImageDimensions(header.width, height))
        return std::nullopt;
    header.height = int32_t(height);

    const uint16_t bits = header.bits;
    const uint32_t compression = header.compression;
    const bool fields = compression == kBitFields || compression == kAlphaBitFields;
    bool valid = false;
    switch (bits) {
    case 1: valid = compression == kRgb; break;
    case 4: valid = compression == kRgb || compression == kRle4; break;
    case 8: valid = compression == kRgb || compression == kRle8; break;
    case 16:
    case 32: valid = compression == kRgb || fields; break;
    case 24: valid = compression == kRgb; break;
    default:
        setImageError("unsupported bitmap depth of %u bits", unsigned(bits));
        return std::nullopt;
    }
    if (!valid) {
        setImageError("unsupported bitmap compression %u at %u bits", unsigned(compression), unsigned(bits));
        return std::nullopt;
    }
    if ((compression == kRle4 || compression == kRle8) && header.topDown) {
        setImageError("run-length bitmaps cannot run top down");
        return std::nullopt;
    }

    // Masks after a 40-byte header; defaults without bit fields.
    if (fields && headerSize == kInfoHeaderBytes) {
        for (int i = 0; i < (compression == kAlphaBitFields ? 4 : 3); ++i)
            header.masks[std::size_t(i)] = Mask(cursor.u32le());
        if (!cursor.ok()) {
            setImageError("file too short for the bitmap's bit fields");
            return std::nullopt;
        }
    } else if (!fields && bits == 16) {
        header.masks = {Mask(0x7C00), Mask(0x03E0), Mask(0x001F), Mask(0)};
    } else if (!fields && bits == 32) {
        header.masks = {Mask(0xFF0000), Mask(0xFF00), Mask(0xFF), Mask(0)};
    }
    if (fields && (header.masks[0].bits | header.masks[1].bits | header.masks[2].bits) == 0) {
        setImageError("bitmap bit fields without colour masks");
        return std::nullopt;
    }
    if (bits == 16 || bits == 32) {
        // A field must be one run of set bits inside the pixel.
        for (const Mask& mask : header.masks) {
            if (mask.bits != 0 && (std::popcount(mask.bits) != int(mask.width) ||
                                   (bits == 16 && mask.bits > 0xFFFF))) {
                setImageError("bitmap bit field 0x%x is not one run inside the pixel", unsigned(mask.bits));
                return std::nullopt;
            }
        }
        // Without bit fields a 32-bit pixel's fourth byte is padding, as most writers leave it.
        header.alpha = header.masks[3].bits != 0;
    }

    if (bits <= 8) {
        const std::size_t entries = std::size_t(1) << bits;
        const std::size_t entryBytes = core ? 3 : 4;
        std::size_t count = coloursUsed == 0 ? entries : std::min<std::size_t>(coloursUsed, entries);
        // The palette lies between the headers and the pixels; a short one is read as far as
        // it goes.
        const std::size_t start = cursor.position();
        if (header.pixelOffset > start)
            count = std::min(count, (header.pixelOffset - start) / entryBytes);
        else
            count = 0;
        std::span<const uint8_t> stored = cursor.bytes(count * entryBytes);
        if (!cursor.ok() || count == 0) {
            setImageError("bitmap palette missing or cut short");
            return std::nullopt;
        }
        header.palette.assign(entries, {0, 0, 0});
        for (std::size_t i = 0; i < count; ++i) {
            const uint8_t* entry = &stored[i * entryBytes];
            header.palette[i] = {entry[2], entry[1], entry[0]};
        }
    }

    if (header.pixelOffset < cursor.position() || header.pixelOffset > cursor.size()) {
        setImageError("bitmap pixel data lie outside the file");
        return std::nullopt;
    }
    // Checked dimensions keep these products far from overflowing.
    const uint64_t rowBytes = (uint64_t(header.width) * bits + 31) / 32 * 4;
    header.rowBytes = std::size_t(rowBytes);
    if (compression != kRle4 && compression != kRle8 &&
        uint64_t(header.pixelOffset) + rowBytes * uint64_t(header.height) > cursor.size()) {
        setImageError("pixel rows lie outside the file");
        return std::nullopt;
    }
    return header;
}

// One uncompressed file row into R, G, B (A).
void convertRow(const BmpHeader& header, std::span<const uint8_t> row, uint8_t* out)
{
    const std::size_t width = std::size_t(header.width);
    const std::size_t channels = header.alpha ? 4 : 3;
    for (std::size_t x = 0; x < width; ++x, out += channels) {
        switch (header.bits) {
        case 1:
        case 4:
        case 8: {
            const std::size_t bit = x * header.bits;
            const unsigned index = (row[bit / 8] >> (8 - header.bits - bit % 8)) & ((1u << header.bits) - 1);
            std::copy_n(header.palette[index].data(), 3, out);
            break;
        }
        case 24:
            out[0] = row[x * 3 + 2];
            out[1] = row[x * 3 + 1];
            out[2] = row[x * 3];
            break;
        default: {
            uint32_t pixel = header.bits == 16 ? uint32_t(row[x * 2]) | uint32_t(row[x * 2 + 1]) << 8
                                               : uint32_t(row[x * 4]) | uint32_t(row[x * 4 + 1]) << 8 |
                                                     uint32_t(row[x * 4 + 2]) << 16 | uint32_t(row[x * 4 + 3]) << 24;
            for (std::size_t c = 0; c < channels; ++c)
                out[c] = header.masks[c].extract(pixel);
            break;
        }
        }
    }
}

// Decodes run-length data a row at a time, bottom row first, handing each row to `rows` as
// R, G, B, black where no pixel is coded, as soon as the data leave it.
bool decodeRunLength(const BmpHeader& header, ByteCursor& cursor, RowWriter& rows)
{
    const std::size_t width = std::size_t(header.width);
    const std::size_t height = std::size_t(header.height);
    const bool four = header.compression == kRle4;
    std::vector<uint8_t> line(width * 3, 0);  // row `y` while y < height
    std::size_t x = 0, y = 0;
    std::size_t handed = 0;  // rows handed over: those below y
    // Hands over the rows below `row`: the one being decoded, then any a move skipped (black).
    auto handOverBelow = [&](std::size_t row) {
        for (; handed < std::min(row, height); ++handed) {
            if (!rows.put(handed, line))
                return false;
            std::fill(line.begin(), line.end(), uint8_t(0));
        }
        return true;
    };
    // Pixels past the row's end are dropped: some writers code the padded row.
    auto put = [&](unsigned index) {
        if (x < width)
            std::copy_n(header.palette[index].data(), 3, &line[x * 3]);
        ++x;
    };
    for (;;) {
        const uint8_t count = cursor.u8();
        const uint8_t value = cursor.u8();
        if (!cursor.ok()) {
            // Some writers leave out the end-of-picture mark after the last row.
            if (y >= height)
                return true;
            return refuse("bitmap run-length data end before the end of the picture");
        }
        if (count > 0) {
            if (y >= height || x + count > header.rowBytes * 8 / header.bits)
                return refuse("bitmap run-length run past the end of its row");
            for (unsigned i = 0; i < count; ++i)
                put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        switch (value) {
        case 0:  // end of row
            x = 0;
            ++y;
            break;
        case 1:  // end of picture
            return handOverBelow(height);
        case 2: {  // move
            const uint8_t dx = cursor.u8();
            const uint8_t dy = cursor.u8();
            if (!cursor.ok())
                return refuse("bitmap run-length data end before the end of the picture");
            if (x + dx > width || dy > height - y)
                return refuse("bitmap run-length move past the picture");
            x += dx;
            y += dy;
            break;
        }
        default: {  // literal indices, padded to 16 bits
            const std::size_t literal = value;
            if (y >= height || x + literal > header.rowBytes * 8 / header.bits)
                return refuse("bitmap run-length literal past the end of its row");
            const std::size_t bytes = four ? (literal + 1) / 2 : literal;
            std::span<const uint8_t> indices = cursor.bytes(bytes);
            if (indices.empty())
                return refuse("bitmap run-length data end before the end of the picture");
            for (std::size_t i = 0; i < literal; ++i)
                put(four ? (i % 2 == 0 ? indices[i / 2] >> 4 : indices[i / 2] & 15) : indices[i]);
            cursor.skip(bytes % 2);
            break;
        }
        }
        if (y > height)
            return refuse("bitmap run-length rows past the top of the picture");
        if (!handOverBelow(y))
            return false;
    }
}

}  // namespace

bool readBmpImage(ReaderCall& call)
{
    ByteCursor cursor(call.input);
    std::optional<BmpHeader> header = parseBmpHeader(cursor);
    const RowOrder order = header && header->topDown ? RowOrder::TopDown : RowOrder::BottomUp;
    if (!header || !startPicture(call, header->width, header->height, header->alpha ? 4 : 3, order))
        return false;
    if (call.sizeOnly)
        return true;
    cursor.seek(header->pixelOffset);
    RowWriter rows(call, order);
    if (header->compression == kRle4 || header->compression == kRle8)
        return decodeRunLength(*header, cursor, rows);
    std::vector<uint8_t> row(rows.decodedRowBytes());
    for (std::size_t y = 0; y < std::size_t(header->height); ++y) {
        std::span<const uint8_t> stored = cursor.bytes(header->rowBytes);
        if (stored.empty())
            return refuse("pixel rows lie outside the file");
        convertRow(*header, stored, row.data());
        if (!rows.put(y, row))
            return false;
    }
    return true;
}
