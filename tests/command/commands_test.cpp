/*
 * Exercises the player's command functions against a recording CommandHost, checking both the
 * CommandResult each returns and the state it leaves behind. Each test builds a Player, which ties
 * a fresh PlayerState to a PlainPanelValues and a FakeHost, calls commands directly, then reads
 * back through readStatus, the panel fields or the host's ordered event list. Tests that touch
 * files run inside a Scratch folder, and the picture tests fill it with symbolic links to two
 * installed images. Table-driven tests build a new Player per case, so one case's changes cannot
 * leak into the next.
 */
#include "command/commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "command/command_host.h"
#include "core/panel_values.h"
#include "core/player_state.h"
#include "input/globe_input.h"
#include "playback/folder_open.h"

namespace {

namespace fs = std::filesystem;

// Day picture; Scratch::pictures links to this and kNight instead of copying, and the picture
// tests fail when either is absent.
const std::string kEarth = "/usr/share/xplanet/images/earth.jpg";
const std::string kNight = "/usr/share/xplanet/images/night.jpg";
// The globe view FakeHost reports: origin (100, 50), size 1024 x 768. The pointer check in
// ViewsAndTheBandAroundThePanel derives 100 + 102 and 50 + 384 from it.
constexpr ScreenRect kGlobeView{100, 50, 1024, 768};
// Non-finite inputs, used to check that the setters reject them with BadArgument.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Writes down every call in order; questions take the next answer (OK when none is left),
// dialogs the prepared choice.
class FakeHost final : public CommandHost {
public:
    // One line per recorded host call, in call order, so tests compare the whole sequence;
    // progressAdvance, progressClose, progressDestroy, globeViewRect and clock record nothing.
    std::vector<std::string> events;
    // Consumed front-first by ask; tests fill it only to decline, since an empty queue answers
    // yes.
    std::deque<bool> answers;
    // Returned as is by chooseImageFile; left empty, the dialog reads as cancelled.
    std::optional<std::string> imageChoice;
    std::optional<std::string> folderChoice;

