#pragma once

#include <cstdint>
#include <vector>

// Reads the frame just drawn in the current GL context (the back buffer, before the swap) as
// 8-bit RGB, bottom row first. False when nothing could be read.
bool captureDrawnFrame(int width, int height, std::vector<uint8_t>& rgb);
