#pragma once

#include <FL/Fl_Gl_Window.H>

// OpenGL view whose drawing and event handling are done by installed plain functions, so
// the window class knows nothing of what it shows.
class UvoGlWindow : public Fl_Gl_Window {
public:
    using DrawHandler = void (*)(UvoGlWindow* window);
    // Returns nonzero when the event was handled.
    using EventHandler = int (*)(UvoGlWindow* window, int event);

    UvoGlWindow(int x, int y, int w, int h, const char* label = nullptr);

    DrawHandler drawHandler = nullptr;
    EventHandler eventHandler = nullptr;

protected:
    void draw() override;
    int handle(int event) override;
};
