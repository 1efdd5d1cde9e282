#pragma once

#include <cstdint>

struct ImageSlot;

// Paints the start-up pattern into a W x H RGBA picture: dark red crossed by two yellow
// corner-to-corner bands.
void drawTestPattern(uint8_t* rgba, int32_t width, int32_t height);
// Same, into a slot whose pixels hold width x height pixels.
void drawTestPattern(ImageSlot& slot);
