/*
 * Drives handleGlobeEvent with pointer, wheel and key events on the globe view and checks how each
 * one changes the player state; restartPlaybackFromSelection is tested at the end. The Globe
 * fixture holds four pieces: a PlayerState wired to a PlainPanelValues, the GlobeGestures that
 * carry one gesture from press to release, and a FakeShell that records pointer moves, hides,
 * shows, warps and leaving the view while supplying a clock the test advances. Every event reaches
 * the one handler with the same view rectangle. A gesture's push, drags and release must be sent
 * in that order on one Globe, or its history and timing do not line up.
 */
#include "input/globe_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/panel_values.h"
#include "core/player_state.h"

namespace {

// Advancing the fake clock by 0.010 s therefore adds 10,000 counts.
constexpr int64_t kFrequency = 1000000;  // fake clock: counts of a microsecond
// The view as it lies on the screen in these tests.
constexpr ScreenRect kView{100, 50, 1024, 768};

// Records what the handler asks of the window system; the clock is set by the test.
struct FakeShell final : GlobeViewShell {
    // The clock starts at 5 s, so a release after advance(0.2) reads as 5.2 s.
    int64_t count = 5 * kFrequency;
    std::vector<std::pair<int, int>> pointerMoves;
    int pointerCount = 0;  // display count: below 0 means hidden
    int hides = 0;
    int shows = 0;
    int warps = 0;
    int leaves = 0;

    ClockReading clock() override { return ClockReading{count, kFrequency}; }
    void movePointerTo(int x, int y) override { pointerMoves.emplace_back(x, y); }
    // The count behaves like a display counter: one hide and one show bring it back to 0. The
    // hides and shows fields count the calls themselves.
    void showPointer(bool show) override
    {
        pointerCount += show ? 1 : -1;
        (show ? shows : hides) += 1;
    }
    void warpPointerLater() override { ++warps; }
    void leaveProjectorView() override { ++leaves; }
    // Rounded to the nearest count, so advance(0.2) adds exactly 200,000.
    void advance(double seconds) { count += int64_t(seconds * double(kFrequency) + 0.5); }
};

// One handler setup per test. The constructor points state->panel at this Globe's own panel, so
// each test uses a Globe in the place it was built.
struct Globe {
    std::unique_ptr<PlayerState> state = std::make_unique<PlayerState>();
    PlainPanelValues panel;
    GlobeGestures gestures;
    FakeShell shell;

    Globe() { state->panel = &panel; }

