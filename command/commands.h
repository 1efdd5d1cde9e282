#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/view_event.h"

struct PlayerState;
struct GlobeGestures;
class CommandHost;

// The operator's actions, one function each, shared by the panel's buttons, the keys, the
// projector window's menu, the start-up, rolvex-render and the remote control. Each does what
// its button, key or menu entry does, in the same order, on `state`; the panel shows the
// result through state.panel. Main thread only.

// Whether an action acted, and if not, why.
enum class CommandResult {
    Done,
    // A number that is not finite or lies outside the action's range; nothing was applied.
    BadArgument,
    // No list entry (or no picture) with that index.
    NoSuchEntry,
    // The file or folder does not exist.
    NotFound,
    // The file or folder could not be opened or read, or the settings file not written.
    Failed,
    // The operator declined a question or cancelled a dialog; nothing changed.
    Cancelled,
    // The action does not apply now (for example next picture in FILE mode).
    NotAvailable,
};

// "Done", "BadArgument", ... as written above.
const char* commandResultName(CommandResult result);

enum class PlayerMode { File, Folder };

// --- Opening ---------------------------------------------------------------------------------

// Opens the picture at `path` (system character set) as "画像ファイルを開く" does once a file is
// chosen, in whichever mode: on the globe, its thumbnail and name in the panel. A picture that
// cannot be read puts the test pattern on the globe and gives the notice; NotFound when the
// path does not exist, Failed when it cannot be read.
CommandResult openPicture(PlayerState& state, CommandHost& host, const std::string& path);
// "画像ファイルを開く": the "Open Image" dialog, starting in the shown picture's folder, then
// openPicture. Cancelled when the dialog was.
CommandResult openPictureDialog(PlayerState& state, CommandHost& host);

// Opens the folder at `path` as "フォルダを開く" does once a folder is chosen: the list from
// its rolvex.csv or its listing, the questions (host.ask), the load with its progress window.
// NotFound when it is no folder; Cancelled when a question was answered Cancel; Failed when a
// picture failed to load (the ones before it play).
CommandResult openFolder(PlayerState& state, CommandHost& host, const std::string& path);
// "フォルダを開く": the "Open Folder" dialog, starting in the open folder (else the home
// folder), then openFolder.
CommandResult openFolderDialog(PlayerState& state, CommandHost& host);

// --- The picture tab -------------------------------------------------------------------------

// The mode buttons, also when the mode is already selected: the panel shows the mode's
// controls; FILE puts the globe at the tilt sliders' orientation and stops it.
CommandResult setMode(PlayerState& state, CommandHost& host, PlayerMode mode);
// A click on line `index` (0-based) of the folder's list: that entry is selected and shown
// (played from, once the projector view is entered). NoSuchEntry outside the list.
CommandResult selectEntry(PlayerState& state, CommandHost& host, int index);
// x / z on the globe view in FOLDER mode: the next / previous picture, wrapping at either
// end; the list follows. NotAvailable in FILE mode, NoSuchEntry without pictures.
CommandResult nextPicture(PlayerState& state, CommandHost& host);
CommandResult previousPicture(PlayerState& state, CommandHost& host);
// "再生速度（秒／枚）": seconds per picture, 0 (no slideshow) or more.
CommandResult setSecondsPerPicture(PlayerState& state, CommandHost& host, double seconds);

// --- Views -----------------------------------------------------------------------------------

// "投影", a middle click on the tabs: the slideshow restarts from the selected entry, the
// projector window comes to the front and 0.2 s later the pointer goes onto the globe.
CommandResult enterProjectorView(PlayerState& state, CommandHost& host);
// The globe's middle click, a menu entry: the panel comes to the front with the pointer on
// its tabs; projector adjustment ends.
CommandResult backToPanel(PlayerState& state, CommandHost& host);
// A menu entry of the projector window: back to the panel, on tab `tab` (0 picture, 1 tilt,
// 2 calibration). NoSuchEntry for another tab.
CommandResult showPanelTab(PlayerState& state, CommandHost& host, int tab);
// A click in the blue band around the panel: the slideshow restarts from the selected entry
// and the pointer goes back on the tabs.
CommandResult pointerBackToTabs(PlayerState& state, CommandHost& host);
// The four zones of the blue band around the panel, in the panel window's coordinates, that
// call pointerBackToTabs; the lower half of the band right of the panel lies in none.
std::array<ScreenRect, 4> panelEdgeZones();
// F12: the about box.
CommandResult showAbout(PlayerState& state, CommandHost& host);

// --- Orientation and motion --------------------------------------------------------------------

