#pragma once

#include <cstdint>

struct ImageSlot;

// Paints the start-up pattern into a W x H RGBA picture: dark red crossed by two yellow
// corner-to-corner bands.
void drawTestPattern(uint8_t* rgba, int32_t width, int32_t height);

// Gives the slot a 2048 x 1024 picture of the test pattern and an empty name, in place of
// what it held. Returns false, with the slot empty, when the memory is not there.
bool putTestPattern(ImageSlot& slot);
