// OpenEXR reader: a thin adapter over the OpenEXR library's RGBA interface, fed from the
// file's bytes in memory through our own input stream. Half-float samples are tone-mapped to
// 8 bits through a table of all 65536 half values, built once per (exposure, mode).
//
// Before the library sees the file, the first header is read here for its data window and
// compression, so that a picture too large for the limits, or for the bytes the file holds,
// is refused before the library allocates anything for it:
//    0  4  magic 76 2f 31 01
//    4  4  version and flags, little-endian: bits 0-7 the version (2); 0x200 tiled,
//          0x400 long names, 0x800 deep data, 0x1000 several parts
//    8     attributes: name NUL, type name NUL, 4-byte size, value; an empty name ends them
// The data window (attribute "dataWindow", type "box2i") is four 4-byte signed numbers:
// x min, y min, x max, y max. The compression (type "compression") is one byte.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/Iex.h>

#include "imageio/byte_cursor.h"
#include "imageio/image_reader.h"
#include "imageio/row_writer.h"

namespace {

constexpr uint8_t kMagic[] = {0x76, 0x2f, 0x31, 0x01};
constexpr uint32_t kVersionMask = 0xff;
constexpr uint32_t kVersion = 2;
constexpr uint32_t kFlagLongNames = 0x400;
constexpr uint32_t kFlagDeepData = 0x800;
constexpr uint32_t kFlagMultiPart = 0x1000;
constexpr std::size_t kShortNameLength = 31;
constexpr std::size_t kLongNameLength = 255;

// Rows decoded at a time: a multiple of every codec's lines per chunk but the 256 of DWAB.
constexpr int64_t kBandRows = 64;

// Compression codes of the "compression" attribute.
constexpr uint8_t kCompressionNone = 0;
constexpr uint8_t kCompressionRunLength = 1;

// Most bytes of decoded samples one stored byte can give: uncompressed data gives one,
// run-length at most 64 (two bytes for a run of 128), the other codecs are held to a
// generous bound that deflate (about 1000) stays under. Larger claims are lies.
uint64_t maxExpansion(uint8_t compression)
{
    switch (compression) {
    case kCompressionNone:
        return 1;
    case kCompressionRunLength:
        return 64;
    default:
        return 4096;
    }
}

struct ExrHeader {
    int64_t width = 0;
    int64_t height = 0;
};

// One NUL-terminated name of at most `maxLength` characters; nullopt fails the cursor.
std::optional<std::string_view> readName(ByteCursor& cursor, std::size_t maxLength)
{
    std::size_t start = cursor.position();
    for (std::size_t length = 0; length <= maxLength; ++length) {
        uint8_t byte = cursor.u8();
        if (!cursor.ok())
            return std::nullopt;
        if (byte == 0) {
            ByteCursor text = cursor;
            text.seek(start);
            std::span<const uint8_t> name = text.bytes(length);
            return std::string_view(reinterpret_cast<const char*>(name.data()), name.size());
        }
    }
    cursor.fail();
    return std::nullopt;
}

// Bytes of the attribute types of a fixed size; the library reads that many whatever size
// the file gives, so a file that says otherwise would be read differently here and there.
struct FixedType {
    std::string_view name;
    int32_t bytes;
};
constexpr FixedType kFixedTypes[] = {
    {"box2i", 16}, {"box2f", 16}, {"chromaticities", 32}, {"compression", 1}, {"double", 8},
    {"envmap", 1}, {"float", 4}, {"int", 4}, {"keycode", 28}, {"lineOrder", 1}, {"m33f", 36},
    {"m33d", 72}, {"m44f", 64}, {"m44d", 128}, {"rational", 8}, {"tiledesc", 9}, {"timecode", 8},
    {"v2i", 8}, {"v2f", 8}, {"v2d", 16}, {"v3i", 12}, {"v3f", 12}, {"v3d", 24}, {"deepImageState", 1},
};
// Tiles of this many bytes are always allowed, however small the file.
constexpr uint64_t kTileBytesAllowed = 256 * 256 * 16;

// Checks that the library can read the attribute's value from its `size` bytes alone: the
// value types whose parts carry their own lengths (a preview's pixel count, the strings of a
// vector, a channel list's end) are checked against them, so the library never allocates what
// the file does not hold.
bool attributeFits(std::string_view type, ByteCursor value)
{
    std::size_t size = value.size();
    for (const FixedType& fixed : kFixedTypes) {
        if (type == fixed.name)
            return size == std::size_t(fixed.bytes);
    }
    if (type == "preview") {
        uint64_t width = value.u32le(), height = value.u32le(), bytes = 0;
        return value.ok() && multiplyChecked(width * height, 4, bytes) && bytes == size - 8;
    }
    if (type == "stringvector") {
        while (value.remaining() > 0) {
            int32_t length = value.s32le();
            if (length < 0 || !value.skip(std::size_t(length)))
                return false;
        }
        return value.ok();
    }
    if (type == "chlist") {
        // Entries of a name, 16 bytes of fields; an empty name ends the list.
        for (;;) {
            std::optional<std::string_view> name = readName(value, kLongNameLength);
            if (!name)
                return false;
            if (name->empty())
                return value.remaining() == 0;
            if (!value.skip(16))
                return false;
        }
    }
    return true;
}

// What one part's header says about the memory the library will want for it.
struct PartHeader {
    bool empty = true;
    bool haveWindow = false;
    int32_t window[4] = {};  // x min, y min, x max, y max
    uint8_t compression = kCompressionNone;
    double bytesPerPixel = 0;  // over all channels, with their subsampling
    uint64_t tileWidth = 0;    // 0: scan lines
    uint64_t tileHeight = 0;
};

// Bytes per pixel of the channel list: a name, then the sample type (0 unsigned int,
// 1 half, 2 float), linear flag, 3 reserved bytes, x and y subsampling.
double channelBytes(ByteCursor value)
{
    double bytes = 0;
    for (;;) {
        std::optional<std::string_view> name = readName(value, kLongNameLength);
        if (!name || name->empty())
            return bytes;
        int32_t type = value.s32le();
        value.skip(4);
        int64_t xSampling = value.s32le(), ySampling = value.s32le();
        if (xSampling < 1 || ySampling < 1)
            xSampling = ySampling = 1;  // the library refuses it
        bytes += (type == 1 ? 2.0 : 4.0) / double(xSampling * ySampling);
    }
}

// Reads one header's attributes, as the library reads them, up to the empty name that ends
// them. False when one is malformed.
bool readAttributes(ByteCursor& cursor, std::size_t nameLength, PartHeader& part)
{
    for (;;) {
        std::optional<std::string_view> name = readName(cursor, nameLength);
        if (!name)
            return false;
        if (name->empty())
            return true;
        part.empty = false;
        std::optional<std::string_view> type = readName(cursor, nameLength);
        int32_t size = cursor.s32le();
        if (!type || !cursor.ok() || size < 0)
            return false;
        // The library reads an identifier manifest as 8 bytes of unpacked size and then the
        // attribute's size less 4 bytes of packed data: 4 bytes past the size, its own files
        // included. The header goes on where the library goes on, so that what it takes for
        // the next attribute is checked like any other (one such "attribute" had it allocate
        // 1.6 GB for a file of 1146 bytes).
        std::size_t length = std::size_t(size);
        if (*type == "idmanifest") {
            if (size < 4)
                return false;
            length += 4;
        }
        ByteCursor value = cursor.sub(length);
        if (!cursor.ok() || !attributeFits(*type, value))
            return false;
        if (*name == "dataWindow" && *type == "box2i") {
            for (int32_t& edge : part.window)
                edge = value.s32le();
            part.haveWindow = true;
        } else if (*name == "compression" && *type == "compression") {
            part.compression = value.u8();
        } else if (*name == "channels" && *type == "chlist") {
            part.bytesPerPixel = channelBytes(value);
        } else if (*name == "tiles" && *type == "tiledesc") {
            part.tileWidth = value.u32le();
            part.tileHeight = value.u32le();
        }
    }
}

// Checks one part's picture against the limits and against what the file's bytes can hold;
// its tiles may not hold more than that either.
bool checkPart(const PartHeader& part, std::size_t fileBytes, ExrHeader& header)
{
    if (!part.haveWindow) {
        setImageError("OpenEXR header without a data window");
        return false;
    }
    header.width = int64_t(part.window[2]) - int64_t(part.window[0]) + 1;
    header.height = int64_t(part.window[3]) - int64_t(part.window[1]) + 1;
    if (!checkImageDimensions(header.width, header.height))
        return false;
    // At least a half-float of every pixel; the channels may say more.
    double bytesPerPixel = std::max(part.bytesPerPixel, 2.0);
    double most = double(fileBytes) * double(maxExpansion(part.compression));
    if (double(header.width) * double(header.height) * bytesPerPixel > most) {
        setImageError("OpenEXR picture of %lld x %lld larger than the file can hold", (long long)header.width,
                      (long long)header.height);
        return false;
    }
    if (double(part.tileWidth) * double(part.tileHeight) * bytesPerPixel > std::max(most, double(kTileBytesAllowed))) {
        setImageError("OpenEXR tiles of %llu x %llu larger than the file can hold", (unsigned long long)part.tileWidth,
                      (unsigned long long)part.tileHeight);
        return false;
    }
    return true;
}

// Reads the headers for the picture's size (the first part's); every part is checked, as the
// library sets up every part when it opens the file.
std::optional<ExrHeader> parseExrHeader(std::span<const uint8_t> input)
{
    ByteCursor cursor(input);
    bool signature = cursor.magic(kMagic);
    uint32_t flags = cursor.u32le();
    if (!cursor.ok()) {
        setImageError("file too short for an OpenEXR header");
        return std::nullopt;
    }
    if (!signature) {
        setImageError("not an OpenEXR file (no magic number)");
        return std::nullopt;
    }
    if ((flags & kVersionMask) != kVersion) {
        setImageError("unsupported OpenEXR version %u", unsigned(flags & kVersionMask));
        return std::nullopt;
    }
    if (flags & kFlagDeepData) {
        setImageError("deep OpenEXR files are not supported");
        return std::nullopt;
    }
    std::size_t nameLength = (flags & kFlagLongNames) ? kLongNameLength : kShortNameLength;
    std::optional<ExrHeader> first;
    // Several parts: headers follow one another up to an empty one.
    for (;;) {
        PartHeader part;
        if (!readAttributes(cursor, nameLength, part)) {
            setImageError("OpenEXR header cut short or malformed");
            return std::nullopt;
        }
        if (part.empty && first)
            break;
        ExrHeader header;
        if (!checkPart(part, input.size(), header))
            return std::nullopt;
        if (!first)
            first = header;
        if (!(flags & kFlagMultiPart))
            break;
    }
    return first;
}

// The file's bytes as the library's input stream. It does not own them.
class MemoryStream : public Imf::IStream {
public:
    explicit MemoryStream(std::span<const uint8_t> bytes) : Imf::IStream("memory"), bytes_(bytes) {}

