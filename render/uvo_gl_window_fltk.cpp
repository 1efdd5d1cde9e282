#include "render/uvo_gl_window_fltk.h"

#include <FL/Enumerations.H>

UvoGlWindow::UvoGlWindow(int x, int y, int w, int h, const char* label)
    : Fl_Gl_Window(x, y, w, h, label)
{
}

// The toolkit has made the context current and swaps the buffers after this returns.
void UvoGlWindow::draw()
{
    if (drawHandler)
        drawHandler(this);
}

int UvoGlWindow::handle(int event)
{
    // Mapping and unmapping the view along with its parent window stay the toolkit's job,
    // whatever the handler answers.
    int handledByToolkit = 0;
    if (event == FL_SHOW || event == FL_HIDE || !eventHandler)
        handledByToolkit = Fl_Gl_Window::handle(event);
    return eventHandler ? eventHandler(this, event) : handledByToolkit;
}
