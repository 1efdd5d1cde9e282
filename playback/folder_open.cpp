/*
 * Opens a folder for playback. It builds the list from the folder's parameter list file or from
 * its listing, keeps only image entries with UTF-8 labels, and asks the operator through
 * FolderOpenHost before loading. It then loads the pictures through loadPicturesInOrder, where
 * FolderLoadSteps drives the progress window and copies each parameter row into its slot before
 * storing the slot in the playlist. It also formats the questions and notices the operator sees.
 */
#include "playback/folder_open.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/player_state.h"
#include "imageio/image_io.h"
#include "platform/code_page.h"
#include "platform/file_read.h"
#include "platform/text_format.h"
#include "playback/folder_load.h"
#include "playback/listing_order.h"

namespace {

bool endsWithSeparator(const std::string& path)
{
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// The format is judged from the name's extension alone.
bool isListedFormat(const std::string& name)
{
    return formatListedInFolders(formatFromExtension(name.c_str()));
}

// The list's entries in the order the parameter list gives, with the list's own folder.
bool readListFile(const std::string& listPath, PlaybackList& list, ParameterTable& table)
{
    // False only when the file cannot be opened; the list is cleared only after that succeeds.
    std::FILE* file = std::fopen(listPath.c_str(), "r");
    if (!file)
        return false;
    list.entries.clear();
    list.folder.clear();
    std::vector<std::string> names;
    const int rows = readParameterList(file, names, table);
    std::fclose(file);
    for (std::string& name : names)
        list.entries.push_back(PlaybackEntry{std::move(name), {}});
    // Filtering and the folder are set only when the reader reported rows; otherwise the folder
    // stays empty and the names stay unfiltered.
    if (rows > 0) {
        keepImageEntries(list.entries, &table);
        list.folder = listPath.substr(0, listPath.find_last_of("/\\"));
    }
    return true;
}

class FolderLoadSteps final : public PictureLoadSteps {
public:
    FolderLoadSteps(PlayerState& state, FolderOpenHost& host, const ParameterTable& table)
        : state_(state), host_(host), table_(table)
    {
    }

    bool beforePicture(int index) override
    {
        // Steps are 1-based: picture 0 advances the window to step 1. The entry is selected before
        // its decode, so the operator sees which file is loading.
        if (!host_.progressAdvance(index + 1))
            return false;
        host_.selectEntry(index);
        return true;
    }

    void commit(int index, std::unique_ptr<ImageSlot> slot) override
    {
        // Rows apply only to a list read from the file. Entries at or past kParameterRows keep
        // their zero values; keepImageEntries keeps row and entry indices aligned.
        if (state_.csvActive && index < kParameterRows) {
            const ImageParams& row = table_[std::size_t(index)];
            slot->duration = row.duration;
            slot->offsetX = row.offsetX;
            slot->offsetY = row.offsetY;
            slot->offsetZ = row.offsetZ;
            slot->rateX = row.rateX;
            slot->rateY = row.rateY;
            slot->rateZ = row.rateZ;
        }
        // Playlist index equals list index. imageCount counts commits, so after a load it equals
        // the index the load stopped at.
        state_.playlist[std::size_t(index)] = std::move(slot);
        ++state_.imageCount;
    }

private:
    PlayerState& state_;
    FolderOpenHost& host_;
    const ParameterTable& table_;
};

}  // namespace

std::string tooManyFilesQuestion(int count)
{
    return formatText("%d 個のファイルは読み込めません（最大128）  \n128枚だけ読み込みますか？  ", count);
}

std::string loadQuestion(const std::string& folderForDisplay, int count)
{
    return formatText("%s\n%d 個のファイルがあります。読み込みますか？  ", folderForDisplay.c_str(), count);
}

std::string loadErrorNotice(int entryNumber, const std::string& label)
{
    return formatText("読み込みエラー： %d 個目のファイル\n%s  ", entryNumber, label.c_str());
}

std::string fileOpenErrorNotice(const std::string& pathForDisplay)
{
    return formatText("ファイルの読み込みに失敗しました  \n%s", pathForDisplay.c_str());
}

std::string displayText(const std::string& systemText)
{
    std::u16string units;
    std::string utf8;
    // Buffer limits: at most one UTF-16 unit per byte, and at most 3 UTF-8 bytes per unit, each
    // plus one. If either conversion fails, the bytes come back unchanged.
    if (!decodeToUtf16(systemCodeSet(), systemText, units, systemText.size() + 1) ||
        !encodeFromUtf16("UTF-8", units, utf8, units.size() * 3 + 1))
        return systemText;
    return utf8;
}

void keepImageEntries(std::vector<PlaybackEntry>& entries, ParameterTable* params)
{
    // One pass that moves each kept entry and row once, straight to its place: erasing the
    // dropped ones one at a time cost time in the square of the list's length.
    const std::size_t count = entries.size();
    std::size_t keptEntries = 0;
    std::size_t keptRows = 0;
    // Entries [a.jpg, b.txt, c.png] become [a.jpg, c.png], with row 0 kept and row 2 moved to row
    // 1. Since keptRows never passes i, a copy never overwrites a row not yet read.
    for (std::size_t i = 0; i < count; ++i) {
        const bool keep = isListedFormat(entries[i].name);
        // A row goes with its entry.
        if (params && i < params->size() && keep)
            (*params)[keptRows++] = (*params)[i];
        if (!keep)
            continue;
        if (keptEntries != i)
            entries[keptEntries] = std::move(entries[i]);
        entries[keptEntries].label = displayText(entries[keptEntries].name);
        ++keptEntries;
    }
    entries.erase(entries.begin() + std::ptrdiff_t(keptEntries), entries.end());
    if (params) {
        // Rows past the last entry move up with the others; the rows freed at the end are zero.
        for (std::size_t row = count; row < params->size(); ++row)
            (*params)[keptRows++] = (*params)[row];
        // With one entry dropped, the last row of the table ends up all zero.
        std::fill(params->begin() + std::ptrdiff_t(keptRows), params->end(), ImageParams{});
    }
}

void openFolderPath(PlayerState& state, PlaybackList& list, FolderOpenHost& host,
                    const std::string& path, int workers)
{
    ParameterTable table{};
    // Adds a separator only when the path lacks one, so exactly one stands before the file name.
    const std::string listPath = path + (endsWithSeparator(path) ? "" : "/") + "rolvex.csv";

    // A "rolvex.csv" that is there but cannot be read is passed over: the folder is then
    // played from its listing rather than from whatever list was shown before.
    if (pathStatus(listPath.c_str()).kind == PathKind::File &&
        readListFile(listPath, list, table)) {
        state.csvActive = 1;
    } else {
        list.entries.clear();
        for (std::string& name : listFolderFiles(path))
            list.entries.push_back(PlaybackEntry{std::move(name), {}});
        keepImageEntries(list.entries, nullptr);
        if (!list.entries.empty())
            list.folder = endsWithSeparator(path) ? path.substr(0, path.size() - 1) : path;
        state.csvActive = 0;
    }
    host.listChanged(list);
    // This return comes before the playlist is emptied and before resetFolderControls.
    if (list.entries.empty())
        return;

    // From here the old pictures are gone, even if the operator then cancels.
    for (std::unique_ptr<ImageSlot>& slot : state.playlist)
        slot.reset();
    state.imageCount = 0;

    const auto clearList = [&] {
        list.entries.clear();
        list.folder.clear();
        host.listChanged(list);
    };
    bool confirmed = true;
    // OK keeps the first kPlaylistCapacity entries; Cancel empties the list and skips the load
    // question.
    if (list.entries.size() > std::size_t(kPlaylistCapacity)) {
        if (host.ask(tooManyFilesQuestion(int(list.entries.size())))) {
            list.entries.resize(std::size_t(kPlaylistCapacity));
            host.listChanged(list);
        } else {
            clearList();
            confirmed = false;
        }
    }
    if (confirmed && !host.ask(loadQuestion(displayText(path), int(list.entries.size())))) {
        clearList();
        confirmed = false;
    }

    if (confirmed) {
        const int count = int(list.entries.size());
        std::vector<std::string> paths;
        paths.reserve(list.entries.size());
        for (const PlaybackEntry& entry : list.entries)
            paths.push_back(list.folder + "/" + entry.name);

        host.progressShow(count);
        FolderLoadSteps steps(state, host, table);
        const int stoppedAt = loadPicturesInOrder(paths, workers, steps);
        host.progressClose();
        // Also reached when the operator closed the progress window. The notice number is 1-based:
        // a stop at index 4 reports 5.
        if (stoppedAt < count)
            host.notify(loadErrorNotice(stoppedAt + 1, list.entries[std::size_t(stoppedAt)].label));
        host.progressDestroy();
    }
    // Runs whether or not the operator confirmed.
    host.resetFolderControls(state.csvActive);
}
