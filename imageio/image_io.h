#pragma once

#include <cstddef>
#include <cstdint>

// Format number chosen from a file name's extension (imageio/formats.def names them all).
using ImageFormatId = int32_t;

enum : ImageFormatId {
    kFormatUnknown = -1,
#define ROLVEX_FORMAT(id, number, ...) kFormat##id = number,
#include "imageio/formats.def"
#undef ROLVEX_FORMAT
};

// Optional read requests and results.
struct ImageReadInfo {
    float filmGamma = 0.0f;
    float exposure = 0.0f;
    int32_t toneMode = 0;
    int32_t dciConvert = 0;
    int32_t applyChangeList = 0;
    int32_t format = -1;
    int32_t sourceBits = 8;
    int32_t timeCode = -1;
    int32_t isYuv = 0;
};

ImageFormatId formatFromExtension(const char* path);

// True for the formats folder playback lists.
bool formatListedInFolders(ImageFormatId format);

// Decodes `path` into 8-bit samples, bottom row first. Returns the pixel block (the caller's
// `pixels`, or one allocated with malloc that the caller frees), or null on failure.
// wantChannels 0 keeps the decoded layout, 3 or 4 converts between RGB and RGBA. A path that
// is not a regular file (a FIFO, a device) is refused without being opened.
uint8_t* readImage(const char* path, int32_t& width, int32_t& height, int32_t& channels,
                   int32_t wantChannels, int32_t cachedRead, uint8_t* pixels,
                   const uint8_t* fileImage, ImageReadInfo* info);

// The same with the length of the caller's `fileImage` stated; the form above takes the
// file's size on disk. Readers never read past fileImageBytes.
uint8_t* readImage(const char* path, int32_t& width, int32_t& height, int32_t& channels,
                   int32_t wantChannels, int32_t cachedRead, uint8_t* pixels,
                   const uint8_t* fileImage, std::size_t fileImageBytes, ImageReadInfo* info);

// Receives a picture's rows as they are decoded, in place of a pixel block (readImageRows).
class ImageRowSink {
public:
    virtual ~ImageRowSink() = default;
    // Once, before any row: the picture's size, the bytes per pixel of its rows (1 grey,
    // 2 grey + alpha, 4 RGBA) and which end they start from. False ends the read as a failure.
    virtual bool beginRows(int32_t width, int32_t height, int32_t bytesPerPixel, bool topRowFirst) = 0;
    // The next `count` rows, one after another. False ends the read as a failure.
    virtual bool takeRows(const uint8_t* rows, int32_t count) = 0;
};

// readImage with wantChannels 4, the rows going to `sink`. Readers that decode rows in file
// order (JPEG, PNG without interlacing, TIFF strips read scan line by scan line, Photoshop,
// OpenEXR, IFF tiles in bands, JPEG 2000) hand each batch over as it is decoded and never hold
// the whole picture; the others decode the whole
// picture first and hand over its block, bottom row first. The
// rows are the bytes readImage would return. `channels` is the decoded count, as readImage
// reports it; cachedRead as for readImage. False on failure (imageLastError says why); the
// sink may have had rows by then.
bool readImageRows(const char* path, int32_t cachedRead, ImageRowSink& sink, int32_t& channels,
                   ImageReadInfo* info);

// Reads only the header: 0 on success, -1 on failure.
int queryImageSize(const char* path, int32_t& width, int32_t& height, int32_t& channels);

// The record readImage uses when given none: the calling thread's own.
ImageReadInfo& defaultImageReadInfo();

// Why the last failed read on this thread failed, for command-line tools; empty after success.
const char* imageLastError();
