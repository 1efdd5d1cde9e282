#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/playback_list.h"

// The settings that live in the control panel's widgets, as the core reads and writes them.

// The panel's tabs, in order.
inline constexpr int kImageTab = 0;
inline constexpr int kTiltTab = 1;
inline constexpr int kCalibrationTab = 2;

// Every value the panel's widgets hold that the settings file keeps and the frame reads.
// Defaults are the widgets' initial values.
struct PanelSettings {
    // FILE mode is selected (otherwise FOLDER mode).
    bool fileMode = true;
    // Rotation offsets of the tilt tab's sliders, degrees (index 0 = X, 1 = Y, 2 = Z).
    double rotation[3] = {0.0, 0.0, 0.0};
    // Seconds after a mouse gesture before the globe returns to rest; 0 = never.
    double returnTime = 0.0;
    double calibXShift = 0.0;
    double calibXScale = 1.0;
    double calibYShift = 0.0;
    double calibYScale = 1.0;
    double secondsPerImage = 0.0;
    // Full path of the picture last opened in FILE mode, in the system's character set;
    // empty when none.
    std::string imageFile;

    bool operator==(const PanelSettings&) const = default;
};

// The panel as the core sees it. The FLTK panel implements it over its widgets; tests and the
// off-screen renderer use PlainPanelValues. Setters put one value into the panel as the
// operator sees it, without running the widgets' callbacks.
class PanelValues {
public:
    virtual ~PanelValues() = default;

    // Reads every setting from the widgets at once.
    virtual PanelSettings settings() const = 0;

    // The mode buttons' state (not which controls show: see showModeControls).
    virtual void setFileMode(bool fileMode) = 0;
    // The tilt sliders X, Y, Z.
    virtual void setRotation(double x, double y, double z) = 0;
    virtual void setReturnTime(double seconds) = 0;
    virtual void setCalibrationX(double shift, double scale) = 0;
    virtual void setCalibrationY(double shift, double scale) = 0;
    virtual void setSecondsPerImage(double seconds) = 0;
    // FILE mode's picture: its path (the name shows) and its 240 x 120 RGBA thumbnail, top
    // row first (null: none).
    virtual void showPicture(const std::string& path, const uint8_t* thumbnail) = 0;

    // Shows the controls of a mode: FILE the picture's thumbnail, name and open button;
    // FOLDER the list, its open button and the seconds per picture, or the parameter-list
    // label when `csvActive`.
    virtual void showModeControls(bool fileMode, bool csvActive) = 0;
    // Shows the list's entries, nothing selected.
    virtual void showList(const PlaybackList& list) = 0;

    // Index of the tab the panel shows (kCalibrationTab = calibration tab).
    virtual int selectedTab() const = 0;
    // Selected line of the folder's list, as a playlist index (-1 = none).
    virtual int selectedBrowserLine() const = 0;
    // Selects a list entry and scrolls it into view when it is not shown.
    virtual void showBrowserLine(int index) = 0;
    // Selects a list entry and puts it in the middle of the list (the entry being loaded).
    virtual void centreBrowserLine(int index) = 0;
};

class PlainPanelValues final : public PanelValues {
public:
    PanelSettings values;
    int tab = 0;
    int browserLine = -1;
    // What the panel shows.
    bool fileModeShown = true;
    bool csvLabelShown = false;
    std::vector<std::string> listShown;
    bool thumbnailShown = false;

    PanelSettings settings() const override { return values; }
    void setFileMode(bool fileMode) override { values.fileMode = fileMode; }
    void setRotation(double x, double y, double z) override
    {
        values.rotation[0] = x;
        values.rotation[1] = y;
        values.rotation[2] = z;
    }
    void setReturnTime(double seconds) override { values.returnTime = seconds; }
    void setCalibrationX(double shift, double scale) override
    {
        values.calibXShift = shift;
        values.calibXScale = scale;
    }
    void setCalibrationY(double shift, double scale) override
    {
        values.calibYShift = shift;
        values.calibYScale = scale;
    }
    void setSecondsPerImage(double seconds) override { values.secondsPerImage = seconds; }
    void showPicture(const std::string& path, const uint8_t* thumbnail) override
    {
        values.imageFile = path;
        thumbnailShown = thumbnail != nullptr;
    }
    void showModeControls(bool fileMode, bool csvActive) override
    {
        fileModeShown = fileMode;
        csvLabelShown = !fileMode && csvActive;
    }
    void showList(const PlaybackList& list) override
    {
        listShown.clear();
        for (const PlaybackEntry& entry : list.entries)
            listShown.push_back(entry.label);
        browserLine = -1;
    }
    int selectedTab() const override { return tab; }
    int selectedBrowserLine() const override { return browserLine; }
    void showBrowserLine(int index) override { browserLine = index; }
    void centreBrowserLine(int index) override { browserLine = index; }
};
