#include "settings/settings_file.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/panel_mode.h"
#include "core/panel_values.h"
#include "core/player_state.h"
#include "platform/file_write.h"
#include "platform/text_format.h"
#include "settings/text_word_file.h"

namespace {

// Whether the file can keep `value`: a finite number within single precision. Anything else
// (inf, nan, 1e39) would blank the globe or the projector picture.
bool fitsTheFile(double value)
{
    return std::isfinite(value) && std::fabs(value) <= double(FLT_MAX);
}

// The `count` numbers from word `first` on as the panel takes them: each the leading number
// of its word (0 without one), in single precision. Nothing when any does not fit the file,
// which leaves the line ignored like a line with a wrong word count.
template <std::size_t count>
std::optional<std::array<double, count>> readNumbers(const TextWordFile& file, int first)
{
    std::array<double, count> numbers{};
    for (std::size_t i = 0; i < count; ++i) {
        const double value = std::strtod(file.word(first + int(i)), nullptr);
        if (!fitsTheFile(value))
            return std::nullopt;
        numbers[i] = double(float(value));
    }
    return numbers;
}

bool isKey(const TextWordFile& file, const char* key, int words)
{
    return file.wordCount() == words && std::strcmp(file.word(0), key) == 0;
}

void applyLine(PlayerState& state, const TextWordFile& file, bool withMedia,
               const MediaOpener& opener)
{
    if (isKey(file, "Mode", 2)) {
        if (std::strcmp(file.word(1), "FILE") == 0)
            setMode(state, true);
        else if (std::strcmp(file.word(1), "FOLDER") == 0)
            setMode(state, false);
    } else if (isKey(file, "ImageFile", 2)) {
        if (withMedia && file.word(1)[0] && state.panel->settings().fileMode && opener.openImageFile)
            opener.openImageFile(file.word(1));
    } else if (isKey(file, "ImageFolder", 3)) {
        const auto seconds = readNumbers<1>(file, 2);
        if (!withMedia || !seconds)
            return;
        if (file.word(1)[0] && !state.panel->settings().fileMode && opener.openFolder)
            opener.openFolder(file.word(1));
        // After the open, which starts the folder at 0 seconds per picture.
        state.panel->setSecondsPerImage((*seconds)[0]);
    } else if (isKey(file, "Rotation", 4)) {
        if (const auto angles = readNumbers<3>(file, 1))
            state.panel->setRotation((*angles)[0], (*angles)[1], (*angles)[2]);
    } else if (isKey(file, "RotTimeOut", 2)) {
        if (const auto seconds = readNumbers<1>(file, 1))
            state.panel->setReturnTime((*seconds)[0]);
    } else if (isKey(file, "CalibrationX", 3)) {
        if (const auto pair = readNumbers<2>(file, 1))
            state.panel->setCalibrationX((*pair)[0], (*pair)[1]);
    } else if (isKey(file, "CalibrationY", 3)) {
        if (const auto pair = readNumbers<2>(file, 1))
            state.panel->setCalibrationY((*pair)[0], (*pair)[1]);
    } else if (isKey(file, "ProjectorCalibration", 3)) {
        if (const auto pair = readNumbers<2>(file, 1)) {
            state.projectorCalibration[0] = float((*pair)[0]);
            state.projectorCalibration[1] = float((*pair)[1]);
        }
    }
}

// A value as the file keeps it: one the reader would refuse is written as `fallback` (the
// value before any load), so that the line still brings back the other values on it.
double kept(double value, double fallback)
{
    return fitsTheFile(value) ? value : fallback;
}

}  // namespace

const char* loadSettings(PlayerState& state, const char* path, bool withMedia,
                         const MediaOpener& opener)
{
    TextWordFile file;
    if (!file.open(path))
        return kSettingsFileError;
    while (file.readWords() > 0)
        applyLine(state, file, withMedia, opener);
    file.close();
    return nullptr;
}

std::string settingsFileText(const PanelSettings& settings, const std::string& folder,
                             const float projectorCalibration[2])
{
    const PanelSettings initial;
    std::string text;
    text += "# RolvexPlayer init file - Veldamore\n\n";
    text += formatText("Mode %s\n", settings.fileMode ? "FILE" : "FOLDER");
    text += formatText("ImageFile \"%s\"\n", settings.imageFile.c_str());
    text += formatText("ImageFolder \"%s\" %g\n", folder.c_str(),
                       kept(settings.secondsPerImage, initial.secondsPerImage));
    text += formatText("Rotation %g %g %g\n", kept(settings.rotation[0], initial.rotation[0]),
                       kept(settings.rotation[1], initial.rotation[1]),
                       kept(settings.rotation[2], initial.rotation[2]));
    text += formatText("RotTimeOut %g\n", kept(settings.returnTime, initial.returnTime));
    text += formatText("CalibrationX %g %g\n", kept(settings.calibXShift, initial.calibXShift),
                       kept(settings.calibXScale, initial.calibXScale));
    text += formatText("CalibrationY %g %g\n", kept(settings.calibYShift, initial.calibYShift),
                       kept(settings.calibYScale, initial.calibYScale));
    text += formatText("ProjectorCalibration %g %g\n", kept(double(projectorCalibration[0]), 0.0),
                       kept(double(projectorCalibration[1]), 0.0));
    return text;
}

const char* saveSettings(const PlayerState& state, const char* path)
{
    const std::string text = settingsFileText(state.panel->settings(), state.playbackList.folder,
                                              state.projectorCalibration);
    return replaceFileContents(path, text) ? nullptr : kSettingsFileError;
}
