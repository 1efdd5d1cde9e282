// TIFF reader: a thin adapter over libtiff. 8- and 16-bit RGB(A) and 8-bit palette pictures
// are read row by row: strips scan line by scan line, tiles a band (one row of tiles) at a
// time. Every other layout libtiff understands (grey, separate planes, other depths and
// colour models) goes through libtiff's RGBA interface. The file is
// opened by path or read from bytes in memory; everything after the open is shared.

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <tiffio.h>

#include "imageio/image_reader.h"
#include "imageio/library_readers.h"
#include "platform/file_read.h"

namespace {

// Tags read by number.
constexpr ttag_t kTagImageWidth = 256;
constexpr ttag_t kTagImageLength = 257;
constexpr ttag_t kTagBitsPerSample = 258;
constexpr ttag_t kTagPhotometric = 262;
constexpr ttag_t kTagSamplesPerPixel = 277;
constexpr ttag_t kTagColorMap = 320;
constexpr ttag_t kTagTileWidth = 322;
constexpr ttag_t kTagTileLength = 323;

constexpr uint16_t kPhotometricRgb = 2;
constexpr uint16_t kPhotometricPalette = 3;

// Most bytes of decoded samples one stored byte can give, for the codecs that have such a
// bound: uncompressed data give one, PackBits at most 64 (two bytes for a run of 128),
// deflate at most 1032 (a 258-byte match in two bits), LZW at most 3641 (a code of at least
// 9 bits gives one string of its 4096-entry table, at most 4096 bytes). A file whose strips
// do not share bytes cannot describe more. The other codecs (LZMA, Zstd, CCITT, JPEG ...)
// have no fixed bound: a flat picture compresses without limit, so they get none (0).
constexpr uint64_t kMaxLzwExpansion = (4096 * 8 + 8) / 9;

uint64_t maxExpansion(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return kMaxRunLengthExpansion;
    case COMPRESSION_LZW:
        return kMaxLzwExpansion;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return kMaxDeflateExpansion;
    default:
        return 0;
    }
}

// libtiff's errors become the failure text and then, as the handler answers "not handled",
// go on to libtiff's process-wide handler, which prints "<module>: <message>." to standard
// error by default.
int recordTiffError(TIFF*, void*, const char*, const char* format, va_list arguments)
{
    char message[200];
    std::vsnprintf(message, sizeof message, format, arguments);
    setImageError("%s", message);
    return 0;
}

// Warnings go to the process-wide handler too, which the first TIFF read switches off.
int passTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 0;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// What the reader reads: a path, or bytes in memory.
struct TiffInput {
    const char* path = nullptr;
    std::span<const uint8_t> bytes;
    bool inMemory = false;
    uint64_t size = 0;
};

// libtiff's view of bytes in memory: a read-only stream that cannot be mapped.
struct MemoryStream {
    std::span<const uint8_t> bytes;
    uint64_t position = 0;

    static MemoryStream* of(thandle_t handle) { return static_cast<MemoryStream*>(handle); }
    static tmsize_t read(thandle_t handle, void* target, tmsize_t count)
    {
        MemoryStream* stream = of(handle);
        if (count <= 0 || stream->position >= stream->bytes.size())
            return 0;
        uint64_t available = stream->bytes.size() - stream->position;
        std::size_t copied = std::size_t(std::min<uint64_t>(uint64_t(count), available));
        std::memcpy(target, stream->bytes.data() + stream->position, copied);
        stream->position += copied;
        return tmsize_t(copied);
    }
    static tmsize_t write(thandle_t, void*, tmsize_t) { return -1; }
    static toff_t seek(thandle_t handle, toff_t offset, int whence)
    {
        MemoryStream* stream = of(handle);
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
            return toff_t(-1);
        uint64_t base = whence == SEEK_CUR ? stream->position : whence == SEEK_END ? stream->bytes.size() : 0;
        // Offsets arrive unsigned: a step back from the base wraps around, and a position
        // before the start is refused like lseek refuses it.
        uint64_t target = base + offset;
        if (int64_t(target) < 0)
            return toff_t(-1);
        stream->position = target;
        return target;
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t handle) { return of(handle)->bytes.size(); }
    static int map(thandle_t, void**, toff_t*) { return 0; }
    static void unmap(thandle_t, void*, toff_t) {}
};

