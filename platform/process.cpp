#include "platform/process.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <memory>

namespace {

// The kernel's command name holds at most this many bytes.
constexpr std::size_t kCommandNameLimit = 15;

// "high" priority: clearly ahead of ordinary processes, short of the real-time-like top end.
constexpr int kRaisedNiceValue = -10;

std::string baseNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Target of a /proc/<pid>/exe link, without the marker the kernel appends once the file
// has been replaced (a rebuilt binary that is still running).
bool readExecutableLink(const std::string& link, std::string& target)
{
    char buffer[4096];
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    if (length <= 0 || std::size_t(length) >= sizeof buffer)
        return false;
    target.assign(buffer, std::size_t(length));
    static const char kDeleted[] = " (deleted)";
    const std::size_t markerLength = sizeof kDeleted - 1;
    if (target.size() > markerLength
        && target.compare(target.size() - markerLength, markerLength, kDeleted) == 0)
        target.resize(target.size() - markerLength);
    return true;
}

// Reads the command name and the run state from /proc/<pid>/stat ("pid (name) S ...").
// The name may itself hold spaces and parentheses, so it ends at the last ')'.
bool readProcessStatus(const std::string& file, std::string& name, char& state)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return false;
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open
        || close + 2 >= line.size())
        return false;
    name = line.substr(open + 1, close - open - 1);
    state = line[close + 2];
    return true;
}

bool isProcessDirectory(const char* name)
{
    if (*name == '\0')
        return false;
    for (const char* c = name; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return false;
    return true;
}

}  // namespace

bool snapshotRunningProcesses(std::vector<RunningProcess>& processes)
{
    processes.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc)
        return false;
    while (const dirent* entry = readdir(proc.get())) {
        if (!isProcessDirectory(entry->d_name))
            continue;
        const std::string directory = std::string("/proc/") + entry->d_name;
        std::string commandName;
        char state = '?';
        if (!readProcessStatus(directory + "/stat", commandName, state))
            continue;  // ended meanwhile
        // A process that has ended but not yet been reaped is no longer running.
        if (state == 'Z' || state == 'X')
            continue;
        RunningProcess process;
        std::string target;
        // The executable link is unreadable for kernel threads and, without privileges, for
        // other users' processes; their command name still tells what they run.
        if (readExecutableLink(directory + "/exe", target)) {
            process.name = baseNameOf(target);
        } else {
            process.name = std::move(commandName);
            process.nameMayBeCut = process.name.size() >= kCommandNameLimit;
        }
        processes.push_back(std::move(process));
    }
    return true;
}

std::string ownExecutablePath()
{
    std::string target;
    return readExecutableLink("/proc/self/exe", target) ? target : std::string();
}

void raiseProcessPriority()
{
    if (getpriority(PRIO_PROCESS, 0) > kRaisedNiceValue)
        setpriority(PRIO_PROCESS, 0, kRaisedNiceValue);
}
