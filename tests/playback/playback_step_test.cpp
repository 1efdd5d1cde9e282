/*
 * Checks how playbackStep picks the slot to show on each frame. In file mode or with an empty
 * folder it shows the single image. In a folder it follows the browser selection, with a
 * seconds-per-image slideshow that wraps in either direction. With CSV durations, the shown slot's
 * offsets and rates take effect. Folder builds a PlayerState with count empty slots and a panel in
 * folder mode, and step turns the chosen slot into an index.
 */
#include "playback/playback_step.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/panel_values.h"
#include "core/player_state.h"

namespace {

struct Folder {
    std::unique_ptr<PlayerState> state = std::make_unique<PlayerState>();
    PlainPanelValues panel;
    // Only the first three playlist slots are tracked, as no test uses more.
    ImageSlot* slots[3] = {};

    explicit Folder(int count)
    {
        panel.values.fileMode = false;
        state->imageCount = count;
        for (int i = 0; i < count; ++i) {
            state->playlist[i] = std::make_unique<ImageSlot>();
            slots[i] = state->playlist[i].get();
        }
    }
    // Gives -1 for the single image, 0 to 2 for a tracked slot, and -2 for anything else,
    // including a null slot.
    int step(double dt)
    {
        const PlaybackChoice choice = playbackStep(*state, panel, panel.values, dt);
        if (choice.slot == &state->singleImage) return -1;
        for (int i = 0; i < 3; ++i)
            if (choice.slot && choice.slot == slots[i]) return i;
        return -2;
    }
};

TEST(PlaybackStep, FileModeAndEmptyFolderShowTheSingleImage)
{
    Folder file(3);
    file.panel.values.fileMode = true;
    // File mode resets slideElapsed to 0, but velocityX keeps its 3.0.
    file.state->slideElapsed = 4.0;
    file.state->velocityX = 3.0;
    EXPECT_EQ(file.step(0.5), -1);
    EXPECT_EQ(file.state->slideElapsed, 0.0);
    EXPECT_EQ(file.state->velocityX, 3.0);  // rates untouched

    Folder empty(0);
    EXPECT_EQ(empty.step(0.5), -1);
}

TEST(PlaybackStep, SecondsPerImageAdvancesFromTheSelection)
{
    Folder folder(3);
    folder.panel.browserLine = 1;
    folder.state->velocityX = 5.0;
    folder.state->velocityY = 6.0;
    // Standing still on the selection while the value is 0; a click switches at once.
    EXPECT_EQ(folder.step(0.3), 1);
    // With secondsPerImage at 0, velocityX is zeroed while velocityY keeps its 6.0.
    EXPECT_EQ(folder.state->velocityX, 0.0);
    EXPECT_EQ(folder.state->velocityY, 6.0);
    folder.panel.browserLine = 2;
    EXPECT_EQ(folder.step(0.3), 2);

    // Entering 2 seconds starts a slideshow from the selection, wrapping after the last.
    folder.panel.values.secondsPerImage = 2.0;
    // Frame 0 (dt 0) shows the selection, 2. Every 2 seconds the show moves on one image, so
    // frames 3 and 5 switch to 0 and then 1, and frame 6 wraps back to 2.
    const int expected[] = {2, 2, 0, 0, 1, 1, 2};
    for (int frame = 0; frame < 7; ++frame) {
        EXPECT_EQ(folder.step(frame == 0 ? 0.0 : 1.0), expected[frame]) << frame;
        EXPECT_EQ(folder.panel.browserLine, expected[frame]) << "browser follows";
    }
}

TEST(PlaybackStep, NegativePositionsStayInTheList)
{
    Folder folder(3);
    folder.panel.browserLine = -1;  // no selection
    // No selection (-1) wraps to the last image, 2.
    EXPECT_EQ(folder.step(0.0), 2);
    // A negative value steps backwards, one image per second: 0 goes to 2, then 1.
    folder.panel.values.secondsPerImage = -1.0;
    folder.panel.browserLine = 0;
    folder.state->currentIndex = 0;
    EXPECT_EQ(folder.step(1.0), 2);
    EXPECT_EQ(folder.step(1.0), 1);
}

TEST(PlaybackStep, CsvDurationsOffsetsAndRates)
{
    Folder folder(2);
    folder.state->csvActive = 1;
    folder.slots[0]->duration = 5.0;
    folder.slots[1]->duration = 3.0;
    folder.slots[1]->offsetX = 11.0;
    folder.slots[1]->offsetZ = -4.0;
    folder.slots[1]->rateY = 12.0;
    folder.state->angleX = 50.0;

    struct Case {
        double dt;
        int index;
        double elapsed;
    };
    // With durations 5 and 3 the cycle is 8 seconds. After 5.0 seconds image 0 is still shown, 5.5
    // gives image 1, 8.0 still image 1, and 9.0 wraps to image 0 with 1.0 elapsed.
    const Case cases[] = {{0.0, 0, 0.0}, {5.0, 0, 5.0}, {0.5, 1, 5.5}, {2.5, 1, 8.0}, {1.0, 0, 1.0}};
    for (const Case& c : cases) {
        const int shown = folder.step(c.dt);
        EXPECT_EQ(shown, c.index) << c.elapsed;
        EXPECT_DOUBLE_EQ(folder.state->slideElapsed, c.elapsed);
        EXPECT_EQ(folder.state->lastShownIndex, c.index);
        // velocityY is taken from the shown slot's rateY on every step.
        EXPECT_EQ(folder.state->velocityY, folder.slots[c.index]->rateY);
    }
    // A change of image resets the angles; the same image keeps them.
    folder.state->angleX = 9.0;
    // 1.5 seconds into the cycle is still image 0, so the angle stays; the next step reaches 5.5
    // and image 1, which resets it.
    folder.step(0.5);
    EXPECT_EQ(folder.state->angleX, 9.0);
    folder.step(4.0);
    EXPECT_EQ(folder.state->angleX, 0.0);
    // A step of 0 only reads the choice, whose offsets are image 1's offsetX and offsetZ.
    const PlaybackChoice choice = playbackStep(*folder.state, folder.panel, folder.panel.values, 0.0);
    EXPECT_EQ(choice.offsets.x, 11.0);
    EXPECT_EQ(choice.offsets.z, -4.0);
}

TEST(PlaybackStep, CsvWithoutDurationsShowsTheFirstImageAndRecovers)
{
    Folder folder(2);
    folder.state->csvActive = 1;
    // With every duration zero the first image stays; once durations are set, the show moves on
    // again.
    EXPECT_EQ(folder.step(0.7), 0);
    EXPECT_EQ(folder.step(0.7), 0);
    folder.slots[0]->duration = 1.0;
    folder.slots[1]->duration = 1.0;
    EXPECT_EQ(folder.step(1.5), 1);
}

}  // namespace
