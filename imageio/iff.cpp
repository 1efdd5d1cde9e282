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

// Where the colour tiles go: rows [firstRow, firstRow + rows) of the picture, counted from
// the bottom, `header.channels` bytes per pixel.
struct Canvas {
    uint8_t* pixels = nullptr;
    std::size_t firstRow = 0;
    std::size_t rows = 0;
};

// What the walk does with the picture: nothing past the header (a size query), only note
// where the colour tiles lie, or decode them.
enum class WalkMode { HeaderOnly, TileAreas, Decode };

// For a walk that decodes: told of the header before any tile (sets up the canvas) and of
// each colour tile before it is decoded (may hand finished rows over and move the canvas).
class TilePlacer {
public:
    virtual ~TilePlacer() = default;
    virtual bool begin(const IffHeader& header, Canvas& canvas) = 0;
    virtual bool beforeTile(std::size_t y1, std::size_t y2, Canvas& canvas) = 0;
};

// Walks the picture: finds the header, then notes or decodes the colour tiles.
class IffWalker {
public:
    struct Area {
        std::size_t x1, y1, width, height;
    };

    IffWalker(WalkMode mode, TilePlacer* placer = nullptr) : mode_(mode), placer_(placer) {}

    std::optional<IffHeader> header;
    // The colour tiles' areas in the file's order (WalkMode::TileAreas).
    std::vector<Area> areas;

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
        if (mode_ != WalkMode::HeaderOnly && colourTiles_ == 0)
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
                done_ = mode_ == WalkMode::HeaderOnly;
                if (mode_ == WalkMode::Decode && !placer_->begin(*header, canvas_))
                    return false;
            } else if (type == kTileForm && colourTiles_ < (header ? header->tiles : 0)) {
                if (chunk->tag == kColourTag) {
                    ++colourTiles_;
                    if (!colourTile(chunk->data))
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

    bool colourTile(ByteCursor& data)
    {
        std::optional<Area> area = tileArea(data);
        if (!area)
            return false;
        if (mode_ == WalkMode::TileAreas) {
            areas.push_back(*area);
            return true;
        }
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
        const std::size_t y2 = area->y1 + area->height - 1;
        if (!placer_->beforeTile(area->y1, y2, canvas_))
            return false;
        // The placer keeps the canvas over the tile's rows.
        for (std::size_t row = 0; row < area->height; ++row) {
            uint8_t* target =
                canvas_.pixels + ((area->y1 + row - canvas_.firstRow) * header->width + area->x1) * channels;
            std::copy_n(tile_.data() + row * rowBytes, rowBytes, target);
        }
        return true;
    }

    WalkMode mode_;
    TilePlacer* placer_;
    Canvas canvas_;
    std::vector<uint8_t> tile_;
    uint16_t colourTiles_ = 0;
    bool done_ = false;
};

// True when the colour tiles come in bands from the bottom up: each tile covers the rows of
// the tile before it, or starts above them. Such a picture is handed over band by band.
bool tilesInBands(const std::vector<IffWalker::Area>& areas)
{
    for (std::size_t i = 1; i < areas.size(); ++i) {
        const IffWalker::Area& before = areas[i - 1];
        const IffWalker::Area& tile = areas[i];
        bool sameBand = tile.y1 == before.y1 && tile.height == before.height;
        if (!sameBand && tile.y1 < before.y1 + before.height)
            return false;
    }
    return true;
}

// The whole picture decoded into the call's pixel block (bottom row first, as the tiles count
// their rows), then widened to the stored layout in place; a separate picture only when the
// stored layout is narrower than the decoded one.
class BlockPlacer final : public TilePlacer {
public:
    explicit BlockPlacer(ReaderCall& call) : call_(call) {}

    bool begin(const IffHeader& header, Canvas& canvas) override
    {
        if (!call_.setPicture(header.width, header.height, header.channels))
            return false;
        const std::size_t bytes = std::size_t(header.width) * header.height * std::size_t(header.channels);
        if (call_.storedChannels >= header.channels) {
            canvas.pixels = call_.pixels;
        } else {
            picture_.resize(bytes);
            canvas.pixels = picture_.data();
        }
        std::fill_n(canvas.pixels, bytes, uint8_t(0));
        canvas.rows = header.height;
        return true;
    }
    bool beforeTile(std::size_t, std::size_t, Canvas&) override { return true; }

    // After the walk: the decoded samples in the stored layout.
    bool finish()
    {
        const std::size_t pixels = std::size_t(call_.width) * std::size_t(call_.height);
        const int32_t decoded = call_.channels, stored = call_.storedChannels;
        if (decoded == stored)
            return true;
        if (!picture_.empty()) {
            RowWriter rows(call_, RowOrder::BottomUp);
            const std::size_t rowBytes = rows.decodedRowBytes();
            for (std::size_t y = 0; y < std::size_t(call_.height); ++y) {
                if (!rows.put(y, std::span<const uint8_t>(picture_.data() + y * rowBytes, rowBytes)))
                    return false;
            }
            return true;
        }
        // RGB to RGBA, from the last pixel back so that no sample is overwritten unread.
        uint8_t* block = call_.pixels;
        for (std::size_t i = pixels; i-- > 0;) {
            const uint8_t r = block[i * 3], g = block[i * 3 + 1], b = block[i * 3 + 2];
            block[i * 4] = r;
            block[i * 4 + 1] = g;
            block[i * 4 + 2] = b;
            block[i * 4 + 3] = 255;
        }
        return true;
    }

private:
    ReaderCall& call_;
    std::vector<uint8_t> picture_;
};

// A band of tile rows at a time, handed to the call's sink (bottom row first) as soon as a
// tile above it starts; rows no tile covers are black.
class BandPlacer final : public TilePlacer {
public:
    explicit BandPlacer(ReaderCall& call) : call_(call) {}

    bool begin(const IffHeader& header, Canvas&) override
    {
        if (!startPicture(call_, header.width, header.height, header.channels, RowOrder::BottomUp))
            return false;
        rows_.emplace(call_, RowOrder::BottomUp);
        rowBytes_ = rows_->decodedRowBytes();
        return true;
    }

    bool beforeTile(std::size_t y1, std::size_t y2, Canvas& canvas) override
    {
        if (band_.size() > 0 && y1 == canvas.firstRow && y2 + 1 == canvas.firstRow + canvas.rows)
            return true;
        // A new band (tilesInBands made sure it lies above the last one).
        if (!handOverUpTo(y1))
            return false;
        canvas.firstRow = y1;
        canvas.rows = y2 - y1 + 1;
        band_.assign(canvas.rows * rowBytes_, 0);
        canvas.pixels = band_.data();
        bandFirst_ = y1;
        return true;
    }

    // Every row below `row`: the band's, then black ones.
    bool handOverUpTo(std::size_t row)
    {
        for (; next_ < row; ++next_) {
            const bool inBand = !band_.empty() && next_ >= bandFirst_ && next_ - bandFirst_ < band_.size() / rowBytes_;
            std::span<const uint8_t> source =
                inBand ? std::span<const uint8_t>(band_.data() + (next_ - bandFirst_) * rowBytes_, rowBytes_)
                       : std::span<const uint8_t>(blackRow());
            if (!rows_->put(next_, source))
                return false;
        }
        return true;
    }

    bool finish() { return handOverUpTo(std::size_t(call_.height)); }

private:
    const std::vector<uint8_t>& blackRow()
    {
        if (black_.empty())
            black_.assign(rowBytes_, 0);
        return black_;
    }

    ReaderCall& call_;
    std::optional<RowWriter> rows_;
    std::size_t rowBytes_ = 0;
    std::vector<uint8_t> band_;
    std::vector<uint8_t> black_;
    std::size_t bandFirst_ = 0;
    std::size_t next_ = 0;
};

}  // namespace

bool readIffImage(ReaderCall& call)
{
    if (call.sizeOnly) {
        // A size query walks only as far as the header.
        IffWalker walker(WalkMode::HeaderOnly);
        if (!walker.walk(call.input))
            return false;
        return call.setPicture(walker.header->width, walker.header->height, walker.header->channels);
    }
    if (call.streams()) {
        // Tiles in bands stream; anything else (a walk that fails included, which the
        // decoding walk below fails again with its own message) is read whole.
        IffWalker scan(WalkMode::TileAreas);
        if (scan.walk(call.input) && tilesInBands(scan.areas)) {
            BandPlacer bands(call);
            IffWalker walker(WalkMode::Decode, &bands);
            return walker.walk(call.input) && bands.finish();
        }
        clearImageError();
    }
    BlockPlacer block(call);
    IffWalker walker(WalkMode::Decode, &block);
    return walker.walk(call.input) && block.finish();
}
