#pragma once

#include <string>

// The settings that live in the control panel's widgets, as the core reads and writes them.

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
    // The opened folder of FOLDER mode, in the system's character set; empty when none.
    std::string folder;

    bool operator==(const PanelSettings&) const = default;
};

// The panel as the core sees it. The FLTK panel implements it over its widgets; tests and the
// off-screen renderer use PlainPanelValues.
class PanelValues {
public:
    virtual ~PanelValues() = default;

    // Reads every setting from the widgets at once.
    virtual PanelSettings settings() const = 0;
    // Puts every setting into the widgets (as a user would see them), without running the
    // widgets' callbacks. The panel shows the controls of the mode it is put in.
    virtual void applySettings(const PanelSettings& settings) = 0;
    // Index of the tab the panel shows (2 = calibration tab).
    virtual int selectedTab() const = 0;
    // Selected line of the folder's file browser, as a playlist index (-1 = none).
    virtual int selectedBrowserLine() const = 0;
    // Selects a playlist entry in the browser and scrolls it into view.
    virtual void showBrowserLine(int index) = 0;
};

class PlainPanelValues final : public PanelValues {
public:
    PanelSettings values;
    int tab = 0;
    int browserLine = -1;

    PanelSettings settings() const override { return values; }
    void applySettings(const PanelSettings& settings) override { values = settings; }
    int selectedTab() const override { return tab; }
    int selectedBrowserLine() const override { return browserLine; }
    void showBrowserLine(int index) override { browserLine = index; }
};
