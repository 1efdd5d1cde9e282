// SGI image reader: RGB and RGBA pictures of 8 or 16 bits per sample, verbatim or run-length
// encoded, in big-endian or little-endian byte order.
//
// Header, in the file's byte order (the magic decides it):
//    0  2  magic                   474
//    2  1  storage                 0 verbatim, 1 run-length encoded
//    3  1  bytes per sample        1 or 2
//    4  2  dimension               (not used)
//    6  2  x size                  width
//    8  2  y size                  height
//   10  2  z size                  channels: 3 or 4 are read
//   12  8  minimum, maximum value  (not used)
// The data starts at offset 512. Verbatim: channel planes one after the other, each ysize
// rows of xsize samples, row 0 at the bottom. Encoded: a table of ysize x zsize 32-bit row
// offsets (all rows of channel 0 first), then a table of row lengths (not read); each row is
// a run of packets whose header c (a sample) copies the next c & 0x7F samples when c & 0x80
// is set, else repeats the next sample c & 0x7F times.

#include <optional>
#include <vector>

#include "imageio/byte_cursor.h"
#include "imageio/image_reader.h"
#include "imageio/row_writer.h"
#include "imageio/run_length.h"

namespace {

constexpr uint16_t kMagic = 474;
constexpr std::size_t kDataOffset = 512;
constexpr uint32_t kCountMask = 0x7F;
constexpr uint32_t kLiteralFlag = 0x80;

enum Storage : uint8_t {
    kVerbatim = 0,
    kRunLength = 1,
};

struct SgiHeader {
    ByteOrder order = ByteOrder::Big;
    uint8_t storage = kVerbatim;
    std::size_t sampleBytes = 1;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t channels = 0;
    std::vector<uint32_t> rowStart;  // encoded: [channel * height + row]
};

std::optional<SgiHeader> parseSgiHeader(ByteCursor& cursor)
{
    SgiHeader header;
    uint16_t magic = cursor.u16be();
    if (cursor.ok() && magic != kMagic) {
        if (uint16_t(magic >> 8 | magic << 8) != kMagic) {
            setImageError("not an SGI image (magic %u)", unsigned(magic));
            return std::nullopt;
        }
        header.order = ByteOrder::Little;
    }
    cursor.setOrder(header.order);
    header.storage = cursor.u8();
    header.sampleBytes = cursor.u8();
    cursor.skip(2);
    header.width = cursor.u16();
    header.height = cursor.u16();
    header.channels = cursor.u16();
    if (!cursor.ok() || cursor.size() < kDataOffset) {
        setImageError("file too short for an SGI header");
        return std::nullopt;
    }
    if (header.storage != kVerbatim && header.storage != kRunLength) {
        setImageError("unknown SGI storage %u", unsigned(header.storage));
        return std::nullopt;
    }
    if (header.sampleBytes != 1 && header.sampleBytes != 2) {
        setImageError("unsupported SGI sample size of %zu bytes", header.sampleBytes);
        return std::nullopt;
    }
    if (header.channels != 3 && header.channels != 4) {
        setImageError("only RGB and RGBA SGI images are read (this one has %u channels)", unsigned(header.channels));
        return std::nullopt;
    }
    if (!checkImageDimensions(header.width, header.height))
        return std::nullopt;
    // Checked dimensions keep these products small.
    uint64_t rows = uint64_t(header.height) * header.channels;
    uint64_t left = cursor.size() - kDataOffset;
    if (header.storage == kVerbatim) {
        uint64_t needed = rows * header.width * header.sampleBytes;
        if (needed > left) {
            setImageError("SGI pixel data ends early (%llu bytes for %llu)", (unsigned long long)left,
                          (unsigned long long)needed);
            return std::nullopt;
        }
        return header;
    }
    // The offset table and at least one row's packets.
    uint64_t packets = (uint64_t(header.width) + kCountMask - 1) / kCountMask;
    if (rows * 4 + packets * 2 * header.sampleBytes > left) {
        setImageError("SGI row table or rows run past the end of the file");
        return std::nullopt;
    }
    cursor.seek(kDataOffset);
    header.rowStart.resize(std::size_t(rows));
    for (uint32_t& start : header.rowStart)
        start = cursor.u32();
    return header;
}

// Decodes one encoded row of `target.capacity()` samples of `sampleBytes` bytes starting at
// `offset`.
bool decodeRow(ByteCursor& cursor, const SgiHeader& header, uint32_t offset, RunTarget& target)
{
    if (!cursor.seek(offset)) {
        setImageError("SGI row offset %u lies past the end of the file", unsigned(offset));
        return false;
    }
    while (!target.full()) {
        uint32_t code = header.sampleBytes == 2 ? cursor.u16() : cursor.u8();
        if (!cursor.ok()) {
            setImageError("SGI row data ends early");
            return false;
        }
        std::size_t count = code & kCountMask;
        if (count == 0) {
            setImageError("SGI row ends before its last sample");
            return false;
        }
        if (!((code & kLiteralFlag) ? target.literal(cursor, count) : target.repeat(cursor, count)))
            return false;
    }
    return true;
}

}  // namespace

bool readSgiImage(ReaderCall& call)
{
    ByteCursor cursor(call.input);
    std::optional<SgiHeader> header = parseSgiHeader(cursor);
    if (!header || !startPicture(call, header->width, header->height, header->channels, RowOrder::BottomUp))
        return false;
    if (call.sizeOnly)
        return true;
    call.info->sourceBits = int32_t(header->sampleBytes * 8);
    const std::size_t width = header->width;
    const std::size_t channels = header->channels;
    const std::size_t sampleBytes = header->sampleBytes;
    const std::size_t rowBytes = width * sampleBytes;
    // The high byte of a 16-bit sample comes first in big-endian files.
    const std::size_t highByte = sampleBytes == 2 && header->order == ByteOrder::Little ? 1 : 0;

    RowWriter rows(call, RowOrder::BottomUp);
    std::vector<uint8_t> samples(rowBytes);
    std::vector<uint8_t> row(rows.decodedRowBytes());
    for (std::size_t y = 0; y < header->height; ++y) {
        for (std::size_t z = 0; z < channels; ++z) {
            std::span<const uint8_t> plane;
            if (header->storage == kVerbatim) {
                cursor.seek(kDataOffset + (y + z * header->height) * rowBytes);
                plane = cursor.bytes(rowBytes);
                if (plane.empty()) {
                    setImageError("SGI pixel data ends early");
                    return false;
                }
            } else {
                RunTarget target(samples, sampleBytes);
                if (!decodeRow(cursor, *header, header->rowStart[z * header->height + y], target))
                    return false;
                plane = samples;
            }
            for (std::size_t x = 0; x < width; ++x)
                row[x * channels + z] = plane[x * sampleBytes + highByte];
        }
        if (!rows.put(y, row))
            return false;
    }
    return true;
}