// An open TIFF with its stream. Opening again closes the old handle first.
class TiffFile {
public:
    bool open(const TiffInput& input, uint64_t memoryBudget);
    TIFF* get() const { return tiff_.get(); }

private:
    MemoryStream stream_;  // outlives tiff_, which is destroyed first
    TiffHandle tiff_;
};

constexpr uint64_t kLargestMappedTiff = uint64_t(128) << 20;

bool TiffFile::open(const TiffInput& input, uint64_t memoryBudget)
{
    // Warnings stay off for the rest of the process.
    static std::once_flag warningsOff;
    std::call_once(warningsOff, [] { TIFFSetWarningHandler(nullptr); });
    tiff_.reset();
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options) {
        setImageError("out of memory");
        return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), recordTiffError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), passTiffWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(memoryBudget));
    if (input.inMemory) {
        stream_ = MemoryStream{input.bytes, 0};
        tiff_.reset(TIFFClientOpenExt(input.path ? input.path : "memory", "r", &stream_, MemoryStream::read,
                                      MemoryStream::write, MemoryStream::seek, MemoryStream::close,
                                      MemoryStream::size, MemoryStream::map, MemoryStream::unmap, options.get()));
    } else {
        if (!input.path) {
            setImageError("no path");
            return false;
        }
        const PathStatus status = pathStatus(input.path);
        if (status.kind == PathKind::Directory) {
            setImageError("is a directory");
            return false;
        }
        // libtiff maps the file and reads its strips in place, which saves a copy; every page
        // read then counts in the process's memory, 700 MB for an uncompressed 21600 x 10800
        // picture, so a large file is read through buffers instead.
        const bool mapped = status.size <= kLargestMappedTiff;
        tiff_.reset(TIFFOpenExt(input.path, mapped ? "r" : "rm", options.get()));
    }
    if (!tiff_ && !hasImageError())
        setImageError("cannot open the file");
    return tiff_ != nullptr;
}

enum class TiffPath { Scanline, Palette, Rgba };

struct TiffLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t photometric = 0;
    uint64_t decodedBytes = 0;  // the samples as the file stores them, unpacked from the codec
    TiffPath path = TiffPath::Rgba;
    int32_t channels = 0;  // decoded count
    bool tiled = false;
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;

    bool operator==(const TiffLayout&) const = default;
};

bool inspectTiff(TIFF* tiff, uint64_t inputBytes, TiffLayout& layout)
{
    uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, kTagBitsPerSample, &layout.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, kTagSamplesPerPixel, &layout.samplesPerPixel);
    bool hasPhotometric = TIFFGetField(tiff, kTagPhotometric, &layout.photometric) == 1;
    if (TIFFGetField(tiff, kTagImageWidth, &layout.width) != 1 ||
        TIFFGetField(tiff, kTagImageLength, &layout.height) != 1) {
        setImageError("TIFF file without a picture size");
        return false;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (!checkImageDimensions(layout.width, layout.height))
        return false;

    uint64_t bitsPerRow = uint64_t(layout.width) * layout.samplesPerPixel * layout.bitsPerSample;
    layout.decodedBytes = (bitsPerRow + 7) / 8 * layout.height;
    uint64_t expansion = maxExpansion(compression);
    if (expansion > 0 && (layout.decodedBytes + expansion - 1) / expansion > inputBytes) {
        setImageError("TIFF header claims %u x %u pixels, more than a %llu-byte file can hold",
                      unsigned(layout.width), unsigned(layout.height), (unsigned long long)inputBytes);
        return false;
    }

    layout.tiled = TIFFIsTiled(tiff);
    if (layout.tiled && (TIFFGetField(tiff, kTagTileWidth, &layout.tileWidth) != 1 ||
                         TIFFGetField(tiff, kTagTileLength, &layout.tileLength) != 1 || layout.tileWidth == 0 ||
                         layout.tileLength == 0)) {
        setImageError("tiled TIFF without a tile size");
        return false;
    }
    // Strips or tiles whose pixels keep their samples together can be read row by row.
    bool strips = planar == PLANARCONFIG_CONTIG && hasPhotometric;
    if (strips && (layout.bitsPerSample == 8 || layout.bitsPerSample == 16) &&
        (layout.samplesPerPixel == 3 || layout.samplesPerPixel == 4) && layout.photometric == kPhotometricRgb) {
        layout.path = TiffPath::Scanline;
        layout.channels = layout.samplesPerPixel;
        return true;
    }
    if (strips && layout.bitsPerSample == 8 && layout.samplesPerPixel == 1 && layout.photometric == kPhotometricPalette) {
        layout.path = TiffPath::Palette;
        layout.channels = 3;
        return true;
    }
    char reason[1024] = "";
    if (!TIFFRGBAImageOK(tiff, reason)) {
        setImageError("unsupported TIFF layout: %s", reason);
        return false;
    }
    layout.path = TiffPath::Rgba;
    layout.channels = 4;
    return true;
}

