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

#include "playback/image_slot.h"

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

// The real process list: this test binary finds itself once, and a child it starts under a
// name of its own is seen as well.
TEST(StartupInstances, RunningProcessListHoldsThisProcess)
{
    const std::string ownPath = ownExecutablePath();
    ASSERT_FALSE(ownPath.empty());
    EXPECT_EQ(executableBaseName(ownPath), "rolvex-tests");
    EXPECT_EQ(countRunningInstances(ownPath), 1);

    std::vector<RunningProcess> processes;
    ASSERT_TRUE(snapshotRunningProcesses(processes));
    EXPECT_EQ(countInstances("/somewhere/ROLVEX-TESTS", processes), 1);
    EXPECT_EQ(countInstances("/somewhere/no-such-program-here", processes), 0);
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

// A child that has ended but has not been reaped yet is not a running instance.
TEST(StartupInstances, EndedButUnreapedChildIsNotCounted)
{
    const std::string ownPath = ownExecutablePath();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    for (int i = 0; i < 200 && processState(child) != 'Z'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(processState(child), 'Z');
    EXPECT_EQ(countRunningInstances(ownPath), 1);
    waitpid(child, nullptr, 0);
}

// A program whose file was replaced or removed while it runs (a rebuilt player) still
// counts under its name.
TEST(StartupInstances, ProgramWhoseFileWasRemovedStillCounts)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("rolvex-startup-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path program = folder / "Rolvex-Removed-Probe";
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(program.c_str(), "Rolvex-Removed-Probe", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until the child runs the copied program, then remove the file under it.
    const std::string exeLink = "/proc/" + std::to_string(child) + "/exe";
    for (int i = 0; i < 200; ++i) {
        std::error_code error;
        if (fs::read_symlink(exeLink, error) == program)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fs::remove_all(folder);
    EXPECT_EQ(countRunningInstances("/elsewhere/rolvex-removed-probe"), 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(countRunningInstances("/elsewhere/rolvex-removed-probe"), 0);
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

TEST(StartupTestPattern, ReplacesWhatTheSlotHeld)
{
    ImageSlot slot;
    std::snprintf(slot.name, sizeof slot.name, "%s", "old.jpg");
    slot.width = 16;
    slot.height = 8;
    slot.pixels = static_cast<uint8_t*>(std::malloc(16 * 8 * 4));
    const uint64_t before = slot.pixelsGeneration;

    ASSERT_TRUE(putStartupTestPattern(slot));
    EXPECT_STREQ(slot.name, "");
    EXPECT_EQ(slot.width, 2048);
    EXPECT_EQ(slot.height, 1024);
    ASSERT_NE(slot.pixels, nullptr);
    EXPECT_NE(slot.pixelsGeneration, before);

    // Corners dark red, centre on the crossing of the yellow bands; every pixel opaque.
    auto pixelAt = [&](int x, int y) {
        const uint8_t* p = slot.pixels + (std::size_t(y) * 2048 + x) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    const std::array<int, 4> darkRed{128, 0, 0, 255};
    const std::array<int, 4> yellow{255, 255, 0, 255};
    EXPECT_EQ(pixelAt(1023, 0), darkRed);
    EXPECT_EQ(pixelAt(0, 511), darkRed);
    EXPECT_EQ(pixelAt(1024, 512), yellow);
    EXPECT_EQ(pixelAt(0, 0), yellow);
    EXPECT_EQ(pixelAt(2047, 0), yellow);
    EXPECT_EQ(pixelAt(2047, 1023), yellow);
}

}  // namespace
