#pragma once

#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Slider.H>

#include <array>
#include <optional>

#include "core/panel_values.h"

class Fl_Group;
struct UserInterface;

// The panel's tab group. A middle-button press on it runs `middleClickAction` with
// `middleClickData` instead of switching tabs.
class MyTabGroup : public Fl_Tabs {
public:
    using Action = void (*)(MyTabGroup* tabs, void* data);

    MyTabGroup(int x, int y, int w, int h, const char* label = nullptr);
    int handle(int event) override;

protected:
    // The selected tab is drawn in its own colours.
    void draw() override;

public:
    // The tabs in order; the rest null.
    std::array<Fl_Group*, 8> tabs{};
    Action middleClickAction = nullptr;
    void* middleClickData = nullptr;
};

// The projector window's right-button menu. It opens under a fixed point of the window
// (`anchorX`, `anchorY`), with the pointer moved there first, on the right button only: no
// key opens it.
class MyPopupMenu : public Fl_Menu_Button {
public:
    MyPopupMenu(int x, int y, int w, int h, const char* label = nullptr);
    // A right-button press opens the menu; returns 0 when nothing was chosen, so that the
    // press goes on to the view beneath.
    int handle(int event) override;

    int anchorX = 0;
    int anchorY = 0;
};

// A horizontal value slider with its label above it, in the colour of its group.
class MyValueSlider : public Fl_Value_Slider {
public:
    MyValueSlider(int x, int y, int w, int h, const char* label, float minimum, float maximum,
                  Fl_Group* colourOf);
};

// A number field with its label above it. An edit that would make its number infinite or
// undefined ("1e999") is undone, so the field keeps the value it had.
class MyFloatInput : public Fl_Float_Input {
public:
    MyFloatInput(int x, int y, int w, int h, const char* label = nullptr);
    int handle(int event) override;
};

// The folder's pictures, one a line, as the state's playback list has them.
class MyFileBrowser : public Fl_File_Browser {
public:
    MyFileBrowser(int x, int y, int w, int h, const char* label = nullptr);
};

// The panel's values, read from and written to its widgets.
class FltkPanelValues final : public PanelValues {
public:
    explicit FltkPanelValues(UserInterface& ui) : ui_(ui) {}

    PanelSettings settings() const override;
    void setFileMode(bool fileMode) override;
    void setRotation(double x, double y, double z) override;
    void setReturnTime(double seconds) override;
    void setCalibrationX(double shift, double scale) override;
    void setCalibrationY(double shift, double scale) override;
    void setSecondsPerImage(double seconds) override;
    void showPicture(const std::string& path, const uint8_t* thumbnail) override;
    void showModeControls(bool fileMode, bool csvActive) override;
    void showList(const PlaybackList& list) override;
    int selectedTab() const override;
    int selectedBrowserLine() const override;
    void showBrowserLine(int index) override;
    void centreBrowserLine(int index) override;

private:
    UserInterface& ui_;
};

// The number a field's text gives, read as strtod reads it (0 without a number); nothing
// when that number is infinite or undefined, which no field takes.
std::optional<double> finiteFieldNumber(const char* text);

// The number an input shows: its text read as strtod reads it, 0 without a number.
double inputNumber(const Fl_Input& input);
// Puts `value` into the input as the toolkit writes numbers ("%g"), unless it shows that
// number already.
void setInputNumber(Fl_Input& input, double value);
