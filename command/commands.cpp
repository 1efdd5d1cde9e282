/*
 * Carries out the operator's actions as free functions. Each checks its arguments, changes
 * PlayerState or its panel, reaches the window system only through a CommandHost and reports a
 * CommandResult. Folder opening and globe gestures need narrower host interfaces, so two adapters
 * wrap the same state and host: PanelFolderHost forwards questions, notices and progress while
 * recording declines and failures, and HostGlobeShell routes a gesture's exit to backToPanel. The
 * setters validate before touching any state, so a BadArgument leaves everything unchanged.
 * Start-up loads settings through a MediaOpener whose callbacks reuse openPicture and openFolder,
 * and readStatus copies the same fields back into a PlayerStatus.
 */
#include "command/commands.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>

#include "command/command_host.h"
#include "command/file_dialog_filters.h"
#include "core/panel_mode.h"
#include "core/panel_values.h"
#include "core/player_state.h"
#include "input/globe_input.h"
#include "platform/file_read.h"
#include "playback/folder_load.h"
#include "playback/folder_open.h"
#include "playback/image_file_open.h"
#include "settings/settings_file.h"

namespace {

constexpr char kAdjustQuestion[] = "ここではROLVEXプロジェクタの初期調整をします  \n"
                                   "変更すると表示がおかしくなる可能性があります  \n"
                                   "続けますか？  ";
constexpr char kExitQuestion[] = "終了しますか？  ";
// Where the pointer goes on the globe on entering the projector view: a tenth of its width
// from the left, at half its height.
constexpr double kEnterPointerShare = 0.1;
constexpr double kSliderLimit = 180.0;

// True when every value is finite, and true for an empty list; the setters call it first so NaN or
// infinity never reaches the state.
bool finite(std::initializer_list<double> values)
{
    for (double value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

// Opening a folder as the panel shows it: the list and its selection through the panel
// values, questions, notices and the progress window through the host. Remembers whether a
// question was declined or a picture failed.
class PanelFolderHost final : public FolderOpenHost {
public:
    PanelFolderHost(PlayerState& state, CommandHost& host) : state_(state), host_(host) {}

    // Both flags only go from false to true during one openFolderPath call; openFolder reads them
    // afterwards, and declined outranks failed.
    bool declined = false;
    bool failed = false;

    void listChanged(const PlaybackList& list) override { state_.panel->showList(list); }
    bool ask(const std::string& text) override
    {
        const bool ok = host_.ask(text);
        // One Cancel marks the whole open as declined, even if later questions get OK.
        declined = declined || !ok;
        return ok;
    }
    void notify(const std::string& text) override
    {
        // Every notice counts as a failure, whatever its text.
        failed = true;
        host_.notify(text);
    }
    void progressShow(int count) override { host_.progressShow(count); }
    bool progressAdvance(int step) override { return host_.progressAdvance(step); }
    void progressClose() override { host_.progressClose(); }
    void progressDestroy() override { host_.progressDestroy(); }
    void selectEntry(int index) override { state_.panel->centreBrowserLine(index); }
    void resetFolderControls(int csvActive) override
    {
        // The slideshow speed goes back to 0, and the mode controls are redrawn for the current
        // file mode, with any non-zero csvActive counting as active.
        state_.panel->setSecondsPerImage(0.0);
        state_.panel->showModeControls(state_.panel->settings().fileMode, csvActive != 0);
    }

private:
    PlayerState& state_;
    CommandHost& host_;
};

// The globe view's gestures carried out through the host.
class HostGlobeShell final : public GlobeViewShell {
public:
    HostGlobeShell(PlayerState& state, CommandHost& host) : state_(state), host_(host) {}

    ClockReading clock() override { return host_.clock(); }
    void movePointerTo(int x, int y) override { host_.movePointerTo(x, y); }
    void showPointer(bool show) override { host_.showPointer(show); }
    void warpPointerLater() override { host_.warpPointerLater(); }
    // Leaving the view by gesture runs the same action as the menu entry, so adjustment mode ends
    // there too.
    void leaveProjectorView() override { backToPanel(state_, host_); }

private:
    PlayerState& state_;
    CommandHost& host_;
};

// Where the folder chooser starts: the open folder while it exists, else the home folder,
// else where the chooser was left last time.
std::string folderDialogStart(const PlayerState& state)
{
    std::string folder = state.playbackList.folder;
    // Trailing separators are stripped while one character is kept: "/pics//" becomes "/pics",
    // while "/" stays "/".
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    // An empty or vanished folder falls through to HOME, then to lastChosenFolder, which may
    // itself be empty.
    if (!folder.empty() && pathStatus(folder.c_str()).kind == PathKind::Directory)
        return folder;
    if (const char* home = std::getenv("HOME"))
        return home;
    return state.lastChosenFolder;
}

void restartAndShowProjector(PlayerState& state, CommandHost& host)
{
    restartPlaybackFromSelection(state);
    host.showProjectorWindow();
    const ScreenRect view = host.globeViewRect();
    // Example: a view at x 100 and width 800 gives a target x of 180 (truncated to int); at y 50
    // and height 600 the target y is 350. Both are set before warpPointerLater, which moves the
    // pointer to them later.
    state.cursorTargetX = int(view.x + kEnterPointerShare * view.w);
    state.cursorTargetY = view.y + view.h / 2;
    host.warpPointerLater();
    state.projectorInFront = true;
}

}  // namespace

const char* commandResultName(CommandResult result)
{
    switch (result) {
    case CommandResult::Done: return "Done";
    case CommandResult::BadArgument: return "BadArgument";
    case CommandResult::NoSuchEntry: return "NoSuchEntry";
    case CommandResult::NotFound: return "NotFound";
    case CommandResult::Failed: return "Failed";
    case CommandResult::Cancelled: return "Cancelled";
    case CommandResult::NotAvailable: return "NotAvailable";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

CommandResult openPicture(PlayerState& state, CommandHost& host, const std::string& path)
{
    // Checked before the open so that a failed open can be classed afterwards: a missing path
    // gives NotFound, any other failure Failed.
    const bool missing = pathStatus(path.c_str()).kind == PathKind::Missing;
    if (!openSingleImage(state, path.c_str())) {
        host.notify(fileOpenErrorNotice(displayText(path)));
        return missing ? CommandResult::NotFound : CommandResult::Failed;
    }
    // The panel changes only after a successful open.
    state.panel->showPicture(path, state.singleImage.thumbnailPixels());
    return CommandResult::Done;
}

CommandResult openPictureDialog(PlayerState& state, CommandHost& host)
{
    const std::string initialFolder = imageDialogFolder(state.panel->settings().imageFile);
    std::error_code error;
    // If the working folder cannot be read, error stays set and nothing is restored after the
    // dialog.
    const std::filesystem::path savedDirectory = std::filesystem::current_path(error);
    const std::optional<std::string> chosen = host.chooseImageFile(initialFolder);
    // Whatever the dialog did, relative paths (the settings file) keep their meaning.
    if (!error)
        std::filesystem::current_path(savedDirectory, error);
    if (!chosen)
        return CommandResult::Cancelled;
    return openPicture(state, host, *chosen);
}

CommandResult openFolder(PlayerState& state, CommandHost& host, const std::string& path)
{
    if (pathStatus(path.c_str()).kind != PathKind::Directory)
        return CommandResult::NotFound;
    PanelFolderHost folderHost(state, host);
    // The worker count comes from folderLoadWorkers; questions, notices and progress all pass
    // through folderHost.
    openFolderPath(state, state.playbackList, folderHost, path, folderLoadWorkers());
    // A declined question is reported even when a picture also failed.
    if (folderHost.declined)
        return CommandResult::Cancelled;
    return folderHost.failed ? CommandResult::Failed : CommandResult::Done;
}

CommandResult openFolderDialog(PlayerState& state, CommandHost& host)
{
    const std::optional<std::string> chosen = host.chooseFolder(folderDialogStart(state));
    // An empty answer counts as a cancel, so lastChosenFolder changes only for a non-empty choice.
    if (!chosen || chosen->empty())
        return CommandResult::Cancelled;
    state.lastChosenFolder = *chosen;
    return openFolder(state, host, *chosen);
}

CommandResult setMode(PlayerState& state, CommandHost&, PlayerMode mode)
{
    // Calls the overload that takes a bool, true for FILE; the host is not used.
    setMode(state, mode == PlayerMode::File);
    return CommandResult::Done;
}

CommandResult selectEntry(PlayerState& state, CommandHost&, int index)
{
    // Checked against the list's entries, not against how many pictures are loaded.
    if (index < 0 || std::size_t(index) >= state.playbackList.entries.size())
        return CommandResult::NoSuchEntry;
    state.panel->showBrowserLine(index);
    return CommandResult::Done;
}

namespace {

CommandResult stepPicture(PlayerState& state, int step)
{
    // The mode is checked first, so an empty list in FILE mode gives NotAvailable rather than
    // NoSuchEntry.
    if (state.panel->settings().fileMode)
        return CommandResult::NotAvailable;
    if (state.imageCount < 1)
        return CommandResult::NoSuchEntry;
    stepFolderPicture(state, step);
    return CommandResult::Done;
}

}  // namespace

CommandResult nextPicture(PlayerState& state, CommandHost&)
{
    return stepPicture(state, 1);
}

CommandResult previousPicture(PlayerState& state, CommandHost&)
{
    return stepPicture(state, -1);
}

CommandResult setSecondsPerPicture(PlayerState& state, CommandHost&, double seconds)
{
    // Zero is accepted; a negative, NaN or infinite value leaves the panel unchanged.
    if (!finite({seconds}) || seconds < 0.0)
        return CommandResult::BadArgument;
    state.panel->setSecondsPerImage(seconds);
    return CommandResult::Done;
}

CommandResult enterProjectorView(PlayerState& state, CommandHost& host)
{
    restartAndShowProjector(state, host);
    return CommandResult::Done;
}

CommandResult backToPanel(PlayerState& state, CommandHost& host)
{
    // Window first, then the pointer onto its tabs, then the flags; adjustment mode is cleared
    // however the panel was reached.
    host.showPanelWindow();
    host.pointerToTabs();
    state.projectorAdjustMode = 0;
    state.projectorInFront = false;
    return CommandResult::Done;
}

CommandResult showPanelTab(PlayerState& state, CommandHost& host, int tab)
{
    if (tab != kImageTab && tab != kTiltTab && tab != kCalibrationTab)
        return CommandResult::NoSuchEntry;
    // backToPanel runs first, so the tab is selected once the panel is in front.
    backToPanel(state, host);
    host.selectTab(tab);
    return CommandResult::Done;
}

CommandResult pointerBackToTabs(PlayerState& state, CommandHost& host)
{
    // Unlike enterProjectorView, playback restarts without bringing the projector window forward.
    restartPlaybackFromSelection(state);
    host.pointerToTabs();
    return CommandResult::Done;
}

std::array<ScreenRect, 4> panelEdgeZones()
{
    // The panel's tabs lie at (128, 96), 256 x 192.
    constexpr int ox = 128, oy = 96;
    // With ox 128 and oy 96, the top zone spans y 0 to 96 across the whole width, and the left
    // zone spans x 0 to 128 beside the tabs' y 96 to 288. The right zone starts at x 384 but spans
    // only y 96 to 192, and the bottom zone starts at y 288.
    return {{
        {0, 0, 1024, oy},
        {0, oy, ox, 192},
        {ox + 256, oy, 768 - ox, oy},
        {0, oy + 192, 1024, 576 - oy},
    }};
}

CommandResult showAbout(PlayerState&, CommandHost& host)
{
    host.showAbout();
    return CommandResult::Done;
}

CommandResult setAngles(PlayerState& state, CommandHost&, double x, double y, double z)
{
    if (!finite({x, y, z}))
        return CommandResult::BadArgument;
    // Stored as given, without wrapping into any range.
    state.angleX = x;
    state.angleY = y;
    state.angleZ = z;
    return CommandResult::Done;
}

CommandResult setRates(PlayerState& state, CommandHost&, double x, double y, double z)
{
    if (!finite({x, y, z}))
        return CommandResult::BadArgument;
    state.velocityX = x;
    state.velocityY = y;
    state.velocityZ = z;
    return CommandResult::Done;
}

CommandResult returnToRest(PlayerState& state, CommandHost&)
{
    putGlobeAtRest(state);
    return CommandResult::Done;
}

CommandResult setTiltSliders(PlayerState& state, CommandHost&, double x, double y, double z)
{
    if (!finite({x, y, z}))
        return CommandResult::BadArgument;
    // The finite check runs first because NaN fails both comparisons and would otherwise pass this
    // test; the limits of 180 either way are inclusive.
    for (double value : {x, y, z})
        if (value < -kSliderLimit || value > kSliderLimit)
            return CommandResult::BadArgument;
    state.panel->setRotation(x, y, z);
    return CommandResult::Done;
}

CommandResult setReturnTime(PlayerState& state, CommandHost&, double seconds)
{
    if (!finite({seconds}) || seconds < 0.0)
        return CommandResult::BadArgument;
    state.panel->setReturnTime(seconds);
    return CommandResult::Done;
}

CommandResult clearRotation(PlayerState& state, CommandHost&)
{
    state.panel->setRotation(0.0, 0.0, 0.0);
    return CommandResult::Done;
}

CommandResult setCalibrationX(PlayerState& state, CommandHost&, double shift, double scale)
{
    if (!finite({shift, scale}))
        return CommandResult::BadArgument;
    state.panel->setCalibrationX(shift, scale);
    return CommandResult::Done;
}

CommandResult setCalibrationY(PlayerState& state, CommandHost&, double shift, double scale)
{
    if (!finite({shift, scale}))
        return CommandResult::BadArgument;
    state.panel->setCalibrationY(shift, scale);
    return CommandResult::Done;
}

CommandResult setProjectorCalibration(PlayerState& state, CommandHost&, double first, double second)
{
    // Values beyond FLT_MAX would not fit the float fields, so they are rejected before the
    // narrowing cast.
    if (!finite({first, second}) || std::fabs(first) > FLT_MAX || std::fabs(second) > FLT_MAX)
        return CommandResult::BadArgument;
    state.projectorCalibration[0] = float(first);
    state.projectorCalibration[1] = float(second);
    return CommandResult::Done;
}

CommandResult clearCalibration(PlayerState& state, CommandHost&)
{
    state.panel->setCalibrationX(0.0, 1.0);
    state.panel->setCalibrationY(0.0, 1.0);
    return CommandResult::Done;
}

CommandResult startProjectorAdjustment(PlayerState& state, CommandHost& host)
{
    if (!host.ask(kAdjustQuestion))
        return CommandResult::Cancelled;
    // Set only after OK and before restartAndShowProjector, so the projector comes forward already
    // in adjustment mode.
    state.projectorAdjustMode = 1;
    restartAndShowProjector(state, host);
    return CommandResult::Done;
}

CommandResult saveSettingsFile(PlayerState& state, CommandHost& host)
{
    // Writes the same settingsPath that exitPlayer writes.
    return saveSettingsFile(state, host, settingsPath);
}

CommandResult saveSettingsFile(PlayerState& state, CommandHost&, const std::string& path)
{
    // saveSettings returns a value that is true on failure, hence the inverted mapping.
    return saveSettings(state, path.c_str()) ? CommandResult::Failed : CommandResult::Done;
}

CommandResult exitPlayer(PlayerState& state, CommandHost& host)
{
    if (!host.ask(kExitQuestion))
        return CommandResult::Cancelled;
    // A settings file that cannot be written does not hold up the exit.
    saveSettings(state, settingsPath);
    // By the host's contract this returns only in tests, which then see Done.
    host.endProcess(0);
    return CommandResult::Done;
}

CommandResult applyStartUp(PlayerState& state, CommandHost& host, const std::string& settingsFile,
                           const char* commandLinePath)
{
    // Both callbacks capture state and host by reference and discard their result, so a picture or
    // folder from the settings that fails to open does not change this action's result.
    const MediaOpener opener{
        [&](const char* path) { openPicture(state, host, path); },
        [&](const char* path) { openFolder(state, host, path); },
    };
    // The third argument is true only without a command-line path, telling loadSettings whether to
    // open the settings' own picture or folder through opener.
    const char* error = loadSettings(state, settingsFile.c_str(), !commandLinePath, opener);
    if (commandLinePath) {
        const PathStatus status = pathStatus(commandLinePath);
        // The mode is set before opening so the path lands in the matching mode; a missing path
        // leaves whatever mode the settings chose.
        if (status.kind == PathKind::Directory) {
            setMode(state, false);
            openFolder(state, host, commandLinePath);
        } else if (status.kind != PathKind::Missing) {
            setMode(state, true);
            openPicture(state, host, commandLinePath);
        }
    }
    // Only the settings load decides the result; the command-line open's own outcome is ignored.
    return error ? CommandResult::Failed : CommandResult::Done;
}

CommandResult applySettingsFile(PlayerState& state, CommandHost& host, const std::string& path)
{
    return applyStartUp(state, host, path, nullptr);
}

bool globeViewEvent(PlayerState& state, CommandHost& host, GlobeGestures& gestures,
                    const ViewEvent& event)
{
    // A fresh shell per event holds only references, so across events only gestures keeps state.
    HostGlobeShell shell(state, host);
    return handleGlobeEvent(state, gestures, shell, event) != 0;
}

PlayerStatus readStatus(const PlayerState& state)
{
    // One copy of the panel settings feeds every settings-backed field below.
    const PanelSettings settings = state.panel->settings();
    PlayerStatus status;
    status.mode = settings.fileMode ? PlayerMode::File : PlayerMode::Folder;
    status.imageFile = settings.imageFile;
    status.folder = state.playbackList.folder;
    for (const PlaybackEntry& entry : state.playbackList.entries)
        status.entries.push_back(entry.label);
    status.loadedCount = state.imageCount;
    status.selectedIndex = state.panel->selectedBrowserLine();
    status.currentIndex = state.currentIndex;
    status.view = state.projectorInFront ? FrontView::Projector : FrontView::Panel;
    status.tab = state.panel->selectedTab();
    status.angles[0] = state.angleX;
    status.angles[1] = state.angleY;
    status.angles[2] = state.angleZ;
    status.rates[0] = state.velocityX;
    status.rates[1] = state.velocityY;
    status.rates[2] = state.velocityZ;
    for (int i = 0; i < 3; ++i)
        status.tiltSliders[i] = settings.rotation[i];
    status.returnTime = settings.returnTime;
    status.calibXShift = settings.calibXShift;
    status.calibXScale = settings.calibXScale;
    status.calibYShift = settings.calibYShift;
    status.calibYScale = settings.calibYScale;
    status.projectorCalibration[0] = state.projectorCalibration[0];
    status.projectorCalibration[1] = state.projectorCalibration[1];
    status.secondsPerPicture = settings.secondsPerImage;
    status.csvActive = state.csvActive != 0;
    status.projectorAdjust = state.projectorAdjustMode != 0;
    return status;
}
