#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/globe_overrides.h"
#include "core/image_slot.h"
#include "core/joystick.h"
#include "core/panel_values.h"
#include "core/playback_list.h"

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
    // The projector window is in front (else the panel); kept by the actions that switch
    // between them.
    bool projectorInFront = false;

    // The control panel's values as the core reads and writes them. Points at the panel once
    // it exists; until then at the widgets' initial values. The widgets themselves belong to
    // the shell (ui/).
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
    // Where the folder chooser was left last time.
    std::string lastChosenFolder;
    // The opened folder's list, and its pictures in list order. The record owns them: opening
    // a folder releases the old ones and fills these entries again; null means no picture.
    PlaybackList playbackList;
    std::array<std::unique_ptr<ImageSlot>, kPlaylistCapacity> playlist{};
    MyJoyStick joystick;
    // A mesh file and a built-in pattern, when in use.
    GlobeOverrides overrides;

    PlayerState() = default;
    PlayerState(const PlayerState&) = delete;
    PlayerState& operator=(const PlayerState&) = delete;
};
