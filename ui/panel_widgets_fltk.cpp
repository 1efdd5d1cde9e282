#include "ui/panel_widgets_fltk.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/player_state.h"
#include "platform/pointer.h"
#include "ui/sjis_widgets_fltk.h"

MyTabGroup::MyTabGroup(int x, int y, int w, int h, const char* label)
    : Fl_Tabs(x, y, w, h, label)
{
}

int MyTabGroup::handle(int event)
{
    if (event == FL_PUSH && Fl::event_button() == FL_MIDDLE_MOUSE) {
        if (middleClickAction)
            middleClickAction(this, 0);
        return 1;
    }
    // The tab row right of the last tab is not ours: the buttons there take their clicks.
    const int tabRowHeight = tabs[0] ? tabs[0]->y() - y() : 0;
    if (event == FL_PUSH && Fl::event_y() < y() + tabRowHeight && !which(Fl::event_x(), Fl::event_y()))
        return 0;
    return Fl_Tabs::handle(event);
}

void MyTabGroup::draw()
{
    if (Fl_Widget* shown = value()) {
        selection_color(shown->color());
        labelcolor(shown->labelcolor());
    }
    Fl_Tabs::draw();
}

MyPopupMenu::MyPopupMenu(int x, int y, int w, int h, const char* label)
    : Fl_Menu_Button(x, y, w, h, label)
{
}

int MyPopupMenu::handle(int event)
{
    if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE && menu() && menu()->text) {
        const Fl_Window* owner = window();
        movePointerTo(owner->x_root() + anchorX, owner->y_root() + anchorY);
        const Fl_Menu_Item* chosen = menu()->pulldown(anchorX - 48, anchorY, 96, 0, menu(), this);
        if (!chosen)
            return 0;
        // The entry's action runs; the menu does not open a second time at the pointer.
        picked(chosen);
        return 1;
    }
    return Fl_Menu_Button::handle(event);
}

MyValueSlider::MyValueSlider(int x, int y, int w, int h, const char* label, float minimum,
                             float maximum, Fl_Group* colourOf)
    : Fl_Value_Slider(x, y, w, h, label)
{
    type(FL_HOR_NICE_SLIDER);
    bounds(minimum, maximum);
    color(colourOf->color());
    align(FL_ALIGN_TOP);
    textsize(10);
    textcolor(FL_WHITE);
    step(0.1);
}

MyFloatInput::MyFloatInput(int x, int y, int w, int h, const char* label)
    : Fl_Float_Input(x, y, w, h, label)
{
    align(FL_ALIGN_TOP);
    textsize(11);
}

int MyFloatInput::handle(int event)
{
    const std::string before = value();
    const int position = this->position();
    const int selectionEnd = mark();
    const int handled = Fl_Float_Input::handle(event);
    if (!finiteFieldNumber(value())) {
        value(before.c_str());
        this->position(position, selectionEnd);
    }
    return handled;
}

MyFileBrowser::MyFileBrowser(int x, int y, int w, int h, const char* label)
    : Fl_File_Browser(x, y, w, h, label)
{
}

void MyFileBrowser::clear()
{
    folder[0] = 0;
    Fl_File_Browser::clear();
}

std::optional<double> finiteFieldNumber(const char* text)
{
    const double number = text ? std::strtod(text, nullptr) : 0.0;
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

double inputNumber(const Fl_Input& input)
{
    const char* text = input.value();
    return text ? std::strtod(text, nullptr) : 0.0;
}

void setInputNumber(Fl_Input& input, double value)
{
    const char* text = input.value();
    if (text && *text && inputNumber(input) == value)
        return;
    char number[64];
    std::snprintf(number, sizeof number, "%g", value);
    input.value(number);
}

namespace {

void setSlider(Fl_Valuator& slider, double value)
{
    if (slider.value() != value)
        slider.value(value);
}

void showIf(Fl_Widget* widget, bool shown)
{
    if (shown)
        widget->show();
    else
        widget->hide();
}

}  // namespace

PanelSettings FltkPanelValues::settings() const
{
    PanelSettings settings;
    settings.fileMode = state_.fileModeButton->value() != 0;
    settings.rotation[0] = state_.rotationSliderX->value();
    settings.rotation[1] = state_.rotationSliderY->value();
    settings.rotation[2] = state_.rotationSliderZ->value();
    settings.returnTime = inputNumber(*state_.rotTimeOutInput);
    settings.calibXShift = inputNumber(*state_.calibXShiftInput);
    settings.calibXScale = inputNumber(*state_.calibXScaleInput);
    settings.calibYShift = inputNumber(*state_.calibYShiftInput);
    settings.calibYScale = inputNumber(*state_.calibYScaleInput);
    settings.secondsPerImage = inputNumber(*state_.secondsPerImageInput);
    settings.imageFile = state_.imageFileOutput->fullPath;
    settings.folder = state_.fileBrowser->folder;
    return settings;
}

void FltkPanelValues::applySettings(const PanelSettings& settings)
{
    PlayerState& s = state_;
    const bool fileMode = settings.fileMode;
    s.fileModeButton->value(fileMode ? 1 : 0);
    s.folderModeButton->value(fileMode ? 0 : 1);
    showIf(s.openFileButton, fileMode);
    showIf(s.thumbnailBox, fileMode);
    showIf(s.imageFileOutput, fileMode);
    showIf(s.openFolderButton, !fileMode);
    showIf(s.fileBrowser, !fileMode);
    showIf(s.csvLabel, !fileMode && s.csvActive);
    showIf(s.secondsPerImageInput, !fileMode && !s.csvActive);

    setSlider(*s.rotationSliderX, settings.rotation[0]);
    setSlider(*s.rotationSliderY, settings.rotation[1]);
    setSlider(*s.rotationSliderZ, settings.rotation[2]);
    setInputNumber(*s.rotTimeOutInput, settings.returnTime);
    setInputNumber(*s.calibXShiftInput, settings.calibXShift);
    setInputNumber(*s.calibXScaleInput, settings.calibXScale);
    setInputNumber(*s.calibYShiftInput, settings.calibYShift);
    setInputNumber(*s.calibYScaleInput, settings.calibYScale);
    setInputNumber(*s.secondsPerImageInput, settings.secondsPerImage);
    if (settings.imageFile != s.imageFileOutput->fullPath)
        s.imageFileOutput->setAnsiText(settings.imageFile.c_str());
    std::snprintf(s.fileBrowser->folder, sizeof s.fileBrowser->folder, "%s", settings.folder.c_str());
}

int FltkPanelValues::selectedTab() const
{
    const Fl_Widget* shown = state_.panelTabs->value();
    for (int i = 0; i < int(state_.panelTabs->tabs.size()); ++i)
        if (shown && state_.panelTabs->tabs[std::size_t(i)] == shown)
            return i;
    return 0;
}

int FltkPanelValues::selectedBrowserLine() const
{
    // The browser counts lines from 1, with 0 for none.
    return state_.fileBrowser->value() - 1;
}

void FltkPanelValues::showBrowserLine(int index)
{
    MyFileBrowser& browser = *state_.fileBrowser;
    const int line = index + 1;
    if (line < 1 || line > browser.size() || browser.value() == line)
        return;
    browser.value(line);
    if (!browser.displayed(line))
        browser.middleline(line);
}
