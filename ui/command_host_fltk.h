#pragma once

#include <string>
#include <vector>

#include "command/command_host.h"

struct UserInterface;
class UvoProgressBarWindow;

// The operator's actions as the FLTK windows carry them out: questions and notices in the
// message window over the tabs, the progress window, the file dialogs, the pointer, the two
// windows.
class FltkCommandHost final : public CommandHost {
public:
    // With `answerQuestionsOk` every question is answered OK without being shown, and
    // notices are kept (notices()) and written to standard error instead of waiting for an
    // operator's OK: for a caller that is not at the panel.
    explicit FltkCommandHost(UserInterface& ui, bool answerQuestionsOk = false);
    ~FltkCommandHost() override;

    bool ask(const std::string& text) override;
    void notify(const std::string& text) override;
    void showAbout() override;
    void progressShow(int count) override;
    bool progressAdvance(int step) override;
    void progressClose() override;
    void progressDestroy() override;
    std::optional<std::string> chooseImageFile(const std::string& initialFolder) override;
    std::optional<std::string> chooseFolder(const std::string& initialFolder) override;
    void pointerToTabs() override;
    void warpPointerLater() override;
    void movePointerTo(int x, int y) override;
    void showPointer(bool show) override;
    ScreenRect globeViewRect() override;
    void showPanelWindow() override;
    void showProjectorWindow() override;
    void selectTab(int tab) override;
    ClockReading clock() override;
    void endProcess(int status) override;

    // The notices given since the last call, oldest first (only with answerQuestionsOk).
    std::vector<std::string> takeNotices();

private:
    UserInterface& ui_;
    bool answerQuestionsOk_;
    std::vector<std::string> notices_;
    UvoProgressBarWindow* progress_ = nullptr;
};