// Where the row paths put file row after file row: the pixel block, bottom row first, or for
// a streamed read a batch of rows handed to the call's sink whenever it is full.
class TiffRows {
public:
    TiffRows(ReaderCall& call, uint32_t height)
        : call_(call), height_(height), rowBytes_(std::size_t(call.width) * std::size_t(call.storedChannels))
    {
        if (call.streamed)
            batch_.resize(rowBytes_ * std::min(height, kBatchRows));
    }
    uint8_t* row(uint32_t fileRow)
    {
        // File row 0 is the top; the block starts with the bottom row.
        return call_.streamed ? batch_.data() + rowBytes_ * (fileRow % kBatchRows)
                              : call_.pixels + rowBytes_ * (height_ - 1 - fileRow);
    }
    // After file row `fileRow` is complete.
    bool finished(uint32_t fileRow)
    {
        if (!call_.streamed || ((fileRow + 1) % kBatchRows != 0 && fileRow + 1 != height_))
            return true;
        return call_.putStreamRows(batch_.data(), int32_t(fileRow % kBatchRows + 1));
    }

private:
    static constexpr uint32_t kBatchRows = 16;
    ReaderCall& call_;
    uint32_t height_;
    std::size_t rowBytes_;
    std::vector<uint8_t> batch_;
};

// The file's rows top row first, their samples as stored: from strips scan line by scan
// line, from tiles a band of tiles (one tile high, the picture wide) at a time, so a tiled
// picture is never held whole either.
class FileRows {
public:
    // `rowBytes` is the bytes of one row's samples; `budget` bounds the tile buffers.
    bool begin(TIFF* tiff, const TiffLayout& layout, std::size_t rowBytes, uint64_t budget)
    {
        tiff_ = tiff;
        layout_ = &layout;
        rowBytes_ = rowBytes;
        if (!layout.tiled)
            return true;
        const tmsize_t tileBytes = TIFFTileSize(tiff);
        const tmsize_t tileRowBytes = TIFFTileRowSize(tiff);
        const uint64_t bandRows = std::min(layout.tileLength, layout.height);
        if (tileBytes <= 0 || tileRowBytes <= 0 || uint64_t(tileRowBytes) * layout.tileLength > uint64_t(tileBytes)) {
            setImageError("TIFF tiles of %u x %u pixels have no usable size", unsigned(layout.tileWidth),
                          unsigned(layout.tileLength));
            return false;
        }
        const uint64_t bytes = uint64_t(tileBytes) + bandRows * rowBytes;
        if (bytes > budget) {
            setImageError("TIFF tiles of %u x %u pixels need %llu bytes, more than the budget of %llu",
                          unsigned(layout.tileWidth), unsigned(layout.tileLength), (unsigned long long)bytes,
                          (unsigned long long)budget);
            return false;
        }
        tileRowBytes_ = std::size_t(tileRowBytes);
        tile_.resize(std::size_t(tileBytes));
        band_.resize(std::size_t(bandRows) * rowBytes);
        return true;
    }

