// Photoshop document reader: the merged picture of an RGB, grey, indexed or CMYK document
// of 8 or 16 bits per channel, raw, PackBits or ZIP compressed, as RGBA. The alpha is the
// document's first channel after its colour channels; layers are skipped by their length.
//
// Layout, big-endian:
//   header        26 bytes:
//                    0  4  "8BPS"
//                    4  2  version            1 (2 is the large-document variant, not read)
//                    6  6  reserved
//                   12  2  channels           1 to 56, colour channels first
//                   14  4  height
//                   18  4  width
//                   22  2  depth              bits per channel: 8 or 16 are read
//                   24  2  colour mode        see ColourMode
//   colour data   4-byte length, then the data: 768 bytes of palette (256 R, 256 G, 256 B)
//                 for indexed documents
//   resources     4-byte length, then the data (skipped)
//   layers        4-byte length, then the data (skipped)
//   image data    2-byte compression, then every channel's plane of height rows, top row
//                 first. Raw: the rows as they are. PackBits: a table of channels x height
//                 2-byte row lengths, then the packed rows. ZIP: one zlib stream of all the
//                 planes, with prediction each row holds differences from the sample before.
// CMYK samples are stored inverted (255 is no ink).

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "imageio/byte_cursor.h"
#include "imageio/image_reader.h"
#include "imageio/row_writer.h"
#include "imageio/run_length.h"

namespace {

constexpr std::string_view kSignature = "8BPS";
constexpr uint16_t kVersion = 1;
constexpr uint16_t kMaxChannels = 56;
constexpr std::size_t kPaletteBytes = 768;

enum ColourMode : uint16_t {
    kGreyMode = 1,
    kIndexedMode = 2,
    kRgbMode = 3,
    kCmykMode = 4,
};

enum Compression : uint16_t {
    kRaw = 0,
    kPackBits = 1,
    kZip = 2,
    kZipPredicted = 3,
};

struct PsdHeader {
    uint16_t channels = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t depth = 0;
    uint16_t mode = 0;
    std::size_t colourChannels = 0;
    bool hasAlpha = false;
    std::span<const uint8_t> palette;
    uint16_t compression = kRaw;
    std::size_t dataOffset = 0;  // after the compression field
    std::size_t rowBytes = 0;    // one row of one plane, uncompressed
};

// Skips one section of a 4-byte length; false when it runs past the end.
bool skipSection(ByteCursor& cursor, const char* name)
{
    uint32_t length = cursor.u32be();
    if (!cursor.skip(length)) {
        setImageError("Photoshop %s section runs past the end of the file", name);
        return false;
    }
    return true;
}

std::optional<PsdHeader> parsePsdHeader(ByteCursor& cursor)
{
    PsdHeader header;
    bool signature = cursor.magic(kSignature);
    uint16_t version = cursor.u16be();
    cursor.skip(6);
    header.channels = cursor.u16be();
    header.height = cursor.u32be();
    header.width = cursor.u32be();
    header.depth = cursor.u16be();
    header.mode = cursor.u16be();
    if (!cursor.ok()) {
        setImageError("file too short for a Photoshop header");
        return std::nullopt;
    }
    if (!signature || version != kVersion) {
        setImageError(signature ? "large Photoshop documents are not supported" : "not a Photoshop document");
        return std::nullopt;
    }
    switch (header.mode) {
    case kGreyMode:
    case kIndexedMode: header.colourChannels = 1; break;
    case kRgbMode: header.colourChannels = 3; break;
    case kCmykMode: header.colourChannels = 4; break;
    default:
        setImageError("unsupported Photoshop colour mode %u", unsigned(header.mode));
        return std::nullopt;
    }
    if (header.channels < header.colourChannels || header.channels > kMaxChannels) {
        setImageError("Photoshop document of %u channels in colour mode %u", unsigned(header.channels),
                      unsigned(header.mode));
        return std::nullopt;
    }
    if (header.depth != 8 && (header.depth != 16 || header.mode == kIndexedMode)) {
        setImageError("unsupported Photoshop depth of %u bits", unsigned(header.depth));
        return std::nullopt;
    }
    if (!checkImageDimensions(header.width, header.height))
        return std::nullopt;
    header.hasAlpha = header.channels > header.colourChannels;
    header.rowBytes = std::size_t(header.width) * (header.depth / 8);

    uint32_t colourLength = cursor.u32be();
    std::span<const uint8_t> colourData = cursor.bytes(colourLength);
    if (!cursor.ok()) {
        setImageError("Photoshop colour data runs past the end of the file");
        return std::nullopt;
    }
    if (header.mode == kIndexedMode) {
        if (colourData.size() < kPaletteBytes) {
            setImageError("indexed Photoshop document without a palette");
            return std::nullopt;
        }
        header.palette = colourData.first(kPaletteBytes);
    }
    if (!skipSection(cursor, "resources") || !skipSection(cursor, "layer"))
        return std::nullopt;
    header.compression = cursor.u16be();
    header.dataOffset = cursor.position();
    if (!cursor.ok() || header.compression > kZipPredicted) {
        setImageError(cursor.ok() ? "unknown Photoshop compression %u" : "Photoshop image data missing",
                      unsigned(header.compression));
        return std::nullopt;
    }
    // What the planes read need at the least. Checked dimensions keep these products small.
    uint64_t planeBytes = uint64_t(header.rowBytes) * header.height;
    uint64_t planes = header.colourChannels + (header.hasAlpha ? 1 : 0);
    uint64_t left = cursor.remaining();
    uint64_t needed = 0;
    switch (header.compression) {
    case kRaw: needed = planes * planeBytes; break;
    case kPackBits: needed = uint64_t(header.channels) * header.height * 2 + planes * header.height; break;
    default: needed = planes * planeBytes / kMaxDeflateExpansion; break;
    }
    if (needed > left) {
        setImageError("Photoshop image data ends early (%llu bytes for at least %llu)", (unsigned long long)left,
                      (unsigned long long)needed);
        return std::nullopt;
    }
    return header;
}

// The rows of the planes the picture needs (colour, then alpha), one picture row at a time
// from the top: raw rows are read where they lie, PackBits rows through the row length table,
// and ZIP data through one inflate state per plane, each started at its own plane. No plane is
// ever held whole.
class PlaneRows {
public:
    PlaneRows(const PsdHeader& header, std::size_t planes) : header_(header), planes_(planes) {}
    ~PlaneRows()
    {
        for (z_stream& stream : streams_)
            inflateEnd(&stream);
    }
    PlaneRows(const PlaneRows&) = delete;
    PlaneRows& operator=(const PlaneRows&) = delete;

