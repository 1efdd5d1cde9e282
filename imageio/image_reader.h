#pragma once

// What the format readers share: the call readImage makes, the limits every picture is held
// to, overflow-checked size arithmetic and the per-thread failure text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

#include "imageio/image_io.h"

// Pictures larger than this are refused whatever the file says. 2^28 pixels is a 16384 x 16384
// picture, still above a 21600 x 10800 world map.
constexpr int64_t kMaxImageSide = 65535;
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;

// One reader run. readImage fills the request half; the reader fills the result half.
struct ReaderCall {
    const char* path = nullptr;
    uint8_t* pixels = nullptr;
    // Bytes the pixel block holds; SIZE_MAX when the caller supplied it (its size is the
    // caller's promise).
    std::size_t pixelCapacity = SIZE_MAX;
    const uint8_t* fileImage = nullptr;  // null when there is none
    std::size_t fileImageBytes = 0;      // never read past this
    // The file's bytes when the reader decodes from memory instead of opening `path` (the
    // internal memory entry point of tests and fuzzers); empty to read as readImage says.
    std::span<const uint8_t> input;
    // The layout readImage converts to afterwards (0, 3 or 4). A reader may store 3 or 4
    // samples per pixel directly instead of its decoded count when that saves a pass.
    int32_t wantChannels = 0;
    ImageReadInfo* info = nullptr;

    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;        // decoded count, as readImage reports it
    int32_t storedChannels = 0;  // samples per pixel actually written

    // The samples per pixel to store for a picture that decodes to `decoded` channels:
    // wantChannels when the reader can produce that layout directly (RGB <-> RGBA), else
    // `decoded`.
    int32_t layoutFor(int32_t decoded) const
    {
        bool convertible = (decoded == 3 && wantChannels == 4) || (decoded == 4 && wantChannels == 3);
        return convertible ? wantChannels : decoded;
    }
    // Records the picture's size and layout after checking that it fits the pixel block.
    bool setLayout(int64_t pictureWidth, int64_t pictureHeight, int32_t decoded, int32_t stored);
};

using ImageReader = bool (*)(ReaderCall& call);
using ImageSizeQuery = int (*)(const char* path, int32_t& width, int32_t& height, int32_t& channels);

// The readers. Each lives in the file named after its format.
bool readJpegImage(ReaderCall& call);
int queryJpegSize(const char* path, int32_t& width, int32_t& height, int32_t& channels);
bool readPngImage(ReaderCall& call);
int queryPngSize(const char* path, int32_t& width, int32_t& height, int32_t& channels);
bool readTiffImage(ReaderCall& call);
int queryTiffSize(const char* path, int32_t& width, int32_t& height, int32_t& channels);
bool readBmpImage(ReaderCall& call);
int queryBmpSize(const char* path, int32_t& width, int32_t& height, int32_t& channels);

// Failure text for imageLastError(). Printf-style; the text is cut at 255 bytes.
void setImageError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void clearImageError();
bool hasImageError();

// Refuses (with a failure text) sizes outside 1..kMaxImageSide per side or above
// kMaxImagePixels in all.
bool checkImageDimensions(int64_t width, int64_t height);

// a x b, or false when it does not fit in 64 bits.
inline bool multiplyChecked(uint64_t a, uint64_t b, uint64_t& product)
{
    return !__builtin_mul_overflow(a, b, &product);
}
inline bool addChecked(uint64_t a, uint64_t b, uint64_t& sum)
{
    return !__builtin_add_overflow(a, b, &sum);
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Opens `path` for binary reading, recording why when it cannot.
FileHandle openForReading(const char* path);
// Length of an open file in bytes (the position is put back to the start); -1 when unknown.
int64_t fileLength(FILE* file);
