#pragma once

#include <string>
#include <vector>

// One entry of the running-process list: the base name of its executable.
struct RunningProcess {
    std::string name;
    // The name came from the kernel's short command name, which is cut to 15 bytes, so a
    // longer executable name only shows its beginning.
    bool nameMayBeCut = false;
};

// Lists every running process (this one included). Returns false, with the list empty, when
// the process list cannot be read at all; processes that end while being read are skipped.
bool snapshotRunningProcesses(std::vector<RunningProcess>& processes);

// Full path of this process's executable; empty when it cannot be found out.
std::string ownExecutablePath();

// Asks the system to schedule this process ahead of ordinary ones. Silently does nothing
// when that is not allowed.
void raiseProcessPriority();
