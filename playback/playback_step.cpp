/*
 * Picks the image slot for each frame and moves the player's timing along by dt. Parameter-list
 * playback walks the cumulative durations, resets the angles when the shown entry changes and
 * hands over that entry's offsets and rates. Otherwise the index comes from a fixed interval or
 * from the browser's selection.
 */
#include "playback/playback_step.h"

#include <cmath>

#include "core/panel_values.h"
#include "core/player_state.h"

namespace {

// A playlist index for any (possibly negative or huge) position.
int wrapIndex(double position, int count)
{
    // fmod keeps the sign of position: -1 with count 3 gives -1, which becomes 2.
    double index = std::fmod(position, double(count));
    if (index < 0.0) index += count;
    if (!(index >= 0.0 && index < count)) index = 0.0;  // NaN or rounding to `count`
    return int(index);
}

}  // namespace

PlaybackChoice playbackStep(PlayerState& state, PanelValues& panel, const PanelSettings& settings,
                            double dt)
{
    PlaybackChoice choice;
    if (settings.fileMode || state.imageCount < 1) {
        choice.slot = &state.singleImage;
        state.slideElapsed = 0.0;
        return choice;
    }

    const int count = state.imageCount;
    const double secondsPerImage = settings.secondsPerImage;
    int index = 0;
    if (state.csvActive) {
        state.slideElapsed += dt;
        // This finds the first entry whose running total reaches the elapsed time. With durations
        // 2 and 3 and 4 seconds elapsed, the sums are 2, then 5, which is at least 4, so i is 1.
        // An empty entry adds no time.
        double sum = 0.0;
        int i = 0;
        for (; i < count; ++i) {
            sum += state.playlist[i] ? state.playlist[i]->duration : 0.0;
            if (sum >= state.slideElapsed) break;
        }
        if (state.slideElapsed > sum) {
            // Past the end of the cycle: start over. Without any positive duration there is
            // no cycle; stay at its start so a later list with durations plays normally.
            state.slideElapsed = sum > 0.0 ? std::fmod(state.slideElapsed, sum) : 0.0;
            // An index equal to count wraps to entry 0.
            i = count;
        }
        index = wrapIndex(i, count);
        const ImageSlot* slot = state.playlist[index].get();
        if (slot) {
            choice.offsets = PlaybackOffsets{slot->offsetX, slot->offsetY, slot->offsetZ};
            state.velocityX = slot->rateX;
            state.velocityY = slot->rateY;
            state.velocityZ = slot->rateZ;
        }
        // The angles restart only when a different entry comes up, not on every frame.
        if (index != state.lastShownIndex) state.angleX = state.angleY = state.angleZ = 0.0;
        state.lastShownIndex = index;
    } else {
        if (secondsPerImage != 0.0) {
            state.slideElapsed += dt;
            // For example, 2 seconds per image, 5 seconds elapsed, currentIndex 1 and 3 entries
            // give trunc(2.5) + 1 = 3, which wraps to 0.
            index = wrapIndex(std::trunc(state.slideElapsed / secondsPerImage) + state.currentIndex,
                              count);
        } else {
            state.slideElapsed = 0.0;
            // With a zero interval the browser's selection chooses the picture, and the time does
            // not run.
            state.currentIndex = panel.selectedBrowserLine();
            index = wrapIndex(state.currentIndex, count);
        }
        // Only X and Z are zeroed here; velocityY is left as it stands.
        state.velocityX = 0.0;
        state.velocityZ = 0.0;
    }
    // The browser's line is moved only when slides advance by time, even in parameter-list
    // playback.
    if (secondsPerImage != 0.0) panel.showBrowserLine(index);

    // An empty playlist entry falls back to the single image.
    choice.slot = state.playlist[index] ? state.playlist[index].get() : &state.singleImage;
    return choice;
}