    bool start(ByteCursor& cursor)
    {
        cursor.seek(header_.dataOffset);
        rows_.resize(planes_ * header_.rowBytes);
        if (header_.compression == kRaw) {
            data_ = cursor;
            return true;
        }
        if (header_.compression == kPackBits)
            return startPackBits(cursor);
        return startZip(cursor.bytes(cursor.remaining()));
    }

    // Plane `plane`'s row `y` (rows asked for in order), rowBytes long; empty on failure.
    std::span<const uint8_t> row(std::size_t plane, std::size_t y)
    {
        std::span<uint8_t> out(rows_.data() + plane * header_.rowBytes, header_.rowBytes);
        if (header_.compression == kRaw) {
            ByteCursor at = data_;
            at.seek(data_.position() + (plane * header_.height + y) * header_.rowBytes);
            std::span<const uint8_t> stored = at.bytes(header_.rowBytes);
            if (stored.empty())
                setImageError("Photoshop image data ends early");
            return stored;
        }
        if (header_.compression == kPackBits) {
            const std::size_t index = plane * header_.height + y;
            ByteCursor packed = data_;
            packed.seek(rowStarts_[index]);
            packed = packed.sub(rowStarts_[index + 1] - rowStarts_[index]);
            if (!unpackBits(packed, out)) {
                setImageError("Photoshop PackBits row %zu is damaged or cut short", index);
                return {};
            }
            return out;
        }
        if (!inflateInto(streams_[plane], out)) {
            setImageError("Photoshop ZIP image data is damaged or cut short");
            return {};
        }
        if (header_.compression == kZipPredicted)
            undoPrediction(out);
        return out;
    }

private:
    bool startPackBits(ByteCursor& cursor)
    {
        // The row lengths of every channel come first; the rows follow one another. A row
        // that runs past the end of the file is found here, before any row is decoded.
        const std::size_t rows = planes_ * header_.height;
        std::vector<uint16_t> lengths(std::size_t(header_.channels) * header_.height);
        for (uint16_t& length : lengths)
            length = cursor.u16be();
        data_ = cursor;
        rowStarts_.resize(rows + 1);
        rowStarts_[0] = cursor.position();
        for (std::size_t row = 0; row < rows; ++row) {
            rowStarts_[row + 1] = rowStarts_[row] + lengths[row];
            if (!cursor.ok() || rowStarts_[row + 1] > cursor.size()) {
                setImageError("Photoshop PackBits row %zu is damaged or cut short", row);
                return false;
            }
        }
        return true;
    }

