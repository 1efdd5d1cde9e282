#pragma once

#include "core/frame_types.h"

struct PlayerState;
struct ImageSlot;
struct PanelSettings;
class PanelValues;

struct PlaybackChoice {
    ImageSlot* slot = nullptr;
    PlaybackOffsets offsets;
};

// Picks the picture of this frame: the single image in FILE mode, otherwise an entry of the
// folder's playlist by the seconds per image or by the parameter list's durations. In
// parameter-list playback it also hands over the entry's offsets and rates. `settings` are
// the panel's values for this frame; the browser follows the slideshow through `panel`.
PlaybackChoice playbackStep(PlayerState& state, PanelValues& panel, const PanelSettings& settings,
                            double dt);
