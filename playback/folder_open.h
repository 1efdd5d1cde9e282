#pragma once

#include <string>
#include <vector>

#include "core/playback_list.h"
#include "playback/parameter_list.h"

struct PlayerState;

// What opening a folder needs from the control panel. All calls come on the calling thread.
class FolderOpenHost {
public:
    virtual ~FolderOpenHost() = default;
    // The list's entries or folder changed: show them (nothing selected).
    virtual void listChanged(const PlaybackList& list) = 0;
    // A question with OK and Cancel (UTF-8 text); true for OK.
    virtual bool ask(const std::string& text) = 0;
    // A notice with OK only (UTF-8 text).
    virtual void notify(const std::string& text) = 0;
    // The progress window for `count` pictures: shown, advanced to step n (1-based) before
    // each picture, returning false once the operator closed it, then closed and destroyed.
    virtual void progressShow(int count) = 0;
    virtual bool progressAdvance(int step) = 0;
    virtual void progressClose() = 0;
    virtual void progressDestroy() = 0;
    // Selects entry `index` and scrolls it into view.
    virtual void selectEntry(int index) = 0;
    // The seconds-per-image value becomes 0; the panel shows the parameter-list label when
    // `csvActive`, else the seconds-per-image input.
    virtual void resetFolderControls(int csvActive) = 0;
};

// The questions and notices, in the forms the operator sees.
std::string tooManyFilesQuestion(int count);
std::string loadQuestion(const std::string& folderForDisplay, int count);
std::string loadErrorNotice(int entryNumber, const std::string& label);
std::string fileOpenErrorNotice(const std::string& pathForDisplay);

// The system character set's text as UTF-8, for showing; bytes it does not know become U+FFFD.
std::string displayText(const std::string& systemText);

// Drops every entry that is not a JPEG, TIFF, PNG or BMP file name, with its row of `params`
// when given (later rows move up), and gives the kept ones their UTF-8 labels.
void keepImageEntries(std::vector<PlaybackEntry>& entries, ParameterTable* params);

// Opens the folder at `path` (system character set) as the open-folder button does once a
// folder is chosen: the list comes from the folder's "rolvex.csv" or from its listing, the
// operator confirms, and the pictures are loaded in list order until one fails or the operator
// stops (`workers` as for loadPicturesInOrder). A folder without pictures changes nothing but
// the list.
void openFolderPath(PlayerState& state, PlaybackList& list, FolderOpenHost& host,
                    const std::string& path, int workers);
