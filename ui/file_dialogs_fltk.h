#pragma once

#include <optional>
#include <string>

// "Open Image": the operator picks or types one picture, starting in `initialFolder` (the
// system's default when empty). A typed name without an extension gets the selected file
// type's. Nothing when cancelled.
std::optional<std::string> chooseImageFile(const std::string& initialFolder);

// "Open Folder": the operator picks an existing folder, starting in `initialFolder`. The
// result ends with '/'. Nothing when cancelled or when the choice is not a folder.
std::optional<std::string> chooseFolder(const std::string& initialFolder);
