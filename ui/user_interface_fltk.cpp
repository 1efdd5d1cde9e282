#include "ui/user_interface.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>

#include <cstdlib>

#include "core/player_state.h"
#include "core/sizes.h"
#include "render/globe_renderer.h"
#include "render/uvo_gl_window_fltk.h"
#include "ui/program_icon.h"

namespace {

constexpr int kPanelWidth = 512;
constexpr int kPanelHeight = 384;

// A close box ends the player for now; the exit question with the settings save takes
// this place once it exists.
void closeWindow(Fl_Widget*, void*)
{
    std::exit(0);
}

}  // namespace

void buildUserInterface(PlayerState& state, GlobeRenderer& renderer)
{
    state.projectorWidth = kProjectorWidth;
    state.projectorHeight = kProjectorHeight;

    Fl_Window::default_icon(&programIcon());

    auto* projectorWindow = new Fl_Window(state.projectorWidth, state.projectorHeight, kWindowTitle);
    projectorWindow->icon(&programIcon());
    projectorWindow->color(FL_BLACK);
    auto* globeView = new UvoGlWindow(0, 0, state.projectorWidth, state.projectorHeight);
    globeView->mode(FL_RGB | FL_DOUBLE);
    // Every frame is drawn here: on each main-loop pass, and on the redraws the toolkit asks
    // for (exposure, resizing), after which it swaps the buffers itself.
    globeView->drawHandler = [&state, &renderer](UvoGlWindow&, bool contextIsNew) {
        if (contextIsNew)
            renderer.contextRecreated();
        renderer.renderFrame(state, !state.projectorWindow->visible());
        glFlush();
    };
    // The globe's mouse and keyboard handling is installed as globeView->eventHandler, and
    // the right-button menu is created here, above the view.
    projectorWindow->end();
    state.projectorWindow = projectorWindow;
    state.globeView = globeView;
    projectorWindow->show();
    globeView->show();
    projectorWindow->callback(closeWindow);

    auto* panelWindow = new Fl_Window(state.projectorWidth, state.projectorHeight, kWindowTitle);
    panelWindow->icon(&programIcon());
    panelWindow->color(fl_rgb_color(16, 16, 128));
    panelWindow->size(kPanelWidth, kPanelHeight);
    panelWindow->callback(closeWindow);
    // The control panel's widgets are created here.
    panelWindow->end();
    state.panelWindow = panelWindow;
    panelWindow->show();

    Fl::flush();
    projectorWindow->take_focus();
    Fl::wait(0.001);

    if (Fl::screen_count() > 1) {
        const int monitor = state.projectorMonitor;
        projectorWindow->fullscreen_screens(monitor, monitor, monitor, monitor);
        projectorWindow->fullscreen();
    } else {
        projectorWindow->position(0, 0);
    }
}
