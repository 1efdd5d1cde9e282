#pragma once

// What the format readers share: the call readImage makes, the limits every picture is held
// to, overflow-checked size arithmetic, the per-thread failure text and the memory entry
// point of tests and fuzzers. A reader of our own also uses byte_cursor.h, run_length.h and
// row_writer.h.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <span>

#include "imageio/image_io.h"

// Pictures larger than this are refused whatever the file says. 2^28 pixels is a 16384 x 16384
// picture, still above a 21600 x 10800 world map.
constexpr int64_t kMaxImageSide = 65535;
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;

// Most bytes of decoded data one stored byte can give, for the codecs with such a bound:
// deflate (a 258-byte match coded in two bits) and the two-byte packets of PackBits-style
// run-length coding (a run of 128). A file claiming more than its bytes can hold is refused
// before anything is allocated; codecs without a bound (LZW, arithmetic coding ...) get none.
constexpr uint64_t kMaxDeflateExpansion = 1032;
constexpr uint64_t kMaxRunLengthExpansion = 64;

// One colour of a CMYK pixel whose samples are stored inverted (255 = no ink), as Adobe's
// files and Photoshop documents store them: what the ink and the black leave of the colour,
// (1 - C)(1 - K), rounded.
inline uint8_t colourLeftByInks(unsigned invertedInk, unsigned invertedBlack)
{
    return uint8_t((invertedInk * invertedBlack + 127) / 255);
}

// One reader run. readImage fills the request half; the reader fills the result half.
//
// A size query is the same call with `sizeOnly` set: the reader parses the header, checks
// what it claims against the bytes there are, records the picture's size and layout through
// setLayout and returns right after it. A read goes on to the pixels in the same pass, so a
// header is parsed, and a library decoder built, once per picture.
struct ReaderCall {
    // The file's name. Library adapters open it when `input` is empty; readers of our own
    // never do. Empty (never null) when decoding from memory.
    const char* path = "";
    // The pixel block, or null for setLayout to allocate it (see `allocated`).
    uint8_t* pixels = nullptr;
    // Bytes the pixel block holds; SIZE_MAX when the caller supplied it (its size is the
    // caller's promise).
    std::size_t pixelCapacity = SIZE_MAX;
    // The file's bytes: the file image read for the call (or the caller's), the whole file
    // read by path, or the bytes handed to decodeImageFromMemory. The one input of readers of
    // our own. Empty when a library adapter is to open `path`.
    std::span<const uint8_t> input;
    // Start of `input` when it is a file image (preloaded, inflated or the caller's), which
    // the JPEG and TIFF readers refuse; null otherwise.
    const uint8_t* fileImage = nullptr;
    // The layout readImage converts to afterwards (0, 3 or 4). A reader may store 3 or 4
    // samples per pixel directly instead of its decoded count when that saves a pass.
    int32_t wantChannels = 0;
    // Stop after setLayout: a size query.
    bool sizeOnly = false;
    ImageReadInfo* info = nullptr;

    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;        // decoded count, as readImage reports it
    int32_t storedChannels = 0;  // samples per pixel actually written
    // The count the size query reports when the header's own differs from the decoded one
    // (set before setLayout; 0 = the decoded count).
    int32_t headerChannels = 0;
    // The block setLayout allocated with malloc when `pixels` was null; the caller of the
    // reader frees it on failure.
    uint8_t* allocated = nullptr;
    // Where a read for readImageRows sends the rows. A reader that decodes rows in file order
    // checks it (`streams()`) and then calls beginStream in place of setLayout and hands its
    // rows over with putStreamRows; other readers fill a block as usual, which is handed over
    // whole afterwards.
    ImageRowSink* sink = nullptr;
    bool streamed = false;  // beginStream succeeded

