/*
 * Carries out the CommandHost actions through the FLTK windows of a UserInterface. Questions and
 * notices go to the message window; with answerQuestionsOk set, every question returns true and
 * notices go to standard error and into a list that takeNotices empties. Progress calls must come
 * in order, show, advance, close, destroy, and progress_ holds the window from show until destroy;
 * the destructor finishes one still open. warpPointerLater defers the move through an FLTK timeout
 * that reads the target from the state when it fires.
 */
#include "ui/command_host_fltk.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/player_state.h"
#include "input/joystick_input.h"
#include "platform/clock.h"
#include "platform/pointer.h"
#include "render/uvo_gl_window_fltk.h"
#include "ui/file_dialogs_fltk.h"
#include "ui/message_window_fltk.h"
#include "ui/panel_widgets_fltk.h"
#include "ui/user_interface.h"
#include "ui/user_interface_fltk.h"

namespace {

constexpr char kAboutCredit[] = "球体ディスプレイ RolvexK7 の画像プレーヤー  ";

// Reads the cursor target when the timeout fires, 0.2 s after warpPointerLater, so a target set in
// between is the one used.
void warpPointer(void* data)
{
    const PlayerState& state = static_cast<UserInterface*>(data)->state;
    ::movePointerTo(state.cursorTargetX, state.cursorTargetY);
}

}  // namespace

FltkCommandHost::FltkCommandHost(UserInterface& ui, bool answerQuestionsOk)
    : ui_(ui), answerQuestionsOk_(answerQuestionsOk)
{
}

FltkCommandHost::~FltkCommandHost()
{
    // Finishes a progress window that progressDestroy never reached.
    if (progress_)
        progress_->finish();
}

bool FltkCommandHost::ask(const std::string& text)
{
    if (answerQuestionsOk_)
        return true;
    // Only a return of 1 from the message window counts as yes.
    return showMessage(ui_, "%s", 1, '?', text.c_str()) == 1;
}

void FltkCommandHost::notify(const std::string& text)
{
    if (answerQuestionsOk_) {
        std::fprintf(stderr, "%s\n", text.c_str());
        notices_.push_back(text);
        return;
    }
    showMessage(ui_, "%s", 0, '!', text.c_str());
}

std::vector<std::string> FltkCommandHost::takeNotices()
{
    // Hands over the list and leaves it empty, so each notice is returned once.
    return std::exchange(notices_, {});
}

void FltkCommandHost::showAbout()
{
    // The splash picture takes the tabs' place for as long as the message is up, then the tabs
    // come back.
    ui_.panelTabs->hide();
    ui_.splashPicture->show();
    showMessage(ui_, "%s\n\n%s", 0, 'i', kWindowTitle, kAboutCredit);
    ui_.splashPicture->hide();
    ui_.panelTabs->show();
}

void FltkCommandHost::progressShow(int count)
{
    progress_ = new UvoProgressBarWindow(ui_, count);
    progress_->showModal();
}

bool FltkCommandHost::progressAdvance(int step)
{
    // Must follow progressShow; false once the window's running flag is cleared.
    progress_->advance(step);
    return progress_->running != 0;
}

void FltkCommandHost::progressClose()
{
    progress_->closeWindow();
}

void FltkCommandHost::progressDestroy()
{
    progress_->finish();
    progress_ = nullptr;
}

std::optional<std::string> FltkCommandHost::chooseImageFile(const std::string& initialFolder)
{
    return ::chooseImageFile(initialFolder);
}

std::optional<std::string> FltkCommandHost::chooseFolder(const std::string& initialFolder)
{
    return ::chooseFolder(initialFolder);
}

void FltkCommandHost::pointerToTabs()
{
    const Fl_Window& window = *ui_.panelWindow;
    const MyTabGroup& tabs = *ui_.panelTabs;
    ::movePointerTo(window.x_root() + tabs.x() + tabs.w() / 2, window.y_root() + tabs.y() + tabs.h() / 2);
    ui_.panelTabs->redraw();
    ui_.panelWindow->redraw();
    // Pushes the redraws out now rather than at the next event-loop turn.
    Fl::flush();
}

void FltkCommandHost::warpPointerLater()
{
    Fl::add_timeout(0.2f, warpPointer, &ui_);
    Fl::flush();
}

void FltkCommandHost::movePointerTo(int x, int y)
{
    ::movePointerTo(x, y);
}

void FltkCommandHost::showPointer(bool show)
{
    ::showPointer(show);
}

ScreenRect FltkCommandHost::globeViewRect()
{
    const UvoGlWindow& view = *ui_.globeView;
    return ScreenRect{view.x_root(), view.y_root(), view.w(), view.h()};
}

void FltkCommandHost::showPanelWindow()
{
    ui_.panelWindow->show();
    ui_.panelWindow->take_focus();
    ui_.panelWindow->redraw();
}

void FltkCommandHost::showProjectorWindow()
{
    ui_.projectorWindow->show();
    ui_.projectorWindow->take_focus();
    ui_.projectorWindow->redraw();
}

void FltkCommandHost::selectTab(int tab)
{
    // The index is not checked against the tabs list.
    ui_.panelTabs->value(ui_.panelTabs->tabs[std::size_t(tab)]);
    ui_.panelTabs->redraw();
}

ClockReading FltkCommandHost::clock()
{
    return ClockReading{clockCount(), clockFrequency()};
}

void FltkCommandHost::endProcess(int status)
{
    // The joystick thread is stopped before exit.
    stopJoystickThread(ui_.state.joystick);
    // The state record and the windows are left to the process end.
    std::exit(status);
}
