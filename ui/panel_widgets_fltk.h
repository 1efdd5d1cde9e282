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
struct PlayerState;

// The panel's tab group. A middle-button press on it runs `middleClickAction` instead of
// switching tabs.
class MyTabGroup : public Fl_Tabs {
public:
    using Action = void (*)(MyTabGroup* tabs, int data);

    MyTabGroup(int x, int y, int w, int h, const char* label = nullptr);
    int handle(int event) override;

protected:
    // The selected tab is drawn in its own colours.
    void draw() override;

public:
    // The tabs in order; the rest null.
    std::array<Fl_Group*, 8> tabs{};
    Action middleClickAction = nullptr;
};

// The projector window's right-button menu. It opens under a fixed point of the window
// (`anchorX`, `anchorY`), with the pointer moved there first.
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

// The folder's pictures, one a line; `folder` is the folder they came from.
class MyFileBrowser : public Fl_File_Browser {
public:
    static constexpr int kPathBytes = 1024;

    MyFileBrowser(int x, int y, int w, int h, const char* label = nullptr);
    // Empties `folder`, then the list.
    void clear();

    char folder[kPathBytes] = {};
};

// The panel's values, read from and written to its widgets.
class FltkPanelValues final : public PanelValues {
public:
    explicit FltkPanelValues(PlayerState& state) : state_(state) {}

    PanelSettings settings() const override;
    void applySettings(const PanelSettings& settings) override;
    int selectedTab() const override;
    int selectedBrowserLine() const override;
    void showBrowserLine(int index) override;

private:
    PlayerState& state_;
};

// The number a field's text gives, read as strtod reads it (0 without a number); nothing
// when that number is infinite or undefined, which no field takes.
std::optional<double> finiteFieldNumber(const char* text);

// The number an input shows: its text read as strtod reads it, 0 without a number.
double inputNumber(const Fl_Input& input);
// Puts `value` into the input as the toolkit writes numbers ("%g"), unless it shows that
// number already.
void setInputNumber(Fl_Input& input, double value);