    // Puts row `row` (rows come one after another from the top) into `target`, which holds
    // at least TIFFScanlineSize bytes.
    bool read(uint32_t row, uint8_t* target)
    {
        if (!layout_->tiled) {
            if (TIFFReadScanline(tiff_, target, row, 0) >= 0)
                return true;
            if (!hasImageError())
                setImageError("cannot read TIFF row %u", unsigned(row));
            return false;
        }
        const uint32_t inBand = row % layout_->tileLength;
        if (inBand == 0 && !readBand(row))
            return false;
        std::memcpy(target, band_.data() + std::size_t(inBand) * rowBytes_, rowBytes_);
        return true;
    }

private:
    // The band of tiles whose top row is `top`, cut to the picture's width and height.
    bool readBand(uint32_t top)
    {
        const std::size_t rows = std::min(layout_->tileLength, layout_->height - top);
        std::size_t offset = 0;  // of this tile's first sample in a band row
        for (uint32_t x = 0; x < layout_->width; x += layout_->tileWidth) {
            if (TIFFReadTile(tiff_, tile_.data(), x, top, 0, 0) < 0) {
                if (!hasImageError())
                    setImageError("cannot read the TIFF tile at %u, %u", unsigned(x), unsigned(top));
                return false;
            }
            const std::size_t bytes = std::min(tileRowBytes_, rowBytes_ - offset);
            for (std::size_t y = 0; y < rows; ++y)
                std::memcpy(band_.data() + y * rowBytes_ + offset, tile_.data() + y * tileRowBytes_, bytes);
            offset += bytes;
        }
        return true;
    }

    TIFF* tiff_ = nullptr;
    const TiffLayout* layout_ = nullptr;
    std::size_t rowBytes_ = 0;
    std::size_t tileRowBytes_ = 0;
    std::vector<uint8_t> tile_;
    std::vector<uint8_t> band_;
};

// Stored 8-bit R, G, B samples as R, G, B, A with an opaque alpha, four pixels' words at a
// time (the last pixel on its own: its word would reach past the row).
void widenRgbRow(const uint8_t* source, uint8_t* target, std::size_t width)
{
    std::size_t x = 0;
    for (; x + 1 < width; ++x) {
        uint32_t word;
        std::memcpy(&word, source + x * 3, 4);
        if constexpr (std::endian::native == std::endian::little)
            word |= 0xFF000000u;
        else
            word |= 0xFFu;
        std::memcpy(target + x * 4, &word, 4);
    }
    for (; x < width; ++x) {
        target[x * 4] = source[x * 3];
        target[x * 4 + 1] = source[x * 3 + 1];
        target[x * 4 + 2] = source[x * 3 + 2];
        target[x * 4 + 3] = 255;
    }
}

// Stored samples (8 or 16 bits, 3 or 4 a pixel) as `stored` 8-bit samples a pixel: 16-bit
// samples keep their high byte, a missing alpha is opaque.
void convertRow(const TiffLayout& layout, const uint8_t* bytes, const uint16_t* words, uint8_t* target,
                int32_t stored)
{
    const std::size_t width = layout.width;
    const std::size_t fileChannels = layout.samplesPerPixel;
    if (layout.bitsPerSample == 8 && fileChannels == 3 && stored == 4) {
        widenRgbRow(bytes, target, width);
        return;
    }
    if (layout.bitsPerSample == 8) {
        for (std::size_t x = 0; x < width; ++x, bytes += fileChannels, target += stored) {
            target[0] = bytes[0];
            target[1] = bytes[1];
            target[2] = bytes[2];
            if (stored == 4)
                target[3] = fileChannels == 4 ? bytes[3] : 255;
        }
        return;
    }
    for (std::size_t x = 0; x < width; ++x, words += fileChannels, target += stored) {
        target[0] = uint8_t(words[0] >> 8);
        target[1] = uint8_t(words[1] >> 8);
        target[2] = uint8_t(words[2] >> 8);
        if (stored == 4)
            target[3] = fileChannels == 4 ? uint8_t(words[3] >> 8) : 255;
    }
}

