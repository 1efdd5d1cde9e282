#pragma once

#include <FL/Fl_Input.H>

#include "ui/uvo_str.h"

// A text field that takes and gives its text in the system's character set; the toolkit
// itself holds UTF-8.
class UvoSjisInput : public Fl_Input {
public:
    UvoSjisInput(int x, int y, int w, int h, const char* label = nullptr);

    // The shown text in the system's character set, valid until the next call. A text the
    // conversion refuses leaves what the last call gave.
    virtual const char* ansiText();
    // Shows `text`, given in the system's character set; a refused text clears the field.
    // Returns whether the shown text changed.
    virtual int setAnsiText(const char* text);
    const char* ansiValue() { return ansiText(); }

private:
    UvoStr ansiBuffer_;
};

// The read-only kind of the field.
class UvoSjisOutput : public UvoSjisInput {
public:
    using UvoSjisInput::UvoSjisInput;
};

// Shows the name of a path (what follows its last '/' or '\') and keeps the whole path. It
// never takes the focus and lets every event through to what lies beneath.
class MySjisOutput : public UvoSjisOutput {
public:
    static constexpr int kPathBytes = 1024;

    MySjisOutput(int x, int y, int w, int h, const char* label = nullptr);

    int setAnsiText(const char* path) override;
    int handle(int event) override;

    // The whole path last set, in the system's character set. A path longer than fits is
    // not taken: the field then holds no path and shows nothing.
    char fullPath[kPathBytes] = {};
};
