#pragma once

#include <cstdint>

// The two picture sizes the whole player is built around.

// The projector's picture, and the GL viewport: the projector is the monitor of this size.
inline constexpr int kProjectorWidth = 1024;
inline constexpr int kProjectorHeight = 768;

// Every shown picture is fitted to this size (RGBA, bottom row first) and uploaded as is.
inline constexpr int32_t kSlotWidth = 2048;
inline constexpr int32_t kSlotHeight = 1024;
