// Format choice, file preloading, dispatch to the format readers and the RGB <-> RGBA
// conversion that follows them.

#include "imageio/image_io.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <zlib.h>

#include "imageio/image_reader.h"
#include "imageio/preload.h"
#include "platform/file_read.h"

namespace {

struct ExtensionEntry {
    const char* extension;
    ImageFormatId format;
};

// Compared in this order; the first exact match decides.
constexpr ExtensionEntry kExtensions[] = {
    {"sgi", kFormatSgi},   {"rgb", kFormatSgi},      {"tga", kFormatTga},  {"targa", kFormatTga},
    {"iff", kFormatIff},   {"yuv", kFormatYuv},      {"cin", kFormatCineon}, {"dpx", kFormatDpx},
    {"jpg", kFormatJpeg},  {"jpeg", kFormatJpeg},    {"j2k", kFormatJpeg2000},
    {"j2c", kFormatJpeg2000}, {"tif", kFormatTiff},  {"tiff", kFormatTiff}, {"png", kFormatPng},
    {"bmp", kFormatBmp},   {"psd", kFormatPsd},      {"exr", kFormatExr},  {"hdr", kFormatHdr},
    {"sqf", kFormatSqf},   {"gz", kFormatGzip},
};

struct FormatEntry {
    ImageFormatId format;
    const char* name;
    ImageReader read;           // null until the format has a reader
    ImageSizeQuery querySize;
};

// Adding a format's reader is one file plus its two functions here.
constexpr FormatEntry kFormats[] = {
    {kFormatSgi, "SGI", nullptr, nullptr},
    {kFormatTga, "TGA", nullptr, nullptr},
    {kFormatIff, "IFF", nullptr, nullptr},
    {kFormatYuv, "YUV", nullptr, nullptr},
    {kFormatCineon, "Cineon", nullptr, nullptr},
    {kFormatDpx, "DPX", nullptr, nullptr},
    {kFormatJpeg, "JPEG", readJpegImage, queryJpegSize},
    {kFormatJpeg2000, "JPEG 2000", nullptr, nullptr},
    {kFormatTiff, "TIFF", readTiffImage, queryTiffSize},
    {kFormatPng, "PNG", readPngImage, queryPngSize},
    {kFormatBmp, "BMP", readBmpImage, queryBmpSize},
    {kFormatPsd, "Photoshop", nullptr, nullptr},
    {kFormatExr, "OpenEXR", nullptr, nullptr},
    {kFormatHdr, "Radiance HDR", nullptr, nullptr},
    {kFormatSqf, "SQF", nullptr, nullptr},
};

const FormatEntry* findFormat(ImageFormatId format)
{
    for (const FormatEntry& entry : kFormats) {
        if (entry.format == format)
            return &entry;
    }
    return nullptr;
}

// Sets the failure text for a format that has no reader (or no size query) here.
void setNoReaderError(ImageFormatId format)
{
    if (format == kFormatGzip)
        setImageError("gzip-compressed file of an unreadable kind");
    else if (const FormatEntry* entry = findFormat(format))
        setImageError("%s images are not supported yet", entry->name);
    else
        setImageError("unknown file type");
}

// --- Preload block ---------------------------------------------------------------------

std::mutex* preloadMutex = nullptr;
uint8_t* preloadBlock = nullptr;
std::size_t preloadBlockSize = 0;

std::mutex& preloadLock()
{
    static std::once_flag created;
    std::call_once(created, [] { preloadMutex = new std::mutex; });
    return *preloadMutex;
}

bool ensurePreloadBlock()
{
    std::size_t pageSize = memoryPageSize();
    std::size_t wanted = pageSize * (kPreloadCapacity / pageSize + 1);
    if (preloadBlock && preloadBlockSize >= wanted)
        return true;
    releasePageAlignedBlock(preloadBlock, preloadBlockSize);
    preloadBlock = static_cast<uint8_t*>(allocatePageAlignedBlock(wanted));
    preloadBlockSize = preloadBlock ? wanted : 0;
    return preloadBlock != nullptr;
}

int64_t preloadGzip(const char* path, ImageFormatId& format)
{
    gzFile stream = gzopen(path, "rb");
    if (!stream)
        return -1;
    int64_t total = 0;
    while (std::size_t(total) < kPreloadCapacity) {
        int count = gzread(stream, preloadBlock + total, unsigned(kPreloadCapacity - std::size_t(total)));
        if (count <= 0)
            break;
        total += count;
    }
    gzclose(stream);
    if (total > 0) {
        // picture.sgi.gz is read as an SGI image from the decompressed bytes.
        char name[1024];
        std::strncpy(name, path, sizeof name - 1);
        name[sizeof name - 1] = '\0';
        if (char* dot = std::strrchr(name, '.'))
            *dot = '\0';
        format = formatFromExtension(name);
    }
    return total;
}

int64_t preloadFile(const char* path, int32_t cachedRead)
{
    ReadOnlyFile file;
    if (!file.open(path, cachedRead == 0))
        return 0;
    std::size_t count = file.read(preloadBlock, kPreloadCapacity);
    if (count > 0)
        return int64_t(count);
    // Nothing came back from the full-size request: retry with the file's own size, rounded
    // up to whole pages as unbuffered reads require.
    PathStatus status = pathStatus(path);
    if (status.kind != PathKind::File || status.size > kPreloadCapacity)
        return 0;
    std::size_t pageSize = memoryPageSize();
    return int64_t(file.read(preloadBlock, pageSize * (std::size_t(status.size) / pageSize + 1)));
}

// --- Channel conversion ------------------------------------------------------------------

void widenRgbToRgba(uint8_t* pixels, std::size_t pixelCount)
{
    // Last pixel first, so nothing is overwritten before it is read.
    for (std::size_t i = pixelCount; i-- > 0;) {
        uint8_t r = pixels[i * 3], g = pixels[i * 3 + 1], b = pixels[i * 3 + 2];
        pixels[i * 4] = r;
        pixels[i * 4 + 1] = g;
        pixels[i * 4 + 2] = b;
        pixels[i * 4 + 3] = 255;
    }
}

void narrowRgbaToRgb(uint8_t* pixels, std::size_t pixelCount)
{
    for (std::size_t i = 0; i < pixelCount; ++i) {
        pixels[i * 3] = pixels[i * 4];
        pixels[i * 3 + 1] = pixels[i * 4 + 1];
        pixels[i * 3 + 2] = pixels[i * 4 + 2];
    }
}

}  // namespace

