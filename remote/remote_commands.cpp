/*
 * Turns remote command lines into calls on the player's own actions, and turns their results into
 * replies; it also builds the JSON status report. runRemoteCommand parses a line and dispatches it
 * by its word in runParsedCommand. replyFor maps each CommandResult to a status and text, and a
 * refusal's text may be swapped for the host's last notice. Text crosses between the remote's
 * UTF-8 and the system code set through convert. FrameRateMeter and RemoteEventWatcher are fed
 * once per pass by their caller. The watcher compares each pass's status with what it kept from
 * the previous pass and publishes a line for each difference.
 */
#include "remote/remote_commands.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

#include "core/player_state.h"
#include "platform/code_page.h"
#include "platform/file_read.h"
#include "playback/graticule.h"
#include "playback/image_file_open.h"

namespace {

// Size cap handed to the converters, times four for the encoded output.
constexpr std::size_t kMaxTextBytes = 4096;

// Text between the remote (UTF-8) and the player's file names (the system character set).
std::string convert(const char* from, const char* to, const std::string& text)
{
    std::u16string units;
    std::string bytes;
    // Either step failing yields an empty string; the open commands then answer it as an empty
    // path.
    if (!decodeToUtf16(from, text, units, kMaxTextBytes) || !encodeFromUtf16(to, units, bytes, kMaxTextBytes * 4))
        return {};
    return bytes;
}

std::string toUtf8(const std::string& systemText)
{
    return convert(systemCodeSet(), "UTF-8", systemText);
}

std::string fromUtf8(const std::string& utf8)
{
    return convert("UTF-8", systemCodeSet(), utf8);
}

const char* modeName(PlayerMode mode)
{
    // Any mode other than File reports as FOLDER.
    return mode == PlayerMode::File ? "FILE" : "FOLDER";
}

const char* viewName(FrontView view)
{
    // Any view other than Panel reports as projector.
    return view == FrontView::Panel ? "panel" : "projector";
}

// Maps each command outcome to the reply a client sees: the value rides only on Done, and each
// failure gets a fixed status and text. The final return covers a value outside the listed
// enumerators.
RemoteReply replyFor(CommandResult result, std::string value = {})
{
    switch (result) {
    case CommandResult::Done: return RemoteReply::ok(std::move(value));
    case CommandResult::BadArgument: return RemoteReply::error(kBadRequest, "value out of range");
    case CommandResult::NoSuchEntry: return RemoteReply::error(kNotFound, "no such entry");
    case CommandResult::NotFound: return RemoteReply::error(kNotFound, "no such file or folder");
    case CommandResult::Failed: return RemoteReply::error(kUnprocessable, "could not be done (unreadable picture or file)");
    case CommandResult::Cancelled: return RemoteReply::error(kConflict, "cancelled");
    case CommandResult::NotAvailable: return RemoteReply::error(kConflict, "not available now");
    }
    return RemoteReply::error(kBadRequest, "unknown result");
}

// The JSON text of a string that may not be valid UTF-8: invalid bytes become U+FFFD.
nlohmann::json jsonText(const std::string& text)
{
    return nlohmann::json(text);
}

// The caller's array must hold at least three values.
nlohmann::json triple(const double values[3])
{
    return nlohmann::json::array({values[0], values[1], values[2]});
}

}  // namespace

// Counts frames in a window of at least one second, then sets the rate to frames over the window's
// actual length. The first call, or a reading earlier than the window start, only opens a new
// window. Example: a window opened at 10.0 with frames every 1/60 s has 59 frames before 11.0. If
// the 60th frame comes at 11.2, the rate is 60 / 1.2 = 50. The rate keeps its last value between
// windows.
void FrameRateMeter::frameDrawn(double seconds)
{
    if (windowStart_ < 0.0 || seconds < windowStart_) {
        windowStart_ = seconds;
        frames_ = 0;
        return;
    }
    ++frames_;
    const double elapsed = seconds - windowStart_;
    if (elapsed >= 1.0) {
        rate_ = frames_ / elapsed;
        windowStart_ = seconds;
        frames_ = 0;
    }
}

