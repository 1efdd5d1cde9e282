/*
 * Panel widgets that adjust the toolkit's behaviour, number helpers for text fields, and
 * FltkPanelValues, which connects the panel's settings to the widgets. MyTabGroup passes clicks on
 * the empty part of its tab row to other widgets and takes its colours from the shown page.
 * MyPopupMenu opens only at its anchor. MyFloatInput rolls back any edit that would give a
 * non-finite number. FltkPanelValues reads every field into a PanelSettings and writes values back
 * through helpers that leave a field alone when it already holds the value, so an edit in progress
 * keeps its text.
 */
#include "ui/panel_widgets_fltk.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "playback/image_file_open.h"
#include "platform/pointer.h"
#include "ui/sjis_widgets_fltk.h"
#include "ui/user_interface_fltk.h"

MyTabGroup::MyTabGroup(int x, int y, int w, int h, const char* label)
    : Fl_Tabs(x, y, w, h, label)
{
}

int MyTabGroup::handle(int event)
{
    // A middle click anywhere in the group runs the action if one is set, and the click is used up
    // either way.
    if (event == FL_PUSH && Fl::event_button() == FL_MIDDLE_MOUSE) {
        if (middleClickAction)
            middleClickAction(this, middleClickData);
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
    // The tab strip takes the shown page's colour and label colour, so the selected tab matches
    // its page.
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
    // Keys on the projector window belong to the globe view, which the toolkit offers them
    // to as shortcuts once the menu, holding the window's focus, declines them: the menu
    // button's own handling would open it on Space. Its entries' shortcut (Escape) comes as a
    // shortcut event.
    if (event == FL_KEYBOARD)
        return 0;
    // A right click on a non-empty menu moves the pointer to the anchor and pulls the menu down 96
    // pixels wide, centred on anchorX.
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
    // colourOf must not be null; the slider takes its background colour.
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
    // Text, cursor and selection are saved first. If the edit makes strtod give a non-finite
    // value, such as typing "1e999" (infinite), all three are restored.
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

std::optional<double> finiteFieldNumber(const char* text)
{
    // Null text counts as 0. Text that is not a number also parses to 0, which is finite, so only
    // overflow, "inf" and "nan" are rejected.
    const double number = text ? std::strtod(text, nullptr) : 0.0;
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

double inputNumber(const Fl_Input& input)
{
    const char* text = input.value();
    // Only the leading number is read: "12abc" gives 12, and an empty field gives 0.
    return text ? std::strtod(text, nullptr) : 0.0;
}

void setInputNumber(Fl_Input& input, double value)
{
    const char* text = input.value();
    // The text is kept when its value already matches, so "1.50" is not rewritten as "1.5"; an
    // empty field is always written. %g keeps six significant digits, so 1234567 becomes
    // "1.23457e+06".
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
    const UserInterface& ui = ui_;
    PanelSettings settings;
    // File mode is read from the file button alone.
    settings.fileMode = ui.fileModeButton->value() != 0;
    settings.rotation[0] = ui.rotationSliderX->value();
    settings.rotation[1] = ui.rotationSliderY->value();
    settings.rotation[2] = ui.rotationSliderZ->value();
    settings.returnTime = inputNumber(*ui.rotTimeOutInput);
    settings.calibXShift = inputNumber(*ui.calibXShiftInput);
    settings.calibXScale = inputNumber(*ui.calibXScaleInput);
    settings.calibYShift = inputNumber(*ui.calibYShiftInput);
    settings.calibYScale = inputNumber(*ui.calibYScaleInput);
    settings.secondsPerImage = inputNumber(*ui.secondsPerImageInput);
    // The stored full path is used, not the text on show.
    settings.imageFile = ui.imageFileOutput->fullPath;
    return settings;
}

void FltkPanelValues::setFileMode(bool fileMode)
{
    // Both radio buttons are set, so exactly one of them is on.
    ui_.fileModeButton->value(fileMode ? 1 : 0);
    ui_.folderModeButton->value(fileMode ? 0 : 1);
}

void FltkPanelValues::setRotation(double x, double y, double z)
{
    setSlider(*ui_.rotationSliderX, x);
    setSlider(*ui_.rotationSliderY, y);
    setSlider(*ui_.rotationSliderZ, z);
}

void FltkPanelValues::setReturnTime(double seconds)
{
    setInputNumber(*ui_.rotTimeOutInput, seconds);
}

void FltkPanelValues::setCalibrationX(double shift, double scale)
{
    setInputNumber(*ui_.calibXShiftInput, shift);
    setInputNumber(*ui_.calibXScaleInput, scale);
}

void FltkPanelValues::setCalibrationY(double shift, double scale)
{
    setInputNumber(*ui_.calibYShiftInput, shift);
    setInputNumber(*ui_.calibYScaleInput, scale);
}

void FltkPanelValues::setSecondsPerImage(double seconds)
{
    setInputNumber(*ui_.secondsPerImageInput, seconds);
}

void FltkPanelValues::showPicture(const std::string& path, const uint8_t* thumbnail)
{
    Fl_Widget& thumbnailBox = *ui_.thumbnailBox;
    // Same thumbnail steps as opening an image: the old copy is deleted, and a copy of the new
    // pixels is shown with the label cleared.
    delete thumbnailBox.image();
    thumbnailBox.image(nullptr);
    if (thumbnail) {
        // A copy of its own: the slot drops its thumbnail at the next load.
        Fl_RGB_Image shown(thumbnail, kThumbnailWidth, kThumbnailHeight, 4);
        thumbnailBox.image(shown.copy());
    }
    thumbnailBox.label(nullptr);
    thumbnailBox.redraw();
    ui_.imageFileOutput->setAnsiText(path.c_str());
}

void FltkPanelValues::showModeControls(bool fileMode, bool csvActive)
{
    UserInterface& ui = ui_;
    showIf(ui.openFileButton, fileMode);
    showIf(ui.thumbnailBox, fileMode);
    showIf(ui.imageFileOutput, fileMode);
    showIf(ui.openFolderButton, !fileMode);
    showIf(ui.fileBrowser, !fileMode);
    // In folder mode, exactly one of the CSV label and the seconds input shows; in file mode both
    // are hidden.
    showIf(ui.csvLabel, !fileMode && csvActive);
    showIf(ui.secondsPerImageInput, !fileMode && !csvActive);
}

void FltkPanelValues::showList(const PlaybackList& list)
{
    MyFileBrowser& browser = *ui_.fileBrowser;
    browser.clear();
    // File names are shown as they are: no '@' formatting.
    browser.format_char(0);
    for (const PlaybackEntry& entry : list.entries)
        browser.add(entry.label.c_str());
    // Unlike the folder host's list display, the browser's folder buffer is not touched.
    browser.redraw();
}

int FltkPanelValues::selectedTab() const
{
    // Finds the shown page among the tabs; with no page shown or no match, it gives 0.
    const Fl_Widget* shown = ui_.panelTabs->value();
    for (int i = 0; i < int(ui_.panelTabs->tabs.size()); ++i)
        if (shown && ui_.panelTabs->tabs[std::size_t(i)] == shown)
            return i;
    return 0;
}

int FltkPanelValues::selectedBrowserLine() const
{
    // The browser counts lines from 1, with 0 for none.
    return ui_.fileBrowser->value() - 1;
}

void FltkPanelValues::showBrowserLine(int index)
{
    MyFileBrowser& browser = *ui_.fileBrowser;
    const int line = index + 1;
    // Does nothing for an index out of range or a line already selected, and scrolls only when the
    // line is out of view.
    if (line < 1 || line > browser.size() || browser.value() == line)
        return;
    browser.value(line);
    if (!browser.displayed(line))
        browser.middleline(line);
}

void FltkPanelValues::centreBrowserLine(int index)
{
    MyFileBrowser& browser = *ui_.fileBrowser;
    // Selects and centres the line every time, with no range check.
    browser.select(index + 1);
    browser.middleline(index + 1);
    browser.redraw();
}
