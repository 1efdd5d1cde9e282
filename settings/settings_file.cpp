#include "settings/settings_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/panel_mode.h"
#include "core/panel_values.h"
#include "core/player_state.h"
#include "platform/file_write.h"
#include "platform/text_format.h"
#include "settings/text_word_file.h"

namespace {

// A number of the file as the panel takes it: the leading number of the word (0 without
// one), in single precision.
double readNumber(const char* word)
{
    return double(float(std::strtod(word, nullptr)));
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
        if (!withMedia)
            return;
        if (file.word(1)[0] && !state.panel->settings().fileMode && opener.openFolder)
            opener.openFolder(file.word(1));
        // After the open, which starts the folder at 0 seconds per picture.
        const double seconds = readNumber(file.word(2));
        state.panel->setSecondsPerImage(seconds);
    } else if (isKey(file, "Rotation", 4)) {
        const double x = readNumber(file.word(1));
        const double y = readNumber(file.word(2));
        const double z = readNumber(file.word(3));
        state.panel->setRotation(x, y, z);
    } else if (isKey(file, "RotTimeOut", 2)) {
        const double seconds = readNumber(file.word(1));
        state.panel->setReturnTime(seconds);
    } else if (isKey(file, "CalibrationX", 3)) {
        const double shift = readNumber(file.word(1));
        const double scale = readNumber(file.word(2));
        state.panel->setCalibrationX(shift, scale);
    } else if (isKey(file, "CalibrationY", 3)) {
        const double shift = readNumber(file.word(1));
        const double scale = readNumber(file.word(2));
        state.panel->setCalibrationY(shift, scale);
    } else if (isKey(file, "ProjectorCalibration", 3)) {
        state.projectorCalibration[0] = float(std::strtod(file.word(1), nullptr));
        state.projectorCalibration[1] = float(std::strtod(file.word(2), nullptr));
    }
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
    std::string text;
    text += "# RolvexPlayer init file - Veldamore\n\n";
    text += formatText("Mode %s\n", settings.fileMode ? "FILE" : "FOLDER");
    text += formatText("ImageFile \"%s\"\n", settings.imageFile.c_str());
    text += formatText("ImageFolder \"%s\" %g\n", folder.c_str(), settings.secondsPerImage);
    text += formatText("Rotation %g %g %g\n", settings.rotation[0], settings.rotation[1],
                       settings.rotation[2]);
    text += formatText("RotTimeOut %g\n", settings.returnTime);
    text += formatText("CalibrationX %g %g\n", settings.calibXShift, settings.calibXScale);
    text += formatText("CalibrationY %g %g\n", settings.calibYShift, settings.calibYScale);
    text += formatText("ProjectorCalibration %g %g\n", double(projectorCalibration[0]),
                       double(projectorCalibration[1]));
    return text;
}

const char* saveSettings(const PlayerState& state, const char* path)
{
    const std::string text = settingsFileText(state.panel->settings(), state.playbackList.folder,
                                              state.projectorCalibration);
    return replaceFileContents(path, text) ? nullptr : kSettingsFileError;
}
