/*
 * Shows modal messages and a load progress bar, each placed over the control panel's tabs.
 * showMessage builds a window, runs the toolkit's event loop until a button or close-box callback
 * writes `ui.messageResult`, then deletes the window and returns that value. The progress window
 * keeps its own `running` flag: its close box clears the flag, and `advance` lets the toolkit
 * handle events after each step so the loader can see the flag drop. The caller creates it on the
 * heap, calls showModal, calls advance once per file, then calls finish, which deletes it.
 */
#include "ui/message_window_fltk.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Progress.H>
#include <FL/fl_draw.H>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/view_event.h"
#include "platform/clock.h"
#include "platform/pointer.h"
#include "ui/panel_widgets_fltk.h"
#include "ui/user_interface_fltk.h"

namespace {

constexpr char kLoadingLabel[] = "読み込み中...  ";

// The tabs' rectangle on the screen; the middle of the first screen before the panel exists.
ScreenRect tabsOnScreen(const UserInterface& ui)
{
    // Before the panel exists, a 256 x 192 box is centred on screen 0. For example, a 1920 x 1080
    // screen at (0, 0) gives (832, 444).
    if (!ui.panelTabs || !ui.panelWindow) {
        int x, y, w, h;
        Fl::screen_xywh(x, y, w, h, 0);
        return {x + (w - 256) / 2, y + (h - 192) / 2, 256, 192};
    }
    const Fl_Widget& tabs = *ui.panelTabs;
    return {ui.panelWindow->x_root() + tabs.x(), ui.panelWindow->y_root() + tabs.y(), tabs.w(),
            tabs.h()};
}

// Labels draw a leading or trailing '@' as a symbol; "@@" is a plain '@'.
std::string plainLabel(const std::string& text)
{
    std::string label;
    // Every '@' is doubled, not only leading or trailing ones: "a@b" becomes "a@@b".
    for (char c : text) {
        label += c;
        if (c == '@')
            label += '@';
    }
    return label;
}

// Wraps a long message at the field's width, in smaller print when it would not fit its
// height otherwise.
void fitLabel(Fl_Widget& field)
{
    field.align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    // Measures at each size from the current one down to 9, with a 6-pixel margin off the width,
    // and keeps the first size whose height fits. If none fits, size 9 stays.
    for (int size = field.labelsize(); size >= 9; --size) {
        fl_font(field.labelfont(), size);
        int width = field.w() - 6, height = 0;
        fl_measure(field.label(), width, height);
        field.labelsize(size);
        if (height <= field.h())
            return;
    }
}

// The value a callback writes into the interface. The instances live on showMessage's stack, which
// stays alive while it waits.
struct Answer {
    UserInterface* ui;
    int value;
};

void storeAnswer(Fl_Widget*, void* data)
{
    const Answer* answer = static_cast<Answer*>(data);
    answer->ui->messageResult = answer->value;
}

void closeProgressWindow(Fl_Widget* window, void*)
{
    static_cast<UvoProgressBarWindow*>(window)->closeWindow();
}

}  // namespace