// File and folder names are converted from the system code set to UTF-8, while entry names go in
// as stored. current reads -1 in FILE mode whatever currentIndex holds. An empty pattern becomes
// JSON null.
std::string statusJson(const PlayerStatus& status, double framesPerSecond, const std::string& pattern)
{
    nlohmann::json entries = nlohmann::json::array();
    for (const std::string& entry : status.entries)
        entries.push_back(jsonText(entry));
    // framesPerSecond is rounded to one decimal: 59.94 gives round(599.4) / 10 = 59.9.
    nlohmann::json json = {
        {"mode", modeName(status.mode)},
        {"file", jsonText(toUtf8(status.imageFile))},
        {"folder", jsonText(toUtf8(status.folder))},
        {"entries", entries},
        {"loaded", status.loadedCount},
        {"current", status.mode == PlayerMode::Folder ? status.currentIndex : -1},
        {"selected", status.selectedIndex},
        {"view", viewName(status.view)},
        {"tab", status.tab},
        {"angles", triple(status.angles)},
        {"rates", triple(status.rates)},
        {"rotation", triple(status.tiltSliders)},
        {"returnTime", status.returnTime},
        {"calibrationX", nlohmann::json::array({status.calibXShift, status.calibXScale})},
        {"calibrationY", nlohmann::json::array({status.calibYShift, status.calibYScale})},
        {"projectorCalibration",
         nlohmann::json::array({status.projectorCalibration[0], status.projectorCalibration[1]})},
        {"secondsPerImage", status.secondsPerPicture},
        {"csv", status.csvActive},
        {"projectorAdjust", status.projectorAdjust},
        {"pattern", pattern.empty() ? nlohmann::json(nullptr) : nlohmann::json(pattern)},
        {"framesPerSecond", std::round(framesPerSecond * 10.0) / 10.0},
    };
    // The replace handler makes dump write U+FFFD for invalid UTF-8 instead of throwing, which is
    // the library's default.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// Dispatches on the command word by plain string comparison, reading numbers and paths by
// position. Each branch calls the same action the panel uses and converts its result with
// replyFor. Some branches add a value: the entry count after open-folder, the entry number after
// select, and the current index after next or prev. An unknown word is a bad request.
RemoteReply runParsedCommand(PlayerState& state, CommandHost& host, const RemoteCommand& command,
                             double framesPerSecond)
{
    const std::string& word = command.word;
    const std::vector<double>& n = command.numbers;

    if (word == "status")
        return RemoteReply::ok(statusJson(readStatus(state), framesPerSecond, patternShown(state) ? "graticule" : ""));
    if (word == "open-file" || word == "open-folder") {
        // The remote sends UTF-8; the player's file functions take the system code set.
        const std::string path = fromUtf8(command.paths[0]);
        if (path.empty())
            return RemoteReply::error(kBadRequest, "empty path");
        // A path that names nothing of the kind changes nothing, not even the mode.
        const PathKind kind = pathStatus(path.c_str()).kind;
        // A missing path and a kind mismatch are refused alike. open-file on a directory gives
        // false != true, so no such file. open-folder on a plain file gives true != false, so no
        // such folder.
        if (kind == PathKind::Missing || (word == "open-folder") != (kind == PathKind::Directory))
            return RemoteReply::error(kNotFound, word == "open-file" ? "no such file" : "no such folder");
        // As an operator does: the mode's button first, then its open button.
        if (word == "open-file") {
            setMode(state, host, PlayerMode::File);
            return replyFor(openPicture(state, host, path));
        }
        setMode(state, host, PlayerMode::Folder);
        const CommandResult result = openFolder(state, host, path);
        // The entry count is read after the open; replyFor uses it only when the result is Done.
        return replyFor(result, std::to_string(readStatus(state).entries.size()));
    }
    if (word == "select") {
        // Checked as a double before the int conversion. A fraction such as 2.5 fails because
        // floor gives 2, and NaN fails the same test. Negatives and anything past 1e6 are refused
        // too, which keeps int(n[0]) in range.
        if (n[0] != std::floor(n[0]) || n[0] < 0.0 || n[0] > 1e6)
            return RemoteReply::error(kBadRequest, "not an entry number");
        return replyFor(selectEntry(state, host, int(n[0])), std::to_string(int(n[0])));
    }
    if (word == "next" || word == "prev") {
        const CommandResult result = word == "next" ? nextPicture(state, host) : previousPicture(state, host);
        // currentIndex is read after the move, so the value is the new position.
        return replyFor(result, std::to_string(readStatus(state).currentIndex));
    }
    if (word == "project")
        return replyFor(enterProjectorView(state, host));
    if (word == "panel")
        return replyFor(backToPanel(state, host));
    if (word == "angles")
        return replyFor(setAngles(state, host, n[0], n[1], n[2]));
    if (word == "rates")
        return replyFor(setRates(state, host, n[0], n[1], n[2]));
    if (word == "rest")
        return replyFor(returnToRest(state, host));
    if (word == "rotation")
        return replyFor(setTiltSliders(state, host, n[0], n[1], n[2]));
    if (word == "return-time")
        return replyFor(setReturnTime(state, host, n[0]));
    if (word == "calibration-x")
        return replyFor(setCalibrationX(state, host, n[0], n[1]));
    if (word == "calibration-y")
        return replyFor(setCalibrationY(state, host, n[0], n[1]));
    if (word == "projector-calibration")
        return replyFor(setProjectorCalibration(state, host, n[0], n[1]));
    if (word == "seconds-per-image")
        return replyFor(setSecondsPerPicture(state, host, n[0]));
    if (word == "save")
        return replyFor(saveSettingsFile(state, host));
    if (word == "pattern") {
        // The argument is compared as sent, without conversion from UTF-8; off hides any pattern
        // and always answers OK.
        if (command.paths[0] == "off") {
            hidePattern(state);
            return RemoteReply::ok();
        }
        if (command.paths[0] != "graticule")
            return RemoteReply::error(kBadRequest, "unknown pattern: " + command.paths[0]);
        // A failed showGraticule is reported as busy with a memory reason.
        return showGraticule(state) ? RemoteReply::ok() : RemoteReply::error(kBusy, "no memory for the pattern");
    }
    return RemoteReply::error(kBadRequest, "unknown command: " + word);
}

}  // namespace