    // Pointer event coordinates are relative to the view, whose centre is (512, 384). Every event
    // carries the same kView rectangle.
    int send(ViewEventKind kind, int button, int x, int y)
    {
        ViewEvent event;
        event.kind = kind;
        event.button = button;
        event.x = x;
        event.y = y;
        event.view = kView;
        return handleGlobeEvent(*state, gestures, shell, event);
    }
    // A push defaults to (300, 200). A left push moves the pointer to the centre, so the drags in
    // these tests are measured from (512, 384). A release defaults to the centre row, y 384.
    int push(int button, int x = 300, int y = 200) { return send(ViewEventKind::Push, button, x, y); }
    int drag(int x, int y) { return send(ViewEventKind::Drag, kLeftButton, x, y); }
    int release(int button, int x, int y = 384) { return send(ViewEventKind::Release, button, x, y); }
    int key(int code, bool shift = false, ViewEventKind kind = ViewEventKind::Key)
    {
        ViewEvent event;
        event.kind = kind;
        event.key = code;
        event.shift = shift;
        event.view = kView;
        return handleGlobeEvent(*state, gestures, shell, event);
    }
    int wheel(int steps)
    {
        ViewEvent event;
        event.kind = ViewEventKind::MouseWheel;
        event.wheelSteps = steps;
        event.view = kView;
        return handleGlobeEvent(*state, gestures, shell, event);
    }
    // fileMode false is folder mode, holding `images` images shown for `secondsPerImage` each. The
    // tests below treat 0 seconds as a slideshow that is not running.
    void folder(int images, double secondsPerImage = 0.0)
    {
        panel.values.fileMode = false;
        panel.values.secondsPerImage = secondsPerImage;
        state->imageCount = images;
    }
};

TEST(GlobeGestures, ClickWithoutMovement)
{
    Globe globe;
    // Set before the press so the test can show that a left press stops the spin.
    globe.state->velocityY = 40.0;
    EXPECT_EQ(globe.push(kLeftButton, 300, 200), 1);
    // The pointer jumps to the view's centre on the screen and is hidden.
    ASSERT_EQ(globe.shell.pointerMoves.size(), 1u);
    // The view's centre on the screen: 100 + 1024 / 2 and 50 + 768 / 2.
    EXPECT_EQ(globe.shell.pointerMoves[0], std::make_pair(100 + 512, 50 + 384));
    EXPECT_LT(globe.shell.pointerCount, 0);
    EXPECT_EQ(globe.state->velocityY, 0.0);

    globe.shell.advance(0.2);
    EXPECT_EQ(globe.release(kLeftButton, 512, 384), 1);
    // Shown again, and 0.2 s later put at 90 % of the width: it did not move left.
    EXPECT_EQ(globe.shell.pointerCount, 0);
    EXPECT_EQ(globe.shell.warps, 1);
    // 90 % of 1024 is 921.6, kept as 921 and added to the view's left edge of 100. The 10 % side
    // used below is 102.4, kept as 102.
    EXPECT_EQ(globe.state->cursorTargetX, 100 + 921);
    EXPECT_EQ(globe.state->cursorTargetY, 50 + 384);
    EXPECT_EQ(globe.state->velocityY, 0.0);
    // -1 in both drag starts marks no drag in progress, so a later drag without a push turns
    // nothing.
    EXPECT_EQ(globe.gestures.dragStartX, -1);
    EXPECT_EQ(globe.gestures.dragStartY, -1);
    // The release time is the clock's reading in seconds, for the return to rest.
    EXPECT_DOUBLE_EQ(globe.state->lastReleaseTime, 5.2);
}

TEST(GlobeGestures, DragTurnsTheGlobeFromTheViewCentre)
{
    // Each pixel of drag is 0.3 degrees measured from the angles at the press. 100 pixels left
    // adds 30 to Y (20 to 50), 100 down adds 30 to X (10 to 40), and 10 up with 10 left gives X 10
    // − 3 = 7 and Y 20 + 3 = 23.
    struct Case {
        const char* what;
        int x, y;
        double expectedX, expectedY;
    };
    // The press was at angleX 10, angleY 20; the drag starts from the centre (512, 384).
    const Case cases[] = {
        {"left 100 pixels raises Y", 412, 384, 10.0, 50.0},
        {"right 100 pixels lowers Y", 612, 384, 10.0, -10.0},
        {"down 100 pixels raises X", 512, 484, 40.0, 20.0},
        {"up and left", 502, 374, 7.0, 23.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Globe globe;
        globe.state->angleX = 10.0;
        globe.state->angleY = 20.0;
        globe.push(kLeftButton);
        // Angles changed meanwhile (the frame's integration) do not move the drag's origin.
        globe.state->angleX = globe.state->angleY = 99.0;
        // The result must come from the press-time angles 10 and 20, not from the 99 written after
        // the press.
        EXPECT_EQ(globe.drag(c.x, c.y), 1);
        EXPECT_NEAR(globe.state->angleX, c.expectedX, 1e-9);
        EXPECT_NEAR(globe.state->angleY, c.expectedY, 1e-9);
    }
}

TEST(GlobeGestures, DragWithoutPressOrWithAnotherButtonDoesNothing)
{
    Globe globe;
    globe.state->angleX = 5.0;
    globe.state->angleY = 6.0;
    EXPECT_EQ(globe.drag(0, 0), 1);
    EXPECT_EQ(globe.send(ViewEventKind::Drag, kMiddleButton, 0, 0), 1);
    EXPECT_EQ(globe.state->angleX, 5.0);
    EXPECT_EQ(globe.state->angleY, 6.0);
    // The early return of a drag without a press leaves the history alone; the drag of
    // another button records its x.
    EXPECT_EQ(globe.gestures.xHist0, 0);
    // A left drag at x 77 with no press must return before the history, so xHist0 keeps the 0
    // recorded by the middle-button drag.
    globe.drag(77, 0);
    EXPECT_EQ(globe.gestures.xHist0, 0);
}

TEST(GlobeGestures, Fling)
{
    struct Case {
        const char* what;
        int releaseX;            // the x two events earlier is the centre, 512
        double secondsAfterDrag; // from the last drag event to the release
        double expectedRate;
        int expectedCursorX;     // 10 % or 90 % of the width
    };
    // The rate is the pixels moved left divided by the seconds since the last drag, over 1000: 60
    // / 0.010 / 1000 = 6. A rate of 2 (60 / 0.030) stops the globe, while 3.1 (31 / 0.010) is
    // kept. Leftward is positive. A gap of 1.5 s counts as 1 s, giving 60 / 1 / 1000 = 0.06, which
    // also stops it.
    const Case cases[] = {
        {"60 pixels left in 10 ms spins at 6", 452, 0.010, 6.0, 100 + 102},
        {"60 pixels left in 30 ms is 2, too slow: stops", 452, 0.030, 0.0, 100 + 102},
        {"60 pixels right in 10 ms spins the other way", 572, 0.010, -6.0, 100 + 921},
        {"just above 3 the spin is kept", 481, 0.010, 3.1, 100 + 102},
        {"a pause of over a second counts as one second", 452, 1.5, 0.0, 100 + 102},
        {"300 pixels over a full second is too slow", 212, 1.0, 0.0, 100 + 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Globe globe;
        globe.state->velocityY = 50.0;
        globe.push(kLeftButton);
        // The 5 ms between the two drags is not part of the rate: the 10 ms case only gives 6 if
        // the time is counted from the last drag.
        globe.drag(530, 384);
        globe.shell.advance(0.005);
        globe.drag(c.releaseX, 384);
        globe.shell.advance(c.secondsAfterDrag);
        globe.release(kLeftButton, c.releaseX);
        EXPECT_NEAR(globe.state->velocityY, c.expectedRate, 1e-9);
        // The cursor goes to the 10 % side after a leftward release and the 90 % side after a
        // rightward one, even when the spin is stopped.
        EXPECT_EQ(globe.state->cursorTargetX, c.expectedCursorX);
        EXPECT_EQ(globe.shell.warps, 1);
    }
}

TEST(GlobeGestures, ReleaseAwayFromTheLastDragIsADragThereFirst)
{
    // The toolkit can deliver the last motion of a stroke after its release: a release away
    // from the last push or drag turns the globe to where it happened, as a drag would.
    struct Case {
        const char* what;
        bool dragFirst;  // a drag to (412, 384) before the release
        int button;      // of the release
        int releaseX, releaseY;
        double angleX, angleY;  // the press was at angleX 10, angleY 20
    };
    // The release turns from the centre with the press-time angles, 0.3 degrees per pixel. (312,
    // 434) is 200 left and 50 down, so Y is 20 + 60 = 80 and X is 10 + 15 = 25. A release at 462
    // after a centre drag is 50 left, so Y is 35.
    const Case cases[] = {
        {"released where the drag ended", true, kLeftButton, 412, 384, 10.0, 50.0},
        {"released 100 pixels further left and 50 down", true, kLeftButton, 312, 434, 25.0, 80.0},
        {"released away from the push without a drag", false, kLeftButton, 462, 384, 10.0, 35.0},
        {"a middle release is no drag", true, kMiddleButton, 312, 434, 10.0, 50.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Globe globe;
        globe.state->angleX = 10.0;
        globe.state->angleY = 20.0;
        globe.push(kLeftButton, 300, 200);
        // The pushed button's release at the view's centre, where the push put the pointer,
        // comes after the centre was seen.
        if (c.dragFirst)
            globe.drag(412, 384);
        else
            globe.drag(512, 384);
        globe.shell.advance(0.5);
        // Half a second after the last drag, so only the release position decides the angles
        // checked here.
        globe.release(c.button, c.releaseX, c.releaseY);
        EXPECT_DOUBLE_EQ(globe.state->angleX, c.angleX);
        EXPECT_DOUBLE_EQ(globe.state->angleY, c.angleY);
    }
    // A release with no left push before it turns nothing.
    Globe globe;
    globe.state->angleY = 20.0;
    // Without a push there is no drag start, so the release cannot turn the globe.
    globe.release(kLeftButton, 100, 100);
    EXPECT_EQ(globe.state->angleY, 20.0);
}

TEST(GlobeGestures, FirstReleaseEverHasNoFlingTime)
{
    // No drag event before: the drag clock has no frequency yet, so the time counts as 0 and
    // the distance is divided by 1.
    Globe globe;
    globe.push(kLeftButton);
    // 4000 pixels left with a time that counts as 0: 4000 / 1 / 1000 gives the expected rate of 4.
    globe.release(kLeftButton, 512 - 4000);
    EXPECT_NEAR(globe.state->velocityY, 4.0, 1e-9);
}

TEST(GlobeGestures, PointerHiddenOncePerGesture)
{
    Globe globe;
    // A press whose release never came, then another press: still one hide.
    globe.push(kLeftButton);
    // A second hide here would leave the count at -1 after the single show at release.
    globe.push(kLeftButton);
    EXPECT_EQ(globe.shell.pointerCount, -1);
    globe.release(kLeftButton, 512);
    EXPECT_EQ(globe.shell.pointerCount, 0);
    // Releases of other buttons and a second left release do not show it further.
    globe.release(kMiddleButton, 512);
    globe.release(kLeftButton, 512);
    EXPECT_EQ(globe.shell.pointerCount, 0);
    EXPECT_EQ(globe.shell.hides, 1);
    EXPECT_EQ(globe.shell.shows, 1);
}

TEST(GlobeGestures, OtherButtonsAndEvents)
{
    Globe globe;
    globe.state->velocityY = 9.0;
    globe.state->velocityX = 8.0;
    // A right press stops only the spin about Y and records its x, 10, in the history.
    EXPECT_EQ(globe.push(kRightButton, 10, 20), 1);
    EXPECT_EQ(globe.state->velocityY, 0.0);
    EXPECT_EQ(globe.state->velocityX, 8.0);
    EXPECT_EQ(globe.gestures.xHist0, 10);
    // An event kind the handler does not take returns 0 but still records x.
    EXPECT_EQ(globe.send(ViewEventKind::Other, 0, 33, 44), 0);
    EXPECT_EQ(globe.gestures.xHist0, 33);
    // A release resets the drag and records the centre.
    globe.push(kLeftButton);
    // Any release ends the drag left by the left push and stores the centre x 512. Only a left
    // release warps the pointer, so no warp is recorded here.
    EXPECT_EQ(globe.release(kRightButton, 700), 1);
    EXPECT_EQ(globe.gestures.dragStartX, -1);
    EXPECT_EQ(globe.gestures.angleXAtPress, 0.0);
    EXPECT_EQ(globe.gestures.xHist0, 512);
    EXPECT_EQ(globe.shell.warps, 0);
}

TEST(GlobeGestures, Wheel)
{
    // Each wheel step turns angleZ by 2 degrees: 10 + 2 = 12, 10 − 6 = 4, and 0 steps leave it at
    // 10.
    const struct {
        int steps;
        double expectedZ;
    } cases[] = {{1, 12.0}, {-3, 4.0}, {0, 10.0}};
    for (const auto& c : cases) {
        Globe globe;
        globe.state->angleZ = 10.0;
        EXPECT_EQ(globe.wheel(c.steps), 1);
        EXPECT_EQ(globe.state->angleZ, c.expectedZ) << c.steps << " steps";
    }
}

TEST(GlobeGestures, MiddleClicksStopResetAndLeave)
{
    Globe globe;
    PlayerState& s = *globe.state;
    s.velocityX = 5.0;
    s.velocityY = 10.0;
    s.velocityZ = 3.0;
    s.angleX = 10.0;
    s.angleY = 20.0;
    s.angleZ = 30.0;
    s.keySpinRate = 7.0;
    s.keyTilt = 4.0;

    // Three middle presses in a row on one gesture state. The first zeroes all three velocities,
    // the second zeroes the angles, and the third leaves the projector view. The key spin and tilt
    // survive all three.
    EXPECT_EQ(globe.push(kMiddleButton), 1);
    EXPECT_EQ(s.velocityX, 0.0);
    EXPECT_EQ(s.velocityY, 0.0);
    EXPECT_EQ(s.velocityZ, 0.0);
    EXPECT_EQ(s.angleY, 20.0);
    EXPECT_EQ(globe.shell.leaves, 0);

    globe.push(kMiddleButton);
    EXPECT_EQ(s.angleX, 0.0);
    EXPECT_EQ(s.angleY, 0.0);
    EXPECT_EQ(s.angleZ, 0.0);
    EXPECT_EQ(globe.shell.leaves, 0);

    globe.push(kMiddleButton);
    EXPECT_EQ(globe.shell.leaves, 1);
    EXPECT_EQ(s.keySpinRate, 7.0);
    EXPECT_EQ(s.keyTilt, 4.0);
    // The pointer is neither moved nor hidden by the middle button.
    EXPECT_TRUE(globe.shell.pointerMoves.empty());
    EXPECT_EQ(globe.shell.hides, 0);
}

TEST(GlobeGestures, MiddleClickDuringASlideshowLeavesAtOnce)
{
    struct Case {
        const char* what;
        int images;
        double secondsPerImage;
        int expectedLeaves;
    };
    // Only the running slideshow (3 images, 2 s each) leaves on the first click. The other two
    // stop the spin first, as in the test above. velocityY is zeroed in every case, but velocityX
    // is kept when the click leaves.
    const Case cases[] = {
        {"slideshow running", 3, 2.0, 1},
        {"no seconds per image: stops first", 3, 0.0, 0},
        {"empty folder: stops first", 0, 2.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Globe globe;
        globe.folder(c.images, c.secondsPerImage);
        globe.state->velocityX = 5.0;
        globe.state->velocityY = 6.0;
        globe.push(kMiddleButton);
        EXPECT_EQ(globe.shell.leaves, c.expectedLeaves);
        EXPECT_EQ(globe.state->velocityX, c.expectedLeaves ? 5.0 : 0.0);
        EXPECT_EQ(globe.state->velocityY, 0.0);
    }
}

TEST(GlobeKeys, SpinTiltAndHome)
{
    // Left adds 1 to the key spin, capped at 360, and Right subtracts 1, capped at −360. Up
    // subtracts 1 from the tilt, capped at −180, and Down adds 1, capped at 180. Home zeroes both
    // and levels angleY. No key touches angleX or angleZ.
    struct Case {
        const char* what;
        int key;
        double spin, tilt;
        double expectedSpin, expectedTilt, expectedAngleY;
    };
    // Angles start at (10, 20, 30).
    const Case cases[] = {
        {"Home stops the key spin and levels Y", kKeyHome, 5.0, 3.0, 0.0, 0.0, 0.0},
        {"Left speeds the spin up", kKeyLeft, 0.0, 0.0, 1.0, 0.0, 20.0},
        {"Left stops at 360", kKeyLeft, 360.0, 0.0, 360.0, 0.0, 20.0},
        {"Right slows it", kKeyRight, 0.0, 0.0, -1.0, 0.0, 20.0},
        {"Right stops at -360", kKeyRight, -360.0, 0.0, -360.0, 0.0, 20.0},
        {"Up tilts back", kKeyUp, 0.0, 0.0, 0.0, -1.0, 20.0},
        {"Up stops at -180", kKeyUp, 0.0, -180.0, 0.0, -180.0, 20.0},
        {"Down tilts forward", kKeyDown, 0.0, 0.0, 0.0, 1.0, 20.0},
        {"Down stops at 180", kKeyDown, 0.0, 180.0, 0.0, 180.0, 20.0},
        {"another key does nothing", 'q', 2.0, 2.0, 2.0, 2.0, 20.0},
    };
    for (const Case& c : cases) {
        // A plain key and a shortcut must act alike, so every case runs once with each kind.
        for (const ViewEventKind kind : {ViewEventKind::Key, ViewEventKind::Shortcut}) {
            SCOPED_TRACE(c.what);
            Globe globe;
            PlayerState& s = *globe.state;
            s.angleX = 10.0;
            s.angleY = 20.0;
            s.angleZ = 30.0;
            s.keySpinRate = c.spin;
            s.keyTilt = c.tilt;
            EXPECT_EQ(globe.key(c.key, false, kind), 1);
            EXPECT_EQ(s.keySpinRate, c.expectedSpin);
            EXPECT_EQ(s.keyTilt, c.expectedTilt);
            EXPECT_EQ(s.angleY, c.expectedAngleY);
            EXPECT_EQ(s.angleX, 10.0);
            EXPECT_EQ(s.angleZ, 30.0);
        }
    }
}

TEST(GlobeKeys, FolderStepsWrap)
{
    struct Case {
        const char* what;
        bool folderMode;
        int index;
        int key;
        int expectedIndex;
        int expectedBrowserLine;  // -1: the browser was not touched
    };
    // In folder mode z steps back and x forward, wrapping over the 5 images: z on 0 gives 4, x on
    // 4 gives 0. Each change is copied to the panel's browser line. An index of 7, past the end,
    // returns to 0 on any key.
    const Case cases[] = {
        {"z on the first of 5 selects the fifth", true, 0, 'z', 4, 4},
        {"x on the fifth selects the first", true, 4, 'x', 0, 0},
        {"z in the middle", true, 2, 'z', 1, 1},
        {"x in the middle", true, 2, 'x', 3, 3},
        {"any key brings an index past the end back", true, 7, kKeyLeft, 0, 0},
        {"other keys leave a valid index", true, 3, kKeyHome, 3, -1},
        {"FILE mode ignores z", false, 0, 'z', 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Globe globe;
        if (c.folderMode)
            globe.folder(5);
        globe.state->currentIndex = c.index;
        EXPECT_EQ(globe.key(c.key), 1);
        EXPECT_EQ(globe.state->currentIndex, c.expectedIndex);
        EXPECT_EQ(globe.panel.browserLine, c.expectedBrowserLine);
    }
}

TEST(GlobeKeys, CalibrationTab)
{
    struct Case {
        const char* what;
        bool adjustMode;
        int key;
        bool shift;
        PanelSettings expected;  // from shift 0, scale 1 on both axes
        float expectedProjector0, expectedProjector1;
    };
    // Builds an expected PanelSettings with only the four calibration values set.
    const auto calibration = [](double xShift, double xScale, double yShift, double yScale) {
        PanelSettings settings;
        settings.calibXShift = xShift;
        settings.calibXScale = xScale;
        settings.calibYShift = yShift;
        settings.calibYScale = yScale;
        return settings;
    };
    // On this tab, Shift with an arrow scales by 1.01 or 0.99, and a plain arrow shifts by 1.
    // Right and Down increase, Left and Up decrease. In adjustment mode the arrows move
    // projectorCalibration by 1 instead (Shift+Left as well) and leave the panel values at shift
    // 0, scale 1.
    const Case cases[] = {
        {"Shift+Right magnifies left-right", false, kKeyRight, true, calibration(0, 1.01, 0, 1), 3, 4},
        {"Right shifts left-right", false, kKeyRight, false, calibration(1, 1, 0, 1), 3, 4},
        {"Shift+Left", false, kKeyLeft, true, calibration(0, 0.99, 0, 1), 3, 4},
        {"Left", false, kKeyLeft, false, calibration(-1, 1, 0, 1), 3, 4},
        {"Shift+Up", false, kKeyUp, true, calibration(0, 1, 0, 0.99), 3, 4},
        {"Up", false, kKeyUp, false, calibration(0, 1, -1, 1), 3, 4},
        {"Shift+Down", false, kKeyDown, true, calibration(0, 1, 0, 1.01), 3, 4},
        {"Down", false, kKeyDown, false, calibration(0, 1, 1, 1), 3, 4},
        {"adjustment: Right moves the projector", true, kKeyRight, false, calibration(0, 1, 0, 1), 4, 4},
        {"adjustment: Shift+Left too", true, kKeyLeft, true, calibration(0, 1, 0, 1), 2, 4},
        {"adjustment: Up", true, kKeyUp, false, calibration(0, 1, 0, 1), 3, 3},
        {"adjustment: Down", true, kKeyDown, false, calibration(0, 1, 0, 1), 3, 5},
        {"Home does nothing here", false, kKeyHome, false, calibration(0, 1, 0, 1), 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Globe globe;
        PlayerState& s = *globe.state;
        // Tab 2 sends the arrows to calibration rather than to the globe's spin and tilt.
        globe.panel.tab = 2;
        s.projectorAdjustMode = c.adjustMode ? 1 : 0;
        s.projectorCalibration[0] = 3.0f;
        s.projectorCalibration[1] = 4.0f;
        s.keySpinRate = 2.0;
        s.angleY = 20.0;
        EXPECT_EQ(globe.key(c.key, c.shift), 1);
        const PanelSettings& got = globe.panel.values;
        EXPECT_NEAR(got.calibXShift, c.expected.calibXShift, 1e-12);
        EXPECT_NEAR(got.calibXScale, c.expected.calibXScale, 1e-12);
        EXPECT_NEAR(got.calibYShift, c.expected.calibYShift, 1e-12);
        EXPECT_NEAR(got.calibYScale, c.expected.calibYScale, 1e-12);
        EXPECT_EQ(s.projectorCalibration[0], c.expectedProjector0);
        EXPECT_EQ(s.projectorCalibration[1], c.expectedProjector1);
        // The globe's own keys do not act on this tab.
        EXPECT_EQ(s.keySpinRate, 2.0);
        EXPECT_EQ(s.angleY, 20.0);
    }
}

TEST(ViewSwitch, PlaybackRestartsFromTheBrowserSelection)
{
    // The browser line is copied into currentIndex as it stands, -1 included, and the slide timer
    // restarts at 0.
    const int lines[] = {3, 0, -1};
    for (const int line : lines) {
        Globe globe;
        globe.folder(5, 2.0);
        globe.panel.browserLine = line;
        globe.state->slideElapsed = 7.5;
        globe.state->currentIndex = 1;
        restartPlaybackFromSelection(*globe.state);
        EXPECT_EQ(globe.state->slideElapsed, 0.0);
        EXPECT_EQ(globe.state->currentIndex, line);
    }
}

}  // namespace
