// libFuzzer entry point for the folder's parameter list: the input is read as a "rolvex.csv"
// and its entries are then filtered as a folder open filters them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "playback/folder_open.h"
#include "playback/parameter_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::FILE* file = size ? fmemopen(text.data(), text.size(), "r") : std::tmpfile();
    if (!file)
        return 0;
    std::vector<std::string> names;
    ParameterTable table{};
    const int accepted = readParameterList(file, names, table);
    std::fclose(file);
    if (accepted != int(names.size()))
        std::abort();
    for (const std::string& name : names) {
        // A name is at most 255 bytes and never empty.
        if (name.empty() || name.size() > 255)
            std::abort();
    }
    std::vector<PlaybackEntry> entries;
    for (std::string& name : names)
        entries.push_back(PlaybackEntry{std::move(name), {}});
    keepImageEntries(entries, &table);
    return 0;
}
