// TIFF reader: a thin adapter over libtiff. 8- and 16-bit RGB(A) and 8-bit palette strips are
// read scan line by scan line; every other layout libtiff understands (grey, tiles, separate
// planes, other depths and colour models) goes through libtiff's RGBA interface. The file is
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
        if (pathStatus(input.path).kind == PathKind::Directory) {
            setImageError("is a directory");
            return false;
        }
        tiff_.reset(TIFFOpenExt(input.path, "r", options.get()));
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

    bool strips = !TIFFIsTiled(tiff) && planar == PLANARCONFIG_CONTIG && hasPhotometric;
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

// Where the scan line paths put file row after file row: the pixel block, bottom row first,
// or for a streamed read a batch of rows handed to the call's sink whenever it is full.
class TiffRows {
public:
    TiffRows(ReaderCall& call, uint32_t height)
        : call_(call), height_(height), rowBytes_(std::size_t(call.width) * std::size_t(call.storedChannels))
    {
        if (call.streamed)
            batch_.resize(rowBytes_ * kBatchRows);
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

bool readScanlines(TIFF* tiff, const TiffLayout& layout, ReaderCall& call)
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
    // Scan lines that already have the stored layout go straight into the pixel block.
    bool direct = layout.bitsPerSample == 8 && fileChannels == stored && std::size_t(scanlineBytes) == targetRowBytes;
    // uint16_t elements keep 16-bit samples aligned.
    std::vector<uint16_t> buffer(direct ? 0 : (std::size_t(scanlineBytes) + 1) / 2);
    auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
    TiffRows rows(call, layout.height);

    for (uint32_t row = 0; row < layout.height; ++row) {
        uint8_t* target = rows.row(row);
        if (TIFFReadScanline(tiff, direct ? target : bytes, row, 0) < 0) {
            if (!hasImageError())
                setImageError("cannot read TIFF row %u", unsigned(row));
            return false;
        }
        if (direct) {
            if (!rows.finished(row))
                return false;
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            uint8_t* pixel = target + x * std::size_t(stored);
            for (int32_t c = 0; c < 3; ++c) {
                std::size_t sample = x * std::size_t(fileChannels) + std::size_t(c);
                pixel[c] = layout.bitsPerSample == 8 ? bytes[sample] : uint8_t(buffer[sample] >> 8);
            }
            if (stored == 4) {
                std::size_t alpha = x * std::size_t(fileChannels) + 3;
                pixel[3] = fileChannels < 4 ? 255 : layout.bitsPerSample == 8 ? bytes[alpha] : uint8_t(buffer[alpha] >> 8);
            }
        }
        if (!rows.finished(row))
            return false;
    }
    return true;
}

bool readPaletteScanlines(TIFF* tiff, const TiffLayout& layout, ReaderCall& call)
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
    std::vector<uint8_t> indices(static_cast<std::size_t>(scanlineBytes));
    const int32_t stored = call.storedChannels;
    TiffRows rows(call, layout.height);
    for (uint32_t row = 0; row < layout.height; ++row) {
        if (TIFFReadScanline(tiff, indices.data(), row, 0) < 0) {
            if (!hasImageError())
                setImageError("cannot read TIFF row %u", unsigned(row));
            return false;
        }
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
    // Strips read scan line by scan line come top row first, so a streamed read holds only a
    // batch of rows besides libtiff's strip; libtiff's RGBA interface fills a whole raster.
    const bool streamed = call.streams() && layout.path != TiffPath::Rgba && stored == 4;
    if (streamed ? !call.beginStream(layout.width, layout.height, layout.channels, stored, true)
                 : !call.setLayout(layout.width, layout.height, layout.channels, stored))
        return false;
    if (call.sizeOnly)
        return true;
    // The budget can only be set when a file is opened: open it again with the one sized for
    // this picture, and make sure it still says the same.
    TiffLayout reopened;
    if (!file.open(input, tiffMemoryBudget(layout)) || !inspectTiff(file.get(), input.size, reopened))
        return false;
    if (reopened != layout) {
        setImageError("TIFF file changed while it was read");
        return false;
    }
    call.info->sourceBits = layout.bitsPerSample;
    switch (layout.path) {
    case TiffPath::Scanline:
        return readScanlines(file.get(), layout, call);
    case TiffPath::Palette:
        return readPaletteScanlines(file.get(), layout, call);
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
