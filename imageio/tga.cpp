// Truevision TGA reader: true colour, grey and colour-mapped pictures, uncompressed or
// run-length encoded, in any of the four pixel orders. For the true-colour and grey types
// the pixel depth decides the layout (8 grey, 15/16 5-5-5, 24 B, G, R, 32 B, G, R, A).
//
// Header, 18 bytes, little-endian:
//    0  1  ID length              bytes of image ID after the header, skipped
//    1  1  colour-map type        0 none, 1 present
//    2  1  image type             see ImageType
//    3  2  first colour-map entry index the first map entry stands for
//    5  2  colour-map length      entries in the map
//    7  1  colour-map entry size  15, 16, 24 or 32 bits
//    8  4  x and y origin         (not used)
//   12  2  width
//   14  2  height
//   16  1  pixel depth            bits per stored pixel: 8, 15, 16, 24 or 32
//   17  1  descriptor             bit 4: pixels run right to left; bit 5: rows run top down
// The image ID and the colour map follow; the pixels start after them. Pixels are stored
// B, G, R (A); 15- and 16-bit pixels and map entries hold 5 bits each of R, G, B (high to
// low, the top bit unused); an 8-bit pixel is a grey value or a colour-map index.
//
// Run-length packets: a header byte h, count (h & 0x7F) + 1; h & 0x80 repeats the one pixel
// that follows, otherwise count pixels follow. Packets may cross row ends.

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "imageio/byte_cursor.h"
#include "imageio/image_reader.h"
#include "imageio/row_writer.h"
#include "imageio/run_length.h"

