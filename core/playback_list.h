#pragma once

#include <string>
#include <vector>

// One entry of the opened folder's list: the file name as the file system has it (the
// system's character set, relative to the folder) and as the list shows it (UTF-8).
struct PlaybackEntry {
    std::string name;
    std::string label;
};

// The opened folder's list: its entries in playback order and the folder they are relative
// to (without a trailing separator; empty when none is open). Entry i's picture is
// state.playlist[i] for i < state.imageCount. The player's one list lives in its state; the
// panel's browser only shows it.
struct PlaybackList {
    std::vector<PlaybackEntry> entries;
    std::string folder;
};
