#include "ui/file_dialogs_fltk.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>

#include "command/file_dialog_filters.h"
#include "platform/file_read.h"

namespace {

// Hides the file-type selector of FLTK's chooser, which its interface keeps to itself: the
// one choice widget in its window.
void hideTypeSelector(Fl_Group& group)
{
    for (int i = 0; i < group.children(); ++i) {
        Fl_Widget* child = group.child(i);
        if (dynamic_cast<Fl_Choice*>(child))
            child->hide();
        else if (Fl_Group* inner = child->as_group())
            hideTypeSelector(*inner);
    }
}

// Runs FLTK's chooser until it closes.
void runChooser(Fl_File_Chooser& chooser)
{
    chooser.show();
    while (chooser.shown())
        Fl::wait();
}

}  // namespace

// FLTK's own chooser, also where the desktop's could be used: it takes a typed name of a file
// that does not exist (the load then gives its notice) once asked to allow new names, which
// neither its open mode nor the desktop's open dialog do.
std::optional<std::string> chooseImageFile(const std::string& initialFolder)
{
    const std::string filters = chooserFilterText();
    Fl_File_Chooser chooser(initialFolder.empty() ? "." : initialFolder.c_str(), filters.c_str(),
                            Fl_File_Chooser::SINGLE | Fl_File_Chooser::CREATE, "Open Image");
    chooser.filter_value(0);
    // Opening needs no new folder.
    chooser.newButton->hide();
    runChooser(chooser);
    const char* chosen = chooser.value();
    if (!chosen || !chosen[0])
        return std::nullopt;
    return completeImagePath(chosen, chooser.filter_value());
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
    // Only folders are listed: no file type to choose, nothing to preview, no hidden files.
    chooser.preview(0);
    chooser.previewButton->hide();
    chooser.showHiddenButton->hide();
    if (Fl_Window* window = chooser.previewButton->window())
        hideTypeSelector(*window);
    runChooser(chooser);
    const char* chosen = chooser.value();
    if (!chosen || !chosen[0])
        return std::nullopt;
    // The dialog never hands back a file: only an existing folder is a choice.
    if (pathStatus(chosen).kind != PathKind::Directory)
        return std::nullopt;
    return folderChoice(chosen);
}
