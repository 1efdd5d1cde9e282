/*
 * Turns the globe view's events into changes of PlayerState: a left drag turns the globe about X
 * and Y, and its release flings a spin about Y and parks the pointer. The wheel rolls the globe
 * about Z, middle clicks stop, reset or leave, and keys either calibrate or spin, tilt and step
 * pictures. handleGlobeEvent first replays a final drag that arrived late, then handleOneEvent
 * dispatches by kind. GlobeGestures carries what each event needs from earlier ones, and
 * GlobeViewShell gives the clock and moves the pointer.
 */
#include "input/globe_input.h"

#include "core/panel_values.h"
#include "core/player_state.h"

namespace {

constexpr int kKeyZ = 'z';
constexpr int kKeyX = 'x';
// How far the release of a fling puts the pointer back across the view: near the side it
// moved towards, ready for the next stroke.
constexpr double kPointerLeftShare = 0.1;
constexpr double kPointerRightShare = 0.9;
constexpr double kKeySpinLimit = 360.0;
constexpr double kKeyTiltLimit = 180.0;

bool slideshowRunning(const PlayerState& state, const PanelSettings& settings)
{
    return !settings.fileMode && state.imageCount > 0 && settings.secondsPerImage != 0.0;
}

void pushLeft(PlayerState& state, GlobeGestures& gestures, GlobeViewShell& shell,
              const ViewEvent& event)
{
    const ScreenRect& view = event.view;
    // The pointer is moved to the view's centre, so the drag is measured from there rather than
    // from where the press landed; seeding the history with the centre lets a quick release fling
    // from it too.
    shell.movePointerTo(view.x + view.w / 2, view.y + view.h / 2);
    gestures.dragStartX = view.w / 2;
    gestures.dragStartY = view.h / 2;
    gestures.angleXAtPress = state.angleX;
    gestures.angleYAtPress = state.angleY;
    gestures.xHist2 = gestures.xHist1 = view.w / 2;
    // A push whose release never came has already hidden it.
    if (!gestures.pointerHidden) {
        shell.showPointer(false);
        gestures.pointerHidden = true;
    }
}

// Successive middle clicks stop the globe, put it back at rest, and leave the view; a running
// slideshow is left at once.
void pushMiddle(PlayerState& state, GlobeViewShell& shell)
{
    if (slideshowRunning(state, state.panel->settings())) {
        shell.leaveProjectorView();
    } else if (state.velocityX != 0.0 || state.velocityY != 0.0 || state.velocityZ != 0.0) {
        state.velocityX = 0.0;
        state.velocityZ = 0.0;
    } else if (state.angleX != 0.0 || state.angleY != 0.0 || state.angleZ != 0.0) {
        state.angleX = state.angleY = state.angleZ = 0.0;
    } else {
        shell.leaveProjectorView();
    }
}

void releaseLeft(PlayerState& state, GlobeGestures& gestures, GlobeViewShell& shell,
                 const ViewEvent& event)
{
    const ClockReading now = shell.clock();
    const double dt = gestures.dragClock.measure(now.count, now.frequency);

    const ScreenRect& view = event.view;
    // xHist2 is the x kept two drag events back: a pointer that ended left of it is parked at 10%
    // of the view's width, else at 90%.
    const double share = event.x - gestures.xHist2 < 0 ? kPointerLeftShare : kPointerRightShare;
    state.cursorTargetX = int(view.x + view.w * share);
    state.cursorTargetY = view.y + view.h / 2;
    shell.warpPointerLater();
    if (gestures.pointerHidden) {
        shell.showPointer(true);
        gestures.pointerHidden = false;
    }

    // A non-positive drag time counts as one second. With xHist2 400, release x 300 and 0.02 s,
    // the fling is 100 x 0.001 / 0.02 = 5, above kSlowestFling, so the globe keeps spinning; a
    // leftward stroke gives a positive speed, as a leftward drag raises angleY.
    const double duration = dt > 0.0 ? dt : 1.0;
    const double fling = (gestures.xHist2 - event.x) * 0.001 / duration;
    state.velocityY = (fling > -kSlowestFling && fling < kSlowestFling) ? 0.0 : fling;

    // The first release's frequency is kept for later releases; while it is 0, the release time
    // stays 0.
    if (gestures.releaseFrequency == 0)
        gestures.releaseFrequency = now.frequency;
    state.lastReleaseTime = gestures.releaseFrequency
                                ? double(now.count) / double(gestures.releaseFrequency)
                                : 0.0;
}

void calibrationKey(PlayerState& state, const ViewEvent& event)
{
    int step = 0;
    bool vertical = false;
    switch (event.key) {
    case kKeyLeft: step = -1; break;
    case kKeyRight: step = 1; break;
    case kKeyUp: step = -1; vertical = true; break;
    case kKeyDown: step = 1; vertical = true; break;
    default: return;
    }
    // In projector adjust mode an arrow nudges the projector calibration by 1 (index 0 sideways, 1
    // vertical) and leaves the panel alone.
    if (state.projectorAdjustMode) {
        state.projectorCalibration[vertical ? 1 : 0] += float(step);
        return;
    }
    const PanelSettings settings = state.panel->settings();
    double shift = vertical ? settings.calibYShift : settings.calibXShift;
    double scale = vertical ? settings.calibYScale : settings.calibXScale;
    // Shift with an arrow changes the scale by 0.01 per press instead of the shift by 1; the
    // setter is given both values of that axis.
    if (event.shift)
        scale += 0.01 * step;
    else
        shift += step;
    if (vertical)
        state.panel->setCalibrationY(shift, scale);
    else
        state.panel->setCalibrationX(shift, scale);
}

void globeKey(PlayerState& state, const ViewEvent& event)
{
    // Every key reaches this, but only z and x give a non-zero step.
    if (!state.panel->settings().fileMode)
        stepFolderPicture(state, event.key == kKeyZ ? -1 : event.key == kKeyX ? 1 : 0);
    switch (event.key) {
    case kKeyHome:
        state.keySpinRate = 0.0;
        state.keyTilt = 0.0;
        state.angleY = 0.0;
        break;
    case kKeyLeft:
        // The limit is tested before the step, so the spin rate stops at exactly 360 either way
        // and the tilt at 180.
        if (state.keySpinRate < kKeySpinLimit)
            state.keySpinRate += 1.0;
        break;
    case kKeyRight:
        if (state.keySpinRate > -kKeySpinLimit)
            state.keySpinRate -= 1.0;
        break;
    case kKeyUp:
        if (state.keyTilt > -kKeyTiltLimit)
            state.keyTilt -= 1.0;
        break;
    case kKeyDown:
        if (state.keyTilt < kKeyTiltLimit)
            state.keyTilt += 1.0;
        break;
    default: break;
    }
}

void endDrag(GlobeGestures& gestures)
{
    // Later drag events are ignored until the next left push sets a start.
    gestures.dragStartX = gestures.dragStartY = -1;
    gestures.angleXAtPress = gestures.angleYAtPress = 0.0;
}

}  // namespace

