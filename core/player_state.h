#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/globe_overrides.h"
#include "core/image_slot.h"
#include "core/joystick.h"
#include "core/panel_values.h"

// Toolkit classes are only named here; the core never includes toolkit headers.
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

struct MonitorRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

constexpr int kPlaylistCapacity = 128;

// The player's one state record. Code takes it by reference; the running player has one
// instance, which lives until the process ends (never destroyed, so the joystick thread can
// never see it go), and tests make their own.
struct PlayerState {
    // Orientation and motion (degrees, degrees per second, seconds).
    double angleX = 0.0;
    double angleY = 0.0;
    double angleZ = 0.0;
    double velocityZ = 0.0;
    double velocityY = 0.0;
    double velocityX = 0.0;
    double slideElapsed = 0.0;
    double keySpinRate = 0.0;
    double keyTilt = 0.0;
    double lastReleaseTime = 0.0;

    // Displays and windows.
    std::vector<MonitorRect> monitors;
    int monitorCount = 0;
    int projectorMonitor = -1;
    int projectorWidth = 0;
    int projectorHeight = 0;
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
    int messageResult = 0;

    // The widget values above as the core reads them. Points at the panel once it exists;
    // until then at the widgets' initial values.
    PanelValues* panel = &initialPanelValues;
    PlainPanelValues initialPanelValues;

    // Calibration, playback and modes.
    float projectorCalibration[2] = {0.0f, 0.0f};
    int projectorAdjustMode = 0;
    int calibrationTabActive = 0;
    int csvActive = 0;
    int imageCount = 0;
    int currentIndex = 0;
    int lastShownIndex = -1;
    int cursorTargetX = 0;
    int cursorTargetY = 0;
    ImageSlot singleImage;
    // The opened folder's pictures, in browser order. The record owns them: opening a folder
    // releases the old ones and fills these entries again; null means no picture.
    std::array<std::unique_ptr<ImageSlot>, kPlaylistCapacity> playlist{};
    MyJoyStick joystick;
    // A mesh file and a built-in pattern, when in use.
    GlobeOverrides overrides;

    PlayerState() = default;
    PlayerState(const PlayerState&) = delete;
    PlayerState& operator=(const PlayerState&) = delete;
};
