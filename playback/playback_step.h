#pragma once

#include "render/frame_step.h"

struct PlayerState;
struct ImageSlot;
class PanelValues;

struct PlaybackChoice {
    ImageSlot* slot = nullptr;
    PlaybackOffsets offsets;
};

// Picks the picture of this frame: the single image in FILE mode, otherwise an entry of the
// folder's playlist by the seconds per image or by the parameter list's durations. In
// parameter-list playback it also hands over the entry's offsets and rates.
PlaybackChoice playbackStep(PlayerState& state, PanelValues& panel, double dt);
