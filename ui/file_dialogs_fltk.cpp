#include "ui/file_dialogs_fltk.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Native_File_Chooser.H>

#include "platform/file_read.h"
#include "command/file_dialog_filters.h"

std::optional<std::string> chooseImageFile(const std::string& initialFolder)
{
    Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
    chooser.title("Open Image");
    const std::string filters = chooserFilterText();
    chooser.filter(filters.c_str());
    chooser.filter_value(0);
    if (!initialFolder.empty())
        chooser.directory(initialFolder.c_str());
    if (chooser.show() != 0 || !chooser.filename() || !chooser.filename()[0])
        return std::nullopt;
    return completeImagePath(chooser.filename(), chooser.filter_value());
}

std::optional<std::string> chooseFolder(const std::string& initialFolder)
{
    // FLTK's own chooser: its accept button and name field can carry the folder chooser's
    // captions, which the desktop's dialog does not let us set.
    const char* savedNameLabel = Fl_File_Chooser::filename_label;
    Fl_File_Chooser::filename_label = "Folder Name:";
    Fl_File_Chooser chooser(initialFolder.empty() ? nullptr : initialFolder.c_str(), "*",
                            Fl_File_Chooser::DIRECTORY, "Open Folder");
    Fl_File_Chooser::filename_label = savedNameLabel;
    chooser.ok_label("Select");
    chooser.preview(0);
    chooser.show();
    while (chooser.shown())
        Fl::wait();
    const char* chosen = chooser.value();
    if (!chosen || !chosen[0])
        return std::nullopt;
    // The dialog never hands back a file: only an existing folder is a choice.
    if (pathStatus(chosen).kind != PathKind::Directory)
        return std::nullopt;
    return folderChoice(chosen);
}
