/*
 * Wraps another CommandHost and answers every question with OK without showing it, while every
 * other call (notices, dialogs, the progress window, the pointer, the windows, the clock and the
 * exit) goes straight to the wrapped host. Actions run through it take each confirmation branch,
 * such as exitPlayer's save-and-end, while their notices still reach the operator through the
 * inner host.
 */
#pragma once

#include "command/command_host.h"

// Another host with every question answered OK and everything else left to it: a caller
// that stands for an operator who presses OK (the unattended start-up).
class AnsweringHost final : public CommandHost {
public:
    explicit AnsweringHost(CommandHost& inner) : inner_(inner) {}

    // The question text is dropped unseen; a caller that needs a Cancel answer must ask the inner
    // host directly.
    bool ask(const std::string&) override { return true; }
    void notify(const std::string& text) override { inner_.notify(text); }
    void showAbout() override { inner_.showAbout(); }
    void progressShow(int count) override { inner_.progressShow(count); }
    bool progressAdvance(int step) override { return inner_.progressAdvance(step); }
    void progressClose() override { inner_.progressClose(); }
    void progressDestroy() override { inner_.progressDestroy(); }
    std::optional<std::string> chooseImageFile(const std::string& folder) override
    {
        return inner_.chooseImageFile(folder);
    }
    std::optional<std::string> chooseFolder(const std::string& folder) override
    {
        return inner_.chooseFolder(folder);
    }
    void pointerToTabs() override { inner_.pointerToTabs(); }
    void warpPointerLater() override { inner_.warpPointerLater(); }
    void movePointerTo(int x, int y) override { inner_.movePointerTo(x, y); }
    void showPointer(bool show) override { inner_.showPointer(show); }
    ScreenRect globeViewRect() override { return inner_.globeViewRect(); }
    void showPanelWindow() override { inner_.showPanelWindow(); }
    void showProjectorWindow() override { inner_.showProjectorWindow(); }
    void selectTab(int tab) override { inner_.selectTab(tab); }
    ClockReading clock() override { return inner_.clock(); }
    void endProcess(int status) override { inner_.endProcess(status); }

private:
    // Held by reference and not owned, so the wrapped host must outlive this one.
    CommandHost& inner_;
};
