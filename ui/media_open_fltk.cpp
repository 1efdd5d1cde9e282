// The open buttons: one picture for FILE mode, a folder's pictures for FOLDER mode.

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Widget.H>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/player_state.h"
#include "platform/file_read.h"
#include "playback/folder_load.h"
#include "playback/folder_open.h"
#include "playback/image_file_open.h"
#include "ui/file_dialog_filters.h"
#include "ui/file_dialogs_fltk.h"
#include "ui/message_window_fltk.h"
#include "ui/panel_widgets_fltk.h"
#include "ui/sjis_widgets_fltk.h"
#include "ui/user_interface.h"

namespace {

// The opened folder's entries with their file names; the browser shows their labels.
PlaybackList& playbackList()
{
    // One list for the program's whole run, shared by every folder open; openFolderPath fills it,
    // and listChanged copies its labels into the browser.
    static PlaybackList list;
    return list;
}

// The folder the folder chooser returned last.
std::string& lastChosenFolder()
{
    // Written only when the chooser returns a non-empty folder, so it stays empty until the first
    // successful choice.
    static std::string folder;
    return folder;
}

// Carries openFolderPath's callbacks to the panel widgets: the list display, questions and
// notices, the progress bar, line selection and the timing controls.
class PanelFolderHost final : public FolderOpenHost {
public:
    explicit PanelFolderHost(PlayerState& state) : state_(state) {}
    ~PanelFolderHost() override { delete progress_; }

    void listChanged(const PlaybackList& list) override
    {
        MyFileBrowser& browser = *state_.fileBrowser;
        browser.clear();
        // File names are shown as they are: no '@' formatting.
        browser.format_char(0);
        for (const PlaybackEntry& entry : list.entries)
            browser.add(entry.label.c_str());
        // Copies the folder into the browser's fixed buffer; snprintf cuts a longer path short and
        // always ends it with a terminator.
        std::snprintf(browser.folder, sizeof browser.folder, "%s", list.folder.c_str());
        browser.redraw();
    }
    bool ask(const std::string& text) override
    {
        // True only for OK; Cancel and the close box both give 0.
        return showMessage(state_, "%s", 1, '?', text.c_str()) == 1;
    }
    void notify(const std::string& text) override
    {
        showMessage(state_, "%s", 0, '!', text.c_str());
    }
    void progressShow(int count) override
    {
        // A new window for each load. progressDestroy deletes it through finish; if that is never
        // called, the destructor deletes it.
        progress_ = new UvoProgressBarWindow(state_, count);
        progress_->showModal();
    }
    bool progressAdvance(int step) override
    {
        progress_->advance(step);
        // The operator closing the bar sets `running` to 0, so false here tells the loader to
        // stop.
        return progress_->running != 0;
    }
    void progressClose() override { progress_->closeWindow(); }
    void progressDestroy() override
    {
        progress_->finish();
        progress_ = nullptr;
    }
    void selectEntry(int index) override
    {
        MyFileBrowser& browser = *state_.fileBrowser;
        browser.select(index + 1);
        browser.middleline(index + 1);
        browser.redraw();
    }
    void resetFolderControls(int csvActive) override
    {
        // Seconds per image resets to 0, and csvActive picks which one of the CSV label and that
        // input is visible.
        setInputNumber(*state_.secondsPerImageInput, 0.0);
        if (csvActive) {
            state_.csvLabel->show();
            state_.secondsPerImageInput->hide();
        } else {
            state_.csvLabel->hide();
            state_.secondsPerImageInput->show();
        }
    }

private:
    PlayerState& state_;
    UvoProgressBarWindow* progress_ = nullptr;
};

void openImageFile(PlayerState& state, const char* givenPath)
{
    std::string path;
    if (givenPath) {
        path = givenPath;
    } else {
        const std::string initialFolder = imageDialogFolder(state.imageFileOutput->fullPath);
        std::error_code error;
        // The working directory is saved before the dialog and put back afterwards. If it could
        // not be read, nothing is restored.
        const std::filesystem::path savedDirectory = std::filesystem::current_path(error);
        const std::optional<std::string> chosen = chooseImageFile(initialFolder);
        // Whatever the dialog did, relative paths (the settings file) keep their meaning.
        if (!error)
            std::filesystem::current_path(savedDirectory, error);
        if (!chosen)
            return;
        path = *chosen;
    }

    // When the open fails, the thumbnail and the shown path keep their previous values.
    if (!openSingleImage(state, path.c_str())) {
        showMessage(state, "%s", 0, '!', fileOpenErrorNotice(displayText(path)).c_str());
        return;
    }
    Fl_Widget& thumbnailBox = *state.thumbnailBox;
    // The box owns its image, a copy made here, so the old one is deleted before it is replaced.
    delete thumbnailBox.image();
    thumbnailBox.image(nullptr);
    if (const uint8_t* thumbnail = state.singleImage.thumbnailPixels()) {
        // A copy of its own: the slot drops its thumbnail at the next load.
        Fl_RGB_Image shown(thumbnail, kThumbnailWidth, kThumbnailHeight, 4);
        thumbnailBox.image(shown.copy());
    }
    // With the label cleared, only the picture shows in the box.
    thumbnailBox.label(nullptr);
    thumbnailBox.redraw();
    state.imageFileOutput->setAnsiText(path.c_str());
}

// Where the folder chooser starts: the open folder while it exists, else the home folder,
// else where the chooser was left last time.
std::string folderDialogStart(const PlayerState& state)
{
    std::string folder = state.fileBrowser->folder;
    // Strips trailing separators but keeps a lone root, so "/pics//" becomes "/pics" and "/" stays
    // "/".
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    if (!folder.empty() && pathStatus(folder.c_str()).kind == PathKind::Directory)
        return folder;
    if (const char* home = std::getenv("HOME"))
        return home;
    return lastChosenFolder();
}

void openFolder(PlayerState& state, const char* givenPath)
{
    std::string path;
    if (givenPath) {
        path = givenPath;
    } else {
        const std::optional<std::string> chosen = chooseFolder(folderDialogStart(state));
        // An empty choice counts as a cancel, and the remembered folder is left unchanged.
        if (!chosen || chosen->empty())
            return;
        lastChosenFolder() = *chosen;
        path = *chosen;
    }
    // The host lives only for this call, so any progress window still open is deleted when the
    // call returns.
    PanelFolderHost host(state);
    openFolderPath(state, playbackList(), host, path, folderLoadWorkers());
}

}  // namespace

// Chooses the action by which button was pressed; a null or unknown button does nothing. A null
// path opens the matching dialog.
void openMedia(PlayerState& state, Fl_Widget* button, const char* path)
{
    if (button && button == state.openFileButton)
        openImageFile(state, path);
    else if (button && button == state.openFolderButton)
        openFolder(state, path);
}