int showMessage(UserInterface& ui, const char* format, int withCancel, char icon, ...)
{
    // -1 means no answer yet; the wait loop below runs until a callback stores 0 or 1.
    ui.messageResult = -1;
    const ScreenRect tabs = tabsOnScreen(ui);

    Answer ok{&ui, 1};
    Answer cancel{&ui, 0};
    // 1.25 times the tabs' width, so 256 becomes 320. Centred, it overhangs each side of the tabs
    // by 32.
    const int width = int(tabs.w * 1.25);
    const int height = 80;
    auto* window = new Fl_Window(width, height);
    // The close box stores 0, the same as Cancel.
    window->callback(storeAnswer, &cancel);
    window->set_modal();
    window->begin();

    const char iconText[2] = {icon, 0};
    const std::string iconLabel = plainLabel(iconText);
    auto* iconButton = new Fl_Button(2, 2, 30, 30);
    iconButton->copy_label(iconLabel.c_str());
    iconButton->labelfont(FL_HELVETICA_BOLD);
    iconButton->labelsize(FL_NORMAL_SIZE + 18);
    iconButton->labelcolor(fl_rgb_color(255, 0, 0));
    iconButton->box(FL_EMBOSSED_BOX);
    iconButton->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);
    iconButton->visible_focus(0);

    char text[4096];
    va_list arguments;
    va_start(arguments, icon);
    // vsnprintf cuts the text at 4095 characters.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    auto* textButton = new Fl_Button(35, 5, width - 35, 50);
    textButton->copy_label(plainLabel(text).c_str());
    textButton->box(FL_FLAT_BOX);
    textButton->color(window->color());
    textButton->visible_focus(0);
    fitLabel(*textButton);

    auto* okButton = new Fl_Button(width - 50, height - 26, 46, 22, "OK");
    okButton->callback(storeAnswer, &ok);
    if (withCancel == 1) {
        auto* cancelButton = new Fl_Button(okButton->x() - 50, okButton->y(), 46, 20, "Cancel");
        cancelButton->callback(storeAnswer, &cancel);
    }

    // Centred on the tabs. For example, tabs at x=100 with w=256 and width 320 give x =
    // (256-320)/2 + 100 = 68.
    window->position((tabs.w - width) / 2 + tabs.x, (tabs.h - height) / 2 + tabs.y);
    window->end();
    window->show();

    showPointer(true);
    // The pointer is made visible and placed on the middle of OK.
    movePointerTo(window->x() + okButton->x() + okButton->w() / 2,
                  window->y() + okButton->y() + okButton->h() / 2);
    okButton->redraw();

    // Waits for the answer with short sleeps, rather than spinning the processor, while
    // timers and redraws go on. An unattended player's notice answers itself.
    const bool closesItself = withCancel != 1 && ui.noticeCloseSeconds > 0.0;
    if (closesItself)
        std::fprintf(stderr, "RolvexPlayer: %s\n", text);
    const double deadline = clockSeconds() + ui.noticeCloseSeconds;
    while (ui.messageResult < 0) {
        Fl::wait(0.01);
        if (closesItself && ui.messageResult < 0 && clockSeconds() >= deadline)
            ui.messageResult = 1;
    }

    // Deleting the window also deletes the buttons it holds as children.
    delete window;
    Fl::flush();
    return ui.messageResult;
}

// The window starts 1 pixel wide at the origin and is then laid over the top 30 pixels of the
// tabs.
UvoProgressBarWindow::UvoProgressBarWindow(UserInterface& ui, int count)
    : Fl_Window(0, 0, 1, 30, kLoadingLabel)
{
    const ScreenRect tabs = tabsOnScreen(ui);
    resize(tabs.x, tabs.y, tabs.w, 30);
    callback(closeProgressWindow);
    begin();
    bar = new Fl_Progress(0, 0, tabs.w, 30);
    bar->minimum(0.0f);
    // With a maximum of count - 1 and an offset of 1, advance(count) fills the bar. For count 10,
    // advance(10) sets 9, the maximum.
    bar->maximum(float(count) - 1.0f);
    bar->value(0.0f);
    valueOffset = 1.0f;
    running = 1;
    bar->label(kLoadingLabel);
    bar->labelcolor(FL_WHITE);
    bar->selection_color(216);
    bar->color(FL_BLACK);
    if (bar->h() > 36)
        bar->labelsize(32);
    end();
}

UvoProgressBarWindow::~UvoProgressBarWindow() = default;

void UvoProgressBarWindow::showModal()
{
    set_modal();
    show();
    // Handles pending events so the window shows before the load begins.
    Fl::check();
}

void UvoProgressBarWindow::advance(int n)
{
    bar->value(float(n) - valueOffset);
    bar->redraw();
    redraw();
    // Handling events here is what lets the close box stop a load that is running.
    Fl::check();
}

void UvoProgressBarWindow::closeWindow()
{
    set_non_modal();
    hide();
    running = 0;
}

void UvoProgressBarWindow::finish()
{
    closeWindow();
    // The object must come from new, and the caller must not use the pointer after this call.
    delete this;
}
