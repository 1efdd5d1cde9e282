#pragma once

#include <functional>
#include <string>

struct PlayerState;
struct PanelSettings;

// The settings file: the working folder's RolvexPlayer.ini, read once at start-up and written
// when the operator confirms the exit. Most of what it keeps lives in the control panel's
// widgets, which it reads and writes through the state's panel values.
inline constexpr char settingsPath[] = "./RolvexPlayer.ini";

// What loadSettings and saveSettings return when the file cannot be opened or written.
inline constexpr char kSettingsFileError[] = "Can't open init file";

// How the saved picture and folder are opened: the operations of the panel's open buttons.
struct MediaOpener {
    std::function<void(const char* path)> openImageFile;
    std::function<void(const char* path)> openFolder;
};

// Reads the settings file at `path` and applies its lines in file order, each as it is read.
// Numbers are taken as single-precision values; a `Mode` line switches the panel as its mode
// button does. With `withMedia` the saved picture (in FILE mode) or folder (in FOLDER mode)
// is opened through `opener` and the folder's seconds per image are applied; without, the
// `ImageFile` and `ImageFolder` lines are skipped. Lines that are not a key with its exact
// number of words are ignored, and so are key lines with a number that is infinite,
// undefined or beyond single precision. Returns null, or kSettingsFileError when the file
// cannot be opened or is not a regular file (nothing is then changed).
const char* loadSettings(PlayerState& state, const char* path, bool withMedia,
                         const MediaOpener& opener);

// The file's text for these values and the open folder: a banner, an empty line and one line
// per key. A value that loadSettings would refuse is written as its value before any load.
std::string settingsFileText(const PanelSettings& settings, const std::string& folder,
                             const float projectorCalibration[2]);

// Writes the panel's present values, the open folder and the projector calibration to `path`. The file is
// replaced whole or not at all: when it cannot be written the old file stays as it was.
// Returns null, or kSettingsFileError.
const char* saveSettings(const PlayerState& state, const char* path);
