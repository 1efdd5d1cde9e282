// Helpers every format reader shares.

#include "imageio/image_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/file_read.h"

namespace {
// Each thread has its own failure text, so a read on one thread never overwrites or clears
// another's; setImageError keeps at most 255 characters plus the terminator.
thread_local char lastError[256] = "";
}

void setImageError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts an over-long text to fit the buffer and always terminates it.
    std::vsnprintf(lastError, sizeof lastError, format, arguments);
    va_end(arguments);
}

void clearImageError()
{
    // An empty text is what hasImageError and imageLastError treat as "no failure".
    lastError[0] = '\0';
}

bool hasImageError()
{
    return lastError[0] != '\0';
}

const char* imageLastError()
{
    return lastError;
}

// The checks run in order: non-positive sides, then each side, then the total. Both sides are at
// most 65535 by the third test, so the product fits in int64. For example, 65535 x 65535 passes
// the side test but is 4294836225 pixels, above 2^28, and is refused.
bool checkImageDimensions(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0) {
        setImageError("invalid picture size %lld x %lld", (long long)width, (long long)height);
        return false;
    }
    if (width > kMaxImageSide || height > kMaxImageSide) {
        setImageError("picture too large: %lld x %lld pixels, more than the limit of %lld pixels a side",
                      (long long)width, (long long)height, (long long)kMaxImageSide);
        return false;
    }
    if (width * height > kMaxImagePixels) {
        setImageError("picture too large: %lld x %lld pixels, more than the limit of %lld pixels",
                      (long long)width, (long long)height, (long long)kMaxImagePixels);
        return false;
    }
    return true;
}

// A size query without a block skips allocation, since the default pixelCapacity of SIZE_MAX
// passes the capacity test. For 100 x 50 with 3 stored and wantChannels 4, the allocation is 5000
// x 3 + 8192 = 23192 bytes. With wantChannels 6, it is 5000 x 6 + 8192 = 38192 bytes.
bool ReaderCall::setLayout(int64_t pictureWidth, int64_t pictureHeight, int32_t decoded, int32_t stored)
{
    if (!checkImageDimensions(pictureWidth, pictureHeight))
        return false;
    // Dimensions are checked, so this cannot overflow.
    const uint64_t pixelCount = uint64_t(pictureWidth) * uint64_t(pictureHeight);
    const uint64_t bytes = pixelCount * uint64_t(stored);
    if (!pixels && !sizeOnly) {
        // More when the caller asks for more than four samples a pixel.
        const uint64_t reserved = pixelCount * uint64_t(std::max(stored, wantChannels < 5 ? 0 : wantChannels)) + 8192;
        // This can only be true where size_t is narrower than 64 bits.
        if (reserved > SIZE_MAX) {
            setImageError("picture too large");
            return false;
        }
        allocated = static_cast<uint8_t*>(std::malloc(std::size_t(reserved)));
        if (!allocated) {
            setImageError("out of memory");
            return false;
        }
        // Keeping the block in `allocated` lets the reader's caller free it if a later step fails.
        pixels = allocated;
        pixelCapacity = std::size_t(reserved);
    } else if (bytes > pixelCapacity) {
        setImageError("pixel block of %zu bytes too small for %lld x %lld x %d", pixelCapacity,
                      (long long)pictureWidth, (long long)pictureHeight, int(stored));
        return false;
    }
    recordLayout(pictureWidth, pictureHeight, decoded, stored);
    return true;
}

void ReaderCall::recordLayout(int64_t pictureWidth, int64_t pictureHeight, int32_t decoded, int32_t stored)
{
    width = int32_t(pictureWidth);
    height = int32_t(pictureHeight);
    channels = decoded;
    storedChannels = stored;
    // A header count the reader set before this call is kept.
    if (headerChannels == 0)
        headerChannels = decoded;
}

bool ReaderCall::beginStream(int64_t pictureWidth, int64_t pictureHeight, int32_t decoded, int32_t stored,
                             bool topRowFirst)
{
    if (!checkImageDimensions(pictureWidth, pictureHeight))
        return false;
    // Three-sample rows are refused here, so a streaming reader must store 1, 2 or 4 samples a
    // pixel.
    if (!sink || !(stored == 1 || stored == 2 || stored == 4)) {
        setImageError("cannot hand over rows of %d samples", int(stored));
        return false;
    }
    recordLayout(pictureWidth, pictureHeight, decoded, stored);
    if (!sink->beginRows(width, height, stored, topRowFirst)) {
        // A text the sink set itself is kept rather than replaced.
        if (!hasImageError())
            setImageError("the rows of a %d x %d picture cannot be taken", width, height);
        return false;
    }
    streamed = true;
    streamedTopRowFirst = topRowFirst;
    return true;
}

bool ReaderCall::putStreamRows(const uint8_t* rows, int32_t count)
{
    // `sink` is not checked here, so this must only follow a successful beginStream.
    if (!sink->takeRows(rows, count)) {
        if (!hasImageError())
            setImageError("the picture's rows cannot be taken");
        return false;
    }
    return true;
}

void setUnreadablePathError(const char* path, uint64_t limit)
{
    // The path is examined only after opening failed, to choose the failure text.
    PathStatus status = pathStatus(path);
    switch (status.kind) {
    case PathKind::Missing:
        setImageError("cannot open the file");
        return;
    case PathKind::Directory:
        setImageError("is a directory");
        return;
    case PathKind::Other:
        setImageError("not a regular file");
        return;
    case PathKind::File:
        // With the default limit of UINT64_MAX, as openForReading uses it, a regular file always
        // gets "cannot read the file".
        if (status.size > limit)
            setImageError("file too large (%llu bytes)", (unsigned long long)status.size);
        else
            setImageError("cannot read the file");
        return;
    }
}

FileHandle openForReading(const char* path)
{
    FileHandle file(openRegularFileStream(path));
    if (!file)
        setUnreadablePathError(path);
    return file;
}

FileHandle openWithLength(const char* path, uint64_t& length)
{
    FileHandle file = openForReading(path);
    if (!file)
        return nullptr;
    // Starting at -1 makes a failed seek to the end fall into the end < 0 test below.
    long end = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0)
        end = std::ftell(file.get());
    // Rewinding lets readers start at offset 0. On failure, returning null destroys the handle,
    // which closes the stream.
    if (end < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        setImageError("cannot read the file");
        return nullptr;
    }
    length = uint64_t(end);
    return file;
}
