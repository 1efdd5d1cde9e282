/*
 * Checks the image dialog's filter table and the helpers built on it. The tests cover the order of
 * the rows with each row's description and default extension, and how a typed path gains the
 * chosen row's extension. They also check the tab-and-newline text given to the chooser, and that
 * folder paths end in exactly one separator.
 */
#include "command/file_dialog_filters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ImageDialogFilters, TableOrderAndExtensions)
{
    // Two rows default to ".jpg", the combined image row and the JPEG row; ALL Files has an empty
    // extension.
    const char* expectedExtensions[] = {".jpg", ".jpg", ".tif", ".png", ".bmp", ""};
    const char* expectedNames[] = {"Image Files", "Jpeg Files", "TIFF Files", "PNG Files", "BMP Files", "ALL Files"};
    // The loop runs over the table's own rows, and each row must match the entry of the same index
    // in both expected arrays.
    for (std::size_t i = 0; i < kImageFileFilters.size(); ++i) {
        EXPECT_STREQ(kImageFileFilters[i].description, expectedNames[i]);
        EXPECT_EQ(filterExtension(kImageFileFilters[i]), expectedExtensions[i]) << i;
    }
}

TEST(ImageDialogFilters, ATypedNameWithoutExtensionGetsTheFiltersOne)
{
    // Each case types a path, picks a filter by its index into kImageFileFilters, and gives the
    // path completeImagePath must return.
    struct Case {
        const char* typed;
        int filter;
        const char* expected;
    };
    const Case cases[] = {
        {"/pictures/photo", 3, "/pictures/photo.png"},
        {"/pictures/photo", 5, "/pictures/photo"},           // ALL Files: unchanged
        {"/pictures/photo", 0, "/pictures/photo.jpg"},
        {"/pictures/photo", 2, "/pictures/photo.tif"},
        {"/pictures/photo.v2", 3, "/pictures/photo.v2"},     // has a '.': unchanged under any filter
        {"/pictures/photo.v2", 0, "/pictures/photo.v2"},
        {"/my.pictures/photo", 4, "/my.pictures/photo.bmp"}, // only the last component counts
        {"C:\\my.pictures\\photo", 1, "C:\\my.pictures\\photo.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(completeImagePath(c.typed, c.filter), c.expected) << c.typed << " filter " << c.filter;
}

TEST(ImageDialogFilters, ChooserFilterTextListsEveryRow)
{
    // Rows are joined by newlines with none after the last. Each row is a description, a tab and a
    // pattern, and a row with several extensions lists them in braces, as in *.{jpg,jpeg}.
    EXPECT_EQ(chooserFilterText(),
              "Image Files\t*.{jpg,jpeg,tif,tiff,png,bmp}\nJpeg Files\t*.{jpg,jpeg}\n"
              "TIFF Files\t*.{tif,tiff}\nPNG Files\t*.png\nBMP Files\t*.bmp\nALL Files\t*");
}

TEST(FolderDialog, ResultEndsWithOneSeparatorAndStartFolders)
{
    // A separator is added only when the path lacks one, so "/" stays "/" and an empty path stays
    // empty.
    EXPECT_EQ(folderChoice("/shows/earth"), "/shows/earth/");
    EXPECT_EQ(folderChoice("/shows/earth/"), "/shows/earth/");
    EXPECT_EQ(folderChoice("/"), "/");
    EXPECT_EQ(folderChoice(""), "");
    // The folder keeps everything up to the last separator of either kind, so a bare file name
    // gives an empty folder.
    EXPECT_EQ(imageDialogFolder("/shows/earth/day.jpg"), "/shows/earth/");
    EXPECT_EQ(imageDialogFolder("C:\\shows\\day.jpg"), "C:\\shows\\");
    EXPECT_EQ(imageDialogFolder("day.jpg"), "");
}

}  // namespace