bool readScanlines(TIFF* tiff, const TiffLayout& layout, ReaderCall& call, uint64_t budget)
{
    const std::size_t width = layout.width;
    const int32_t fileChannels = layout.samplesPerPixel;
    const int32_t stored = call.storedChannels;
    const std::size_t targetRowBytes = width * std::size_t(stored);
    const std::size_t fileRowBytes = width * std::size_t(fileChannels) * (layout.bitsPerSample / 8);
    tmsize_t scanlineBytes = TIFFScanlineSize(tiff);
    if (scanlineBytes <= 0 || std::size_t(scanlineBytes) < fileRowBytes) {
        setImageError("TIFF scan line shorter than its picture row");
        return false;
    }
    FileRows fileRows;
    if (!fileRows.begin(tiff, layout, fileRowBytes, budget))
        return false;
    // Scan lines that already have the stored layout go straight into the pixel block.
    bool direct = layout.bitsPerSample == 8 && fileChannels == stored && std::size_t(scanlineBytes) == targetRowBytes;
    // uint16_t elements keep 16-bit samples aligned.
    std::vector<uint16_t> buffer(direct ? 0 : (std::size_t(scanlineBytes) + 1) / 2);
    auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
    TiffRows rows(call, layout.height);

    for (uint32_t row = 0; row < layout.height; ++row) {
        uint8_t* target = rows.row(row);
        if (!fileRows.read(row, direct ? target : bytes))
            return false;
        if (!direct)
            convertRow(layout, bytes, buffer.data(), target, stored);
        if (!rows.finished(row))
            return false;
    }
    return true;
}

bool readPaletteScanlines(TIFF* tiff, const TiffLayout& layout, ReaderCall& call, uint64_t budget)
{
    uint16_t* mapRed = nullptr;
    uint16_t* mapGreen = nullptr;
    uint16_t* mapBlue = nullptr;
    if (TIFFGetField(tiff, kTagColorMap, &mapRed, &mapGreen, &mapBlue) != 1 || !mapRed || !mapGreen || !mapBlue) {
        setImageError("palette TIFF without a colour map");
        return false;
    }
    // An 8-bit picture has a map of 256 entries per colour.
    uint8_t red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = uint8_t(mapRed[i] / 257);
        green[i] = uint8_t(mapGreen[i] / 257);
        blue[i] = uint8_t(mapBlue[i] / 257);
    }
    tmsize_t scanlineBytes = TIFFScanlineSize(tiff);
    if (scanlineBytes <= 0 || uint64_t(scanlineBytes) < layout.width) {
        setImageError("TIFF scan line shorter than its picture row");
        return false;
    }
    FileRows fileRows;
    if (!fileRows.begin(tiff, layout, layout.width, budget))
        return false;
    std::vector<uint8_t> indices(static_cast<std::size_t>(scanlineBytes));
    const int32_t stored = call.storedChannels;
    TiffRows rows(call, layout.height);
    for (uint32_t row = 0; row < layout.height; ++row) {
        if (!fileRows.read(row, indices.data()))
            return false;
        uint8_t* target = rows.row(row);
        for (std::size_t x = 0; x < layout.width; ++x, target += stored) {
            uint8_t index = indices[x];
            target[0] = red[index];
            target[1] = green[index];
            target[2] = blue[index];
            if (stored == 4)
                target[3] = 255;
        }
        if (!rows.finished(row))
            return false;
    }
    return true;
}

