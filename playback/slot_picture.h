#pragma once

#include <cstdint>
#include <span>

#include "core/image_slot.h"
#include "imageio/image_io.h"

class SlotResampler;

// Where a picture larger than the slot is fitted: on the decoding thread, or on a second one
// while the decoder goes on (one picture on its own; folder loading keeps every core busy
// with a picture each already). The bytes are the same.
enum class SlotFit { OneThread, SecondThread };

// Decodes `path` and fits it to the slot size (2048 x 1024 RGBA, bottom row first) with
// `resampler`. Null when the file cannot be read or decoded or memory runs out. Safe on any
// thread as long as each thread brings its own resampler: the image library keeps no shared
// state for the formats a folder holds.
PixelBlock decodeSlotPicture(const char* path, SlotResampler& resampler,
                             SlotFit fit = SlotFit::OneThread);

// The same over a file's bytes in memory, read as `format` (tests, fuzzers).
PixelBlock decodeSlotPictureFromMemory(ImageFormatId format, std::span<const uint8_t> bytes,
                                       SlotResampler& resampler, SlotFit fit = SlotFit::OneThread);

// Gives `slot` a decoded slot-size picture and the path it came from.
void takeSlotPicture(ImageSlot& slot, const char* path, PixelBlock pixels);
