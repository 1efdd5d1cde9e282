#pragma once

#include <FL/Fl_Gl_Window.H>

#include <functional>

#include "core/view_event.h"

// OpenGL view whose drawing and event handling are done by installed handlers, so the
// window class knows nothing of what it shows. Events reach the handler as toolkit-free
// ViewEvent records.
class UvoGlWindow : public Fl_Gl_Window {
public:
    // Draws into the view's current context. `contextIsNew` is true on the first draw into a
    // context the toolkit has just made (the first showing, shown again after being hidden,
    // moved to full screen): everything kept in the old one is gone.
    using DrawHandler = std::function<void(UvoGlWindow& view, bool contextIsNew)>;
    // Returns nonzero when the event was used.
    using EventHandler = std::function<int(UvoGlWindow& view, const ViewEvent& event)>;

    UvoGlWindow(int x, int y, int w, int h, const char* label = nullptr);

    DrawHandler drawHandler;
    EventHandler eventHandler;
    // A widget laid over the view (the right-button menu) that is offered every press and
    // shortcut before the handler; what it takes does not reach the handler.
    Fl_Widget* overlay = nullptr;

    // Makes the view's context current and draws through the handler; for drawing outside
    // the toolkit's redraw (the main loop draws on every pass). The caller swaps.
    void drawNow();

    // The toolkit's present event as a ViewEvent of this view.
    ViewEvent currentEvent(int toolkitEvent) const;

protected:
    void draw() override;
    int handle(int event) override;

private:
    void drawThroughHandler();
};
