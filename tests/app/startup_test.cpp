#include "app/startup.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct ArgumentCase {
    std::vector<const char*> args;  // after the program name
    bool version;
    const char* path;
};

TEST(StartupArguments, VersionOnlyWhenItIsTheOneExactArgument)
{
    const std::vector<ArgumentCase> cases = {
        {{}, false, nullptr},
        {{"-version"}, true, nullptr},
        {{"-version", "extra"}, false, "-version"},
        {{"-VERSION"}, false, "-VERSION"},
        {{"-Version"}, false, "-Version"},
        {{"-version "}, false, "-version "},
        {{"--version"}, false, "--version"},
        {{"-versio"}, false, "-versio"},
        {{""}, false, ""},
        {{"/data/maps/earth.jpg"}, false, "/data/maps/earth.jpg"},
        {{"/data/maps", "-version"}, false, "/data/maps"},
    };
    for (const ArgumentCase& c : cases) {
        std::vector<const char*> argv = {"rolvex-player"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(nullptr);
        const int argc = int(argv.size()) - 1;
        SCOPED_TRACE(argc > 1 ? argv[1] : "(no arguments)");
        EXPECT_EQ(isVersionRequest(argc, argv.data()), c.version);
        const char* path = commandLinePath(argc, argv.data());
        if (c.path) {
            ASSERT_NE(path, nullptr);
            EXPECT_STREQ(path, c.path);
        } else {
            EXPECT_EQ(path, nullptr);
        }
    }
}

TEST(StartupInstances, BaseNameIsAfterTheLastSlashOfEitherKind)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"rolvex-player", "rolvex-player"},
        {"/usr/local/bin/rolvex-player", "rolvex-player"},
        {"./rolvex-player", "rolvex-player"},
        {"C:\\Program Files\\Rolvex\\RolvexPlayer.exe", "RolvexPlayer.exe"},
        {"C:\\mixed/dir\\sub/Rolvex.EXE", "Rolvex.EXE"},
        {"/odd\\name/with\\back", "back"},
        {"/ends/with/slash/", ""},
        {"", ""},
    };
    for (const auto& [path, base] : cases)
        EXPECT_EQ(executableBaseName(path), base) << path;
}

TEST(StartupInstances, FoldingTouchesOnlyAsciiCapitals)
{
    EXPECT_EQ(foldAsciiCase("RolvexPlayer.EXE"), "rolvexplayer.exe");
    EXPECT_EQ(foldAsciiCase("AZaz@[`{09-_"), "azaz@[`{09-_");
    // UTF-8 bytes (here "Ä" and the ideographic "別") pass through untouched.
    EXPECT_EQ(foldAsciiCase("\xC3\x84X\xE5\x88\xA5"), "\xC3\x84x\xE5\x88\xA5");
}

