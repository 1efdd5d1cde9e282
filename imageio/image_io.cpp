// Format choice, file preloading, dispatch to the format readers and the RGB <-> RGBA
// conversion that follows them.

#include "imageio/image_io.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>
#include <zlib.h>

#include "imageio/image_reader.h"
#include "imageio/library_readers.h"
#include "imageio/preload.h"
#include "platform/file_read.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROLVEX_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ROLVEX_ADDRESS_SANITIZER 1
#endif
#ifdef ROLVEX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Where a reader gets its bytes (the `input` column of formats.def).
enum class FormatInput {
    FileImage,  // read into a block of the call's own before the reader runs
    WholeFile,  // read whole by path into memory when the call has no bytes
    Path,       // a library adapter opens the path itself when the call has no bytes
};

constexpr std::size_t kMostExtensions = 2;

struct FormatEntry {
    ImageFormatId format;
    const char* name;
    const char* extensions[kMostExtensions];
    FormatInput input;
    ImageReader read;  // null for gzip: the inner name decides
    bool listedInFolders;
};

constexpr ImageReader noReader = nullptr;

#define ROLVEX_UNPACK(...) __VA_ARGS__
constexpr FormatEntry kFormats[] = {
#define ROLVEX_FORMAT(id, number, name, extensions, input, reader, folders, fuzz) \
    {kFormat##id, name, {ROLVEX_UNPACK extensions}, FormatInput::input, reader, folders != 0},
#include "imageio/formats.def"
#undef ROLVEX_FORMAT
};
#undef ROLVEX_UNPACK

const FormatEntry* findFormat(ImageFormatId format)
{
    for (const FormatEntry& entry : kFormats) {
        if (entry.format == format)
            return &entry;
    }
    return nullptr;
}

// Sets the failure text for a format that has no reader: gzip whose inner name is of no
// format, or no format at all.
void setNoReaderError(ImageFormatId format)
{
    if (format == kFormatGzip)
        setImageError("gzip-compressed file of an unreadable kind");
    else
        setImageError("unknown file type");
}

// --- File images ---------------------------------------------------------------------------

}  // namespace

bool FileImage::reserve(std::size_t bytes)
{
    release();
    block_ = static_cast<uint8_t*>(allocatePageAlignedBlock(bytes));
    blockBytes_ = block_ ? bytes : 0;
    if (!block_)
        setImageError("cannot allocate %zu bytes for the file", bytes);
    return block_ != nullptr;
}

void FileImage::release()
{
    // AddressSanitizer does not watch mapped memory by itself; the poisoned tail must be
    // lifted before the pages go back, or a later mapping at the same place would inherit it.
#ifdef ROLVEX_ADDRESS_SANITIZER
    if (block_)
        ASAN_UNPOISON_MEMORY_REGION(block_, blockBytes_);
#endif
    releasePageAlignedBlock(block_, blockBytes_);
    block_ = nullptr;
    blockBytes_ = 0;
    count_ = 0;
}

int64_t FileImage::load(const char* path, ImageFormatId& format, int32_t cachedRead)
{
    release();
    int64_t count = format == kFormatGzip ? loadGzip(path, format) : loadFile(path, cachedRead);
    count_ = count > 0 ? std::size_t(count) : 0;
#ifdef ROLVEX_ADDRESS_SANITIZER
    if (block_)
        ASAN_POISON_MEMORY_REGION(block_ + count_, blockBytes_ - count_);
#endif
    return count;
}

