#pragma once

#include <cstdint>
#include <span>

#include "core/image_slot.h"
#include "imageio/image_io.h"

class SlotResampler;

// Decodes `path` and fits it to the slot size (2048 x 1024 RGBA, bottom row first) with
// `resampler`. Null when the file cannot be read or decoded or memory runs out. Safe on any thread as long as each thread brings its own
// resampler: the image library keeps no shared state for the formats a folder holds.
PixelBlock decodeSlotPicture(const char* path, SlotResampler& resampler);

// The same over a file's bytes in memory, read as `format` (tests, fuzzers).
PixelBlock decodeSlotPictureFromMemory(ImageFormatId format, std::span<const uint8_t> bytes,
                                       SlotResampler& resampler);

// Gives `slot` a decoded slot-size picture and the path it came from.
void takeSlotPicture(ImageSlot& slot, const char* path, PixelBlock pixels);