namespace {

constexpr std::size_t kHeaderBytes = 18;
constexpr uint8_t kRightToLeft = 0x10;
constexpr uint8_t kTopDown = 0x20;
// The most pixels one run-length packet holds.
constexpr uint64_t kPixelsPerPacket = 128;

enum ImageType : uint8_t {
    kColourMapped = 1,
    kTrueColour = 2,
    kGrey = 3,
    kColourMappedRle = 9,
    kTrueColourRle = 10,
    kGreyRle = 11,
};

enum class PixelKind { Grey, Index, Packed555, Bgr, Bgra };

struct TgaHeader {
    uint8_t type = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t descriptor = 0;
    PixelKind kind = PixelKind::Grey;
    std::size_t pixelBytes = 0;  // bytes per stored pixel
    int32_t channels = 0;        // decoded samples per pixel
    int32_t sourceBits = 8;
    bool runLength = false;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    std::size_t mapEntryBytes = 0;
    PixelKind mapKind = PixelKind::Bgr;
    std::size_t mapOffset = 0;
    std::size_t pixelOffset = 0;
};

// Bytes and kind of a stored colour of `bits` bits; nullopt for other sizes.
std::optional<std::pair<std::size_t, PixelKind>> colourLayout(uint8_t bits)
{
    switch (bits) {
    case 15:
    case 16: return std::pair{std::size_t(2), PixelKind::Packed555};
    case 24: return std::pair{std::size_t(3), PixelKind::Bgr};
    case 32: return std::pair{std::size_t(4), PixelKind::Bgra};
    default: return std::nullopt;
    }
}

std::optional<TgaHeader> parseTgaHeader(ByteCursor& cursor)
{
    TgaHeader header;
    uint8_t idLength = cursor.u8();
    uint8_t mapType = cursor.u8();
    header.type = cursor.u8();
    header.mapFirst = cursor.u16le();
    header.mapLength = cursor.u16le();
    uint8_t mapEntryBits = cursor.u8();
    cursor.skip(4);
    header.width = cursor.u16le();
    header.height = cursor.u16le();
    uint8_t depth = cursor.u8();
    header.descriptor = cursor.u8();
    if (!cursor.ok()) {
        setImageError("file too short for a TGA header");
        return std::nullopt;
    }
    if (header.mapLength != 0) {
        auto layout = colourLayout(mapEntryBits);
        if (!layout) {
            setImageError("unsupported TGA colour-map entry size of %u bits", unsigned(mapEntryBits));
            return std::nullopt;
        }
        header.mapEntryBytes = layout->first;
        header.mapKind = layout->second;
    }
    header.runLength = header.type == kColourMappedRle || header.type == kTrueColourRle || header.type == kGreyRle;
    switch (header.type) {
    case kTrueColour:
    case kTrueColourRle:
    case kGrey:
    case kGreyRle:
        // The depth alone decides the layout, whatever these four types say: an 8-bit
        // "true-colour" file is grey, a 24-bit "grey" file is B, G, R.
        if (depth == 8) {
            header.pixelBytes = 1;
            header.kind = PixelKind::Grey;
            header.channels = 1;
        } else if (auto layout = colourLayout(depth)) {
            header.pixelBytes = layout->first;
            header.kind = layout->second;
            header.channels = header.kind == PixelKind::Bgra ? 4 : 3;
            header.sourceBits = header.kind == PixelKind::Packed555 ? 5 : 8;
        } else {
            setImageError("unsupported TGA pixel depth of %u bits", unsigned(depth));
            return std::nullopt;
        }
        break;
    case kColourMapped:
    case kColourMappedRle:
        if (mapType != 1 || header.mapLength == 0) {
            setImageError("colour-mapped TGA without a colour map");
            return std::nullopt;
        }
        if (depth != 8) {
            setImageError("unsupported TGA colour index depth of %u bits", unsigned(depth));
            return std::nullopt;
        }
        header.pixelBytes = 1;
        header.kind = PixelKind::Index;
        header.channels = header.mapKind == PixelKind::Bgra ? 4 : 3;
        header.sourceBits = header.mapKind == PixelKind::Packed555 ? 5 : 8;
        break;
    default:
        setImageError("unsupported TGA image type %u", unsigned(header.type));
        return std::nullopt;
    }
    if (!checkImageDimensions(header.width, header.height))
        return std::nullopt;
    header.mapOffset = kHeaderBytes + idLength;
    header.pixelOffset = header.mapOffset + std::size_t(header.mapLength) * header.mapEntryBytes;
    if (header.pixelOffset > cursor.size()) {
        setImageError("TGA colour map runs past the end of the file");
        return std::nullopt;
    }
    // Checked dimensions keep these products small.
    uint64_t pixels = uint64_t(header.width) * header.height;
    uint64_t left = cursor.size() - header.pixelOffset;
    uint64_t needed = header.runLength ? (pixels + kPixelsPerPacket - 1) / kPixelsPerPacket * (1 + header.pixelBytes)
                                       : pixels * header.pixelBytes;
    if (needed > left) {
        setImageError("TGA pixel data ends early (%llu bytes for at least %llu)", (unsigned long long)left,
                      (unsigned long long)needed);
        return std::nullopt;
    }
    return header;
}

// Writes the stored colour at `stored` as R, G, B (A) to `out`.
void convertColour(PixelKind kind, const uint8_t* stored, uint8_t* out)
{
    switch (kind) {
    case PixelKind::Packed555: {
        unsigned value = unsigned(stored[0]) | unsigned(stored[1]) << 8;
        auto expand = [](unsigned five) { return uint8_t(five << 3 | five >> 2); };
        out[0] = expand(value >> 10 & 31);
        out[1] = expand(value >> 5 & 31);
        out[2] = expand(value & 31);
        break;
    }
    case PixelKind::Bgra:
        out[3] = stored[3];
        [[fallthrough]];
    case PixelKind::Bgr:
        out[0] = stored[2];
        out[1] = stored[1];
        out[2] = stored[0];
        break;
    case PixelKind::Grey:
    case PixelKind::Index:
        out[0] = stored[0];
        break;
    }
}

// The stored pixels of a run-length picture a row at a time. A packet may run on from one
// row into the next; each is checked whole, against the pixels left in the picture and the
// bytes left in the file, when its header is read, so a damaged file fails with the text one
// pass over the whole picture would give.
class PacketRows {
public:
    PacketRows(ByteCursor& input, std::size_t pixelBytes, uint64_t picturePixels)
        : input_(input), pixelBytes_(pixelBytes), left_(picturePixels)
    {
    }

