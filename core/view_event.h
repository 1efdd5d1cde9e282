#pragma once

// One input event of the globe view as the input code sees it, without the toolkit: the
// window shell fills it from the toolkit's event.

enum class ViewEventKind { Push, Release, Drag, Key, Shortcut, MouseWheel, Other };

// Mouse buttons as the toolkit numbers them.
enum : int { kLeftButton = 1, kMiddleButton = 2, kRightButton = 3 };

// Key codes (X11 key symbols, as the toolkit reports them).
enum : int {
    kKeyHome = 0xFF50,
    kKeyLeft = 0xFF51,
    kKeyUp = 0xFF52,
    kKeyRight = 0xFF53,
    kKeyDown = 0xFF54,
    kKeyEscape = 0xFF1B,
    kKeyF12 = 0xFFC9,
};

// A rectangle in screen pixels, y downwards.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

struct ViewEvent {
    ViewEventKind kind = ViewEventKind::Other;
    int button = 0;       // Push, Release, Drag: the button concerned
    int x = 0;            // pointer position relative to the view
    int y = 0;
    int wheelSteps = 0;   // MouseWheel: vertical steps, positive downwards
    int key = 0;          // Key, Shortcut: the key code
    bool shift = false;   // a Shift key is held
    ScreenRect view;      // the view's rectangle on the screen
};
