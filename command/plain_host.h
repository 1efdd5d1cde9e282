#pragma once

#include <string>
#include <vector>

#include "command/command_host.h"

// A host without windows, for tools and tests of callers: every question is answered OK,
// notices go to standard error after `noticePrefix` and are kept; no dialog, pointer or window
// exists (the dialogs answer Cancel). The clock is the system's.
class PlainCommandHost : public CommandHost {
public:
    explicit PlainCommandHost(std::string noticePrefix = {}) : prefix_(std::move(noticePrefix)) {}

    std::vector<std::string> notices;
    int endedWithStatus = -1;

    bool ask(const std::string&) override { return true; }
    void notify(const std::string& text) override;
    void showAbout() override {}
    void progressShow(int) override {}
    bool progressAdvance(int) override { return true; }
    void progressClose() override {}
    void progressDestroy() override {}
    std::optional<std::string> chooseImageFile(const std::string&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&) override { return std::nullopt; }
    void pointerToTabs() override {}
    void warpPointerLater() override {}
    void movePointerTo(int, int) override {}
    void showPointer(bool) override {}
    ScreenRect globeViewRect() override { return ScreenRect{}; }
    void showPanelWindow() override {}
    void showProjectorWindow() override {}
    void selectTab(int) override {}
    ClockReading clock() override;
    // Records the status; the process goes on.
    void endProcess(int status) override { endedWithStatus = status; }

private:
    std::string prefix_;
};