// --- Preload interface -------------------------------------------------------------------

bool formatIsPreloaded(ImageFormatId format)
{
    switch (format) {
    case kFormatSgi: case kFormatTga: case kFormatIff: case kFormatYuv: case kFormatCineon:
    case kFormatDpx: case kFormatJpeg2000: case kFormatSqf: case kFormatGzip:
        return true;
    default:
        return false;
    }
}

int64_t preloadFileImage(const char* path, ImageFormatId& format, int32_t cachedRead)
{
    std::lock_guard<std::mutex> lock(preloadLock());
    if (!ensurePreloadBlock()) {
        setImageError("cannot allocate the preload block");
        return 0;
    }
    if (format == kFormatGzip)
        return preloadGzip(path, format);
    return preloadFile(path, cachedRead);
}

const uint8_t* preloadBlockData()
{
    return preloadBlock;
}

// --- Public interface --------------------------------------------------------------------

ImageFormatId formatFromExtension(const char* path)
{
    if (!path)
        return kFormatUnknown;
    const char* dot = std::strrchr(path, '.');
    if (!dot || dot[1] == '\0')
        return kFormatUnknown;
    const char* extension = dot + 1;
    char lowered[256];
    std::size_t length = 0;
    for (; extension[length] != '\0'; ++length) {
        if (length == sizeof lowered - 1)
            return kFormatUnknown;  // longer than 255 characters matches nothing
        char c = extension[length];
        lowered[length] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    lowered[length] = '\0';
    for (const ExtensionEntry& entry : kExtensions) {
        if (std::strcmp(lowered, entry.extension) == 0)
            return entry.format;
    }
    return kFormatUnknown;
}

ImageReadInfo& defaultImageReadInfo()
{
    static ImageReadInfo record;
    return record;
}

int queryImageSize(const char* path, int32_t& width, int32_t& height, int32_t& channels)
{
    clearImageError();
    if (!path) {
        setImageError("no path");
        return -1;
    }
    ImageFormatId format = formatFromExtension(path);
    const FormatEntry* entry = findFormat(format);
    if (!entry || !entry->querySize) {
        setNoReaderError(format);
        return -1;
    }
    if (entry->querySize(path, width, height, channels) < 0) {
        if (!hasImageError())
            setImageError("unreadable %s header", entry->name);
        return -1;
    }
    return 0;
}

uint8_t* readImage(const char* path, int32_t& width, int32_t& height, int32_t& channels,
                   int32_t wantChannels, int32_t cachedRead, uint8_t* pixels,
                   const uint8_t* fileImage, ImageReadInfo* info)
{
    // A caller's copy of the file is taken to be the whole file.
    std::size_t fileImageBytes = 0;
    if (fileImage && path) {
        PathStatus status = pathStatus(path);
        fileImageBytes = status.kind == PathKind::File ? std::size_t(status.size) : 0;
    }
    return readImage(path, width, height, channels, wantChannels, cachedRead, pixels, fileImage,
                     fileImageBytes, info);
}

uint8_t* readImage(const char* path, int32_t& width, int32_t& height, int32_t& channels,
                   int32_t wantChannels, int32_t cachedRead, uint8_t* pixels,
                   const uint8_t* fileImage, std::size_t fileImageBytes, ImageReadInfo* info)
{
    clearImageError();
    if (!path) {
        setImageError("no path");
        return nullptr;
    }
    ImageFormatId format = formatFromExtension(path);

    if (formatIsPreloaded(format) && (!fileImage || format == kFormatGzip)) {
        int64_t count = preloadFileImage(path, format, cachedRead);
        if (count == 0) {
            PathStatus status = pathStatus(path);
            if (status.kind == PathKind::Missing) {
                setImageError("cannot open the file");
                return nullptr;
            }
            if (status.kind == PathKind::Directory) {
                setImageError("is a directory");
                return nullptr;
            }
            fileImage = nullptr;
            fileImageBytes = 0;
        } else {
            // -1: a gzip stream that could not be opened; the format stays gzip and fails below.
            fileImage = preloadBlockData();
            fileImageBytes = count > 0 ? std::size_t(count) : 0;
        }
    }

    const FormatEntry* entry = findFormat(format);
    struct OwnedBlock {
        uint8_t* block = nullptr;
        ~OwnedBlock() { std::free(block); }
    } owned;
    std::size_t capacity = SIZE_MAX;
    if (!pixels) {
        int32_t queriedWidth = 0, queriedHeight = 0, queriedChannels = 0;
        if (queryImageSize(path, queriedWidth, queriedHeight, queriedChannels) < 0)
            return nullptr;
        uint64_t bytesPerPixel = wantChannels < 5 ? 4 : uint64_t(wantChannels);
        uint64_t bytes = 0;
        if (queriedWidth <= 0 || queriedHeight <= 0 ||
            !multiplyChecked(bytesPerPixel, uint64_t(queriedWidth), bytes) ||
            !multiplyChecked(bytes, uint64_t(queriedHeight), bytes) ||
            !addChecked(bytes, 8192, bytes) || bytes > SIZE_MAX) {
            setImageError("picture too large");
            return nullptr;
        }
        owned.block = static_cast<uint8_t*>(std::malloc(std::size_t(bytes)));
        if (!owned.block) {
            setImageError("out of memory");
            return nullptr;
        }
        pixels = owned.block;
        capacity = std::size_t(bytes);
    }

    ImageReadInfo& record = info ? *info : defaultImageReadInfo();
    record.format = format;
    record.sourceBits = 8;
    record.timeCode = -1;
    record.isYuv = 0;

    if (!entry || !entry->read) {
        setNoReaderError(format);
        return nullptr;
    }
    ReaderCall call;
    call.path = path;
    call.pixels = pixels;
    call.pixelCapacity = capacity;
    call.fileImage = fileImage;
    call.fileImageBytes = fileImage ? fileImageBytes : 0;
    call.wantChannels = wantChannels;
    call.info = &record;
    if (!entry->read(call)) {
        if (!hasImageError())
            setImageError("cannot decode the %s file", entry->name);
        return nullptr;
    }

    std::size_t pixelCount = std::size_t(call.width) * std::size_t(call.height);
    if (wantChannels == 4 && call.storedChannels == 3)
        widenRgbToRgba(pixels, pixelCount);
    else if (wantChannels == 3 && call.storedChannels == 4 && call.channels == 4)
        narrowRgbaToRgb(pixels, pixelCount);

    width = call.width;
    height = call.height;
    channels = call.channels;
    owned.block = nullptr;  // the caller owns it now
    return pixels;
}
