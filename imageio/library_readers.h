#pragma once

// The readers that drive libjpeg, libpng and libtiff: their size queries over bytes in memory
// (the readers themselves take the bytes through ReaderCall::input) and the memory budget they
// give the libraries.

#include <cstdint>
#include <span>

#include "imageio/image_reader.h"

// Working memory a library may take for one picture beside the pixel block: what the picture
// at hand needs plus this margin for row buffers and tables, and never more than
// kMaxLibraryMemory, which holds the coefficients of a progressive three-component JPEG of
// kMaxImagePixels (two bytes a sample). A larger need fails cleanly inside the library.
constexpr uint64_t kLibraryMemoryMargin = uint64_t(64) << 20;
constexpr uint64_t kMaxLibraryMemory = uint64_t(kMaxImagePixels) * 3 * 2 + kLibraryMemoryMargin;

// The size queries of jpeg.cpp, png.cpp and tiff.cpp over the file's bytes instead of a path:
// 0 on success, -1 (with a failure text) when the header is unreadable or refused.
int queryJpegSizeFromBytes(std::span<const uint8_t> bytes, int32_t& width, int32_t& height, int32_t& channels);
int queryPngSizeFromBytes(std::span<const uint8_t> bytes, int32_t& width, int32_t& height, int32_t& channels);
int queryTiffSizeFromBytes(std::span<const uint8_t> bytes, int32_t& width, int32_t& height, int32_t& channels);
