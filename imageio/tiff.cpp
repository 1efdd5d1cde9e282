// TIFF reader: a thin adapter over libtiff. 8- and 16-bit RGB(A) and 8-bit palette strips are
// read scan line by scan line; every other layout libtiff understands (grey, tiles, separate
// planes, other depths and colour models) goes through libtiff's RGBA interface.

#include <bit>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <tiffio.h>

#include "imageio/image_reader.h"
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

// Most bytes of decoded samples one stored byte can give: uncompressed data gives one,
// PackBits at most 64 (two bytes for a run of 128), deflate and LZW stay near 1000, the other
// codecs are held to a generous bound. Larger claims are lies.
uint64_t maxExpansion(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64;
    default:
        return 4096;
    }
}

int recordTiffError(TIFF*, void*, const char* module, const char* format, va_list arguments)
{
    char message[200];
    std::vsnprintf(message, sizeof message, format, arguments);
    setImageError("%s", message);
    return 1;  // handled: libtiff prints nothing
}

int ignoreTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle openTiff(const char* path)
{
    // Warnings stay off for the rest of the process.
    static std::once_flag warningsOff;
    std::call_once(warningsOff, [] { TIFFSetWarningHandler(nullptr); });
    if (pathStatus(path).kind == PathKind::Directory) {
        setImageError("is a directory");
        return nullptr;
    }
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options) {
        setImageError("out of memory");
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), recordTiffError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreTiffWarning, nullptr);
    TiffHandle tiff(TIFFOpenExt(path, "r", options.get()));
    if (!tiff && !hasImageError())
        setImageError("cannot open the file");
    return tiff;
}

enum class TiffPath { Scanline, Palette, Rgba };

struct TiffLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t photometric = 0;
    TiffPath path = TiffPath::Rgba;
    int32_t channels = 0;  // decoded count
};

bool inspectTiff(TIFF* tiff, const char* path, TiffLayout& layout)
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
    uint64_t decodedBytes = (bitsPerRow + 7) / 8 * layout.height;
    PathStatus file = pathStatus(path);
    uint64_t expansion = maxExpansion(compression);
    if ((decodedBytes + expansion - 1) / expansion > file.size) {
        setImageError("TIFF header claims %u x %u pixels, more than a %llu-byte file can hold",
                      unsigned(layout.width), unsigned(layout.height), (unsigned long long)file.size);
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

    for (uint32_t row = 0; row < layout.height; ++row) {
        // File row 0 is the top; the block starts with the bottom row.
        uint8_t* target = call.pixels + std::size_t(layout.height - 1 - row) * targetRowBytes;
        if (TIFFReadScanline(tiff, direct ? target : bytes, row, 0) < 0) {
            if (!hasImageError())
                setImageError("cannot read TIFF row %u", unsigned(row));
            return false;
        }
        if (direct)
            continue;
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
    const std::size_t targetRowBytes = std::size_t(layout.width) * std::size_t(stored);
    for (uint32_t row = 0; row < layout.height; ++row) {
        if (TIFFReadScanline(tiff, indices.data(), row, 0) < 0) {
            if (!hasImageError())
                setImageError("cannot read TIFF row %u", unsigned(row));
            return false;
        }
        uint8_t* target = call.pixels + std::size_t(layout.height - 1 - row) * targetRowBytes;
        for (std::size_t x = 0; x < layout.width; ++x, target += stored) {
            uint8_t index = indices[x];
            target[0] = red[index];
            target[1] = green[index];
            target[2] = blue[index];
            if (stored == 4)
                target[3] = 255;
        }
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

}  // namespace

int queryTiffSize(const char* path, int32_t& width, int32_t& height, int32_t& channels)
{
    TiffHandle tiff = openTiff(path);
    TiffLayout layout;
    if (!tiff || !inspectTiff(tiff.get(), path, layout))
        return -1;
    width = int32_t(layout.width);
    height = int32_t(layout.height);
    channels = layout.channels;
    return 0;
}

bool readTiffImage(ReaderCall& call)
{
    if (call.fileImage) {
        setImageError("TIFF files are read from their path only");
        return false;
    }
    TiffHandle tiff = openTiff(call.path);
    TiffLayout layout;
    if (!tiff || !inspectTiff(tiff.get(), call.path, layout))
        return false;
    int32_t stored = layout.path == TiffPath::Rgba ? 4 : call.layoutFor(layout.channels);
    if (!call.setLayout(layout.width, layout.height, layout.channels, stored))
        return false;
    call.info->sourceBits = layout.bitsPerSample;
    switch (layout.path) {
    case TiffPath::Scanline:
        return readScanlines(tiff.get(), layout, call);
    case TiffPath::Palette:
        return readPaletteScanlines(tiff.get(), layout, call);
    case TiffPath::Rgba:
        return readThroughRgba(tiff.get(), layout, call);
    }
    return false;
}