bool readThroughRgba(TIFF* tiff, const TiffLayout& layout, ReaderCall& call)
{
    TIFFRGBAImage image{};
    char reason[1024] = "";
    if (!TIFFRGBAImageBegin(&image, tiff, 1, reason)) {
        if (!hasImageError())
            setImageError("unsupported TIFF layout: %s", reason);
        return false;
    }
    // The interface multiplies colours by an unassociated alpha and rounds 16-bit samples to
    // the nearest 8-bit value. Its two tables are swapped for identity and the high byte, so
    // these files come out like the ones read scan line by scan line: samples as stored.
    if (image.UaToAa) {
        for (int alpha = 0; alpha < 256; ++alpha) {
            for (int value = 0; value < 256; ++value)
                image.UaToAa[alpha * 256 + value] = uint8_t(value);
        }
    }
    if (image.Bitdepth16To8) {
        for (int value = 0; value < 65536; ++value)
            image.Bitdepth16To8[value] = uint8_t(value >> 8);
    }
    // Bottom row first, as the pixel block is laid out; each pixel is one 32-bit word with
    // red in the low byte.
    image.req_orientation = ORIENTATION_BOTLEFT;
    auto* raster = reinterpret_cast<uint32_t*>(call.pixels);
    bool decoded = TIFFRGBAImageGet(&image, raster, layout.width, layout.height) == 1;
    TIFFRGBAImageEnd(&image);
    if (!decoded) {
        if (!hasImageError())
            setImageError("cannot decode the TIFF picture");
        return false;
    }
    if constexpr (std::endian::native == std::endian::big) {
        std::size_t count = std::size_t(layout.width) * layout.height;
        for (std::size_t i = 0; i < count; ++i) {
            uint32_t word = raster[i];
            uint8_t* pixel = call.pixels + i * 4;
            pixel[0] = uint8_t(TIFFGetR(word));
            pixel[1] = uint8_t(TIFFGetG(word));
            pixel[2] = uint8_t(TIFFGetB(word));
            pixel[3] = uint8_t(TIFFGetA(word));
        }
    }
    return true;
}

// libtiff's budget for this picture: its largest buffer is one strip or tile of decoded
// samples (at most the picture) or of stored bytes (LZW can store up to half again as many),
// and a tile may overhang a small picture; the margin covers that and the codecs' state.
uint64_t tiffMemoryBudget(const TiffLayout& layout)
{
    return std::min(2 * layout.decodedBytes + kLibraryMemoryMargin, kMaxLibraryMemory);
}

bool readTiff(ReaderCall& call, const TiffInput& input)
{
    TiffFile file;
    TiffLayout layout;
    if (!file.open(input, kMaxLibraryMemory) || !inspectTiff(file.get(), input.size, layout))
        return false;
    int32_t stored = layout.path == TiffPath::Rgba ? 4 : call.layoutFor(layout.channels);
    // Rows read from strips or bands of tiles come top row first, so a streamed read holds
    // only a batch of rows besides libtiff's strip or band; libtiff's RGBA interface fills a
    // whole raster.
    const bool streamed = call.streams() && layout.path != TiffPath::Rgba && stored == 4;
    if (streamed ? !call.beginStream(layout.width, layout.height, layout.channels, stored, true)
                 : !call.setLayout(layout.width, layout.height, layout.channels, stored))
        return false;
    if (call.sizeOnly)
        return true;
    // The budget can only be set when a file is opened: open it again with the one sized for
    // this picture, and make sure it still says the same.
    TiffLayout reopened;
    const uint64_t budget = tiffMemoryBudget(layout);
    if (!file.open(input, budget) || !inspectTiff(file.get(), input.size, reopened))
        return false;
    if (reopened != layout) {
        setImageError("TIFF file changed while it was read");
        return false;
    }
    call.info->sourceBits = layout.bitsPerSample;
    switch (layout.path) {
    case TiffPath::Scanline:
        return readScanlines(file.get(), layout, call, budget);
    case TiffPath::Palette:
        return readPaletteScanlines(file.get(), layout, call, budget);
    case TiffPath::Rgba:
        return readThroughRgba(file.get(), layout, call);
    }
    return false;
}

TiffInput pathInput(const char* path)
{
    TiffInput input;
    input.path = path;
    input.size = pathStatus(path).size;
    return input;
}

TiffInput memoryInput(const char* name, std::span<const uint8_t> bytes)
{
    TiffInput input;
    input.path = name;
    input.bytes = bytes;
    input.inMemory = true;
    input.size = bytes.size();
    return input;
}

}  // namespace

bool readTiffImage(ReaderCall& call)
{
    if (call.fileImage) {
        setImageError("TIFF files are read from their path only");
        return false;
    }
    return readTiff(call, call.input.empty() ? pathInput(call.path) : memoryInput(call.path, call.input));
}