int64_t FileImage::loadGzip(const char* path, ImageFormatId& format)
{
    // zlib opens the path itself: refuse what is not a regular file first.
    if (pathStatus(path).kind != PathKind::File)
        return -1;
    gzFile stream = gzopen(path, "rb");
    if (!stream)
        return -1;
    // The inflated size is not known beforehand: map the whole capacity, of which the
    // system backs only the pages written.
    if (!reserve(kPreloadCapacity)) {
        gzclose(stream);
        return 0;
    }
    // Bounded by the block: a small file that inflates without end stops here.
    int64_t total = 0;
    int count = 0;
    while (std::size_t(total) < kPreloadCapacity) {
        count = gzread(stream, block_ + total, unsigned(kPreloadCapacity - std::size_t(total)));
        if (count <= 0)
            break;
        total += count;
    }
    gzclose(stream);
    // gzread fails on damaged data (a stream that merely ends early just stops): whatever
    // inflated before the damage is not the picture.
    if (count < 0) {
        setImageError("gzip-compressed data are corrupt");
        return kPreloadCorruptGzip;
    }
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

int64_t FileImage::loadFile(const char* path, int32_t cachedRead)
{
    ReadOnlyFile file;
    if (!file.open(path, cachedRead == 0))
        return 0;
    // Whole pages, as unbuffered reads require, one more than the file needs so that a file
    // of whole pages still ends inside the block; never more than the capacity.
    const std::size_t pageSize = memoryPageSize();
    const uint64_t size = std::min<uint64_t>(file.size(), kPreloadCapacity);
    const std::size_t blockBytes = pageSize * (std::size_t(size) / pageSize + 1);
    if (!reserve(blockBytes))
        return 0;
    const std::size_t request = std::min(blockBytes, kPreloadCapacity);
    return int64_t(file.read(block_, request));
}

namespace {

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

// --- One read ------------------------------------------------------------------------------

// Formats of our own read by path are read whole; a picture within the limits never needs a
// larger file.
constexpr uint64_t kMaxWholeFileBytes = std::max<uint64_t>(kPreloadCapacity, uint64_t(kMaxImagePixels) * 4);

// The bytes a reader works on and where they came from.
struct Source {
    ImageFormatId format = kFormatUnknown;
    const char* path = "";  // "" when the name does not name the bytes (an inflated file)
    std::span<const uint8_t> input;
    const uint8_t* fileImage = nullptr;
    std::vector<uint8_t> wholeFile;  // holds `input` for formats of our own read by path
    FileImage preloaded;             // holds `input` for preloaded formats
};

// Classifies `path` and gets the bytes its format asks for: the preloaded (or inflated) file
// image, the caller's file image, the whole file, or none for a library that opens the path.
// False, with a failure text, when the path cannot be read.
bool openSource(const char* path, int32_t cachedRead, const uint8_t* fileImage, std::size_t fileImageBytes,
                Source& source)
{
    source.format = formatFromExtension(path);
    source.path = path;
    const FormatEntry* entry = findFormat(source.format);
    bool gzip = source.format == kFormatGzip;
    bool preload = entry && entry->input == FormatInput::FileImage && (!fileImage || gzip);
    // Refused before anything opens it: a FIFO named like a picture would hang the read.
    if ((preload || (entry && !fileImage)) && pathStatus(path).kind != PathKind::File) {
        setUnreadablePathError(path);
        return false;
    }
    if (preload) {
        int64_t count = source.preloaded.load(path, source.format, cachedRead);
        if (count == kPreloadCorruptGzip)
            return false;
        if (count == 0) {
            // An empty file gives no file image; the reader then fails on its own terms.
            if (pathStatus(path).kind != PathKind::File) {
                setUnreadablePathError(path);
                return false;
            }
        } else {
            // -1: a gzip stream that could not be opened; the format stays gzip and fails.
            source.fileImage = source.preloaded.data();
            source.input = std::span<const uint8_t>(source.preloaded.data(), source.preloaded.size());
        }
        if (gzip)
            source.path = "";
        return true;
    }
    if (fileImage) {
        source.fileImage = fileImage;
        source.input = std::span<const uint8_t>(fileImage, fileImageBytes);
        return true;
    }
    if (entry && entry->input == FormatInput::WholeFile) {
        if (!readWholeFile(path, kMaxWholeFileBytes, source.wholeFile)) {
            setUnreadablePathError(path, kMaxWholeFileBytes);
            return false;
        }
        source.input = source.wholeFile;
    }
    return true;
}

// Runs the format's reader over the source: a size query (`size` given) or a read.
bool runReader(const Source& source, ReaderCall& call)
{
    const FormatEntry* entry = findFormat(source.format);
    if (!entry || !entry->read) {
        setNoReaderError(source.format);
        return false;
    }
    call.path = source.path;
    call.input = source.input;
    call.fileImage = source.fileImage;
    if (!entry->read(call)) {
        if (!hasImageError())
            setImageError(call.sizeOnly ? "unreadable %s header" : "cannot decode the %s file", entry->name);
        return false;
    }
    return true;
}

bool querySource(const Source& source, int32_t wantChannels, PictureSize& size)
{
    ReaderCall call;
    call.wantChannels = wantChannels;
    call.sizeOnly = true;
    if (!runReader(source, call))
        return false;
    size.width = call.width;
    size.height = call.height;
    size.channels = call.headerChannels;
    size.storedChannels = call.storedChannels;
    return true;
}

struct OwnedBlock {
    uint8_t* block = nullptr;
    ~OwnedBlock() { std::free(block); }
};

// Everything after the bytes are there: the reader (which allocates the pixel block when the
// caller gave none, once it knows the picture's size, or hands its rows to call.sink) and the
// channel conversion. `owned` takes the block the reader allocated.
bool readSource(const Source& source, ReaderCall& call, ImageReadInfo* info, OwnedBlock& owned)
{
    ImageReadInfo& record = info ? *info : defaultImageReadInfo();
    record.format = source.format;
    record.sourceBits = 8;
    record.timeCode = -1;
    record.isYuv = 0;
    call.info = &record;
    const bool read = runReader(source, call);
    owned.block = call.allocated;
    if (!read)
        return false;
    if (call.streamed)
        return true;

    std::size_t pixelCount = std::size_t(call.width) * std::size_t(call.height);
    if (call.wantChannels == 4 && call.storedChannels == 3) {
        if (pixelCount > call.pixelCapacity / 4) {
            setImageError("pixel block too small for RGBA");
            return false;
        }
        widenRgbToRgba(call.pixels, pixelCount);
        call.storedChannels = 4;
    } else if (call.wantChannels == 3 && call.storedChannels == 4 && call.channels == 4) {
        narrowRgbaToRgb(call.pixels, pixelCount);
        call.storedChannels = 3;
    }
    return true;
}

uint8_t* decodeSource(const Source& source, int32_t& width, int32_t& height, int32_t& channels,
                      int32_t wantChannels, uint8_t* pixels, std::size_t capacity, ImageReadInfo* info)
{
    ReaderCall call;
    call.pixels = pixels;
    call.pixelCapacity = capacity;
    call.wantChannels = wantChannels;
    OwnedBlock owned;
    if (!readSource(source, call, info, owned))
        return nullptr;
    width = call.width;
    height = call.height;
    channels = call.channels;
    owned.block = nullptr;  // the caller owns it now
    return call.pixels;
}

// The read of readImageRows: streamed by readers that can, else the whole block handed over.
bool decodeSourceRows(const Source& source, ImageRowSink& sink, int32_t& channels, ImageReadInfo* info)
{
    ReaderCall call;
    call.wantChannels = 4;
    call.sink = &sink;
    OwnedBlock owned;
    if (!readSource(source, call, info, owned))
        return false;
    if (!call.streamed) {
        if (!(call.storedChannels == 1 || call.storedChannels == 2 || call.storedChannels == 4)) {
            setImageError("cannot hand over rows of %d samples", int(call.storedChannels));
            return false;
        }
        if (!sink.beginRows(call.width, call.height, call.storedChannels, false) ||
            !sink.takeRows(call.pixels, call.height)) {
            if (!hasImageError())
                setImageError("the picture's rows cannot be taken");
            return false;
        }
    }
    channels = call.channels;
    return true;
}

}  // namespace

// --- Preload interface -------------------------------------------------------------------

bool formatIsPreloaded(ImageFormatId format)
{
    const FormatEntry* entry = findFormat(format);
    return entry && entry->input == FormatInput::FileImage;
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
    for (const FormatEntry& entry : kFormats) {
        for (const char* known : entry.extensions) {
            if (known && std::strcmp(lowered, known) == 0)
                return entry.format;
        }
    }
    return kFormatUnknown;
}

bool formatListedInFolders(ImageFormatId format)
{
    const FormatEntry* entry = findFormat(format);
    return entry && entry->listedInFolders;
}

ImageReadInfo& defaultImageReadInfo()
{
    // One per thread: reads on several threads without a record of their own would otherwise
    // all write their results into one.
    thread_local ImageReadInfo record;
    return record;
}

int queryImageSize(const char* path, int32_t& width, int32_t& height, int32_t& channels)
{
    return withoutExceptions(-1, [&] {
        clearImageError();
        if (!path) {
            setImageError("no path");
            return -1;
        }
        Source source;
        PictureSize size;
        if (!openSource(path, 1, nullptr, 0, source) || !querySource(source, 0, size))
            return -1;
        width = size.width;
        height = size.height;
        channels = size.channels;
        return 0;
    });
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
    return withoutExceptions<uint8_t*>(nullptr, [&]() -> uint8_t* {
        clearImageError();
        if (!path) {
            setImageError("no path");
            return nullptr;
        }
        Source source;
        if (!openSource(path, cachedRead, fileImage, fileImageBytes, source))
            return nullptr;
        return decodeSource(source, width, height, channels, wantChannels, pixels, SIZE_MAX, info);
    });
}

bool readImageRows(const char* path, int32_t cachedRead, ImageRowSink& sink, int32_t& channels,
                   ImageReadInfo* info)
{
    return withoutExceptions(false, [&] {
        clearImageError();
        if (!path) {
            setImageError("no path");
            return false;
        }
        Source source;
        if (!openSource(path, cachedRead, nullptr, 0, source))
            return false;
        return decodeSourceRows(source, sink, channels, info);
    });
}

bool decodeImageRowsFromMemory(ImageFormatId format, std::span<const uint8_t> bytes, ImageRowSink& sink,
                               int32_t& channels, ImageReadInfo* info)
{
    return withoutExceptions(false, [&] {
        clearImageError();
        Source source;
        source.format = format;
        source.input = bytes;
        return decodeSourceRows(source, sink, channels, info);
    });
}

bool queryImageSizeFromMemory(ImageFormatId format, std::span<const uint8_t> bytes, int32_t wantChannels,
                              PictureSize& size)
{
    return withoutExceptions(false, [&] {
        clearImageError();
        Source source;
        source.format = format;
        source.input = bytes;
        return querySource(source, wantChannels, size);
    });
}

uint8_t* decodeImageFromMemory(ImageFormatId format, std::span<const uint8_t> bytes, int32_t& width,
                               int32_t& height, int32_t& channels, int32_t wantChannels, uint8_t* pixels,
                               std::size_t capacity, ImageReadInfo* info)
{
    return withoutExceptions<uint8_t*>(nullptr, [&]() -> uint8_t* {
        clearImageError();
        Source source;
        source.format = format;
        source.input = bytes;
        return decodeSource(source, width, height, channels, wantChannels, pixels, pixels ? capacity : SIZE_MAX, info);
    });
}
