/*
 * Keeps the pointer's display count and the wait flag in file state and applies them as one cursor
 * to every open top-level window; moving the pointer goes straight to X.
 */
#include "platform/pointer.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>

namespace {

int displayCount = 0;
bool waitCursor = false;

// The cursor every top-level window should show now.
void applyCursor()
{
    // A hidden pointer takes precedence over the wait cursor.
    const Fl_Cursor cursor = displayCount < 0 ? FL_CURSOR_NONE
                             : waitCursor     ? FL_CURSOR_WAIT
                                              : FL_CURSOR_DEFAULT;
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window))
        window->cursor(cursor);
    Fl::flush();
}

}  // namespace

void movePointerTo(int x, int y)
{
    // Makes sure the X connection is open before fl_display is used.
    fl_open_display();
    XWarpPointer(fl_display, None, RootWindow(fl_display, fl_screen), 0, 0, 0, 0, x, y);
    XFlush(fl_display);
}

int showPointer(bool show)
{
    displayCount += show ? 1 : -1;
    applyCursor();
    return displayCount;
}

void showWaitCursor(bool waiting)
{
    waitCursor = waiting;
    applyCursor();
}
