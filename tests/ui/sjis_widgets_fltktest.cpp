/*
 * Tests MySjisOutput, the read-only field that shows a picture's path. setAnsiText keeps the whole
 * path in fullPath and shows only what follows the last / or \. A path longer than kPathBytes is
 * not taken, and both the shown text and fullPath become empty.
 */
#include "ui/sjis_widgets_fltk.h"

#include <FL/Enumerations.H>

#include <gtest/gtest.h>

#include <string>

namespace {

// The picture's path field of the panel. The tests' character set is UTF-8, so a name shows
// as the path has it.
TEST(PathField, ShowsTheNameAndKeepsThePath)
{
    struct Case {
        const char* what;
        std::string path;
        const char* shown;
        std::string kept;
    };
    const std::string tooLong = "/" + std::string(MySjisOutput::kPathBytes, 'p') + ".jpg";
    const Case cases[] = {
        {"a Japanese file name shows alone", "/pictures/地球 夜.jpg", "地球 夜.jpg", "/pictures/地球 夜.jpg"},
        {"a path ending in a separator shows nothing", "/pictures/slides/", "", "/pictures/slides/"},
        {"forward slashes: split at the last one", "shows/2024/globe.png", "globe.png", "shows/2024/globe.png"},
        {"a backslash splits too", "shows\\night.bmp", "night.bmp", "shows\\night.bmp"},
        {"a bare name shows whole", "earth.jpg", "earth.jpg", "earth.jpg"},
        {"a path longer than the field holds is not taken", tooLong, "", ""},
    };
    for (const Case& c : cases) {
        MySjisOutput field(0, 0, 256, 22);
        // Setting a path first shows that a refused path clears the earlier one instead of leaving
        // it shown.
        field.setAnsiText("/before/old.jpg");
        field.setAnsiText(c.path.c_str());
        EXPECT_STREQ(field.value(), c.shown) << c.what;
        EXPECT_EQ(std::string(field.fullPath), c.kept) << c.what;
    }
}

TEST(PathField, TakesNoClickKeyOrFocus)
{
    MySjisOutput field(0, 0, 256, 22);
    field.setAnsiText("/pictures/globe.jpg");
    for (int event : {FL_PUSH, FL_RELEASE, FL_DRAG, FL_KEYBOARD, FL_FOCUS, FL_PASTE, FL_ENTER}) {
        // handle returns 0 for every event listed, so the field takes none of them, and the shown
        // name stays the same.
        EXPECT_EQ(field.handle(event), 0) << "event " << event;
        EXPECT_STREQ(field.value(), "globe.jpg") << "event " << event;
    }
    EXPECT_FALSE(field.visible_focus());
    EXPECT_TRUE(field.readonly());
}

}  // namespace
