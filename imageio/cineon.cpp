// Cineon reader: uncompressed film scans of 8 or 10 bits per sample, one 32-bit big-endian
// word per pixel. Always produces R, G, B, A.
//
// Header, big-endian; offsets from the start of the file:
//     0  4  magic                        0x802A5FD7
//     4  4  offset of the pixel rows       1024 or more (the header's length)
//   193  1  number of channels           3, or 4 at 8 bits
//   196 + 28 i                           description of channel i:
//     + 2  1  bits per sample            channel 0: 8 or 10; the others the same
//     + 4  4  pixels per line            channel 0 gives the width; the others the same
//     + 8  4  lines per image            channel 0 gives the height; the others the same
//   680  1  data interleave              0
//   681  1  packing                      5 or 6
//   682  1  data signed                  0
//   683  1  image sense                  0
//
// Rows run from the top row down, width words each, no padding. Word layouts:
//   10 bits, packing 5   R 31-22, G 21-12, B 11-2        (top 8 bits of each kept)
//   10 bits, packing 6   R 29-20, G 19-10, B 9-0
//    8 bits, packing 5   R 31-24, G 23-16, B 15-8, A 7-0
//    8 bits, packing 6   A 31-24, R 23-16, G 15-8, B 7-0

#include <optional>
#include <vector>

#include "imageio/byte_cursor.h"
#include "imageio/image_reader.h"
#include "imageio/row_writer.h"

namespace {

constexpr uint32_t kMagic = 0x802A5FD7;
// The generic header: pixel rows start after it, or header bytes would be shown as pixels.
constexpr uint32_t kHeaderBytes = 1024;
constexpr std::size_t kChannelCountOffset = 193;
constexpr std::size_t kChannelsOffset = 196;
constexpr std::size_t kChannelBytes = 28;
constexpr std::size_t kInterleaveOffset = 680;
constexpr uint8_t kPackingTop = 5;     // samples from the word's top bit
constexpr uint8_t kPackingBottom = 6;  // samples ending at the word's bottom bit

struct ChannelDescription {
    uint8_t bits = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct CineonHeader {
    uint32_t pixelOffset = 0;
    int channels = 0;
    int bits = 0;
    uint8_t packing = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Reads and checks the header, rules in the order the format's refusals are known by; every
// row it claims lies inside the file.
std::optional<CineonHeader> parseCineonHeader(ByteCursor& cursor)
{
    CineonHeader header;
    cursor.setOrder(ByteOrder::Big);
    uint32_t magic = cursor.u32();
    header.pixelOffset = cursor.u32();
    cursor.seek(kChannelCountOffset);
    header.channels = cursor.u8();
    ChannelDescription channels[8];
    for (std::size_t i = 0; i < 8; ++i) {
        cursor.seek(kChannelsOffset + kChannelBytes * i + 2);
        channels[i].bits = cursor.u8();
        cursor.skip(1);
        channels[i].width = cursor.u32();
        channels[i].height = cursor.u32();
    }
    cursor.seek(kInterleaveOffset);
    uint8_t interleave = cursor.u8();
    header.packing = cursor.u8();
    uint8_t dataSigned = cursor.u8();
    uint8_t sense = cursor.u8();
    if (!cursor.ok()) {
        setImageError("file too short for a Cineon header");
        return std::nullopt;
    }
    if (magic != kMagic) {
        setImageError("Cineon: Bad Magic");
        return std::nullopt;
    }
    header.bits = channels[0].bits;
    if ((header.bits != 8 && header.bits != 10) ||
        (header.packing != kPackingTop && header.packing != kPackingBottom)) {
        setImageError("Cineon: Format Error (%d bits, packing %u)", header.bits, unsigned(header.packing));
        return std::nullopt;
    }
    if (header.channels != 3 && !(header.channels == 4 && header.bits == 8)) {
        setImageError("Cineon: Component Error (%d channels of %d bits)", header.channels, header.bits);
        return std::nullopt;
    }
    if (interleave != 0 || dataSigned != 0 || sense != 0) {
        setImageError("Cineon: Err (interleaved, signed or negative data)");
        return std::nullopt;
    }
    for (int i = 1; i < header.channels; ++i) {
        if (channels[i].bits != channels[0].bits || channels[i].width != channels[0].width ||
            channels[i].height != channels[0].height) {
            setImageError("Cineon: E (channel %d differs from channel 0)", i);
            return std::nullopt;
        }
    }
    header.width = channels[0].width;
    header.height = channels[0].height;
    if (!checkImageDimensions(header.width, header.height))
        return std::nullopt;
    if (header.pixelOffset < kHeaderBytes) {
        setImageError("Cineon pixel rows start at byte %u, inside the %u-byte header", header.pixelOffset,
                      kHeaderBytes);
        return std::nullopt;
    }
    // Checked dimensions keep this far from overflowing.
    uint64_t end = uint64_t(header.pixelOffset) + uint64_t(header.width) * 4 * header.height;
    if (end > cursor.size()) {
        setImageError("Cineon pixel rows run past the end of the file");
        return std::nullopt;
    }
    return header;
}

// One word into R, G, B, A.
void convertWord(const CineonHeader& header, uint32_t word, uint8_t* rgba)
{
    bool top = header.packing == kPackingTop;
    if (header.bits == 10) {
        int shift = top ? 4 : 2;
        rgba[0] = uint8_t(word >> (shift + 20));
        rgba[1] = uint8_t(word >> (shift + 10));
        rgba[2] = uint8_t(word >> shift);
        rgba[3] = 255;
        return;
    }
    // Three channels leave the fourth byte as padding: opaque.
    bool alpha = header.channels == 4;
    if (top) {
        rgba[0] = uint8_t(word >> 24);
        rgba[1] = uint8_t(word >> 16);
        rgba[2] = uint8_t(word >> 8);
        rgba[3] = alpha ? uint8_t(word) : 255;
    } else {
        rgba[0] = uint8_t(word >> 16);
        rgba[1] = uint8_t(word >> 8);
        rgba[2] = uint8_t(word);
        rgba[3] = alpha ? uint8_t(word >> 24) : 255;
    }
}

}  // namespace

bool readCineonImage(ReaderCall& call)
{
    ByteCursor cursor(call.input);
    std::optional<CineonHeader> header = parseCineonHeader(cursor);
    if (!header || !startPicture(call, header->width, header->height, 4, RowOrder::TopDown))
        return false;
    // The size query reports the header's own channel count; the reader always stores four.
    call.headerChannels = header->channels;
    if (call.sizeOnly)
        return true;
    if (call.info)
        call.info->sourceBits = header->bits;
    RowWriter rows(call, RowOrder::TopDown);
    std::vector<uint8_t> rgba(rows.decodedRowBytes());
    cursor.seek(header->pixelOffset);
    for (uint32_t y = 0; y < header->height; ++y) {
        ByteCursor row = cursor.sub(std::size_t(header->width) * 4);
        if (!row.ok()) {
            setImageError("Cineon pixel rows run past the end of the file");
            return false;
        }
        for (std::size_t x = 0; x < header->width; ++x)
            convertWord(*header, row.u32(), &rgba[x * 4]);
        if (!rows.put(y, rgba))
            return false;
    }
    return true;
}
