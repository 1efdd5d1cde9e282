// IFF tiled image reader: the colour tiles of a FOR4/CIMG picture, raw or run-length
// encoded, placed at their coordinates. Depth tiles and the chunks after the tiles are
// checked and discarded.
//
// Container, big-endian: a chunk is a 4-byte tag, a 4-byte size and the data; every chunk
// ends on a multiple of 4 bytes from the start of the file. A FOR4 chunk is a form: 4 bytes
// of form type, then the chunks inside it. Forms nest at most kMaxDepth deep.
//
//   FOR4 CIMG
//     TBHD      width 4, height 4, aspect 2 + 2, flags 4 (1 RGB, 2 alpha, 4 depth),
//               bytes 2 (0: 8-bit samples, 1: 16-bit), tiles 2, compression 4 (0 none, 1 run-length)
//     FOR4 TBMP
//       RGBA    x1 2, y1 2, x2 2, y2 2 (inclusive, rows counted from the bottom), then the
//               tile: raw (pixels with their channels in reverse order) when it holds
//               width x height x channels bytes, else one run-length plane per channel in
//               reverse channel order, each of counted packets ((c & 0x7F) + 1, c & 0x80 a run)
//       ZBUF    the same coordinates, then depth values (not read)
//     CLPZ, ESXY, FOR4 BLUR ...  (not read)

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "imageio/byte_cursor.h"
#include "imageio/image_reader.h"
#include "imageio/row_writer.h"
#include "imageio/run_length.h"

namespace {

constexpr std::string_view kForm = "FOR4";
constexpr std::string_view kImageForm = "CIMG";
constexpr std::string_view kTileForm = "TBMP";
constexpr std::string_view kHeaderTag = "TBHD";
constexpr std::string_view kColourTag = "RGBA";
constexpr std::string_view kDepthTag = "ZBUF";
constexpr int kMaxDepth = 32;
constexpr uint32_t kRgbFlag = 1;
constexpr uint32_t kAlphaFlag = 2;
constexpr std::size_t kTileHeaderBytes = 8;

// What goes wrong, by the names the format's tools give their status codes.
enum class IffStatus { CannotRead, UnexpectedTag, UnknownCompression, TagStackCorrupt, UnexpectedChunk };

bool fail(IffStatus status, const char* detail = "")
{
    static constexpr const char* kNames[] = {"cannot read file", "unexpected tag", "unknown compression format",
                                             "tag stack corrupt", "unexpected chunk"};
    setImageError("IFF: %s%s", kNames[int(status)], detail);
    return false;
}

struct IffHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t channels = 0;
    uint16_t tiles = 0;
    bool runLength = false;
};

struct Chunk {
    std::string_view tag;
    ByteCursor data;
};

// The next chunk of `form`; the form's cursor moves past it and its padding.
std::optional<Chunk> nextChunk(ByteCursor& form)
{
    std::span<const uint8_t> tag = form.bytes(4);
    uint32_t size = form.u32be();
    // Some writers count a last chunk's padding in its size and then leave the padding out.
    if (form.ok() && size > form.remaining() && size - form.remaining() < 4)
        size = uint32_t(form.remaining());
    Chunk chunk{std::string_view(reinterpret_cast<const char*>(tag.data()), tag.size()), form.sub(size)};
    if (!form.ok()) {
        fail(IffStatus::CannotRead, " (chunk runs past its form)");
        return std::nullopt;
    }
    // Forms start on multiples of 4 from the file's start, so the padding is relative to
    // the form's own start as well.
    std::size_t padding = (4 - form.position() % 4) % 4;
    form.skip(std::min(padding, form.remaining()));
    return chunk;
}

std::optional<IffHeader> parseHeader(ByteCursor& data)
{
    IffHeader header;
    header.width = data.u32be();
    header.height = data.u32be();
    data.skip(4);
    uint32_t flags = data.u32be() & 0xFF;
    uint16_t sampleBytes = data.u16be();
    header.tiles = data.u16be();
    uint32_t compression = data.u32be();
    if (!data.ok()) {
        fail(IffStatus::CannotRead, " (header chunk too short)");
        return std::nullopt;
    }
    if (compression > 1) {
        fail(IffStatus::UnknownCompression);
        return std::nullopt;
    }
    header.runLength = compression == 1;
    bool rgb = flags & kRgbFlag, alpha = flags & kAlphaFlag;
    header.channels = rgb ? (alpha ? 4 : 3) : (alpha ? 1 : 0);
    if (header.channels == 0 || sampleBytes != 0) {
        setImageError(header.channels == 0 ? "IFF picture without colour or alpha"
                                           : "IFF pictures of 16-bit samples are not supported");
        return std::nullopt;
    }
    if (!checkImageDimensions(header.width, header.height))
        return std::nullopt;
    return header;
}

// Walks the picture: finds the header, then (when `pixels` is given) decodes the colour
// tiles into it, `header.channels` bytes per pixel, rows bottom first.
class IffWalker {
public:
    explicit IffWalker(std::vector<uint8_t>* pixels) : pixels_(pixels) {}

    std::optional<IffHeader> header;