    // Fills `row` (whole pixels) with the next stored pixels.
    bool next(std::span<uint8_t> row)
    {
        std::size_t filled = 0;
        const std::size_t pixels = row.size() / pixelBytes_;
        while (filled < pixels) {
            if (pending_ == 0 && !startPacket())
                return false;
            const std::size_t count = std::min(pending_, pixels - filled);
            uint8_t* target = row.data() + filled * pixelBytes_;
            if (repeat_) {
                for (std::size_t i = 0; i < count; ++i)
                    std::memcpy(target + i * pixelBytes_, source_, pixelBytes_);
            } else {
                std::memcpy(target, source_, count * pixelBytes_);
                source_ += count * pixelBytes_;
            }
            pending_ -= count;
            filled += count;
        }
        return true;
    }

private:
    bool startPacket()
    {
        if (input_.remaining() == 0) {
            setImageError("run-length data ends early");
            return false;
        }
        const uint8_t header = input_.u8();
        const std::size_t count = std::size_t(header & 0x7F) + 1;
        repeat_ = header & 0x80;
        if (count > left_) {
            setImageError("run-length packet of %zu runs past the end of its row (%zu left)", count,
                          std::size_t(left_));
            return false;
        }
        const std::size_t bytes = (repeat_ ? 1 : count) * pixelBytes_;
        if (bytes > input_.remaining()) {
            setImageError("run-length data ends early");
            return false;
        }
        source_ = input_.bytes(bytes).data();
        pending_ = count;
        left_ -= count;
        return true;
    }

    ByteCursor& input_;
    std::size_t pixelBytes_;
    uint64_t left_;  // pixels of the picture no packet has covered yet
    std::size_t pending_ = 0;
    bool repeat_ = false;
    const uint8_t* source_ = nullptr;
};

}  // namespace

bool readTgaImage(ReaderCall& call)
{
    ByteCursor cursor(call.input);
    std::optional<TgaHeader> header = parseTgaHeader(cursor);
    const RowOrder order = header && (header->descriptor & kTopDown) ? RowOrder::TopDown : RowOrder::BottomUp;
    if (!header || !startPicture(call, header->width, header->height, header->channels, order))
        return false;
    if (call.sizeOnly)
        return true;
    call.info->sourceBits = header->sourceBits;
    const std::size_t width = header->width;
    const std::size_t channels = std::size_t(header->channels);

    // The colour map, converted once.
    std::vector<uint8_t> map;
    if (header->kind == PixelKind::Index) {
        cursor.seek(header->mapOffset);
        std::span<const uint8_t> entries = cursor.bytes(header->mapLength * header->mapEntryBytes);
        map.resize(std::size_t(header->mapLength) * channels);
        for (std::size_t i = 0; i < header->mapLength; ++i)
            convertColour(header->mapKind, entries.data() + i * header->mapEntryBytes, &map[i * channels]);
    }

    // One file row of stored pixels at a time, packets undone.
    cursor.seek(header->pixelOffset);
    const std::size_t fileRowBytes = width * header->pixelBytes;
    PacketRows packets(cursor, header->pixelBytes, uint64_t(width) * header->height);
    std::vector<uint8_t> stored(header->runLength ? fileRowBytes : 0);

    RowWriter rows(call, order);
    const bool mirrored = header->descriptor & kRightToLeft;
    std::vector<uint8_t> row(rows.decodedRowBytes());
    for (std::size_t y = 0; y < header->height; ++y) {
        const uint8_t* fileRow = nullptr;
        if (header->runLength) {
            if (!packets.next(stored))
                return false;
            fileRow = stored.data();
        } else {
            // The header check keeps every uncompressed row inside the file.
            fileRow = cursor.bytes(fileRowBytes).data();
            if (!fileRow) {
                setImageError("TGA pixel data ends early");
                return false;
            }
        }
        for (std::size_t x = 0; x < width; ++x) {
            const uint8_t* pixel = fileRow + (mirrored ? width - 1 - x : x) * header->pixelBytes;
            uint8_t* out = &row[x * channels];
            if (header->kind != PixelKind::Index) {
                convertColour(header->kind, pixel, out);
                continue;
            }
            std::size_t index = pixel[0];
            if (index < header->mapFirst || index - header->mapFirst >= header->mapLength) {
                setImageError("TGA colour index %zu lies outside the colour map", index);
                return false;
            }
            const uint8_t* colour = &map[(index - header->mapFirst) * channels];
            std::copy(colour, colour + channels, out);
        }
        if (!rows.put(y, row))
            return false;
    }
    return true;
}
