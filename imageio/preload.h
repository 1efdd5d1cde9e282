#pragma once

#include <cstddef>
#include <cstdint>

#include "imageio/image_io.h"

// The process-wide block that receives a whole file (or a decompressed gzip stream) before a
// reader parses it: 192 MiB + 8 KiB, allocated on first use and kept.
constexpr std::size_t kPreloadCapacity = 201334784;

// True for the formats readImage reads into memory before running their reader.
bool formatIsPreloaded(ImageFormatId format);

// What preloadFileImage returns for a gzip file whose compressed data are corrupt; the
// failure text says so.
constexpr int64_t kPreloadCorruptGzip = -2;

// Reads `path` into the preload block under its lock. Returns the byte count: 0 when
// nothing could be read, -1 for a gzip file whose stream cannot be opened,
// kPreloadCorruptGzip for one whose data do not inflate. For a gzip file
// that decompressed to at least one byte, `format` becomes the format of the name without its
// last extension. The bytes stay valid until the next preload. Under AddressSanitizer the
// rest of the block is poisoned until then, so a read past the file image is reported.
int64_t preloadFileImage(const char* path, ImageFormatId& format, int32_t cachedRead);

// Start of the preload block, null before the first preload.
const uint8_t* preloadBlockData();
