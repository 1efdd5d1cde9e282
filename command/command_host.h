#pragma once

#include <optional>
#include <string>

#include "core/view_event.h"
#include "render/frame_step.h"

// What the operator's actions need from the window system. The FLTK shell implements it
// (ui/command_host_fltk.*); tests and tools bring their own. Every call comes on the main
// thread, from inside one action.
class CommandHost {
public:
    virtual ~CommandHost() = default;

    // Questions and notices (UTF-8 text, "\n" between lines).
    // A question with OK and Cancel; true for OK. A host whose caller answers every question
    // OK returns true without showing it.
    virtual bool ask(const std::string& text) = 0;
    // A notice with OK only (a failure the operator must see).
    virtual void notify(const std::string& text) = 0;
    // The about box: the window title, an empty line and the credit line, over the splash.
    virtual void showAbout() = 0;

    // The progress window of a folder load for `count` pictures: shown, advanced to step n
    // (1-based) before each picture, returning false once the operator closed it, then
    // closed and destroyed.
    virtual void progressShow(int count) = 0;
    virtual bool progressAdvance(int step) = 0;
    virtual void progressClose() = 0;
    virtual void progressDestroy() = 0;

    // File dialogs. "Open Image", starting in `initialFolder` (the system's default when
    // empty): the path picked or typed, with the chosen type's extension added to a typed
    // name without one; nothing when cancelled. "Open Folder": an existing folder, ending
    // with '/'; nothing when cancelled.
    virtual std::optional<std::string> chooseImageFile(const std::string& initialFolder) = 0;
    virtual std::optional<std::string> chooseFolder(const std::string& initialFolder) = 0;

    // The pointer. On the centre of the panel's tabs now; onto the globe view at
    // (state.cursorTargetX, state.cursorTargetY) in 0.2 s; moved, hidden or shown now.
    virtual void pointerToTabs() = 0;
    virtual void warpPointerLater() = 0;
    virtual void movePointerTo(int x, int y) = 0;
    virtual void showPointer(bool show) = 0;
    // The globe view's rectangle on the screen, for where the pointer goes on entering it.
    virtual ScreenRect globeViewRect() = 0;

    // The windows. The panel to the front with the keyboard focus, or the projector window.
    virtual void showPanelWindow() = 0;
    virtual void showProjectorWindow() = 0;
    // Shows tab `tab` of the panel (0 picture, 1 tilt, 2 calibration).
    virtual void selectTab(int tab) = 0;

    // The high-resolution clock (gestures on the globe view).
    virtual ClockReading clock() = 0;

    // Ends the process with `status` once the settings are saved; returns only in tests.
    virtual void endProcess(int status) = 0;
};
