/*
 * Text widgets that pass text in the system's character set while the toolkit holds UTF-8. Each
 * conversion goes through UvoStr. The path field keeps the whole path but shows only its last
 * component, and it gives up every event.
 */
#include "ui/sjis_widgets_fltk.h"

#include <FL/Fl.H>

#include <cstring>

UvoSjisInput::UvoSjisInput(int x, int y, int w, int h, const char* label)
    : Fl_Input(x, y, w, h, label)
{
}

const char* UvoSjisInput::ansiText()
{
    // Converted again on every call, so the pointer reflects the text shown at that moment.
    ansiBuffer_.assignAnsiFromUtf8(value());
    return ansiBuffer_.data();
}

int UvoSjisInput::setAnsiText(const char* text)
{
    UvoStr converted;
    converted.assignUtf8FromAnsi(text);
    return value(converted.data());
}

MySjisOutput::MySjisOutput(int x, int y, int w, int h, const char* label)
    : UvoSjisOutput(x, y, w, h, label)
{
    visible_focus(0);
    readonly(1);
}

int MySjisOutput::setAnsiText(const char* path)
{
    if (!path)
        path = "";
    const std::size_t length = std::strlen(path);
    // The length plus its terminator must fit in kPathBytes, so the longest path taken is 1023
    // bytes.
    if (length >= sizeof fullPath) {
        // Cut, the path would name another file: keep nothing of it.
        fullPath[0] = 0;
        return value("");
    }
    std::memcpy(fullPath, path, length + 1);
    const char* name = path;
    // For example, "C:\pics/a.jpg" shows "a.jpg". A path that ends in a separator shows an empty
    // name.
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    UvoStr converted;
    converted.assignUtf8FromAnsi(name);
    return value(converted.data());
}

int MySjisOutput::handle(int)
{
    // Drops any focus, hover or press the toolkit gave this field, then returns 0 so the event
    // goes on to what lies beneath.
    if (Fl::focus() == this)
        Fl::focus(nullptr);
    if (Fl::belowmouse() == this)
        Fl::belowmouse(nullptr);
    if (Fl::pushed() == this)
        Fl::pushed(nullptr);
    return 0;
}