    // Records the prompt after "ask ", so expected strings must carry the exact text, trailing
    // spaces and newlines included.
    bool ask(const std::string& text) override
    {
        events.push_back("ask " + text);
        if (answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void notify(const std::string& text) override { events.push_back("notify " + text); }
    void showAbout() override { events.push_back("about"); }
    void progressShow(int count) override { events.push_back("progress " + std::to_string(count)); }
    // Always continues, so a folder load never stops partway; only progressShow leaves a trace, as
    // "progress N".
    bool progressAdvance(int) override { return true; }
    void progressClose() override {}
    void progressDestroy() override {}
    std::optional<std::string> chooseImageFile(const std::string& initialFolder) override
    {
        events.push_back("image dialog in " + initialFolder);
        return imageChoice;
    }
    std::optional<std::string> chooseFolder(const std::string& initialFolder) override
    {
        events.push_back("folder dialog in " + initialFolder);
        return folderChoice;
    }
    void pointerToTabs() override { events.push_back("pointer to tabs"); }
    void warpPointerLater() override { events.push_back("pointer to globe later"); }
    void movePointerTo(int x, int y) override
    {
        events.push_back("pointer to " + std::to_string(x) + "," + std::to_string(y));
    }
    void showPointer(bool show) override { events.push_back(show ? "show pointer" : "hide pointer"); }
    ScreenRect globeViewRect() override { return kGlobeView; }
    void showPanelWindow() override { events.push_back("panel window"); }
    void showProjectorWindow() override { events.push_back("projector window"); }
    void selectTab(int tab) override { events.push_back("tab " + std::to_string(tab)); }
    // A fixed reading, so no command sees time pass between calls.
    ClockReading clock() override { return ClockReading{5000, 1000}; }
    // Only records the status, so the exit test keeps running after a confirmed exit.
    void endProcess(int status) override { events.push_back("end " + std::to_string(status)); }
};

// Bundles one player's state, panel and host.
struct Player {
    std::unique_ptr<PlayerState> state = std::make_unique<PlayerState>();
    PlainPanelValues panel;
    FakeHost host;

    // state->panel points at this object's own panel member, so the pointer is right only for the
    // Player it was built in; tests use each Player where it was made.
    Player() { state->panel = &panel; }
    PlayerState& s() { return *state; }
};

// A folder of its own, removed afterwards; the working folder moves into it while the test
// runs, for the settings file the exit writes.
struct Scratch {
    fs::path path;
    // Captured by the member initializer, before the constructor body changes the working folder.
    fs::path previous = fs::current_path();
    Scratch()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer from
        // pattern.data() and the result is a new folder unique to this run.
        std::string pattern = (fs::temp_directory_path() / "rolvex-command.XXXXXX").string();
        path = mkdtemp(pattern.data());
        // Commands that write by a relative name, such as the exit's RolvexPlayer.ini, land in
        // this folder.
        fs::current_path(path);
    }
    ~Scratch()
    {
        // The old working folder comes back before removal, so the process never stands in a
        // deleted folder.
        fs::current_path(previous);
        fs::remove_all(path);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    // A folder of pictures, day and night in turn.
    std::string pictures(const std::string& name, int count) const
    {
        const fs::path folder = path / name;
        fs::create_directories(folder);
        // Odd numbers link to kEarth, even ones to kNight: count 3 gives p1 day, p2 night, p3 day.
        for (int i = 1; i <= count; ++i)
            fs::create_symlink(i % 2 ? kEarth : kNight, folder / ("p" + std::to_string(i) + ".jpg"));
        return folder.string();
    }
};

std::string readFile(const std::string& path)
{
    // Binary mode keeps the bytes unchanged, so two written files compare exactly.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void requirePictures()
{
    // The message names the package that provides both images.
    ASSERT_TRUE(fs::exists(kEarth) && fs::exists(kNight)) << "xplanet-images is not installed";
}

// For every numeric setter, a valid call stores all its values and an invalid one (NaN, infinity,
// out of range) returns BadArgument with every value unchanged, so one bad component never leaves
// a partial update.
TEST(Commands, NumbersAreCheckedBeforeAnythingIsApplied)
{
    using Action = std::function<CommandResult(PlayerState&, CommandHost&)>;
    // What each action's values read back as, from the state's status.
    using Reading = std::function<std::vector<double>(const PlayerStatus&)>;
    // Reads three consecutive doubles starting at the status's angles array.
    const Reading angles = [](const PlayerStatus& s) { return std::vector<double>{s.angles, s.angles + 3}; };
    const Reading rates = [](const PlayerStatus& s) { return std::vector<double>{s.rates, s.rates + 3}; };
    const Reading sliders = [](const PlayerStatus& s) {
        return std::vector<double>{s.tiltSliders, s.tiltSliders + 3};
    };
    const Reading returnTime = [](const PlayerStatus& s) { return std::vector<double>{s.returnTime}; };
    const Reading seconds = [](const PlayerStatus& s) { return std::vector<double>{s.secondsPerPicture}; };
    const Reading calibX = [](const PlayerStatus& s) {
        return std::vector<double>{s.calibXShift, s.calibXScale};
    };
    const Reading calibY = [](const PlayerStatus& s) {
        return std::vector<double>{s.calibYShift, s.calibYScale};
    };
    const Reading projector = [](const PlayerStatus& s) {
        return std::vector<double>{s.projectorCalibration[0], s.projectorCalibration[1]};
    };
    struct Case {
        const char* what;
        Action action;
        Reading reading;
        CommandResult expected;
        std::vector<double> after;  // empty: as before
    };
    // Builds a setTiltSliders action capturing the three values by copy.
    const auto tilt = [](double x, double y, double z) {
        return [=](PlayerState& s, CommandHost& h) { return setTiltSliders(s, h, x, y, z); };
    };
    // Edge cases: sliders accept exactly -180 and 180 but refuse 180.01 and -181; zero seconds per
    // picture and a zero magnification are accepted; 1e39 is refused for the projector because it
    // exceeds the largest single-precision value, about 3.4e38.
    const Case cases[] = {
        {"angles", [](PlayerState& s, CommandHost& h) { return setAngles(s, h, 10, -400, 720); }, angles,
         CommandResult::Done, {10, -400, 720}},
        {"angle NaN", [](PlayerState& s, CommandHost& h) { return setAngles(s, h, 1, kNaN, 2); }, angles,
         CommandResult::BadArgument, {}},
        {"rates", [](PlayerState& s, CommandHost& h) { return setRates(s, h, -5, 24, 0.5); }, rates,
         CommandResult::Done, {-5, 24, 0.5}},
        {"rate infinite", [](PlayerState& s, CommandHost& h) { return setRates(s, h, 0, 0, -kInf); }, rates,
         CommandResult::BadArgument, {}},
        {"sliders at the ends", tilt(-180, 180, 0.5), sliders, CommandResult::Done, {-180, 180, 0.5}},
        {"slider past 180", tilt(0, 180.01, 0), sliders, CommandResult::BadArgument, {}},
        {"slider below -180", tilt(-181, 0, 0), sliders, CommandResult::BadArgument, {}},
        {"return time", [](PlayerState& s, CommandHost& h) { return setReturnTime(s, h, 2.5); }, returnTime,
         CommandResult::Done, {2.5}},
        {"return time negative", [](PlayerState& s, CommandHost& h) { return setReturnTime(s, h, -1); },
         returnTime, CommandResult::BadArgument, {}},
        {"seconds per picture 0",
         [](PlayerState& s, CommandHost& h) { return setSecondsPerPicture(s, h, 0); }, seconds,
         CommandResult::Done, {0}},
        {"seconds per picture NaN",
         [](PlayerState& s, CommandHost& h) { return setSecondsPerPicture(s, h, kNaN); }, seconds,
         CommandResult::BadArgument, {}},
        {"calibration X, magnification 0 taken",
         [](PlayerState& s, CommandHost& h) { return setCalibrationX(s, h, -3, 0); }, calibX,
         CommandResult::Done, {-3, 0}},
        {"calibration X infinite shift",
         [](PlayerState& s, CommandHost& h) { return setCalibrationX(s, h, kInf, 1); }, calibX,
         CommandResult::BadArgument, {}},
        {"calibration Y", [](PlayerState& s, CommandHost& h) { return setCalibrationY(s, h, 4, 1.25); },
         calibY, CommandResult::Done, {4, 1.25}},
        {"calibration Y NaN scale",
         [](PlayerState& s, CommandHost& h) { return setCalibrationY(s, h, 0, kNaN); }, calibY,
         CommandResult::BadArgument, {}},
        {"projector calibration",
         [](PlayerState& s, CommandHost& h) { return setProjectorCalibration(s, h, -12, 3); }, projector,
         CommandResult::Done, {-12, 3}},
        {"projector calibration beyond single precision",
         [](PlayerState& s, CommandHost& h) { return setProjectorCalibration(s, h, 1e39, 0); }, projector,
         CommandResult::BadArgument, {}},
    };
    // A new Player per case, so each case starts from the same values.
    for (const Case& c : cases) {
        Player player;
        // Values that differ from every case's, so that a change shows.
        player.state->angleX = player.state->angleY = player.state->angleZ = 7;
        player.state->velocityX = player.state->velocityY = player.state->velocityZ = 7;
        player.panel.values.rotation[0] = player.panel.values.rotation[1] = player.panel.values.rotation[2] = 7;
        player.panel.values.returnTime = 7;
        player.panel.values.secondsPerImage = 7;
        player.panel.values.calibXShift = player.panel.values.calibYShift = 7;
        player.panel.values.calibXScale = player.panel.values.calibYScale = 7;
        player.state->projectorCalibration[0] = player.state->projectorCalibration[1] = 7;
        // Read through the same Reading as afterwards, so the comparison covers exactly the fields
        // the action may touch.
        const std::vector<double> before = c.reading(readStatus(player.s()));

        EXPECT_EQ(c.action(player.s(), player.host), c.expected) << c.what;
        // An empty after list means the values must equal those read before the call.
        EXPECT_EQ(c.reading(readStatus(player.s())), c.after.empty() ? before : c.after) << c.what;
        // Setters talk to the host neither on success nor on refusal.
        EXPECT_TRUE(player.host.events.empty()) << c.what;
    }
}

TEST(Commands, ModesAndTheTiltTab)
{
    // fileModeShown and csvLabelShown are what the panel displays after the action; angleX,
    // velocityY and sliderX are the expected motion and slider.
    struct Case {
        const char* what;
        bool startInFileMode;
        int csvActive;
        std::function<CommandResult(PlayerState&, CommandHost&)> action;
        bool fileModeShown;
        bool csvLabelShown;
        double angleX, velocityY;
        double sliderX;
    };
    const Case cases[] = {
        // The globe turns at angle 30, rate 20; the X slider stands at 15.
        {"FILE pressed again puts the globe at the sliders and stops it", true, 0,
         [](PlayerState& s, CommandHost& h) { return setMode(s, h, PlayerMode::File); }, true, false, 15, 0, 15},
        {"FILE from FOLDER does the same", false, 0,
         [](PlayerState& s, CommandHost& h) { return setMode(s, h, PlayerMode::File); }, true, false, 15, 0, 15},
        {"FOLDER keeps the motion", true, 0,
         [](PlayerState& s, CommandHost& h) { return setMode(s, h, PlayerMode::Folder); }, false, false, 30, 20,
         15},
        {"FOLDER with rolvex.csv shows its label", true, 1,
         [](PlayerState& s, CommandHost& h) { return setMode(s, h, PlayerMode::Folder); }, false, true, 30, 20,
         15},
        {"return to rest leaves the mode", false, 0, returnToRest, false, false, 15, 0, 15},
        {"クリア zeroes the sliders and keeps a rotation", true, 0, clearRotation, true, false, 30, 20, 0},
    };
    // Trace of the first case: FILE puts angleX at slider 15 and velocityY at 0; FOLDER leaves 30
    // and 20; clearRotation zeroes the slider but keeps angle 30 and rate 20.
    for (const Case& c : cases) {
        Player player;
        player.panel.values.fileMode = c.startInFileMode;
        // The displayed flag starts equal to the value, so only the action can make them differ.
        player.panel.fileModeShown = c.startInFileMode;
        // A nonzero csvActive is what makes FOLDER show the label in the fourth case.
        player.state->csvActive = c.csvActive;
        player.state->angleX = 30;
        player.state->velocityY = 20;
        player.panel.values.rotation[0] = 15;
        EXPECT_EQ(c.action(player.s(), player.host), CommandResult::Done) << c.what;
        EXPECT_EQ(player.panel.fileModeShown, c.fileModeShown) << c.what;
        EXPECT_EQ(player.panel.csvLabelShown, c.csvLabelShown) << c.what;
        EXPECT_EQ(player.state->angleX, c.angleX) << c.what;
        EXPECT_EQ(player.state->velocityY, c.velocityY) << c.what;
        EXPECT_EQ(player.panel.values.rotation[0], c.sliderX) << c.what;
    }
}

// Clearing resets both shifts to 0 and both scales to 1, whatever they held before.
TEST(Commands, CalibrationClearAndProjectorAdjustment)
{
    Player player;
    player.panel.values.calibXShift = 5;
    player.panel.values.calibXScale = 2;
    player.panel.values.calibYShift = -1;
    player.panel.values.calibYScale = 0;
    EXPECT_EQ(clearCalibration(player.s(), player.host), CommandResult::Done);
    EXPECT_EQ(player.panel.values.calibXShift, 0);
    EXPECT_EQ(player.panel.values.calibXScale, 1);
    EXPECT_EQ(player.panel.values.calibYShift, 0);
    EXPECT_EQ(player.panel.values.calibYScale, 1);

    const std::string question = "ask ここではROLVEXプロジェクタの初期調整をします  \n"
                                 "変更すると表示がおかしくなる可能性があります  \n続けますか？  ";
    // One refusal queued: the first call is declined, the second finds the queue empty and is
    // accepted.
    player.host.answers = {false};
    EXPECT_EQ(startProjectorAdjustment(player.s(), player.host), CommandResult::Cancelled);
    // Declined, nothing but the question happens and the adjust mode stays 0.
    EXPECT_EQ(player.host.events, std::vector<std::string>{question});
    EXPECT_EQ(player.state->projectorAdjustMode, 0);

    player.host.events.clear();
    EXPECT_EQ(startProjectorAdjustment(player.s(), player.host), CommandResult::Done);
    // Accepted, the projector window comes first and the pointer is sent to the globe only
    // afterwards.
    EXPECT_EQ(player.host.events,
              (std::vector<std::string>{question, "projector window", "pointer to globe later"}));
    EXPECT_EQ(player.state->projectorAdjustMode, 1);
    EXPECT_TRUE(readStatus(player.s()).projectorAdjust);
    EXPECT_EQ(readStatus(player.s()).view, FrontView::Projector);

    // Back to the panel (the globe's middle click, a menu entry) ends the adjustment.
    player.host.events.clear();
    // Switching to any panel tab clears projectorAdjustMode; kCalibrationTab is recorded as tab 2.
    EXPECT_EQ(showPanelTab(player.s(), player.host, kCalibrationTab), CommandResult::Done);
    EXPECT_EQ(player.host.events, (std::vector<std::string>{"panel window", "pointer to tabs", "tab 2"}));
    EXPECT_EQ(player.state->projectorAdjustMode, 0);
    EXPECT_EQ(readStatus(player.s()).view, FrontView::Panel);
}

TEST(Commands, ViewsAndTheBandAroundThePanel)
{
    struct Case {
        const char* what;
        std::function<CommandResult(PlayerState&, CommandHost&)> action;
        CommandResult expected;
        std::vector<std::string> events;
        FrontView view;
        bool restartsPlayback;
    };
    const Case cases[] = {
        // 投影 and a middle click on the tabs.
        {"enter the projector view", enterProjectorView, CommandResult::Done,
         {"projector window", "pointer to globe later"}, FrontView::Projector, true},
        {"back to the panel", backToPanel, CommandResult::Done, {"panel window", "pointer to tabs"},
         FrontView::Panel, false},
        {"menu entry 傾き", [](PlayerState& s, CommandHost& h) { return showPanelTab(s, h, kTiltTab); },
         CommandResult::Done, {"panel window", "pointer to tabs", "tab 1"}, FrontView::Panel, false},
        {"no tab 3", [](PlayerState& s, CommandHost& h) { return showPanelTab(s, h, 3); },
         CommandResult::NoSuchEntry, {}, FrontView::Projector, false},
        {"a click in the band", pointerBackToTabs, CommandResult::Done, {"pointer to tabs"},
         FrontView::Projector, true},
        {"F12", showAbout, CommandResult::Done, {"about"}, FrontView::Projector, false},
    };
    for (const Case& c : cases) {
        Player player;
        player.state->projectorInFront = true;
        player.state->slideElapsed = 4;
        player.state->currentIndex = 0;
        player.panel.browserLine = 2;
        EXPECT_EQ(c.action(player.s(), player.host), c.expected) << c.what;
        EXPECT_EQ(player.host.events, c.events) << c.what;
        EXPECT_EQ(readStatus(player.s()).view, c.view) << c.what;
        // Exact comparison works because the restart stores a plain 0.
        EXPECT_EQ(player.state->slideElapsed, c.restartsPlayback ? 0.0 : 4.0) << c.what;
        EXPECT_EQ(player.state->currentIndex, c.restartsPlayback ? 2 : 0) << c.what;
    }
    // On entering, the pointer goes a tenth of the view's width in, at half its height.
    Player player;
    // The return value is not checked here; only the pointer target is.
    enterProjectorView(player.s(), player.host);
    // 1024 / 10 is 102.4, stored as 102; 768 / 2 is 384; both are offset by the view's origin.
    EXPECT_EQ(player.state->cursorTargetX, 100 + 102);
    EXPECT_EQ(player.state->cursorTargetY, 50 + 384);
}

TEST(Commands, BandZonesLeaveTheLowerRightOut)
{
    // Returns the index of the last zone that holds the point, or -1; each rectangle includes its
    // left and top edges but not its right and bottom ones.
    const auto zoneAt = [](int x, int y) {
        int found = -1;
        const std::array<ScreenRect, 4> zones = panelEdgeZones();
        for (int i = 0; i < 4; ++i) {
            const ScreenRect& r = zones[std::size_t(i)];
            if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
                found = i;
        }
        return found;
    };
    // The panel window is 512 x 384 with the tabs at (128, 96, 256, 192).
    struct Case {
        int x, y;
        bool inZone;
    };
    // The right-hand boundary sits at y 192, half the window's 384 height: 191 is in a zone, 192
    // is not.
    const Case cases[] = {
        {10, 10, true},    // above
        {60, 200, true},   // left
        {450, 120, true},  // right, upper half
        {450, 191, true},
        {450, 192, false},  // right, lower half: nothing
        {500, 287, false},
        {300, 300, true},  // below
        {200, 200, false}, // the tabs themselves
    };
    for (const Case& c : cases)
        EXPECT_EQ(zoneAt(c.x, c.y) >= 0, c.inZone) << c.x << "," << c.y;
}

// Every key or shortcut here is consumed by the globe view, yet none may move the globe, start a
// key spin or call the host.
TEST(Commands, TheGlobeViewTakesOnlyItsKeys)
{
    struct Case {
        const char* what;
        ViewEventKind kind;
        int button;
        int key;
    };
    // The globe turns (rate 20 about Y) in FILE mode; none of these may change it.
    const Case cases[] = {
        {"Space", ViewEventKind::Key, 0, ' '},
        {"Space as a shortcut", ViewEventKind::Shortcut, 0, ' '},
        {"Return", ViewEventKind::Key, 0, 0xff0d},
        {"a letter", ViewEventKind::Key, 0, 'q'},
        {"z in FILE mode", ViewEventKind::Key, 0, 'z'},
    };
    for (const Case& c : cases) {
        Player player;
        // Fresh gesture state per case, so no earlier press carries over.
        GlobeGestures gestures;
        player.state->velocityY = 20;
        player.state->angleY = 33;
        ViewEvent event;
        event.kind = c.kind;
        event.key = c.key;
        event.view = kGlobeView;
        // true means the view took the event, not that it acted on it.
        EXPECT_TRUE(globeViewEvent(player.s(), player.host, gestures, event)) << c.what;
        EXPECT_EQ(player.state->velocityY, 20) << c.what;
        EXPECT_EQ(player.state->angleY, 33) << c.what;
        EXPECT_EQ(player.state->keySpinRate, 0) << c.what;
        EXPECT_TRUE(player.host.events.empty()) << c.what;
    }

    // A dismissed right-button menu passes the press on: the globe view takes it as a push
    // of another button, which stops a fling.
    Player player;
    GlobeGestures gestures;
    player.state->velocityY = 20;
    ViewEvent push;
    push.kind = ViewEventKind::Push;
    push.button = kRightButton;
    push.view = kGlobeView;
    // The right-button push stops the Y rate of 20 without any host call.
    EXPECT_TRUE(globeViewEvent(player.s(), player.host, gestures, push));
    EXPECT_EQ(player.state->velocityY, 0);
    EXPECT_TRUE(player.host.events.empty());

    // Middle clicks on a still globe at rest leave the view through the host.
    ViewEvent middle = push;
    middle.button = kMiddleButton;
    // With the projector in front, leaving through the host shows the panel; the globe is still
    // because the push above stopped it.
    player.state->projectorInFront = true;
    EXPECT_TRUE(globeViewEvent(player.s(), player.host, gestures, middle));
    EXPECT_EQ(player.host.events, (std::vector<std::string>{"panel window", "pointer to tabs"}));
    EXPECT_EQ(readStatus(player.s()).view, FrontView::Panel);
}

// Runs in Scratch, so the settings file written by a confirmed exit lands in the temporary folder.
TEST(Commands, ExitAsksThenSavesAndEnds)
{
    Scratch scratch;
    Player player;
    player.host.answers = {false};
    EXPECT_EQ(exitPlayer(player.s(), player.host), CommandResult::Cancelled);
    EXPECT_EQ(player.host.events, std::vector<std::string>{"ask 終了しますか？  "});
    // A declined exit writes no settings and does not end the process.
    EXPECT_FALSE(fs::exists(scratch.file("RolvexPlayer.ini")));

    player.host.events.clear();
    player.panel.values.returnTime = 4;
    EXPECT_EQ(exitPlayer(player.s(), player.host), CommandResult::Done);
    EXPECT_EQ(player.host.events, (std::vector<std::string>{"ask 終了しますか？  ", "end 0"}));
    // returnTime 4 is saved on the RotTimeOut line.
    EXPECT_NE(readFile(scratch.file("RolvexPlayer.ini")).find("RotTimeOut 4\n"), std::string::npos);

    // Saving alone: the same text, or Failed where it cannot be written.
    EXPECT_EQ(saveSettingsFile(player.s(), player.host, scratch.file("copy.ini")), CommandResult::Done);
    EXPECT_EQ(readFile(scratch.file("copy.ini")), readFile(scratch.file("RolvexPlayer.ini")));
    // Failed comes from the missing parent folder; nothing creates it.
    EXPECT_EQ(saveSettingsFile(player.s(), player.host, scratch.file("no/such/folder.ini")),
              CommandResult::Failed);
}

TEST(Commands, OpeningAPicture)
{
    requirePictures();
    Scratch scratch;
    Player player;

    // A missing file: the test pattern and the notice; the panel keeps what it showed.
    const std::string missing = scratch.file("missing.jpg");
    // A missing file is NotFound, with exactly one notice whose text comes from
    // fileOpenErrorNotice.
    EXPECT_EQ(openPicture(player.s(), player.host, missing), CommandResult::NotFound);
    EXPECT_EQ(player.host.events,
              std::vector<std::string>{"notify " + fileOpenErrorNotice(missing)});
    EXPECT_EQ(player.panel.values.imageFile, "");
    EXPECT_FALSE(player.panel.thumbnailShown);

    // A file that is no picture fails the same way.
    std::ofstream(scratch.file("broken.jpg")) << "not a picture";
    player.host.events.clear();
    // Unreadable content is Failed rather than NotFound; only the count of host calls is checked,
    // not the notice text.
    EXPECT_EQ(openPicture(player.s(), player.host, scratch.file("broken.jpg")), CommandResult::Failed);
    EXPECT_EQ(player.host.events.size(), 1u);

    player.host.events.clear();
    // A good picture opens silently, updates the status and shows the thumbnail.
    EXPECT_EQ(openPicture(player.s(), player.host, kNight), CommandResult::Done);
    EXPECT_TRUE(player.host.events.empty());
    EXPECT_EQ(readStatus(player.s()).imageFile, kNight);
    EXPECT_TRUE(player.panel.thumbnailShown);

    // The dialog starts in the shown picture's folder; cancelled, nothing changes.
    player.host.events.clear();
    EXPECT_EQ(openPictureDialog(player.s(), player.host), CommandResult::Cancelled);
    // The start folder is the shown picture's directory with a trailing slash; an empty
    // imageChoice is the cancel.
    EXPECT_EQ(player.host.events, std::vector<std::string>{"image dialog in /usr/share/xplanet/images/"});
    // A typed name that does not exist: the notice, as for any file that cannot be read.
    player.host.events.clear();
    player.host.imageChoice = scratch.file("typed.png");
    // A dialog result goes through the same open path, so a nonexistent name gives NotFound and
    // the same notice while imageFile keeps kNight.
    EXPECT_EQ(openPictureDialog(player.s(), player.host), CommandResult::NotFound);
    EXPECT_EQ(player.host.events,
              (std::vector<std::string>{"image dialog in /usr/share/xplanet/images/",
                                        "notify " + fileOpenErrorNotice(scratch.file("typed.png"))}));
    EXPECT_EQ(player.panel.values.imageFile, kNight);
}

TEST(Commands, OpeningAFolderAndMovingThroughIt)
{
    requirePictures();
    Scratch scratch;
    Player player;
    const std::string folder = scratch.pictures("show", 3);
    // The folder mode is set before any folder is opened.
    setMode(player.s(), player.host, PlayerMode::Folder);

    // Not a folder.
    EXPECT_EQ(openFolder(player.s(), player.host, scratch.file("none")), CommandResult::NotFound);
    EXPECT_TRUE(player.host.events.empty());

    // The load question declined: the list is emptied.
    player.host.answers = {false};
    // Declining the load question empties the list, so no entries stay behind from before.
    EXPECT_EQ(openFolder(player.s(), player.host, folder), CommandResult::Cancelled);
    EXPECT_EQ(player.host.events, std::vector<std::string>{"ask " + loadQuestion(folder, 3)});
    EXPECT_TRUE(readStatus(player.s()).entries.empty());

    player.host.events.clear();
    EXPECT_EQ(openFolder(player.s(), player.host, folder), CommandResult::Done);
    // The accepted load reports its picture count to the progress display once.
    EXPECT_EQ(player.host.events,
              (std::vector<std::string>{"ask " + loadQuestion(folder, 3), "progress 3"}));
    PlayerStatus status = readStatus(player.s());
    EXPECT_EQ(status.mode, PlayerMode::Folder);
    EXPECT_EQ(status.folder, folder);
    // Entries are file names only, in name order, and the panel list shows the same names.
    EXPECT_EQ(status.entries, (std::vector<std::string>{"p1.jpg", "p2.jpg", "p3.jpg"}));
    EXPECT_EQ(player.panel.listShown, status.entries);
    EXPECT_EQ(status.loadedCount, 3);
    // The selection rests on the last picture loaded.
    EXPECT_EQ(status.selectedIndex, 2);

    struct Step {
        const char* what;
        std::function<CommandResult(PlayerState&, CommandHost&)> action;
        CommandResult expected;
        int currentIndex;
        int selected;
    };
    // Set by hand, so the steps start from the first picture.
    player.state->currentIndex = 0;
    // Trace from index 0 of 3: previous wraps to 2, next wraps to 0, next gives 1; selectEntry
    // moves only the panel line, leaving currentIndex at 1, and lines outside 0..2 are NoSuchEntry
    // with nothing changed.
    const Step steps[] = {
        {"previous wraps to the last", previousPicture, CommandResult::Done, 2, 2},
        {"next wraps to the first", nextPicture, CommandResult::Done, 0, 0},
        {"next", nextPicture, CommandResult::Done, 1, 1},
        {"a click on line 3", [](PlayerState& s, CommandHost& h) { return selectEntry(s, h, 2); },
         CommandResult::Done, 1, 2},
        {"no line 4", [](PlayerState& s, CommandHost& h) { return selectEntry(s, h, 3); },
         CommandResult::NoSuchEntry, 1, 2},
        {"no line -1", [](PlayerState& s, CommandHost& h) { return selectEntry(s, h, -1); },
         CommandResult::NoSuchEntry, 1, 2},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.action(player.s(), player.host), step.expected) << step.what;
        EXPECT_EQ(player.state->currentIndex, step.currentIndex) << step.what;
        EXPECT_EQ(player.panel.browserLine, step.selected) << step.what;
    }
    setMode(player.s(), player.host, PlayerMode::File);
    // Stepping through pictures is refused in FILE mode.
    EXPECT_EQ(nextPicture(player.s(), player.host), CommandResult::NotAvailable);

    // The folder dialog starts in the open folder; what it returns is opened.
    player.host.events.clear();
    const std::string other = scratch.pictures("other", 2);
    // The trailing slash is dropped on the way in: the status reports the folder without it.
    player.host.folderChoice = other + "/";
    EXPECT_EQ(openFolderDialog(player.s(), player.host), CommandResult::Done);
    // The dialog starts in the open folder, written without a trailing slash.
    EXPECT_EQ(player.host.events.front(), "folder dialog in " + folder);
    EXPECT_EQ(readStatus(player.s()).folder, other);
    EXPECT_EQ(readStatus(player.s()).loadedCount, 2);
}

// The settings file asks for FILE mode with kNight, no folder, sliders 10 20 30 and calibration X
// 2 1.5; the path given at start-up decides the mode and what opens.
TEST(Commands, StartUpWithAFolderOverASettingsFileThatSaysFile)
{
    requirePictures();
    Scratch scratch;
    const std::string folder = scratch.pictures("show", 2);
    const std::string settings = scratch.file("RolvexPlayer.ini");
    std::ofstream(settings) << "Mode FILE\nImageFile \"" << kNight << "\"\nImageFolder \"\" 5\n"
                            << "Rotation 10 20 30\nCalibrationX 2 1.5\n";

    struct Case {
        const char* what;
        std::string path;  // empty: none given
        PlayerMode mode;
        std::string imageFile;
        int loaded;
        double angleX;
    };
    // Only the picture case ends with angleX 10, the X slider's value; the others leave it at 0.
    const Case cases[] = {
        // The Mode line comes before the sliders are read: only a path's FILE mode puts the
        // globe at them.
        {"no path: the settings' picture", "", PlayerMode::File, kNight, 0, 0},
        {"a folder: FOLDER mode and its pictures", folder, PlayerMode::Folder, "", 2, 0},
        {"a picture: FILE mode and that picture", kEarth, PlayerMode::File, kEarth, 0, 10},
        {"a missing path: nothing opened", scratch.file("gone"), PlayerMode::File, "", 0, 0},
    };
    for (const Case& c : cases) {
        Player player;
        // An empty path in the table stands for passing no path at all.
        EXPECT_EQ(applyStartUp(player.s(), player.host, settings, c.path.empty() ? nullptr : c.path.c_str()),
                  CommandResult::Done)
            << c.what;
        const PlayerStatus status = readStatus(player.s());
        EXPECT_EQ(status.mode, c.mode) << c.what;
        EXPECT_EQ(status.imageFile, c.imageFile) << c.what;
        EXPECT_EQ(status.loadedCount, c.loaded) << c.what;
        EXPECT_EQ(player.state->angleX, c.angleX) << c.what;
        // The settings' values apply whatever the path.
        EXPECT_EQ(status.tiltSliders[2], 30) << c.what;
        // The scale 1.5 is read from the settings whatever the path.
        EXPECT_EQ(status.calibXScale, 1.5) << c.what;
    }
    Player player;
    // A settings file that does not exist makes start-up return Failed.
    EXPECT_EQ(applyStartUp(player.s(), player.host, scratch.file("none.ini"), nullptr), CommandResult::Failed);
}

}  // namespace