    bool read(char buffer[], int count) override
    {
        if (count < 0 || uint64_t(count) > bytes_.size() - position_) {
            position_ = bytes_.size();
            throw Iex::InputExc("Unexpected end of file.");
        }
        std::memcpy(buffer, bytes_.data() + position_, std::size_t(count));
        position_ += uint64_t(count);
        return position_ < bytes_.size();
    }
    uint64_t tellg() override { return position_; }
    // The library checks what it reads after a seek; a position past the end fails there.
    void seekg(uint64_t position) override { position_ = std::min<uint64_t>(position, bytes_.size()); }
    void clear() override {}

private:
    std::span<const uint8_t> bytes_;
    uint64_t position_ = 0;
};

// --- Tone mapping ----------------------------------------------------------------------

constexpr float kMidGreyStops = 2.47393f;
constexpr double kKneeTarget = 10.3137085;
constexpr int kKneeRounds = 30;
constexpr double kDisplayGamma = 0.4545449912;
constexpr double kKneeScale = 84.66;

struct ToneTable {
    float exposure = -99999.0f;
    int32_t mode = -1;
    uint8_t values[65536] = {};
};

std::mutex toneTableLock;
ToneTable toneTable;

uint8_t toByte(double value)
{
    // NaN (negative samples raised to a power, NaN halves) counts as black.
    if (!(value >= 0.0))
        return 0;
    if (value >= 256.0)
        return 255;
    return uint8_t(value);
}

// Fills the table for (exposure, mode) unless it already holds it.
void buildToneTable(float exposure, int32_t mode)
{
    if (toneTable.exposure == exposure && toneTable.mode == mode)
        return;
    double multiplier = std::exp2(mode == 0 ? double(exposure) + double(kMidGreyStops) : double(exposure));
    double low = 0.0, high = 1.0;
    for (int round = 0; round < kKneeRounds; ++round) {
        double knee = (low + high) / 2;
        if (std::log(31 * knee + 1) / knee < kKneeTarget)
            high = knee;
        else
            low = knee;
    }
    double knee = (low + high) / 2;
    for (uint32_t bits = 0; bits < 65536; ++bits) {
        half sample;
        sample.setBits(uint16_t(bits));
        double h = double(float(sample));
        double value;
        if (mode == 1) {
            value = h * multiplier * 255 + 0.5;
        } else if (mode == 2) {
            value = std::pow(h * multiplier, kDisplayGamma) * 255 + 0.5;
        } else {
            double x = h * multiplier;
            if (x > 1)
                x = 1 + std::log((x - 1) * knee + 1) / knee;
            value = std::pow(x, kDisplayGamma) * kKneeScale;
        }
        toneTable.values[bits] = toByte(value);
    }
    toneTable.exposure = exposure;
    toneTable.mode = mode;
}

// Reports an exception of the library as the reader's failure, its text on standard error.
bool libraryFailure(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
    setImageError("%s", text);
    return false;
}

// Runs `steps`; the library's exceptions end here.
template <class Steps>
bool guarded(Steps&& steps)
{
    try {
        return steps();
    } catch (const std::bad_alloc&) {
        setImageError("out of memory");
    } catch (const std::exception& error) {
        return libraryFailure(error.what());
    } catch (...) {
        return libraryFailure("unexpected OpenEXR failure");
    }
    return false;
}

void limitLibrarySizes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Imf::Header::setMaxImageSize(int(kMaxImageSide), int(kMaxImageSide));
        Imf::Header::setMaxTileSize(int(kMaxImageSide), int(kMaxImageSide));
    });
}

}  // namespace

