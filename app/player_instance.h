#pragma once

struct PlayerState;
class GlobeRenderer;

// The running player's state record: created on first use and never destroyed, so nothing
// (the joystick thread, a toolkit callback at exit) can ever see it torn down. Defined in the
// player executable only; libraries and tools take a PlayerState& instead.
PlayerState& thePlayer();

// The running player's globe renderer, likewise never destroyed.
GlobeRenderer& theGlobeRenderer();
