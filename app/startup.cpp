/*
 * Turns the command line into StartupOptions and holds the small checks start-up makes: a path's
 * base name, whether another copy of the executable runs, and which monitor has the projector's
 * size. parseStartupOptions looks for the version request first, then walks the arguments once.
 * countRunningInstances reads the process list and hands it to countInstances.
 */
#include "app/startup.h"

#include <cstdlib>
#include <cstring>


bool isVersionRequest(int argc, const char* const argv[])
{
    return argc == 2 && std::strcmp(argv[1], "-version") == 0;
}

StartupOptions parseStartupOptions(int argc, const char* const argv[])
{
    StartupOptions options;
    if (isVersionRequest(argc, argv)) {
        options.version = true;
        return options;
    }
    // Only the options named here are options: any other argument, even one starting with
    // '-', stays a path as it always was.
    for (int i = 1; i < argc; ++i) {
        // Each entry points at the field its value fills, so one loop handles all four valued
        // options.
        const struct {
            const char* name;
            const char** value;
            const char* needs;
        } valued[] = {
            {"--mesh", &options.meshFile, "--mesh needs a file"},
            {"--remote", &options.remote, "--remote needs [ADDR:]PORT"},
            {"--remote-lines", &options.remoteLines, "--remote-lines needs [ADDR:]PORT"},
            {"--remote-token-file", &options.remoteTokenFile, "--remote-token-file needs a file"},
        };
        bool taken = false;
        for (const auto& option : valued) {
            if (std::strcmp(argv[i], option.name) != 0)
                continue;
            // A valued option given as the last argument ends parsing with its message; "--mesh"
            // alone gives "--mesh needs a file".
            if (i + 1 >= argc) {
                options.error = option.needs;
                return options;
            }
            *option.value = argv[++i];
            taken = true;
        }
        if (taken)
            continue;
        if (std::strcmp(argv[i], "--unattended") == 0) {
            options.unattended = true;
        } else if (!options.path) {
            options.path = argv[i];
        }
    }
    return options;
}

const char* commandLinePath(int argc, const char* const argv[])
{
    return parseStartupOptions(argc, argv).path;
}

std::string_view executableBaseName(std::string_view path)
{
    // With no separator the whole path is the name; a path ending in a separator gives an empty
    // name.
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string foldAsciiCase(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return folded;
}

int countInstances(std::string_view ownPath, const std::vector<RunningProcess>& processes)
{
    const std::string ownName = foldAsciiCase(executableBaseName(ownPath));
    // An empty own name counts nothing, so it cannot match unnamed processes.
    if (ownName.empty())
        return 0;
    int count = 0;
    for (const RunningProcess& process : processes) {
        const std::string name = foldAsciiCase(process.name);
        // A name the system may have cut short counts when own name begins with it, so
        // "rolvexplay" matches "rolvexplayer".
        if (name == ownName || (process.nameMayBeCut && ownName.starts_with(name)))
            ++count;
    }
    return count;
}

int countRunningInstances(std::string_view ownPath)
{
    std::vector<RunningProcess> processes;
    // An unreadable list counts 0, so start-up goes on as if no other copy were running.
    if (!snapshotRunningProcesses(processes))
        return 0;
    return countInstances(ownPath, processes);
}

int findProjectorMonitor(const std::vector<MonitorRect>& monitors)
{
    // When several monitors have the projector's size, the lowest index wins.
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].w == kProjectorWidth && monitors[i].h == kProjectorHeight)
            return int(i);
    return -1;
}
