/*
 * Turns the fixed filter table into what the image and folder dialogs need: the extension for a
 * name typed without one, the chooser's filter text, and folder paths that end in a separator.
 * completeImagePath uses filterExtension, and each function reads only the table and its
 * arguments.
 */
#include "command/file_dialog_filters.h"

#include <cstring>

std::string filterExtension(const ImageFileFilter& filter)
{
    const char* patterns = filter.patterns;
    std::string extension = patterns[0] == '*' ? patterns + 1 : patterns;
    // Only the first pattern counts; patterns like "*.tif;*.tiff" are cut after four
    // characters.
    if (std::strlen(patterns) > 5 && patterns[5] == ';')
        extension.resize(4);
    const std::size_t separator = extension.find(';');
    if (separator != std::string::npos)
        extension.resize(separator);
    // The catch-all "*.*" gives an empty extension, so nothing is appended under it.
    return extension == ".*" ? std::string() : extension;
}

std::string completeImagePath(const std::string& accepted, int filterIndex)
{
    // An index outside the table leaves the path as typed.
    if (filterIndex < 0 || filterIndex >= int(kImageFileFilters.size()))
        return accepted;
    const std::size_t lastSeparator = accepted.find_last_of("/\\");
    const std::size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    // Only the last component is searched, so "pics.v2/globe" under filter 3 becomes
    // "pics.v2/globe.png".
    if (accepted.find('.', nameStart) != std::string::npos)
        return accepted;
    return accepted + filterExtension(kImageFileFilters[std::size_t(filterIndex)]);
}

std::string chooserFilterText()
{
    std::string text;
    for (const ImageFileFilter& filter : kImageFileFilters) {
        if (!text.empty())
            text += '\n';
        text += filter.description;
        text += '\t';
        std::string patterns = filter.patterns;
        if (patterns == "*.*") {
            text += '*';
            continue;
        }
        // "*.jpg;*.jpeg" becomes "*.{jpg,jpeg}".
        std::string extensions;
        std::size_t start = 0;
        while (start < patterns.size()) {
            std::size_t end = patterns.find(';', start);
            if (end == std::string::npos)
                end = patterns.size();
            if (!extensions.empty())
                extensions += ',';
            // Each pattern is taken without its leading "*.": for "*.jpg;*.jpeg", start 0 to end 5
            // gives "jpg", then start 6 to end 12 gives "jpeg".
            extensions += patterns.substr(start + 2, end - start - 2);
            start = end + 1;
        }
        // Braces appear only with several extensions; "*.png" stays as is.
        text += extensions.find(',') == std::string::npos ? "*." + extensions
                                                         : "*.{" + extensions + "}";
    }
    return text;
}

std::string folderChoice(const std::string& chosen)
{
    if (chosen.empty())
        return chosen;
    // A path that already ends in either separator is kept, so "D:\pics\" gets no second one.
    if (chosen.back() == '/' || chosen.back() == '\\')
        return chosen;
    return chosen + "/";
}

std::string imageDialogFolder(const std::string& shownPath)
{
    const std::size_t lastSeparator = shownPath.find_last_of("/\\");
    // "/pics/a.jpg" gives "/pics/", and a bare "a.jpg" gives an empty folder.
    return lastSeparator == std::string::npos ? std::string() : shownPath.substr(0, lastSeparator + 1);
}
