#pragma once

#include "core/image_slot.h"

struct PlayerState;

constexpr int kThumbnailWidth = 240;
constexpr int kThumbnailHeight = 120;

// A 240 x 120 RGBA picture of the slot's pixels, nearest sample, top row first (as the
// toolkit shows pictures). Null when the slot has no pixels or memory runs out.
PixelBlock buildThumbnail(const ImageSlot& slot);

// Loads `path` into state.singleImage as the open-image button does once a file is chosen.
// On success the slot gets its thumbnail (built once per load) and true is returned. On
// failure the test pattern is painted over the shown picture, keeping the slot's name and
// size, and false is returned; the caller tells the operator.
bool openSingleImage(PlayerState& state, const char* path);