TEST(StartupInstances, CountsProcessesWithTheSameFoldedName)
{
    struct Case {
        const char* ownPath;
        std::vector<RunningProcess> processes;
        int expected;
    };
    const std::vector<Case> cases = {
        // Only this process.
        {"/opt/rolvex/rolvex-player", {{"bash"}, {"rolvex-player"}, {"Xvfb"}}, 1},
        // A second copy, started under another case of the name.
        {"/opt/rolvex/rolvex-player", {{"rolvex-player"}, {"Rolvex-Player"}}, 2},
        {"C:\\Rolvex\\RolvexPlayer.exe", {{"rolvexplayer.exe"}, {"ROLVEXPLAYER.EXE"}}, 2},
        // Differently named executables do not see each other.
        {"/opt/rolvex/rolvex-player", {{"rolvex-player"}, {"rolvex-player2"}, {"rolvex-playe"}}, 1},
        {"/opt/rolvex/rolvex-player", {{"rolvex-player"}, {"rolvex-player.exe"}}, 1},
        // A long name known only from the cut kernel command name matches on its beginning.
        {"/opt/rolvex/rolvex-player-projector",
         {{"rolvex-player-projector"}, {"rolvex-player-p", true}}, 2},
        {"/opt/rolvex/rolvex-player-projector", {{"rolvex-player-p", false}}, 0},
        // Not running under its own name at all (the process list lacks it).
        {"/opt/rolvex/rolvex-player", {{"bash"}}, 0},
        {"/opt/rolvex/rolvex-player", {}, 0},
        // No name to compare: nothing counts, not even processes without a name.
        {"/opt/rolvex/", {{""}, {"rolvex-player"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownPath);
        EXPECT_EQ(countInstances(c.ownPath, c.processes), c.expected);
    }
}

// State letter of a process from /proc/<pid>/stat, '?' when unreadable.
char processState(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// Copies a system program into a fresh folder under `name` (at most 15 bytes, so the
// kernel's command name holds all of it). Unit tests run in parallel as separate processes,
// so only names of our own are certain to be unique.
class ProbeProgram {
public:
    ProbeProgram(const char* system, const std::string& name)
        : folder_(std::filesystem::temp_directory_path()
                  / ("rolvex-startup-" + std::to_string(getpid()) + "-" + name)),
          path_(folder_ / name)
    {
        std::filesystem::create_directories(folder_);
        std::filesystem::copy_file(system, path_, std::filesystem::copy_options::overwrite_existing);
    }
    ~ProbeProgram() { remove(); }
    void remove() { std::filesystem::remove_all(folder_); }
    const std::filesystem::path& path() const { return path_; }

    // Starts the copy with `argument`; returns once the child runs it (or has ended).
    pid_t start(const char* argument) const
    {
        const pid_t child = fork();
        if (child == 0) {
            execl(path_.c_str(), path_.filename().c_str(), argument, static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string exeLink = "/proc/" + std::to_string(child) + "/exe";
        for (int i = 0; child > 0 && i < 500; ++i) {
            std::error_code error;
            if (std::filesystem::read_symlink(exeLink, error) == path_ || processState(child) == 'Z')
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return child;
    }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

std::string uniqueName(const char* prefix)
{
    return prefix + std::to_string(getpid() % 100000);
}

TEST(StartupInstances, RunningProcessListHoldsThisProcess)
{
    const std::string ownPath = ownExecutablePath();
    ASSERT_FALSE(ownPath.empty());
    EXPECT_EQ(executableBaseName(ownPath), "rolvex-tests");
    // Other test processes of this binary may run beside this one.
    EXPECT_GE(countRunningInstances(ownPath), 1);
    EXPECT_EQ(countRunningInstances("/somewhere/no-such-program-here"), 0);
}

// A program started under a name of its own is seen once, under any case of its name, also
// after its file was removed under it (a player rebuilt while running), and not once ended.
TEST(StartupInstances, RunningProgramCountsUntilItEnds)
{
    const std::string name = uniqueName("Rvx-Probe-");
    ProbeProgram probe("/bin/sleep", name);
    const std::string lowerCasePath = "/elsewhere/" + foldAsciiCase(name);
    EXPECT_EQ(countRunningInstances(lowerCasePath), 0);

    const pid_t child = probe.start("30");
    ASSERT_GT(child, 0);
    EXPECT_EQ(countRunningInstances(probe.path().string()), 1);
    EXPECT_EQ(countRunningInstances(lowerCasePath), 1);
    EXPECT_EQ(countRunningInstances("C:\\Rolvex\\" + name), 1);
    EXPECT_EQ(countRunningInstances(probe.path().string() + "x"), 0);

    probe.remove();
    EXPECT_EQ(countRunningInstances(lowerCasePath), 1);

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(countRunningInstances(lowerCasePath), 0);
}

// A child that has ended but has not been reaped yet is not a running instance.
TEST(StartupInstances, EndedButUnreapedChildIsNotCounted)
{
    const std::string name = uniqueName("rvx-zombie-");
    ProbeProgram probe("/bin/true", name);
    const pid_t child = probe.start("");
    ASSERT_GT(child, 0);
    for (int i = 0; i < 500 && processState(child) != 'Z'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(processState(child), 'Z');
    EXPECT_EQ(countRunningInstances(probe.path().string()), 0);
    waitpid(child, nullptr, 0);
}

TEST(StartupMonitors, FirstMonitorOfExactlyProjectorSize)
{
    struct Case {
        std::vector<MonitorRect> monitors;
        int expected;
    };
    const std::vector<Case> cases = {
        {{}, -1},
        {{{0, 0, 1920, 1080}}, -1},
        {{{0, 0, 1024, 768}}, 0},
        {{{0, 0, 1920, 1080}, {1920, 0, 1024, 768}}, 1},
        {{{0, 0, 1024, 768}, {1024, 0, 1024, 768}}, 0},
        {{{0, 0, 1920, 1080}, {1920, 0, 1024, 768}, {2944, 0, 1024, 768}}, 1},
        // Turned or near misses do not count.
        {{{0, 0, 768, 1024}, {0, 0, 1024, 767}, {0, 0, 1025, 768}}, -1},
        // Position plays no part.
        {{{0, 0, 1280, 1024}, {-1024, -768, 1024, 768}}, 1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(findProjectorMonitor(cases[i].monitors), cases[i].expected) << "case " << i;
}

}  // namespace

TEST(StartupOptions, MeshOptionAndThePathRule)
{
    struct Case {
        std::vector<const char*> args;
        const char* path;
        const char* mesh;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{"--mesh", "warp.txt"}, nullptr, "warp.txt", nullptr},
        {{"--mesh", "warp.txt", "/data/earth.jpg"}, "/data/earth.jpg", "warp.txt", nullptr},
        {{"/data/earth.jpg", "--mesh", "warp.txt"}, "/data/earth.jpg", "warp.txt", nullptr},
        {{"/data/a.jpg", "/data/b.jpg", "--mesh", "w"}, "/data/a.jpg", "w", nullptr},
        // Any other argument stays a path as it always was, even with a dash.
        {{"-x.jpg", "--mesh", "w"}, "-x.jpg", "w", nullptr},
        {{"--version"}, "--version", nullptr, nullptr},
        // The file name after --mesh is taken whatever it looks like.
        {{"--mesh", "--mesh"}, nullptr, "--mesh", nullptr},
        {{"--mesh", "a", "--mesh", "b"}, nullptr, "b", nullptr},
        {{"/data/earth.jpg", "--mesh"}, "/data/earth.jpg", nullptr, "--mesh needs a file"},
        {{"--MESH", "w"}, "--MESH", nullptr, nullptr},
        {{"-version", "--mesh", "w"}, "-version", "w", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"rolvex-player"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(nullptr);
        const int argc = int(argv.size()) - 1;
        SCOPED_TRACE(std::string(argv[1]) + (argc > 2 ? std::string(" ") + argv[2] : ""));
        const StartupOptions options = parseStartupOptions(argc, argv.data());
        EXPECT_FALSE(options.version);
        if (c.path) {
            ASSERT_NE(options.path, nullptr);
            EXPECT_STREQ(options.path, c.path);
            EXPECT_STREQ(commandLinePath(argc, argv.data()), c.path);
        } else {
            EXPECT_EQ(options.path, nullptr);
        }
        if (c.mesh) {
            ASSERT_NE(options.meshFile, nullptr);
            EXPECT_STREQ(options.meshFile, c.mesh);
        } else {
            EXPECT_EQ(options.meshFile, nullptr);
        }
        EXPECT_EQ(options.error, c.error ? c.error : "");
    }
    const char* version[] = {"rolvex-player", "-version", nullptr};
    EXPECT_TRUE(parseStartupOptions(2, version).version);
}

TEST(StartupOptions, RemoteOptionsTakeTheirValuesAndLeaveThePathRule)
{
    const char* all[] = {"rolvex-player", "--remote", "0.0.0.0:8080", "/shows/earth", "--remote-lines", "7000",
                         "--remote-token-file", "/etc/token", "--unattended", nullptr};
    const StartupOptions options = parseStartupOptions(9, all);
    EXPECT_STREQ(options.remote, "0.0.0.0:8080");
    EXPECT_STREQ(options.remoteLines, "7000");
    EXPECT_STREQ(options.remoteTokenFile, "/etc/token");
    EXPECT_TRUE(options.unattended);
    EXPECT_STREQ(options.path, "/shows/earth");
    EXPECT_TRUE(options.error.empty());

    const char* plain[] = {"rolvex-player", "/shows/earth", nullptr};
    const StartupOptions none = parseStartupOptions(2, plain);
    EXPECT_EQ(none.remote, nullptr);
    EXPECT_FALSE(none.unattended);

    for (const char* option : {"--remote", "--remote-lines", "--remote-token-file"}) {
        const char* cut[] = {"rolvex-player", option, nullptr};
        EXPECT_NE(parseStartupOptions(2, cut).error.find(option), std::string::npos) << option;
    }
}
