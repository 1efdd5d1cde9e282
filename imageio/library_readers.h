#pragma once

// What the readers that drive libjpeg, libpng and libtiff share: the memory budget they give
// the libraries.

#include <cstdint>
#include <span>

#include "imageio/image_reader.h"

// Working memory a library may take for one picture beside the pixel block: what the picture
// at hand needs plus this margin for row buffers and tables, and never more than
// kMaxLibraryMemory, which holds the coefficients of a progressive three-component JPEG of
// kMaxImagePixels (two bytes a sample). A larger need fails cleanly inside the library.
constexpr uint64_t kLibraryMemoryMargin = uint64_t(64) << 20;
constexpr uint64_t kMaxLibraryMemory = uint64_t(kMaxImagePixels) * 3 * 2 + kLibraryMemoryMargin;
