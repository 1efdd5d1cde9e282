/*
 * Advances the globe by one frame without drawing it. FrameClock turns clock counts into the frame
 * time, and advanceOrientation limits and integrates the rotation angles and runs the return to
 * rest. stepFrame joins these with the playback step into a FrameToDraw. PlayerState carries the
 * angles and rates between frames, and FrameTiming carries the clock and the return-to-rest
 * countdown. The caller keeps both and passes them back each frame.
 */
#include "render/frame_step.h"

#include "core/image_slot.h"
#include "core/panel_values.h"
#include "core/player_state.h"
#include "playback/playback_step.h"

namespace {

// The decay factor per frame: 0.95 in single precision.
constexpr double kDecay = 0.949999988079071;

// Shifts by one turn at most: with limits 0 and 360, 370 becomes 10 and -5 becomes 355, while
// exactly 360 is kept.
double wrapOnce(double angle, double low, double high, double turn)
{
    if (angle < low) return angle + turn;
    if (angle > high) return angle - turn;
    return angle;
}

}  // namespace

double FrameClock::measure(int64_t count, int64_t frequencyNow)
{
    double dt = 0.0;
    // The first call stores the frequency and returns 0, and later frequencyNow values are not
    // read. Example: counts 1000 apart at 60000 per second give 0.0167 s.
    if (frequency == 0) {
        frequency = frequencyNow;
        lastCount = count;
    } else {
        dt = double(count - lastCount) / double(frequency);
        if (dt > 1.0) dt = 0.0;
    }
    lastCount = count;
    return dt;
}

FrameOrientation advanceOrientation(PlayerState& state, const PanelSettings& settings, double dt,
                                    const PlaybackOffsets& offsets, double presentTime,
                                    ReturnToRest& rest)
{
    const double sliderX = settings.rotation[0];
    const double sliderY = settings.rotation[1];
    const double sliderZ = settings.rotation[2];
    const double returnTime = settings.returnTime;

    // Angle limits. In csv playback the X angle turns freely; otherwise it stops at the poles.
    if (state.slideElapsed > 0.0 && state.csvActive)
        state.angleX = wrapOnce(state.angleX, -360.0, 360.0, 360.0);
    else if (state.angleX < -90.0)
        state.angleX = -90.0;
    else if (state.angleX > 90.0)
        state.angleX = 90.0;
    state.angleY = wrapOnce(state.angleY, 0.0, 360.0, 360.0);
    state.angleZ = wrapOnce(state.angleZ, 0.0, 360.0, 360.0);

    // Integration.
    double x = state.angleX + state.velocityX * dt;
    // Y is stored at once, while X and Z stay in x and z until the return-to-rest branch decides
    // what to store.
    state.angleY = state.angleY + (state.velocityY * dt + state.keySpinRate * dt);
    double z = state.angleZ + state.velocityZ * dt;
    const double offsetX = offsets.x + state.keyTilt;

    // One decay frame: X and Z angles and rates shrink by 0.95, leaving about 0.95^45 ≈ 0.099
    // before the last frame zeroes them. The Y rate becomes 0.95 v + blend × keySpinRate, whose
    // fixed point is the key spin rate, so a held spin keeps spinning. Clearing lastReleaseTime on
    // the last frame ends the return until the next release.
    const auto decayStep = [&] {
        const double blend = rest.blend;
        state.velocityX *= kDecay;
        state.velocityZ *= kDecay;
        x *= kDecay;
        z *= kDecay;
        state.velocityY = state.velocityY * kDecay + blend * state.keySpinRate;
        if (state.keySpinRate == 0.0) state.angleY *= kDecay;
        --rest.countdown;
        if (rest.countdown == 0) {
            state.velocityX = state.velocityY = state.velocityZ = 0.0;
            x = z = 0.0;
            state.lastReleaseTime = 0.0;
            if (state.keySpinRate == 0.0) state.angleY = 0.0;
        }
        state.angleX = x;
        state.angleZ = z;
    };

    // Runs only with a return time set, outside csv playback, after a recorded release. While idle
    // the integrated angles are stored. Once more than returnTime seconds have passed since the
    // release, the countdown starts and its first decay frame runs in this same frame.
    if (returnTime > 0.0 && !state.csvActive && state.lastReleaseTime > 0.0) {
        if (rest.countdown <= 0) {
            state.angleX = x;
            state.angleZ = z;
            if (presentTime - state.lastReleaseTime > returnTime) {
                rest.countdown = ReturnToRest::kDecayFrames;
                decayStep();
            }
        } else {
            decayStep();
        }
    } else {
        state.angleX = x;
        state.angleZ = z;
    }

    FrameOrientation frame;
    // With sliders, angles and offsets all zero this gives x = -22, the restOrientation. The Y
    // slider enters negated.
    frame.x = sliderX + state.angleX - kRestTilt + offsetX;
    frame.y = -sliderY + state.angleY + offsets.y;
    frame.z = sliderZ + state.angleZ + offsets.z;
    return frame;
}

// The calibration-tab flag and the clock advance even while the projector is hidden, so the first
// shown frame's dt spans one frame, not the hidden time.
FrameToDraw stepFrame(PlayerState& state, PanelValues& panel, FrameTiming& timing,
                      ClockReading now, bool projectorHidden)
{
    FrameToDraw frame;
    state.calibrationTabActive = panel.selectedTab() == kCalibrationTab ? 1 : 0;
    const double dt = timing.clock.measure(now.count, now.frequency);
    if (projectorHidden)
        return frame;

    const PanelSettings settings = panel.settings();
    // Playback runs even under a pattern, and its offsets still turn the frame.
    const PlaybackChoice choice = playbackStep(state, panel, settings, dt);
    frame.draw = true;
    // A pattern shows in place of the picture; the playback goes on beneath it.
    frame.slot = state.overrides.pattern ? state.overrides.pattern.get() : choice.slot;
    frame.orientation =
        advanceOrientation(state, settings, dt, choice.offsets, now.seconds(), timing.rest);
    // The slot's share of the 2048 x 1024 texture.
    frame.texScaleU = frame.slot->width * 0.00048828125;
    frame.texScaleV = frame.slot->height * 0.0009765625;
    frame.seamHalf = 0.5 * frame.texScaleU;
    frame.rebuildGrid = state.calibrationTabActive != 0;
    frame.calibration.shiftX = settings.calibXShift;
    frame.calibration.scaleX = settings.calibXScale;
    frame.calibration.shiftY = settings.calibYShift;
    frame.calibration.scaleY = settings.calibYScale;
    frame.calibration.projector[0] = state.projectorCalibration[0];
    frame.calibration.projector[1] = state.projectorCalibration[1];
    frame.projectorAdjust = state.projectorAdjustMode != 0;
    frame.viewportWidth = state.projectorWidth;
    frame.viewportHeight = state.projectorHeight;
    frame.importedMesh = state.overrides.mesh;
    return frame;
}