// The globe's angles about X, Y and Z, degrees (finite).
CommandResult setAngles(PlayerState& state, CommandHost& host, double x, double y, double z);
// The rotation rates about X, Y and Z, degrees per second (finite).
CommandResult setRates(PlayerState& state, CommandHost& host, double x, double y, double z);
// The globe at rest: angles to the tilt sliders, rates 0 (as FILE pressed again, without
// touching the mode).
CommandResult returnToRest(PlayerState& state, CommandHost& host);
// The tilt tab's sliders X, Y, Z, degrees from -180 to 180.
CommandResult setTiltSliders(PlayerState& state, CommandHost& host, double x, double y, double z);
// "マウス操作後の戻り時間（秒）": 0 (never) or more.
CommandResult setReturnTime(PlayerState& state, CommandHost& host, double seconds);
// The tilt tab's "クリア": sliders to 0; a rotation keeps running.
CommandResult clearRotation(PlayerState& state, CommandHost& host);

// --- Calibration -----------------------------------------------------------------------------

// "左右方向位置調整" and "前後方向位置調整": shift and magnification (finite; 0 is taken).
CommandResult setCalibrationX(PlayerState& state, CommandHost& host, double shift, double scale);
CommandResult setCalibrationY(PlayerState& state, CommandHost& host, double shift, double scale);
// The projector calibration, pixels (finite, within single precision).
CommandResult setProjectorCalibration(PlayerState& state, CommandHost& host, double first,
                                      double second);
// The calibration tab's "クリア": shifts 0, magnifications 1.
CommandResult clearCalibration(PlayerState& state, CommandHost& host);
// "プロジェクタ調整": asks first; on OK projector adjustment starts and the projector window
// comes forward. Cancelled when declined.
CommandResult startProjectorAdjustment(PlayerState& state, CommandHost& host);

// --- Settings and exit -----------------------------------------------------------------------

// Writes the settings file as the confirmed exit does (default: ./RolvexPlayer.ini). Failed
// when it cannot be written (the old file then stays).
CommandResult saveSettingsFile(PlayerState& state, CommandHost& host);
CommandResult saveSettingsFile(PlayerState& state, CommandHost& host, const std::string& path);
// Escape, the close boxes, the red cross, "終了": "終了しますか？"; on OK the settings are saved
// and host.endProcess(0) ends the player. Cancelled when declined.
CommandResult exitPlayer(PlayerState& state, CommandHost& host);

// --- Start-up --------------------------------------------------------------------------------

// Applies the settings file at `settingsFile` and opens what start-up shows: without
// `commandLinePath` (null) the settings' own picture or folder; with one, the settings without
// theirs, then the path: a folder in FOLDER mode, anything else in FILE mode; a missing path
// opens nothing. Failed when the settings file cannot be read (the path is opened anyway).
CommandResult applyStartUp(PlayerState& state, CommandHost& host, const std::string& settingsFile,
                           const char* commandLinePath);
// Applies a settings file with its picture or folder, as start-up without a path does.
CommandResult applySettingsFile(PlayerState& state, CommandHost& host, const std::string& path);

// --- The globe view --------------------------------------------------------------------------

// One event of the globe view (drag, fling, wheel, middle button, keys); the described keys
// act, every other key does nothing. Returns whether the event was used.
bool globeViewEvent(PlayerState& state, CommandHost& host, GlobeGestures& gestures,
                    const ViewEvent& event);

// --- What the operator sees ------------------------------------------------------------------

enum class FrontView { Panel, Projector };

// A plain reading of the player, for a status report.
struct PlayerStatus {
    PlayerMode mode = PlayerMode::File;
    // FILE mode's picture and FOLDER mode's folder (system character set; empty when none).
    std::string imageFile;
    std::string folder;
    // The list's entries as shown (UTF-8), how many of the first have pictures, the selected
    // line (-1 none) and the entry playing now.
    std::vector<std::string> entries;
    int loadedCount = 0;
    int selectedIndex = -1;
    int currentIndex = 0;
    FrontView view = FrontView::Panel;
    int tab = 0;
    double angles[3] = {0.0, 0.0, 0.0};
    double rates[3] = {0.0, 0.0, 0.0};
    double tiltSliders[3] = {0.0, 0.0, 0.0};
    double returnTime = 0.0;
    double calibXShift = 0.0;
    double calibXScale = 1.0;
    double calibYShift = 0.0;
    double calibYScale = 1.0;
    double projectorCalibration[2] = {0.0, 0.0};
    double secondsPerPicture = 0.0;
    // rolvex.csv is in effect; projector adjustment is on.
    bool csvActive = false;
    bool projectorAdjust = false;
};

PlayerStatus readStatus(const PlayerState& state);
