// RolvexPlayer: start-up and the main loop.

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/gl.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>

#include "app/player_instance.h"
#include "app/startup.h"
#include "command/answering_host.h"
#include "command/commands.h"
#include "core/player_state.h"
#include "core/sizes.h"
#include "input/joystick_input.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "remote/remote_control.h"
#include "render/frame_capture.h"
#include "render/globe_renderer.h"
#include "render/mesh_file.h"
#include "playback/test_pattern.h"
#include "render/uvo_gl_window_fltk.h"
#include "ui/command_host_fltk.h"
#include "ui/message_window_fltk.h"
#include "ui/ui_fonts.h"
#include "ui/user_interface.h"
#include "ui/user_interface_fltk.h"

namespace {

// An unattended player closes the start-up alerts of the toolkit after 10 seconds too.
void closeAlertLater(void*)
{
    if (Fl_Window* alert = Fl::modal())
        alert->hide();
}

void alert(bool unattended, const char* text)
{
    if (unattended) {
        std::fprintf(stderr, "%s: %s\n", kProductName, text);
        Fl::add_timeout(10.0, closeAlertLater);
    }
    fl_alert("%s", text);
    Fl::remove_timeout(closeAlertLater);
}

void findMonitors(PlayerState& state, bool unattended)
{
    state.projectorMonitor = -1;
    state.monitorCount = Fl::screen_count();
    state.monitors.assign(std::size_t(state.monitorCount), MonitorRect{});
    for (int i = 0; i < state.monitorCount; ++i) {
        MonitorRect& monitor = state.monitors[std::size_t(i)];
        Fl::screen_xywh(monitor.x, monitor.y, monitor.w, monitor.h, i);
    }
    state.projectorMonitor = findProjectorMonitor(state.monitors);
    if (state.projectorMonitor < 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Rolvex用に [%dx%d] 解像度の画面が必要です  ", kProjectorWidth, kProjectorHeight);
        alert(unattended, text);
        state.projectorMonitor = 0;
    }
}

// A mesh file named with --mesh takes the place of the calibrated grid. A file that cannot be
// used is refused with the reason and the line; the computed mesh stays.
void loadMeshOption(UserInterface& ui, const char* path)
{
    auto mesh = std::make_shared<ImportedMesh>();
    std::string error;
    if (readMeshFile(path, *mesh, error)) {
        ui.state.overrides.mesh = std::move(mesh);
        return;
    }
    std::fprintf(stderr, "%s: %s: %s\n", kProductName, path, error.c_str());
    // The panel's message has room for two short lines: the file's name and the line at fault.
    showMessage(ui, "メッシュファイルを使えません（計算メッシュで投影します）\n%s: %s", 0, '!',
                std::string(executableBaseName(path)).c_str(), error.c_str());
}

// The remote's settings from the options, or the reason they cannot be used (then
// `error` is set). Nothing is bound yet.
std::optional<RemoteSettings> remoteSettings(const StartupOptions& options, std::string& error)
{
    RemoteSettings settings;
    const auto address = [&](const char* option, const char* text, std::optional<ListenAddress>& into) {
        if (!text)
            return true;
        into = parseListenAddress(text);
        if (!into)
            error = std::string(option) + ": not [ADDR:]PORT: " + text;
        return into.has_value();
    };
    if (!address("--remote", options.remote, settings.http) ||
        !address("--remote-lines", options.remoteLines, settings.lines))
        return std::nullopt;
    if (options.remoteTokenFile) {
        std::optional<std::string> token = readTokenFile(options.remoteTokenFile, error);
        if (!token)
            return std::nullopt;
        settings.token = std::move(*token);
    }
    error = checkRemoteSettings(settings);
    if (!error.empty())
        return std::nullopt;
    return settings;
}

// Not the toolkit's run loop: the globe is drawn on every pass, paced by the short event
// wait and the buffer swap. The remote's commands run between the events and the frame.
[[noreturn]] void runMainLoop(PlayerState& state, UserInterface& ui, RemoteControl* remote)
{
    UvoGlWindow& globeView = *ui.globeView;
    // The remote's actions: questions answered OK, notices handed back to the client rather
    // than waiting on the screen for an operator who may not be there.
    FltkCommandHost remoteHost(ui, true);
    const auto takeNotices = [&remoteHost] { return remoteHost.takeNotices(); };
    for (;;) {
        Fl::wait(0.003f);
        JoystickReading reading;
        if (state.joystick.latest(reading))
            foldJoystickReading(state, reading);
        if (remote)
            remote->serveCommands(state, remoteHost, takeNotices);
        const bool drawn = globeView.visible();
        if (drawn) {
            globeView.drawNow();
            if (remote && remote->snapshotWanted()) {
                remote->serveSnapshot([&]() -> std::optional<RemotePicture> {
                    RemotePicture picture;
                    if (!captureDrawnFrame(globeView.w(), globeView.h(), picture.pixels))
                        return std::nullopt;
                    picture.width = globeView.w();
                    picture.height = globeView.h();
                    picture.channels = 3;
                    picture.bottomRowFirst = true;
                    return picture;
                });
            }
            globeView.swap_buffers();
            glFlush();
        } else if (remote && remote->snapshotWanted()) {
            remote->serveSnapshot([] { return std::optional<RemotePicture>(); });
        }
        if (takeMeshCalibrationNotice(state.overrides, state.calibrationTabActive != 0))
            showMessage(ui, "メッシュファイル使用中：調整値はメッシュに効きません\n%s", 0, 'i',
                        std::string(executableBaseName(state.overrides.mesh->path)).c_str());
        Fl::flush();
        if (remote)
            remote->passDone(state, clockSeconds(), drawn);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const StartupOptions options = parseStartupOptions(argc, argv);
    if (options.version) {
        std::printf("%s\n", kPlayerVersion);
        return 0;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", kProductName, options.error.c_str());
        return 2;
    }
    // Nothing is shown before the remote's options are known to be usable.
    std::string remoteError;
    const std::optional<RemoteSettings> remoteOptions = remoteSettings(options, remoteError);
    if (!remoteOptions) {
        std::fprintf(stderr, "%s: %s\n", kProductName, remoteError.c_str());
        return 2;
    }

    // File names and texts are in the locale's character set. Only that part of the locale is
    // taken: numbers in the settings file keep their '.' whatever the locale says.
    std::setlocale(LC_CTYPE, "");
    selectUserInterfaceFonts();
    // Alerts carry the product's name in their title bar.
    fl_message_title_default(kProductName);

    std::string ownPath = ownExecutablePath();
    if (ownPath.empty() && argc > 0 && argv[0])
        ownPath = argv[0];
    if (countRunningInstances(ownPath) > 1) {
        alert(options.unattended, (std::string("別の ") + kProductName + " が起動しています。\n").c_str());
        return -1;
    }

    RemoteControl* remote = nullptr;
    if (remoteOptions->enabled()) {
        // Lives as long as the process: its server threads may still be answering at the exit.
        remote = new RemoteControl;
        if (!remote->start(*remoteOptions, remoteError)) {
            std::fprintf(stderr, "%s: %s\n", kProductName, remoteError.c_str());
            return 2;
        }
    }

    raiseProcessPriority();

    PlayerState& state = thePlayer();
    findMonitors(state, options.unattended);

    // Without the memory the player still runs; it then shows an empty picture.
    if (!putTestPattern(state.singleImage))
        std::fprintf(stderr, "%s: no memory for the start-up picture\n", kProductName);

    UserInterface& ui = buildUserInterface(state, theGlobeRenderer());

    if (options.unattended) {
        // Nobody may be there to answer: questions are answered OK, notices close by themselves,
        // and the show starts in the projector view.
        ui.noticeCloseSeconds = 10.0;
        AnsweringHost startUpHost(*ui.host);
        loadStartUpSettings(ui, options.path, &startUpHost);
    } else {
        loadStartUpSettings(ui, options.path);
    }
    if (options.meshFile)
        loadMeshOption(ui, options.meshFile);
    if (options.unattended)
        enterProjectorView(state, *ui.host);

    state.joystick.periodMs = 33;
    startJoystickThread(state.joystick);

    runMainLoop(state, ui, remote);
}