    bool walk(std::span<const uint8_t> input)
    {
        ByteCursor file(input);
        std::optional<Chunk> top = nextChunk(file);
        if (!top)
            return false;
        if (top->tag != kForm || !top->data.magic(kImageForm))
            return fail(IffStatus::UnexpectedTag, " (not a CIMG picture)");
        if (!walkForm(top->data, kImageForm, 1))
            return false;
        if (!header)
            return fail(IffStatus::CannotRead, " (no TBHD header)");
        // Areas without a tile stay black, but a picture without any colour tile is no
        // picture at all.
        if (pixels_ && colourTiles_ == 0)
            return fail(IffStatus::CannotRead, " (no colour tile)");
        return true;
    }

private:
    bool walkForm(ByteCursor& form, std::string_view type, int depth)
    {
        while (form.remaining() > 0 && !done_) {
            std::optional<Chunk> chunk = nextChunk(form);
            if (!chunk)
                return false;
            if (chunk->tag == kForm) {
                if (depth >= kMaxDepth)
                    return fail(IffStatus::TagStackCorrupt);
                std::span<const uint8_t> innerType = chunk->data.bytes(4);
                if (innerType.empty())
                    return fail(IffStatus::CannotRead, " (form without a type)");
                std::string_view name(reinterpret_cast<const char*>(innerType.data()), 4);
                if (!walkForm(chunk->data, name, depth + 1))
                    return false;
            } else if (type == kImageForm && chunk->tag == kHeaderTag && !header) {
                header = parseHeader(chunk->data);
                if (!header)
                    return false;
                if (!checkFileCanHold(form.size()))
                    return false;
                // The size query needs no more.
                done_ = pixels_ == nullptr;
                if (pixels_)
                    pixels_->assign(std::size_t(header->width) * header->height * std::size_t(header->channels), 0);
            } else if (type == kTileForm && colourTiles_ < (header ? header->tiles : 0)) {
                if (chunk->tag == kColourTag) {
                    ++colourTiles_;
                    if (!decodeTile(chunk->data))
                        return false;
                } else if (chunk->tag == kDepthTag) {
                    if (!tileArea(chunk->data))
                        return false;
                } else {
                    return fail(IffStatus::UnexpectedChunk, " among the tiles");
                }
            } else if (type == kTileForm && !header) {
                return fail(IffStatus::UnexpectedChunk, " (tiles before the header)");
            }
        }
        return true;
    }

    // Run-length tiles unpack at most kMaxRunLengthExpansion bytes from each byte.
    bool checkFileCanHold(std::size_t fileBytes) const
    {
        uint64_t bytes = uint64_t(header->width) * header->height * uint64_t(header->channels);
        if (bytes / kMaxRunLengthExpansion > fileBytes) {
            fail(IffStatus::CannotRead, " (the file is too short for the picture its header claims)");
            return false;
        }
        return true;
    }

    struct Area {
        std::size_t x1, y1, width, height;
    };

    // Reads a tile's coordinates and checks them against the picture.
    std::optional<Area> tileArea(ByteCursor& data)
    {
        uint16_t x1 = data.u16be(), y1 = data.u16be(), x2 = data.u16be(), y2 = data.u16be();
        if (!data.ok()) {
            fail(IffStatus::CannotRead, " (tile too short)");
            return std::nullopt;
        }
        if (x1 > x2 || y1 > y2 || x2 >= header->width || y2 >= header->height) {
            setImageError("IFF tile (%u, %u)-(%u, %u) lies outside the %u x %u picture", x1, y1, x2, y2,
                          header->width, header->height);
            return std::nullopt;
        }
        return Area{x1, y1, std::size_t(x2 - x1) + 1, std::size_t(y2 - y1) + 1};
    }

    bool decodeTile(ByteCursor& data)
    {
        std::optional<Area> area = tileArea(data);
        if (!area)
            return false;
        const std::size_t channels = std::size_t(header->channels);
        const std::size_t rowBytes = area->width * channels;
        tile_.assign(rowBytes * area->height, 0);
        if (data.remaining() >= tile_.size()) {
            std::span<const uint8_t> raw = data.bytes(tile_.size());
            for (std::size_t pixel = 0; pixel < tile_.size(); pixel += channels)
                for (std::size_t c = 0; c < channels; ++c)
                    tile_[pixel + c] = raw[pixel + channels - 1 - c];
        } else {
            // One plane per channel, the last channel first.
            for (std::size_t plane = 0; plane < channels; ++plane) {
                std::span<uint8_t> channel(tile_.data() + (channels - 1 - plane), tile_.size() - (channels - 1 - plane));
                RunTarget target(channel, 1, channels);
                if (!unpackCountedPackets(data, target))
                    return false;
            }
        }
        for (std::size_t row = 0; row < area->height; ++row) {
            uint8_t* target = pixels_->data() + ((area->y1 + row) * header->width + area->x1) * channels;
            std::copy_n(tile_.data() + row * rowBytes, rowBytes, target);
        }
        return true;
    }

    std::vector<uint8_t>* pixels_;
    std::vector<uint8_t> tile_;
    uint16_t colourTiles_ = 0;
    bool done_ = false;
};

}  // namespace

bool readIffImage(ReaderCall& call)
{
    // A size query walks only as far as the header.
    std::vector<uint8_t> picture;
    IffWalker walker(call.sizeOnly ? nullptr : &picture);
    if (!walker.walk(call.input))
        return false;
    const IffHeader& header = *walker.header;
    if (!call.setPicture(header.width, header.height, header.channels))
        return false;
    if (call.sizeOnly)
        return true;
    RowWriter rows(call, RowOrder::BottomUp);
    const std::size_t rowBytes = rows.decodedRowBytes();
    for (std::size_t y = 0; y < header.height; ++y) {
        if (!rows.put(y, std::span<const uint8_t>(picture.data() + y * rowBytes, rowBytes)))
            return false;
    }
    return true;
}