    bool startZip(std::span<const uint8_t> packed)
    {
        // Plane p's state is plane p - 1's copied at its start and moved on past that plane:
        // the planes before the last are inflated twice, and only a row is kept of each.
        streams_.reserve(planes_);
        std::vector<uint8_t> skipped(header_.rowBytes);
        for (std::size_t plane = 0; plane < planes_; ++plane) {
            z_stream& stream = streams_.emplace_back();
            int status = Z_OK;
            if (plane == 0) {
                stream = z_stream{};
                stream.next_in = const_cast<Bytef*>(packed.data());
                stream.avail_in = uInt(std::min<std::size_t>(packed.size(), UINT32_MAX));
                status = inflateInit(&stream);
            } else {
                status = inflateCopy(&stream, &streams_[plane - 1]);
            }
            if (status != Z_OK) {
                streams_.pop_back();
                setImageError("cannot start the ZIP decoder");
                return false;
            }
            if (plane == 0)
                continue;
            for (std::size_t y = 0; y < header_.height; ++y) {
                if (!inflateInto(stream, skipped)) {
                    setImageError("Photoshop ZIP image data is damaged or cut short");
                    return false;
                }
            }
        }
        return true;
    }

    static bool inflateInto(z_stream& stream, std::span<uint8_t> out)
    {
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        int status = Z_OK;
        while (status == Z_OK && stream.avail_out > 0)
            status = inflate(&stream, Z_NO_FLUSH);
        return stream.avail_out == 0;
    }

    void undoPrediction(std::span<uint8_t> line) const
    {
        if (header_.depth == 8) {
            for (std::size_t x = 1; x < line.size(); ++x)
                line[x] = uint8_t(line[x] + line[x - 1]);
            return;
        }
        for (std::size_t x = 2; x + 1 < line.size(); x += 2) {
            unsigned sum = (unsigned(line[x]) << 8 | line[x + 1]) + (unsigned(line[x - 2]) << 8 | line[x - 1]);
            line[x] = uint8_t(sum >> 8);
            line[x + 1] = uint8_t(sum);
        }
    }

    const PsdHeader& header_;
    std::size_t planes_;
    ByteCursor data_;
    std::vector<uint8_t> rows_;
    std::vector<std::size_t> rowStarts_;
    std::vector<z_stream> streams_;
};

}  // namespace

bool readPsdImage(ReaderCall& call)
{
    ByteCursor cursor(call.input);
    std::optional<PsdHeader> header = parsePsdHeader(cursor);
    if (!header || !startPicture(call, header->width, header->height, 4, RowOrder::TopDown))
        return false;
    if (call.sizeOnly)
        return true;
    call.info->sourceBits = header->depth;
    const std::size_t planes = header->colourChannels + (header->hasAlpha ? 1 : 0);
    PlaneRows stored(*header, planes);
    if (!stored.start(cursor))
        return false;

    const std::size_t width = header->width;
    const std::size_t step = header->depth / 8;  // the high byte of a 16-bit sample comes first
    RowWriter rows(call, RowOrder::TopDown);
    std::vector<uint8_t> row(rows.decodedRowBytes());
    std::vector<std::span<const uint8_t>> planeRows(planes);
    for (std::size_t y = 0; y < header->height; ++y) {
        for (std::size_t plane = 0; plane < planes; ++plane) {
            planeRows[plane] = stored.row(plane, y);
            if (planeRows[plane].empty())
                return false;
        }
        auto sample = [&](std::size_t plane, std::size_t x) { return planeRows[plane][x * step]; };
        for (std::size_t x = 0; x < width; ++x) {
            uint8_t* out = &row[x * 4];
            switch (header->mode) {
            case kGreyMode: out[0] = out[1] = out[2] = sample(0, x); break;
            case kIndexedMode: {
                uint8_t index = sample(0, x);
                for (std::size_t c = 0; c < 3; ++c)
                    out[c] = header->palette[c * 256 + index];
                break;
            }
            case kRgbMode:
                for (std::size_t c = 0; c < 3; ++c)
                    out[c] = sample(c, x);
                break;
            case kCmykMode: {
                for (std::size_t c = 0; c < 3; ++c)
                    out[c] = colourLeftByInks(sample(c, x), sample(3, x));
                break;
            }
            }
            out[3] = header->hasAlpha ? sample(header->colourChannels, x) : 255;
        }
        if (!rows.put(y, row))
            return false;
    }
    return true;
}
