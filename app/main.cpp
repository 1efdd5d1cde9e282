// RolvexPlayer: start-up and the main loop.

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/gl.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "app/player_instance.h"
#include "app/startup.h"
#include "core/player_state.h"
#include "core/sizes.h"
#include "input/joystick_input.h"
#include "platform/process.h"
#include "render/globe_renderer.h"
#include "playback/test_pattern.h"
#include "render/uvo_gl_window_fltk.h"
#include "ui/ui_fonts.h"
#include "ui/user_interface.h"
#include "ui/user_interface_fltk.h"

namespace {

void findMonitors(PlayerState& state)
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
        fl_alert("Rolvex用に [%dx%d] 解像度の画面が必要です  ", kProjectorWidth, kProjectorHeight);
        state.projectorMonitor = 0;
    }
}

// Not the toolkit's run loop: the globe is drawn on every pass, paced by the short event
// wait and the buffer swap.
[[noreturn]] void runMainLoop(PlayerState& state, UserInterface& ui)
{
    UvoGlWindow& globeView = *ui.globeView;
    for (;;) {
        Fl::wait(0.003f);
        JoystickReading reading;
        if (state.joystick.latest(reading))
            foldJoystickReading(state, reading);
        if (globeView.visible()) {
            globeView.drawNow();
            globeView.swap_buffers();
            glFlush();
        }
        Fl::flush();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (isVersionRequest(argc, argv)) {
        std::printf("%s\n", kPlayerVersion);
        return 0;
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
        fl_alert("別の %s が起動しています。\n", kProductName);
        return -1;
    }

    raiseProcessPriority();

    PlayerState& state = thePlayer();
    findMonitors(state);

    // Without the memory the player still runs; it then shows an empty picture.
    if (!putTestPattern(state.singleImage))
        std::fprintf(stderr, "%s: no memory for the start-up picture\n", kProductName);

    UserInterface& ui = buildUserInterface(state, theGlobeRenderer());

    loadStartUpSettings(ui, commandLinePath(argc, argv));

    state.joystick.periodMs = 33;
    startJoystickThread(state.joystick);

    runMainLoop(state, ui);
}
