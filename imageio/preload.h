#pragma once

#include <cstddef>
#include <cstdint>

#include "imageio/image_io.h"

// The most bytes a file image holds: 192 MiB + 8 KiB. A longer file is read only that far; a
// gzip stream is inflated only that far.
constexpr std::size_t kPreloadCapacity = 201334784;

// True for the formats readImage reads into memory before running their reader.
bool formatIsPreloaded(ImageFormatId format);

// What FileImage::load returns for a gzip file whose compressed data are corrupt; the
// failure text says so.
constexpr int64_t kPreloadCorruptGzip = -2;

// The bytes of one file read into memory, owned by the read that asked for them: reads on
// several threads never parse each other's bytes. The block is page-aligned (unbuffered
// reads need that) and released with the object. Under AddressSanitizer the block's bytes
// after the file image are poisoned, so a reader that reads past the file is reported.
class FileImage {
public:
    FileImage() = default;
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;
    ~FileImage() { release(); }

    // Reads `path` into a block of this object's own. Returns the byte count: 0 when nothing
    // could be read, -1 for a gzip file whose stream cannot be opened, kPreloadCorruptGzip for
    // one whose data do not inflate. For a gzip file that
    // decompressed to at least one byte, `format` becomes the format of the name without its
    // last extension.
    int64_t load(const char* path, ImageFormatId& format, int32_t cachedRead);

    // Null before a successful load.
    const uint8_t* data() const { return block_; }
    std::size_t size() const { return count_; }

private:
    bool reserve(std::size_t bytes);
    void release();
    int64_t loadGzip(const char* path, ImageFormatId& format);
    int64_t loadFile(const char* path, int32_t cachedRead);

    uint8_t* block_ = nullptr;
    std::size_t blockBytes_ = 0;
    std::size_t count_ = 0;
};
