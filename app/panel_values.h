#pragma once

// The settings that live in the control panel's widgets, as the core reads them.
// The FLTK panel implements this over its widgets; tests and the off-screen renderer use
// PlainPanelValues. Defaults are the widgets' initial values.
class PanelValues {
public:
    virtual ~PanelValues() = default;

    // Rotation offsets of the tilt tab's sliders, degrees (axis 0 = X, 1 = Y, 2 = Z).
    virtual double rotationOffset(int axis) const = 0;
    // Seconds after a mouse gesture before the globe returns to rest; 0 = never.
    virtual double returnTime() const = 0;
    virtual double calibrationXShift() const = 0;
    virtual double calibrationXScale() const = 0;
    virtual double calibrationYShift() const = 0;
    virtual double calibrationYScale() const = 0;
    virtual double secondsPerImage() const = 0;
    // Index of the tab the panel shows (2 = calibration tab).
    virtual int selectedTab() const = 0;
    // FILE mode is selected (otherwise FOLDER mode).
    virtual bool fileModeSelected() const = 0;
    // Selected line of the folder's file browser, as a playlist index (-1 = none).
    virtual int selectedBrowserLine() const = 0;
    // Selects a playlist entry in the browser and scrolls it into view.
    virtual void showBrowserLine(int index) = 0;
};

class PlainPanelValues final : public PanelValues {
public:
    double rotation[3] = {0.0, 0.0, 0.0};
    double returnSeconds = 0.0;
    double calibXShift = 0.0;
    double calibXScale = 1.0;
    double calibYShift = 0.0;
    double calibYScale = 1.0;
    double slideSeconds = 0.0;
    int tab = 0;
    bool fileMode = true;
    int browserLine = -1;

    double rotationOffset(int axis) const override { return rotation[axis]; }
    double returnTime() const override { return returnSeconds; }
    double calibrationXShift() const override { return calibXShift; }
    double calibrationXScale() const override { return calibXScale; }
    double calibrationYShift() const override { return calibYShift; }
    double calibrationYScale() const override { return calibYScale; }
    double secondsPerImage() const override { return slideSeconds; }
    int selectedTab() const override { return tab; }
    bool fileModeSelected() const override { return fileMode; }
    int selectedBrowserLine() const override { return browserLine; }
    void showBrowserLine(int index) override { browserLine = index; }
};
