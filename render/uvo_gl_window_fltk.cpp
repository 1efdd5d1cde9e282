/*
 * Connects the toolkit's OpenGL window to installed handlers. The toolkit's own redraw and drawNow
 * both go through drawThroughHandler, which tells the draw handler whether the context is new.
 * handle offers presses and shortcuts to the overlay first, then turns the event into a ViewEvent
 * for the event handler.
 */
#include "render/uvo_gl_window_fltk.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

UvoGlWindow::UvoGlWindow(int x, int y, int w, int h, const char* label)
    : Fl_Gl_Window(x, y, w, h, label)
{
}

void UvoGlWindow::drawThroughHandler()
{
    // context_valid is read before the handler runs and set after it returns, so contextIsNew is
    // true for exactly one draw per new context.
    const bool contextIsNew = !context_valid();
    if (drawHandler)
        drawHandler(*this, contextIsNew);
    context_valid(1);
}

// The toolkit has made the context current and swaps the buffers after this returns.
void UvoGlWindow::draw()
{
    drawThroughHandler();
}

void UvoGlWindow::drawNow()
{
    make_current();
    drawThroughHandler();
}

ViewEvent UvoGlWindow::currentEvent(int toolkitEvent) const
{
    ViewEvent event;
    switch (toolkitEvent) {
    case FL_PUSH: event.kind = ViewEventKind::Push; break;
    case FL_RELEASE: event.kind = ViewEventKind::Release; break;
    case FL_DRAG: event.kind = ViewEventKind::Drag; break;
    case FL_KEYDOWN: event.kind = ViewEventKind::Key; break;
    case FL_SHORTCUT: event.kind = ViewEventKind::Shortcut; break;
    case FL_MOUSEWHEEL: event.kind = ViewEventKind::MouseWheel; break;
    default: event.kind = ViewEventKind::Other; break;
    }
    event.button = Fl::event_button();
    event.x = Fl::event_x();
    event.y = Fl::event_y();
    event.wheelSteps = Fl::event_dy();
    event.key = Fl::event_key();
    event.shift = (Fl::event_state() & FL_SHIFT) != 0;
    event.view = ScreenRect{x_root(), y_root(), w(), h()};
    return event;
}

int UvoGlWindow::handle(int event)
{
    // Mapping and unmapping the view along with its parent window stay the toolkit's job,
    // whatever the handler answers.
    if (overlay && (event == FL_PUSH || event == FL_SHORTCUT) && overlay->handle(event))
        return 1;
    int handledByToolkit = 0;
    // Show and hide events always reach the base class, while other events reach it only when no
    // handler is installed. When a handler is installed, its answer is the one returned.
    if (event == FL_SHOW || event == FL_HIDE || !eventHandler)
        handledByToolkit = Fl_Gl_Window::handle(event);
    return eventHandler ? eventHandler(*this, currentEvent(event)) : handledByToolkit;
}