namespace {

int handleOneEvent(PlayerState& state, GlobeGestures& gestures, GlobeViewShell& shell,
                   const ViewEvent& event)
{
    // x as the history keeps it: a left push and every release count as the view's centre,
    // where the pointer is put.
    int historyX = event.x;
    int used = 1;
    switch (event.kind) {
    case ViewEventKind::Push:
        if (event.button == kLeftButton) {
            pushLeft(state, gestures, shell, event);
            historyX = event.view.w / 2;
        } else if (event.button == kMiddleButton) {
            pushMiddle(state, shell);
        }
        state.velocityY = 0.0;
        break;
    case ViewEventKind::Drag:
        if (event.button == kLeftButton) {
            // Returning here skips the xHist0 update, so the history keeps its earlier x.
            if (gestures.dragStartX < 0 || gestures.dragStartY < 0)
                return 1;
            // Horizontal motion turns about Y, vertical about X, from the angles at the press:
            // dragging from x 400 to 300 adds 100 x 0.3 = 30 degrees to angleY.
            state.angleY = gestures.angleYAtPress + (gestures.dragStartX - event.x) * kDragDegreesPerPixel;
            state.angleX = gestures.angleXAtPress + (event.y - gestures.dragStartY) * kDragDegreesPerPixel;
            gestures.xHist2 = gestures.xHist1;
            gestures.xHist1 = gestures.xHist0;
            const ClockReading now = shell.clock();
            if (gestures.dragClock.frequency == 0)
                gestures.dragClock.frequency = now.frequency;
            gestures.dragClock.lastCount = now.count;
        }
        break;
    case ViewEventKind::Release:
        if (event.button == kLeftButton)
            releaseLeft(state, gestures, shell, event);
        endDrag(gestures);
        historyX = event.view.w / 2;
        break;
    case ViewEventKind::MouseWheel:
        if (event.wheelSteps != 0)
            state.angleZ += kWheelDegreesPerStep * event.wheelSteps;
        break;
    case ViewEventKind::Key:
    case ViewEventKind::Shortcut:
        if (state.panel->selectedTab() == kCalibrationTab)
            calibrationKey(state, event);
        else
            globeKey(state, event);
        break;
    case ViewEventKind::Other:
        used = 0;
        break;
    }
    gestures.xHist0 = historyX;
    return used;
}

}  // namespace

void stepFolderPicture(PlayerState& state, int step)
{
    const int before = state.currentIndex;
    state.currentIndex += step;
    // With 5 pictures, index 4 stepped by 1 wraps to 0, and 0 stepped by -1 wraps to 4.
    if (state.currentIndex < 0)
        state.currentIndex = state.imageCount - 1;
    else if (state.currentIndex >= state.imageCount)
        state.currentIndex = 0;
    // Only a real change is shown, so a lone picture stepped either way wraps back to itself and
    // sends nothing.
    if (state.currentIndex != before)
        state.panel->showBrowserLine(state.currentIndex);
}

int handleGlobeEvent(PlayerState& state, GlobeGestures& gestures, GlobeViewShell& shell,
                     const ViewEvent& event)
{
    const bool left = event.button == kLeftButton;
    if (left && (event.kind == ViewEventKind::Push || event.kind == ViewEventKind::Drag)) {
        gestures.leftDown = true;
        gestures.lastLeftX = event.x;
        gestures.lastLeftY = event.y;
    } else if (left && event.kind == ViewEventKind::Release && gestures.leftDown) {
        gestures.leftDown = false;
        // The made-up drag runs before the release, so the angles and the x history the fling uses
        // include the final position; its return value is ignored.
        if (event.x != gestures.lastLeftX || event.y != gestures.lastLeftY) {
            ViewEvent drag = event;
            drag.kind = ViewEventKind::Drag;
            handleOneEvent(state, gestures, shell, drag);
        }
    }
    return handleOneEvent(state, gestures, shell, event);
}

void restartPlaybackFromSelection(PlayerState& state)
{
    state.slideElapsed = 0.0;
    state.currentIndex = state.panel->selectedBrowserLine();
}