bool readExrImage(ReaderCall& call)
{
    std::optional<ExrHeader> header = parseExrHeader(call.input);
    if (!header)
        return false;
    limitLibrarySizes();
    return guarded([&] {
        MemoryStream stream(call.input);
        Imf::RgbaInputFile file(stream, Imf::globalThreadCount());
        const Imath::Box2i& window = file.dataWindow();
        int64_t width = int64_t(window.max.x) - window.min.x + 1;
        int64_t height = int64_t(window.max.y) - window.min.y + 1;
        // The library reads the same header; should it ever see another window, refuse.
        if (width != header->width || height != header->height) {
            setImageError("OpenEXR data window differs from the header's");
            return false;
        }
        if (!startPicture(call, width, height, 4, RowOrder::TopDown))
            return false;
        // The same input file goes on to the pixels: it is opened once per picture.
        if (call.sizeOnly)
            return true;

        ImageReadInfo* info = call.info;
        // A copy of the table, so that reads on several threads do not wait on each other's
        // decoding.
        std::vector<uint8_t> tone(65536);
        {
            std::lock_guard<std::mutex> lock(toneTableLock);
            buildToneTable(info ? info->exposure : 0.0f, info ? info->toneMode : 0);
            std::copy(std::begin(toneTable.values), std::end(toneTable.values), tone.begin());
        }
        if (info) {
            // The file's own sample size (the library hands out halves whatever it is).
            const Imf::ChannelList& list = file.header().channels();
            info->sourceBits = list.begin() != list.end() && list.begin().channel().type != Imf::HALF ? 32 : 16;
        }
        // A band of rows at a time: the library decodes the chunks (or rows of tiles) that
        // cover it, so no more than a band of half-float pixels is held.
        const int64_t bandRows = std::min<int64_t>(kBandRows, height);
        std::vector<Imf::Rgba> band(std::size_t(width) * std::size_t(bandRows));
        RowWriter rows(call, RowOrder::TopDown);
        std::vector<uint8_t> row(std::size_t(width) * 4);
        for (int64_t top = 0; top < height; top += bandRows) {
            const int64_t count = std::min(bandRows, height - top);
            const int64_t firstLine = int64_t(window.min.y) + top;
            // Pixel (min x, first line) lands at the start of the band. The origin is worked
            // out in integers: it may lie far outside the band, and only the library adds it
            // back.
            intptr_t origin = reinterpret_cast<intptr_t>(band.data()) -
                              intptr_t((int64_t(window.min.x) + firstLine * width) * int64_t(sizeof(Imf::Rgba)));
            file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(origin), 1, std::size_t(width));
            file.readPixels(int(firstLine), int(firstLine + count - 1));
            for (int64_t y = 0; y < count; ++y) {
                const Imf::Rgba* source = &band[std::size_t(y) * std::size_t(width)];
                for (int64_t x = 0; x < width; ++x) {
                    uint8_t* pixel = &row[std::size_t(x) * 4];
                    pixel[0] = tone[source[x].r.bits()];
                    pixel[1] = tone[source[x].g.bits()];
                    pixel[2] = tone[source[x].b.bits()];
                    pixel[3] = tone[source[x].a.bits()];
                }
                if (!rows.put(std::size_t(top + y), row))
                    return false;
            }
        }
        return true;
    });
}
