#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/player_state.h"
#include "core/sizes.h"
#include "platform/process.h"

inline constexpr char kPlayerVersion[] = "2.0.0";
inline constexpr char kProductName[] = "RolvexPlayer";


// True when the only argument is "-version", compared byte for byte.
bool isVersionRequest(int argc, const char* const argv[]);

// What the command line asks for. Options are taken wherever they stand; every other
// argument is a word, and the first word is the path to open.
struct StartupOptions {
    // The version request: "-version" as the only argument.
    bool version = false;
    // The picture or folder to open; null when none is named.
    const char* path = nullptr;
    // --mesh FILE: a warp-mesh file drawn instead of the calibrated grid; null when not given.
    const char* meshFile = nullptr;
    // --remote [ADDR:]PORT, --remote-lines [ADDR:]PORT, --remote-token-file FILE: the remote
    // control's HTTP and line servers and its token; null when not given.
    const char* remote = nullptr;
    const char* remoteLines = nullptr;
    const char* remoteTokenFile = nullptr;
    // --unattended: start-up questions answered OK, notices closing by themselves, the show
    // starting in the projector view.
    bool unattended = false;
    // Set when the options cannot be used ("--mesh needs a file"): the player says so and ends.
    std::string error;
};

StartupOptions parseStartupOptions(int argc, const char* const argv[]);

// The path named on the command line: the first argument that is not an option, unless the
// arguments are the version request. Further arguments are ignored. Null when there is none.
const char* commandLinePath(int argc, const char* const argv[]);

// The part of a path after its last '/' or '\'.
std::string_view executableBaseName(std::string_view path);

// ASCII capitals to lower case; every other byte unchanged.
std::string foldAsciiCase(std::string_view text);

// How many of `processes` run an executable whose base name, case folded, equals that of
// `ownPath`. The list normally includes this process, so 1 means "only us".
int countInstances(std::string_view ownPath, const std::vector<RunningProcess>& processes);

// countInstances over the system's process list; 0 when that list cannot be read.
int countRunningInstances(std::string_view ownPath);

// Index of the first monitor of exactly kProjectorWidth x kProjectorHeight; -1 when none.
int findProjectorMonitor(const std::vector<MonitorRect>& monitors);