// A line that does not parse returns the parser's error reply without touching the player. Notices
// are taken after every parsed command, successful or not, but only a refused reply gets the last
// one as its text.
RemoteReply runRemoteCommand(PlayerState& state, CommandHost& host, const std::string& line,
                             double framesPerSecond, const std::function<std::vector<std::string>()>& takeNotices)
{
    RemoteReply error;
    const std::optional<RemoteCommand> command = parseRemoteCommand(line, error);
    if (!command)
        return error;
    RemoteReply reply = runParsedCommand(state, host, *command, framesPerSecond);
    if (takeNotices) {
        // What the operator would have read in the notice says best why it was refused.
        const std::vector<std::string> notices = takeNotices();
        if (!reply.isOk() && !notices.empty()) {
            std::string notice = notices.back();
            // Line breaks and tabs become spaces so the text stays on one line, and trailing
            // spaces are trimmed: a notice ending in a newline ends with its last word.
            for (char& c : notice)
                if (c == '\n' || c == '\r' || c == '\t')
                    c = ' ';
            while (!notice.empty() && notice.back() == ' ')
                notice.pop_back();
            reply.text = std::move(notice);
        }
    }
    return reply;
}

// The index must lie inside both the reported entry list and the playlist capacity before the
// playlist is indexed. A slot's stored thumbnail is copied when it has one; otherwise one is built
// from its pixels for this reply, and a failed build answers busy. The copy is width × height × 4
// bytes, 115200 for a 240 x 120 thumbnail.
RemoteResult entryThumbnail(const PlayerState& state, int entry)
{
    const PlayerStatus status = readStatus(state);
    if (entry < 0 || entry >= int(status.entries.size()) || entry >= kPlaylistCapacity)
        return {RemoteReply::error(kNotFound, "no such entry"), {}};
    const ImageSlot* slot = state.playlist[std::size_t(entry)].get();
    if (!slot || !slot->pixels())
        return {RemoteReply::error(kNotFound, "the entry has no picture"), {}};
    RemotePicture picture;
    picture.width = kThumbnailWidth;
    picture.height = kThumbnailHeight;
    picture.channels = 4;
    const std::size_t bytes = std::size_t(kThumbnailWidth) * kThumbnailHeight * 4;
    if (const uint8_t* thumbnail = slot->thumbnailPixels()) {
        picture.pixels.assign(thumbnail, thumbnail + bytes);
    } else {
        const PixelBlock built = buildThumbnail(*slot);
        if (!built)
            return {RemoteReply::error(kBusy, "no memory for the thumbnail"), {}};
        picture.pixels.assign(built.get(), built.get() + bytes);
    }
    return {RemoteReply::ok(), std::move(picture)};
}

// Compares this pass's status with the values kept from the last one; the first call only records,
// so the starting state is never published. A mode change publishes a mode line and also a picture
// line, since mode enters both picture tests. In FOLDER mode the picture changes with the current
// index or the loaded count. In FILE mode it changes with the file name or the single image's
// pixel generation, so new pixels under the same name count.
void RemoteEventWatcher::check(const PlayerState& state, RemoteBridge& bridge)
{
    const PlayerStatus status = readStatus(state);
    const uint64_t generation = state.singleImage.pixelsGeneration();
    const bool folder = status.mode == PlayerMode::Folder;
    const int current = folder ? status.currentIndex : -1;
    if (started_ && status.mode != mode_)
        bridge.publish(std::string("mode ") + modeName(status.mode));
    if (started_ && status.view != view_)
        bridge.publish(std::string("view ") + viewName(status.view));
    const bool pictureChanged = folder ? (current != current_ || status.loadedCount != loaded_ || status.mode != mode_)
                                       : (status.imageFile != file_ || generation != generation_ || status.mode != mode_);
    if (started_ && pictureChanged) {
        // An index outside the entries gives an empty name; the name is then JSON-quoted, for
        // example picture 3 "a b.jpg".
        std::string name = folder ? (current >= 0 && current < int(status.entries.size()) ? status.entries[std::size_t(current)] : "")
                                  : toUtf8(status.imageFile);
        bridge.publish("picture " + std::to_string(current) + " " +
                       nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    // Stored only after the comparisons above have used the old values.
    started_ = true;
    mode_ = status.mode;
    view_ = status.view;
    current_ = current;
    file_ = status.imageFile;
    generation_ = generation;
    loaded_ = status.loadedCount;
}
