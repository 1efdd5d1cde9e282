#pragma once

#include <array>
#include <string>

// The open-image dialog's file types, in the order it offers them; the first is selected
// when it opens.
struct ImageFileFilter {
    const char* description;
    const char* patterns;  // ';' between patterns
};
inline constexpr std::array<ImageFileFilter, 6> kImageFileFilters{{
    {"Image Files", "*.jpg;*.jpeg;*.tif;*.tiff;*.png;*.bmp"},
    {"Jpeg Files", "*.jpg;*.jpeg"},
    {"TIFF Files", "*.tif;*.tiff"},
    {"PNG Files", "*.png"},
    {"BMP Files", "*.bmp"},
    {"ALL Files", "*.*"},
}};

// The extension a name typed without one gets under a filter: its first pattern without the
// leading '*' (".jpg", ".tif", ".png", ".bmp"); empty for "*.*".
std::string filterExtension(const ImageFileFilter& filter);

// The path the open-image dialog returns for `accepted` under filter `filterIndex` (0-based):
// when its last component has no '.', the filter's extension is appended.
std::string completeImagePath(const std::string& accepted, int filterIndex);

// The filter table in the form of the toolkit's file chooser: "Name\t*.{a,b}" lines.
std::string chooserFilterText();

// The folder chooser's result: the chosen folder with one closing '/'. Empty when nothing
// was chosen.
std::string folderChoice(const std::string& chosen);

// Where the open-image dialog starts: the shown picture's path up to and including its last
// '/' or '\'; empty when it has none.
std::string imageDialogFolder(const std::string& shownPath);
