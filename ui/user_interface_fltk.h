#pragma once

#include <FL/Fl_Menu_Item.H>

#include <array>

#include "input/globe_input.h"

class Fl_Window;
class Fl_Widget;
class Fl_Button;
class UvoGlWindow;
class MyPopupMenu;
class MyFileBrowser;
class MySjisOutput;
class MyFloatInput;
class MyValueSlider;
class MyTabGroup;
class FltkCommandHost;
class FltkPanelValues;
class GlobeRenderer;
struct PlayerState;

// Everything of the user interface that belongs to the toolkit: both windows and every
// widget of the panel under their described names, and the shell's own state. Built once by
// buildUserInterface and, like the player's state, never destroyed.
struct UserInterface {
    UserInterface(PlayerState& state, GlobeRenderer& renderer) : state(state), renderer(renderer) {}

    PlayerState& state;
    GlobeRenderer& renderer;

    // Windows.
    Fl_Window* projectorWindow = nullptr;
    UvoGlWindow* globeView = nullptr;
    MyPopupMenu* popupMenu = nullptr;
    Fl_Window* panelWindow = nullptr;

    // Control-panel widgets.
    Fl_Button* fileModeButton = nullptr;
    Fl_Button* folderModeButton = nullptr;
    Fl_Button* openFileButton = nullptr;
    Fl_Button* openFolderButton = nullptr;
    Fl_Widget* thumbnailBox = nullptr;
    MyFileBrowser* fileBrowser = nullptr;
    MySjisOutput* imageFileOutput = nullptr;
    Fl_Widget* csvLabel = nullptr;
    MyFloatInput* secondsPerImageInput = nullptr;
    MyValueSlider* rotationSliderX = nullptr;
    MyValueSlider* rotationSliderY = nullptr;
    MyValueSlider* rotationSliderZ = nullptr;
    MyTabGroup* panelTabs = nullptr;
    std::array<Fl_Button*, 4> edgeZones{};
    MyFloatInput* rotTimeOutInput = nullptr;
    MyFloatInput* calibXShiftInput = nullptr;
    MyFloatInput* calibXScaleInput = nullptr;
    MyFloatInput* calibYShiftInput = nullptr;
    MyFloatInput* calibYScaleInput = nullptr;
    Fl_Button* splashPicture = nullptr;
    Fl_Button* closeButton = nullptr;
    Fl_Button* projectButton = nullptr;
    Fl_Button* clearRotationButton = nullptr;
    Fl_Button* clearCalibrationButton = nullptr;
    Fl_Button* projectorAdjustButton = nullptr;
    Fl_Button* aboutShortcut = nullptr;

    // The answer of the open message window: -1 while it waits, then 1 (OK) or 0.
    int messageResult = 0;
    // The settings file has been applied. The globe view draws nothing before: the projection
    // grid is built on the first frame drawn and then kept, so it must see the saved
    // calibration.
    bool startUpSettingsApplied = false;
    // Seconds after which a notice (a message with OK only) closes by itself, also written to
    // standard error; 0: it waits for the operator (unattended players close them).
    double noticeCloseSeconds = 0.0;
    // The globe view's gestures.
    GlobeGestures gestures;
    // The right-button menu's entries, the last one empty.
    std::array<Fl_Menu_Item, 6> menuEntries{};
    // The panel's values over the widgets above, and the host the panel's actions use.
    FltkPanelValues* panel = nullptr;
    FltkCommandHost* host = nullptr;
};
