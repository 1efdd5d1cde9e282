#include "app/startup.h"

#include <cstdlib>
#include <cstring>


bool isVersionRequest(int argc, const char* const argv[])
{
    return argc == 2 && std::strcmp(argv[1], "-version") == 0;
}

const char* commandLinePath(int argc, const char* const argv[])
{
    if (argc < 2 || isVersionRequest(argc, argv))
        return nullptr;
    return argv[1];
}

std::string_view executableBaseName(std::string_view path)
{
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
    if (ownName.empty())
        return 0;
    int count = 0;
    for (const RunningProcess& process : processes) {
        const std::string name = foldAsciiCase(process.name);
        if (name == ownName || (process.nameMayBeCut && ownName.starts_with(name)))
            ++count;
    }
    return count;
}

int countRunningInstances(std::string_view ownPath)
{
    std::vector<RunningProcess> processes;
    if (!snapshotRunningProcesses(processes))
        return 0;
    return countInstances(ownPath, processes);
}

int findProjectorMonitor(const std::vector<MonitorRect>& monitors)
{
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].w == kProjectorWidth && monitors[i].h == kProjectorHeight)
            return int(i);
    return -1;
}
