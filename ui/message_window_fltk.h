#pragma once

#include <FL/Fl_Window.H>

class Fl_Progress;
struct UserInterface;

// Shows a message over the control panel's tabs with an icon character ('!' notice, '?'
// question, 'i' information), OK and, with `withCancel`, Cancel, and waits for the answer
// while the toolkit goes on processing events. `format` and its arguments are printf's, the
// text UTF-8, "\n" between lines. Returns 1 for OK, 0 for Cancel or the window's close box.
int showMessage(UserInterface& ui, const char* format, int withCancel, char icon, ...)
    __attribute__((format(printf, 2, 5)));

// A bar over the control panel's tabs that shows how far a folder load has come. The
// operator can close it to stop the load: `running` then falls to 0.
//
// Use: construct for the number of files, show, advance to 1, 2, ... testing `running`
// after each step, then finish.
class UvoProgressBarWindow : public Fl_Window {
public:
    UvoProgressBarWindow(UserInterface& ui, int count);
    ~UvoProgressBarWindow() override;

    void showModal();
    // Step n (1-based) done: the bar stands at n - 1.
    void advance(int n);
    // Closes the window, as its close box does.
    void closeWindow();
    // Closes and destroys the window (the object is gone afterwards).
    void finish();

    Fl_Progress* bar = nullptr;
    int running = 1;
    float valueOffset = 1.0f;
};
