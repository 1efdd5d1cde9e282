#pragma once

#include <string_view>

// Puts `contents` at `path` so that the file is either the old one or the new one whole, never
// a mixture or a cut: the bytes go to a new file in the same folder, which is flushed to the
// disk and then renamed over `path`. On any failure (no room, no permission, `path` is a
// folder) the new file is removed, `path` is left exactly as it was and false is returned.
bool replaceFileContents(const char* path, std::string_view contents);