    // The samples per pixel to store for a picture that decodes to `decoded` channels:
    // wantChannels when the reader can produce that layout directly (RGB <-> RGBA), else
    // `decoded`.
    int32_t layoutFor(int32_t decoded) const
    {
        bool convertible = (decoded == 3 && wantChannels == 4) || (decoded == 4 && wantChannels == 3);
        return convertible ? wantChannels : decoded;
    }
    // Records the picture's size and layout after checking it against the limits and the
    // pixel block; for a read without a block, allocates it (max(stored, wantChannels above
    // 4) bytes a pixel and 8192 more).
    bool setLayout(int64_t pictureWidth, int64_t pictureHeight, int32_t decoded, int32_t stored);
    // True when the read is to hand its rows to `sink` rather than fill a block.
    bool streams() const { return sink && !sizeOnly; }
    // setLayout for a streamed read: checks and records the layout as setLayout does, then
    // tells the sink. `stored` must be 1, 2 or 4, the rows' bytes per pixel.
    bool beginStream(int64_t pictureWidth, int64_t pictureHeight, int32_t decoded, int32_t stored,
                     bool topRowFirst);
    // The next `count` rows (width x storedChannels bytes each) to the sink.
    bool putStreamRows(const uint8_t* rows, int32_t count);
    // setLayout storing layoutFor(decoded): what a reader that writes through RowWriter does.
    bool setPicture(int64_t pictureWidth, int64_t pictureHeight, int32_t decoded)
    {
        return setLayout(pictureWidth, pictureHeight, decoded, layoutFor(decoded));
    }


private:
    // Keeps a checked layout: the size, the decoded and stored channels, and the header's
    // channel count where the reader gave none.
    void recordLayout(int64_t pictureWidth, int64_t pictureHeight, int32_t decoded, int32_t stored);
};

// Returns false with a failure text set. Listed with its format in imageio/formats.def.
using ImageReader = bool (*)(ReaderCall& call);

// The readers, each in the file named after its format.
bool readJpegImage(ReaderCall& call);
bool readPngImage(ReaderCall& call);
bool readTiffImage(ReaderCall& call);
bool readBmpImage(ReaderCall& call);
bool readSgiImage(ReaderCall& call);
bool readTgaImage(ReaderCall& call);
bool readHdrImage(ReaderCall& call);
bool readPsdImage(ReaderCall& call);
bool readIffImage(ReaderCall& call);
bool readYuvImage(ReaderCall& call);
bool readCineonImage(ReaderCall& call);
bool readDpxImage(ReaderCall& call);
bool readSqfImage(ReaderCall& call);
bool readExrImage(ReaderCall& call);
bool readJpeg2000Image(ReaderCall& call);

// What a size query found: the picture's size, its decoded channels and the samples per pixel
// its reader stores for the wanted layout.
struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t storedChannels = 0;
    // Bytes of pixels the reader writes.
    std::size_t pixelBytes() const { return std::size_t(width) * std::size_t(height) * std::size_t(storedChannels); }
};

// The size query of `format` over the file's bytes: its reader with `sizeOnly`.
bool queryImageSizeFromMemory(ImageFormatId format, std::span<const uint8_t> bytes, int32_t wantChannels,
                              PictureSize& size);

// readImageRows over the file's bytes in memory (tests).
bool decodeImageRowsFromMemory(ImageFormatId format, std::span<const uint8_t> bytes, ImageRowSink& sink,
                               int32_t& channels, ImageReadInfo* info);

// readImage's steps after preloading, over the file's bytes in memory: the reader (which
// checks the pixel block against the picture, or allocates it), the result fields and the
// channel conversion. `pixels` holds `capacity` bytes; null lets the library allocate (with malloc,
// as readImage does). Reaches every reader without the file system (tests, fuzzers).
uint8_t* decodeImageFromMemory(ImageFormatId format, std::span<const uint8_t> bytes, int32_t& width,
                               int32_t& height, int32_t& channels, int32_t wantChannels, uint8_t* pixels,
                               std::size_t capacity, ImageReadInfo* info);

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

// Runs `steps` and turns an exception from inside (std::bad_alloc from a container, an
// outside library's own exceptions) into a failure text and `failed`: nothing escapes the
// image library's entry points.
template <class Result, class Steps>
Result withoutExceptions(Result failed, Steps&& steps) noexcept
{
    try {
        return steps();
    } catch (const std::bad_alloc&) {
        setImageError("out of memory");
    } catch (const std::exception& error) {
        setImageError("%s", error.what());
    } catch (...) {
        setImageError("unexpected failure");
    }
    return failed;
}

// Sets the failure text for a path that could not be read: missing, a directory, not a
// regular file, larger than `limit` bytes, or unreadable.
void setUnreadablePathError(const char* path, uint64_t limit = UINT64_MAX);

// Open files. Byte reads go through platform/file_read.h (ReadOnlyFile, readWholeFile), the
// one owner of a descriptor. FileHandle is the one owner of a stdio stream, which only the
// libraries that read through one (libjpeg, libpng) get. Both refuse what is not a regular
// file.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Opens `path` for binary reading, recording why when it cannot.
FileHandle openForReading(const char* path);
// openForReading, and the file's length in bytes (the position stays at the start); null,
// with a failure text, when either fails.
FileHandle openWithLength(const char* path, uint64_t& length);
