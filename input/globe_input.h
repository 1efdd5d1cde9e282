#pragma once

#include <cstdint>

#include "core/view_event.h"
#include "render/frame_step.h"

struct PlayerState;

// The globe view's gestures: what one event needs to know about the events before it. Main
// thread only; the running player has one, tests make their own.
struct GlobeGestures {
    // View-relative pointer position at which the left-button drag started; -1 = no drag.
    int dragStartX = -1;
    int dragStartY = -1;
    double angleXAtPress = 0.0;
    double angleYAtPress = 0.0;
    // x of the last event of any kind and the two before it, shifted by each drag event.
    int xHist0 = -1;
    int xHist1 = -1;
    int xHist2 = -1;
    // Time of the last drag event, for the fling speed.
    FrameClock dragClock;
    // Frequency used to express the release time in seconds.
    int64_t releaseFrequency = 0;
    // The pointer was hidden by a left push and not yet shown again: one show per hide.
    bool pointerHidden = false;
    // The left button is down in the view, and where its last push or drag was seen.
    bool leftDown = false;
    int lastLeftX = 0;
    int lastLeftY = 0;
};

// What the globe's event handling asks of the window system. The FLTK shell implements it;
// tests record the calls.
class GlobeViewShell {
public:
    virtual ~GlobeViewShell() = default;

    // The high-resolution clock's present count and frequency.
    virtual ClockReading clock() = 0;
    // Moves the system pointer to a screen position now.
    virtual void movePointerTo(int x, int y) = 0;
    // Hides (false) or shows (true) the pointer; calls come in pairs.
    virtual void showPointer(bool show) = 0;
    // In 0.2 s, moves the pointer to (state.cursorTargetX, state.cursorTargetY).
    virtual void warpPointerLater() = 0;
    // Leaves the projector view for the control panel.
    virtual void leaveProjectorView() = 0;
};

// Degrees the globe turns per pixel of a left-button drag.
constexpr double kDragDegreesPerPixel = 0.3;
// Degrees one wheel step rolls the globe about Z.
constexpr double kWheelDegreesPerStep = 2.0;
// A fling slower than this (degrees per second, either way) stops the spin instead.
constexpr double kSlowestFling = 3.0;

// The globe view's event handler: drag, fling, wheel, middle button, keys. Returns 1 when the
// event was used, else 0.
//
// A left release at another place than the last push or drag is handled as a drag to that
// place first: the toolkit holds back pointer motion until the events waiting with it are
// handled, so the last motion of a stroke can arrive after the release, as a plain move.
int handleGlobeEvent(PlayerState& state, GlobeGestures& gestures, GlobeViewShell& shell,
                     const ViewEvent& event);

// z / x in FOLDER mode: moves the playing entry by `step` (-1, 0 or 1), wrapping at either
// end of the loaded pictures; when it changed, the list selects it.
void stepFolderPicture(PlayerState& state, int step);

// Leaving the control panel (for the projector view, or back to the tabs from an edge zone):
// folder playback starts again from the picture selected in the browser.
void restartPlaybackFromSelection(PlayerState& state);
