/*
 * Tests the settings file's writer and reader. saveSettings writes a fixed order of keys from a
 * PlayerState's panel values and projector calibration. loadSettings reads the file back a line at
 * a time through TextWordFile, applies each key to the state, and hands picture and folder paths
 * to a MediaOpener. Each test uses a Player helper and a scratch folder of its own, then compares
 * panel values, opened paths and state fields. Loads that could hang and writes that must fail run
 * in forked children, so alarms and file-size limits stay out of the test process.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/panel_values.h"
#include "core/player_state.h"
#include "settings/text_word_file.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
struct ScratchFolder {
    fs::path path;
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "rolvex-settings.XXXXXX").string();
        // mkdtemp fills the six X's in the string's own buffer with a unique suffix and creates
        // that folder, so path names the created folder.
        path = mkdtemp(pattern.data());
    }
    // remove_all also deletes what tests leave inside, such as FIFOs, subfolders and symlinks; for
    // a symlink it removes the link itself, not the target, so /dev/zero is untouched.
    ~ScratchFolder() { fs::remove_all(path); }
    std::string file(const char* name) const { return (path / name).string(); }
};

void writeFile(const std::string& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before a load opens it. Binary mode keeps \r\n and other bytes exactly as given.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Copying rdbuf reads the whole file byte for byte, so line ends and any mark bytes are
    // compared exactly.
    text << in.rdbuf();
    return text.str();
}

// A player state over plain panel values; opening records what was asked and does what the
// real open does to the panel (a folder starts at 0 seconds per picture).
struct Player {
    // The lambdas below capture this, so a Player must stay where it was built; a copy would still
    // record into the original.
    std::unique_ptr<PlayerState> state = std::make_unique<PlayerState>();
    PlainPanelValues panel;
    std::vector<std::string> opened;
    // The first callback handles a picture file and the second a folder; each records "file
    // <path>" or "folder <path>" so tests can compare what was opened.
    MediaOpener opener{
        [this](const char* path) { opened.push_back(std::string("file ") + path); },
        [this](const char* path) {
            opened.push_back(std::string("folder ") + path);
            // Opening a folder resets secondsPerImage to 0, so a seconds value on an ImageFolder
            // line survives only if the loader applies it after the open.
            panel.values.secondsPerImage = 0.0;
            state->playbackList.folder = path;
        },
    };

    // The state reaches the panel values through this pointer, so it must be set before any load
    // or save.
    Player() { state->panel = &panel; }
    const char* load(const std::string& path, bool withMedia = true)
    {
        // Returns null on success and kSettingsFileError on failure. With withMedia false the
        // loader skips the paths and the seconds per picture.
        return loadSettings(*state, path.c_str(), withMedia, opener);
    }
};

// Rounds through float to get the value a single-precision read gives; for example, 0.1 becomes
// 0.100000001490116…, which differs from the double 0.1.
double single(double value)
{
    return double(float(value));
}

// The text expected from an untouched PlayerState: file mode, empty paths, zero rotation and
// return time, shift 0 and scale 1 for both calibrations, zero projector calibration.
const char kFreshFile[] =
    "# RolvexPlayer init file - Veldamore\n"
    "\n"
    "Mode FILE\n"
    "ImageFile \"\"\n"
    "ImageFolder \"\" 0\n"
    "Rotation 0 0 0\n"
    "RotTimeOut 0\n"
    "CalibrationX 0 1\n"
    "CalibrationY 0 1\n"
    "ProjectorCalibration 0 0\n";

TEST(SettingsFile, FreshPlayerWritesTheStartUpValues)
{
    ScratchFolder folder;
    Player player;
    const std::string path = folder.file("RolvexPlayer.ini");
    // A null result means the file was written.
    EXPECT_EQ(saveSettings(*player.state, path.c_str()), nullptr);
    EXPECT_EQ(readFile(path), kFreshFile);
}

TEST(SettingsFile, RoundTripKeepsSixSignificantDigits)
{
    ScratchFolder folder;
    const std::string path = folder.file("RolvexPlayer.ini");
    Player writer;
    PanelSettings& saved = writer.panel.values;
    saved.fileMode = false;
    saved.imageFile = "/pictures/地球 夜.jpg";
    writer.state->playbackList.folder = "/pictures/slides";
    saved.secondsPerImage = 2.5;
    saved.rotation[0] = 0.1;
    // Six significant digits are written, so -123.456789 appears as -123.457. 1e-7 appears as
    // 1e-07, and 1.0001 keeps all five of its digits.
    saved.rotation[1] = -123.456789;
    saved.rotation[2] = 180;
    saved.returnTime = 3;
    saved.calibXShift = -4.25;
    saved.calibXScale = 1.0001;
    saved.calibYShift = 1e-7;
    saved.calibYScale = 0.5;
    writer.state->projectorCalibration[0] = -12.0f;
    writer.state->projectorCalibration[1] = 0.1f;
    ASSERT_EQ(saveSettings(*writer.state, path.c_str()), nullptr);
    EXPECT_EQ(readFile(path),
              "# RolvexPlayer init file - Veldamore\n\n"
              "Mode FOLDER\n"
              "ImageFile \"/pictures/地球 夜.jpg\"\n"
              "ImageFolder \"/pictures/slides\" 2.5\n"
              "Rotation 0.1 -123.457 180\n"
              "RotTimeOut 3\n"
              "CalibrationX -4.25 1.0001\n"
              "CalibrationY 1e-07 0.5\n"
              "ProjectorCalibration -12 0.1\n");

    Player reader;
    ASSERT_EQ(reader.load(path), nullptr);
    const PanelSettings& loaded = reader.panel.values;
    EXPECT_FALSE(loaded.fileMode);
    // Only the path of the saved mode is opened.
    EXPECT_EQ(reader.opened, std::vector<std::string>{"folder /pictures/slides"});
    EXPECT_EQ(loaded.secondsPerImage, 2.5);
    // 0.1 comes back as the single-precision value nearest to it, not as the double 0.1.
    EXPECT_EQ(loaded.rotation[0], single(0.1));
    EXPECT_NE(loaded.rotation[0], 0.1);
    // The value is rounded twice: to six digits when written, then to float when read. Only
    // single(-123.457) matches exactly.
    EXPECT_EQ(loaded.rotation[1], single(-123.457));
    EXPECT_EQ(loaded.rotation[2], 180.0);
    EXPECT_EQ(loaded.returnTime, 3.0);
    EXPECT_EQ(loaded.calibXShift, -4.25);
    EXPECT_EQ(loaded.calibXScale, single(1.0001));
    EXPECT_EQ(loaded.calibYShift, single(1e-7));
    EXPECT_EQ(loaded.calibYScale, 0.5);
    // Both projector values were floats already. "0.1" read back as a float is 0.1f again, so the
    // values compare exactly.
    EXPECT_EQ(reader.state->projectorCalibration[0], -12.0f);
    EXPECT_EQ(reader.state->projectorCalibration[1], 0.1f);

    // Written again, the file is the same.
    const std::string again = folder.file("again.ini");
    // Load opened only the folder. Copying the picture path in makes the second file depend only
    // on what load restored.
    reader.panel.values.imageFile = saved.imageFile;
    ASSERT_EQ(saveSettings(*reader.state, again.c_str()), nullptr);
    EXPECT_EQ(readFile(again), readFile(path));
}

TEST(SettingsFile, EdgeCases)
{
    // Defaults match an untouched Player, so each case names only the fields its line changes,
    // using designated initializers.
    struct Expected {
        bool fileMode = true;
        double rotation[3] = {0, 0, 0};
        double returnTime = 0;
        double calibX[2] = {0, 1};
        double secondsPerImage = 0;
        float projector[2] = {0, 0};
    };
    struct Case {
        const char* what;
        std::string text;
        bool withMedia;
        std::vector<std::string> opened;
        Expected expected;
    };
    // 1100 bytes is past the 1023-byte word limit tested below.
    const std::string longWord(1100, 'p');
    // Line-length cases: 4095 spaces fill one read with no words, and "RotTimeOut 3" becomes the
    // next line. "RotTimeOut" plus 4084 spaces plus "8" is exactly 4095 bytes, so the 8 is kept.
    // With one more space the line is 4096 bytes, so the 8 spills into the next read. RotTimeOut
    // is then left with one word and ignored, and "8" alone is an unknown key. Because # mid-line
    // is not a comment, "RotTimeOut 5 # seconds" has four words and is dropped.
    const Case cases[] = {
        {"empty quoted path opens nothing", "ImageFile \"\"\n", true, {}, {}},
        {"quoted path keeps its spaces and tabs", "ImageFile \"/my pictures/a\tb.jpg\"\n", true,
         {"file /my pictures/a\tb.jpg"}, {}},
        {"backslashes are ordinary", "ImageFile \"C:\\pictures\\a.jpg\"\n", true,
         {"file C:\\pictures\\a.jpg"}, {}},
        {"unquoted path", "ImageFile /pictures/a.jpg\n", true, {"file /pictures/a.jpg"}, {}},
        {"picture after Mode FOLDER is not opened", "Mode FOLDER\nImageFile \"/a.jpg\"\n", true, {},
         {.fileMode = false}},
        {"folder without Mode is not opened, its seconds still apply",
         "ImageFolder \"/slides\" 4\n", true, {}, {.secondsPerImage = 4}},
        {"folder after Mode FOLDER is opened, then its seconds apply",
         "Mode FOLDER\nImageFolder \"/slides\" 4\n", true, {"folder /slides"},
         {.fileMode = false, .secondsPerImage = 4}},
        {"empty folder path opens nothing", "Mode FOLDER\nImageFolder \"\" 3\n", true, {},
         {.fileMode = false, .secondsPerImage = 3}},
        {"without media the paths and seconds are skipped",
         "Mode FOLDER\nImageFolder \"/slides\" 4\nImageFile \"/a.jpg\"\nRotation 1 2 3\n", false, {},
         {.fileMode = false, .rotation = {1, 2, 3}}},
        {"a mode word other than FILE or FOLDER does nothing", "Mode FOLDER\nMode SLIDES\n", true, {},
         {.fileMode = false}},
        {"Mode FILE after FOLDER", "Mode FOLDER\nMode FILE\n", true, {}, {}},
        {"comment after a key makes the word count wrong", "RotTimeOut 5 # seconds\n", true, {}, {}},
        {"a key behind # is a comment", "#RotTimeOut 5\n   # RotTimeOut 6\n", true, {}, {}},
        {"wrong word counts are ignored",
         "Rotation 1 2\nRotation 1 2 3 4\nCalibrationX 5\nRotTimeOut\nMode\n", true, {}, {}},
        {"keys are case-sensitive", "mode FOLDER\nROTATION 1 2 3\nrotTimeOut 9\n", true, {}, {}},
        {"blank lines, tabs and carriage returns",
         "\n\t\n  RotTimeOut\t7 \r\nCalibrationX 2 3\r\n", true, {},
         {.returnTime = 7, .calibX = {2, 3}}},
        {"not a number is 0, a leading number is taken",
         "CalibrationX abc 2.5x\nRotTimeOut 6\nRotTimeOut zz\n", true, {}, {.calibX = {0, 2.5}}},
        {"0.1 is applied as the nearest single-precision value", "CalibrationX 0.1 0.1\n", true, {},
         {.calibX = {single(0.1), single(0.1)}}},
        {"slider values out of range are kept", "Rotation 400 -500.5 1e3\n", true, {},
         {.rotation = {400, -500.5, 1000}}},
        {"projector calibration", "ProjectorCalibration -3.5 12\n", true, {},
         {.projector = {-3.5f, 12.0f}}},
        {"later lines win", "RotTimeOut 1\nRotTimeOut 2\n", true, {}, {.returnTime = 2}},
        {"a line of 4095 bytes ends there; the rest is the next line",
         std::string(4095, ' ') + "RotTimeOut 3\n", true, {}, {.returnTime = 3}},
        {"a key line of 4095 bytes is whole",
         "RotTimeOut" + std::string(4094 - 10, ' ') + "8\n", true, {}, {.returnTime = 8}},
        {"one byte more cuts the number off its key",
         "RotTimeOut" + std::string(4095 - 10, ' ') + "8\n", true, {}, {}},
        {"a word longer than 1023 bytes drops its line",
         "ImageFile \"/" + longWord + "\"\nRotTimeOut " + longWord + " \nRotTimeOut 1\n", true, {},
         {.returnTime = 1}},
        {"a word of 1023 bytes is whole", "ImageFile " + std::string(1023, 'q') + "\n", true,
         {"file " + std::string(1023, 'q')}, {}},
        {"an unclosed quote runs to the end of the line", "ImageFile \"/a b.jpg\n", true,
         {"file /a b.jpg"}, {}},
    };
    // Each case gets a new folder and Player, so no value or opened path carries over from an
    // earlier case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const std::string path = folder.file("RolvexPlayer.ini");
        writeFile(path, c.text);
        Player player;
        ASSERT_EQ(player.load(path, c.withMedia), nullptr);
        const PanelSettings& loaded = player.panel.values;
        EXPECT_EQ(player.opened, c.opened);
        EXPECT_EQ(loaded.fileMode, c.expected.fileMode);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(loaded.rotation[i], c.expected.rotation[i]) << "rotation " << i;
        EXPECT_EQ(loaded.returnTime, c.expected.returnTime);
        EXPECT_EQ(loaded.calibXShift, c.expected.calibX[0]);
        EXPECT_EQ(loaded.calibXScale, c.expected.calibX[1]);
        EXPECT_EQ(loaded.secondsPerImage, c.expected.secondsPerImage);
        EXPECT_EQ(player.state->projectorCalibration[0], c.expected.projector[0]);
        EXPECT_EQ(player.state->projectorCalibration[1], c.expected.projector[1]);
    }
}

// Numbers that would blank the globe or the projector picture: each line is ignored as a
// whole, like a line with a wrong word count, so the file loads as it does without it.
TEST(SettingsFile, NonFiniteOrOutOfRangeNumbersDropTheirLine)
{
    // Every key is set here, so any hostile line that was applied would change a value the
    // reference shows.
    const std::string clean =
        "Mode FOLDER\n"
        "ImageFolder \"/slides\" 4\n"
        "Rotation 10 20 30\n"
        "RotTimeOut 2\n"
        "CalibrationX 1 1.5\n"
        "CalibrationY -1 0.5\n"
        "ProjectorCalibration 3 -4\n";
    ScratchFolder folder;
    const std::string path = folder.file("RolvexPlayer.ini");
    writeFile(path, clean);
    Player reference;
    ASSERT_EQ(reference.load(path), nullptr);

    // Each value is NaN, infinite, or beyond the largest float (about 3.4028e38). 1e999 already
    // overflows a double to infinity. For the ImageFolder line, the path /other must not be opened
    // either, because the whole line is dropped.
    const char* const hostileLines[] = {
        "Rotation 1e39 0 0",
        "Rotation nan 0 0",
        "Rotation 0 -inf 0",
        "Rotation 0 0 -1e39",
        "Rotation 1 2 1e999",
        "RotTimeOut infinity",
        "RotTimeOut nan(1)",
        "CalibrationX inf 1",
        "CalibrationX 0 NAN",
        "CalibrationY nan 1",
        "CalibrationY 0 3.5e38",
        "ProjectorCalibration nan 0",
        "ProjectorCalibration 0 -INF",
        "ProjectorCalibration 1e39 1",
        "ImageFolder \"/other\" inf",
    };
    for (const char* line : hostileLines) {
        SCOPED_TRACE(line);
        // The hostile line comes last, so if it were applied it would overwrite a clean value
        // instead of being overwritten.
        writeFile(path, clean + line + "\n");
        Player player;
        ASSERT_EQ(player.load(path), nullptr);
        // The whole PanelSettings is compared, so a dropped line must leave every field, not just
        // its own, as the reference has it.
        EXPECT_EQ(player.panel.values, reference.panel.values);
        EXPECT_EQ(player.opened, reference.opened);
        EXPECT_EQ(player.state->projectorCalibration[0], reference.state->projectorCalibration[0]);
        EXPECT_EQ(player.state->projectorCalibration[1], reference.state->projectorCalibration[1]);
    }

    // The largest and smallest single-precision magnitudes are numbers like any other.
    writeFile(path, "Rotation 3.4e38 -3.4e38 1e-45\n");
    Player extremes;
    ASSERT_EQ(extremes.load(path), nullptr);
    EXPECT_EQ(extremes.panel.values.rotation[0], single(3.4e38));
    EXPECT_EQ(extremes.panel.values.rotation[1], single(-3.4e38));
    EXPECT_EQ(extremes.panel.values.rotation[2], single(1e-45));
}

// A value the reader would refuse never reaches the file: it is written as its value before
// any load, and the other values of its line are kept.
TEST(SettingsFile, WriterNeverWritesARefusedNumber)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Refused fields must come out as the untouched defaults: 0 for angles, seconds, return time,
    // shifts and projector values, and 1 for scales. -1e300 and 1e39 are finite but beyond float
    // range, so they count as refused too.
    PanelSettings settings;
    settings.secondsPerImage = nan;
    settings.rotation[0] = inf;
    settings.rotation[1] = 12.5;
    settings.rotation[2] = -1e300;
    settings.returnTime = -inf;
    settings.calibXShift = 2;
    settings.calibXScale = nan;
    settings.calibYShift = 1e39;
    settings.calibYScale = inf;
    const float projector[2] = {std::numeric_limits<float>::quiet_NaN(), 7.0f};
    // settingsFileText builds the same text that saveSettings writes, without a file; the empty
    // folder path is written as "".
    EXPECT_EQ(settingsFileText(settings, "", projector),
              "# RolvexPlayer init file - Veldamore\n\n"
              "Mode FILE\n"
              "ImageFile \"\"\n"
              "ImageFolder \"\" 0\n"
              "Rotation 0 12.5 0\n"
              "RotTimeOut 0\n"
              "CalibrationX 2 1\n"
              "CalibrationY 0 1\n"
              "ProjectorCalibration 0 7\n");
}

// A settings file that is not a regular file is refused without being read: a FIFO would
// block start-up until a writer came, /dev/zero would give NUL lines for ever. Each load
// runs in a child process that an alarm ends, so a hang fails the test instead of stalling it.
TEST(SettingsFile, NonRegularFilesAreRefusedAtOnce)
{
    ScratchFolder folder;
    const std::string fifo = folder.file("fifo.ini");
    // Opening a FIFO for reading blocks until a writer opens it. The symlink to /dev/zero is an
    // endless source of NUL bytes, and the directory cannot be read as lines.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = folder.file("zero.ini");
    fs::create_symlink("/dev/zero", zero);
    const std::string directory = folder.file("folder.ini");
    fs::create_directory(directory);
    for (const std::string& path : {fifo, zero, directory}) {
        SCOPED_TRACE(path);
        // Each load runs in a forked child, so a hang is ended by SIGALRM in that child. The
        // parent sees a signal instead of a normal exit.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(5);
            Player player;
            player.panel.values.returnTime = 4;
            // The result is compared to the kSettingsFileError pointer itself. An unchanged
            // returnTime of 4 shows that no line was applied before the refusal.
            const bool refused = player.load(path) == kSettingsFileError;
            // _exit leaves the child without running the test framework's exit handlers in this
            // copy of the process.
            _exit(refused && player.panel.values.returnTime == 4.0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the load did not end (signal " << WTERMSIG(status) << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the load was not refused";
    }
}

// Editors that save UTF-8 may put a byte-order mark first; it is not part of the first key.
TEST(SettingsFile, ByteOrderMarkAtTheStartIsSkipped)
{
    struct Case {
        const char* what;
        std::string text;
        double returnTime;
    };
    const std::string mark = "\xEF\xBB\xBF";
    // In the fourth case the mark is glued to the second key, so that word does not match
    // RotTimeOut, and the first line's 1 stays.
    const Case cases[] = {
        {"before the first key", mark + "RotTimeOut 5\n", 5},
        {"before a comment", mark + "# RolvexPlayer init file\nRotTimeOut 6\n", 6},
        {"with CRLF line ends", mark + "RotTimeOut 7\r\n", 7},
        // Only the start of the file is an editor's mark; elsewhere it is text.
        {"on a later line it is part of the word", "RotTimeOut 1\n" + mark + "RotTimeOut 8\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const std::string path = folder.file("RolvexPlayer.ini");
        writeFile(path, c.text);
        Player player;
        ASSERT_EQ(player.load(path), nullptr);
        EXPECT_EQ(player.panel.values.returnTime, c.returnTime);
    }
}

TEST(SettingsFile, ModeLineCopiesTheSlidersOfThatMoment)
{
    struct Case {
        const char* what;
        const char* text;
        double angles[3];
    };
    const Case cases[] = {
        // The sliders are still 0 when the written order's Mode line comes.
        {"Mode before Rotation", "Mode FILE\nRotation 10 20 30\n", {0, 0, 0}},
        {"Mode after Rotation", "Rotation 10 20 30\nMode FILE\n", {10, 20, 30}},
        {"FOLDER leaves the angles", "Rotation 10 20 30\nMode FOLDER\n", {5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const std::string path = folder.file("RolvexPlayer.ini");
        writeFile(path, c.text);
        Player player;
        PlayerState& state = *player.state;
        // Angles 5, 6, 7 and velocities 9 are marks that show whether the Mode line touched them.
        state.angleX = 5;
        state.angleY = 6;
        state.angleZ = 7;
        state.velocityX = state.velocityY = state.velocityZ = 9;
        ASSERT_EQ(player.load(path), nullptr);
        EXPECT_EQ(state.angleX, c.angles[0]);
        EXPECT_EQ(state.angleY, c.angles[1]);
        EXPECT_EQ(state.angleZ, c.angles[2]);
        const bool fileMode = player.panel.values.fileMode;
        // Mode FILE copies the rotation values of that moment into the angles and zeroes the
        // velocities; Mode FOLDER leaves both.
        EXPECT_EQ(state.velocityX, fileMode ? 0.0 : 9.0);
        EXPECT_EQ(state.velocityZ, fileMode ? 0.0 : 9.0);
    }
}

TEST(SettingsFile, MissingFileChangesNothing)
{
    ScratchFolder folder;
    Player player;
    player.panel.values.returnTime = 4;
    // A missing file gives the error text and leaves the state and the opener untouched.
    EXPECT_STREQ(player.load(folder.file("absent.ini")), kSettingsFileError);
    EXPECT_EQ(player.panel.values.returnTime, 4.0);
    EXPECT_TRUE(player.opened.empty());
}

// What is left in the folder besides the settings file: a failed write must leave nothing.
std::vector<std::string> otherFiles(const ScratchFolder& folder)
{
    // Any temporary file the writer left beside the settings file shows up here by name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path))
        if (entry.path().filename() != "RolvexPlayer.ini")
            names.push_back(entry.path().filename().string());
    return names;
}

TEST(SettingsFile, FailedWriteLeavesTheOldFileWhole)
{
    // The extra note makes the old file differ from a fresh save, so a partial or full rewrite is
    // detectable.
    const std::string old = std::string(kFreshFile) + "# the operator's own note\n";

    {
        SCOPED_TRACE("the disk fills up half way through the file");
        ScratchFolder folder;
        const std::string path = folder.file("RolvexPlayer.ini");
        writeFile(path, old);
        // A child process whose files may not grow past 100 bytes: the write stops part way,
        // as on a full disk.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // By default, exceeding RLIMIT_FSIZE kills the process with SIGXFSZ. Ignoring the
            // signal makes the write fail with an error instead, which saveSettings must report.
            // 100 bytes is less than the fresh file's length.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{100, 100};
            setrlimit(RLIMIT_FSIZE, &limit);
            Player player;
            player.panel.values.returnTime = 9;
            _exit(saveSettings(*player.state, path.c_str()) == kSettingsFileError ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "saveSettings did not report the failed write";
        // The old text must be intact and no other file left, so the failed write may neither
        // touch the target nor leave a partial file.
        EXPECT_EQ(readFile(path), old);
        EXPECT_EQ(otherFiles(folder), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("the settings path is a folder");
        ScratchFolder folder;
        const std::string path = folder.file("RolvexPlayer.ini");
        // A folder at the settings path must make the save fail, with the folder's contents
        // unchanged.
        fs::create_directory(path);
        writeFile(path + "/inside", old);
        Player player;
        EXPECT_STREQ(saveSettings(*player.state, path.c_str()), kSettingsFileError);
        EXPECT_EQ(readFile(path + "/inside"), old);
        EXPECT_EQ(otherFiles(folder), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("the folder does not exist");
        ScratchFolder folder;
        Player player;
        const std::string path = folder.file("gone/RolvexPlayer.ini");
        EXPECT_STREQ(saveSettings(*player.state, path.c_str()), kSettingsFileError);
        // The writer must not create missing folders on the path.
        EXPECT_FALSE(fs::exists(folder.file("gone")));
    }
    {
        SCOPED_TRACE("a successful write replaces the file and leaves nothing beside it");
        ScratchFolder folder;
        const std::string path = folder.file("RolvexPlayer.ini");
        writeFile(path, old);
        Player player;
        EXPECT_EQ(saveSettings(*player.state, path.c_str()), nullptr);
        EXPECT_EQ(readFile(path), kFreshFile);
        EXPECT_EQ(otherFiles(folder), std::vector<std::string>{});
    }
}

TEST(TextWordFile, WordsOfALine)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Quotes end a word even when glued to others, "" is an empty word, and only the first 16 of
    // 18 words are kept.
    const Case cases[] = {
        {"a b\tc", {"a", "b", "c"}},
        {"key \"\" x", {"key", "", "x"}},
        {"key \"two  spaces\" \"tab\there\"", {"key", "two  spaces", "tab\there"}},
        {"key\"glued\"on", {"key", "glued", "on"}},
        {"key \"a\"\"b\"", {"key", "a", "b"}},
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchFolder folder;
        const std::string path = folder.file("words.txt");
        // The comment and blank line come first, so readWords must skip them. The CRLF end checks
        // that rawLine keeps the \r while the words do not.
        writeFile(path, std::string("# comment\n\n") + c.line + "\r\n");
        TextWordFile file;
        ASSERT_TRUE(file.open(path.c_str()));
        // readWords returns the number of words on the next line that has any.
        ASSERT_EQ(file.readWords(), int(c.words.size()));
        EXPECT_STREQ(file.rawLine(), (std::string(c.line) + "\r").c_str());
        for (int i = 0; i < int(c.words.size()); ++i)
            EXPECT_EQ(file.word(i), c.words[std::size_t(i)]) << "word " << i;
        // Asking for a word past the last one gives an empty string.
        EXPECT_STREQ(file.word(int(c.words.size())), "");
        // At the end of the file readWords returns 0 and the word count drops to 0.
        EXPECT_EQ(file.readWords(), 0);
        EXPECT_EQ(file.wordCount(), 0);
    }
}

}  // namespace
