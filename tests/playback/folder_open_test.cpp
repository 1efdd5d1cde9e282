/*
 * Exercises openFolderPath, which lists a folder's pictures or follows its rolvex.csv, asks the
 * operator through a FolderOpenHost, and loads pictures into the PlayerState's playlist slots. It
 * reports progress, selection, errors and the final control state back to the host. RecordingHost
 * turns each host call into a string, so a test can compare the whole call sequence at once, and
 * it answers questions or closes the progress window on cue. The FolderOpen fixture builds a fresh
 * temporary folder for each test, with pictures that are symlinks to two installed xplanet images
 * or text files that fail to decode. Loaded slots are then checked through playbackStep and
 * compared across worker counts.
 */
#include "playback/folder_open.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/panel_values.h"
#include "core/player_state.h"
#include "playback/playback_step.h"
#include "tests/fixtures/shared_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Every picture the tests make is a symlink to one of these two files; SetUp stops each test when
// either is missing.
const std::string kEarth = "/usr/share/xplanet/images/earth.jpg";
const std::string kNight = "/usr/share/xplanet/images/night.jpg";

// Plays the panel's part and writes down every call, in order.
class RecordingHost final : public FolderOpenHost {
public:
    std::vector<std::string> events;
    std::deque<bool> answers;  // OK when empty
    int closeAtStep = 0;       // the operator closes the progress window before this step
    PlaybackList shown;
    // The index passed to the last selectEntry, reset to -1 whenever the list is replaced.
    int selected = -1;

    void listChanged(const PlaybackList& list) override
    {
        events.push_back("list " + std::to_string(list.entries.size()) + " " + list.folder);
        shown = list;
        selected = -1;
    }
    bool ask(const std::string& text) override
    {
        events.push_back("ask " + text);
        // Queued answers are used front first; once they run out, every question is answered OK.
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void notify(const std::string& text) override { events.push_back("notify " + text); }
    void progressShow(int count) override { events.push_back("progress " + std::to_string(count)); }
    bool progressAdvance(int step) override
    {
        events.push_back("advance " + std::to_string(step));
        // Steps start at 1, so the default closeAtStep of 0 never stops a load; a value n makes
        // the nth advance report the window closed.
        return step != closeAtStep;
    }
    void progressClose() override { events.push_back("close"); }
    void progressDestroy() override { events.push_back("destroy"); }
    void selectEntry(int index) override
    {
        events.push_back("select " + std::to_string(index));
        selected = index;
    }
    void resetFolderControls(int csvActive) override
    {
        events.push_back("controls " + std::to_string(csvActive));
    }
};

// A folder of its own for each test.
class FolderOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kEarth) && fs::exists(kNight)) << "xplanet-images is not installed";
        // This counter is shared by every test in the process; together with the process id it
        // gives each test its own folder, even when test binaries run side by side.
        static int serial = 0;
        root_ = fs::temp_directory_path() /
                ("rolvex-folder-open-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(root_);
    }
    void TearDown() override
    {
        // root_ is still empty if SetUp stopped before setting it, and then nothing is removed.
        if (!root_.empty()) fs::remove_all(root_);
    }

    // A folder `name` of pictures p1.jpg ... pN.jpg (day and night in turn); the numbers in
    // `broken` hold text instead of a picture.
    std::string pictureFolder(const std::string& name, int count, std::vector<int> broken = {})
    {
        // With count 0 this makes an empty folder, for tests that add their own files.
        const fs::path folder = root_ / name;
        fs::create_directories(folder);
        for (int i = 1; i <= count; ++i) {
            const fs::path picture = folder / ("p" + std::to_string(i) + ".jpg");
            if (std::find(broken.begin(), broken.end(), i) != broken.end())
                std::ofstream(picture) << "not a picture";
            else
                fs::create_symlink(i % 2 ? kEarth : kNight, picture);
        }
        return folder.string();
    }
    std::string textFile(const std::string& folder, const std::string& name, const std::string& text)
    {
        std::ofstream(fs::path(folder) / name, std::ios::binary) << text;
        return (fs::path(folder) / name).string();
    }

    // The progress, selection and commit calls of a load of `count` pictures from step 1.
    static std::vector<std::string> loadEvents(int count)
    {
        // For count 2 this gives progress 2, advance 1, select 0, advance 2, select 1; advance
        // steps count from 1 while selected indices count from 0.
        std::vector<std::string> events{"progress " + std::to_string(count)};
        for (int i = 0; i < count; ++i) {
            events.push_back("advance " + std::to_string(i + 1));
            events.push_back("select " + std::to_string(i));
        }
        return events;
    }
    static void append(std::vector<std::string>& to, const std::vector<std::string>& events)
    {
        to.insert(to.end(), events.begin(), events.end());
    }

    fs::path root_;
    std::unique_ptr<PlayerState> state_ = std::make_unique<PlayerState>();
    PlaybackList list_;
};

TEST_F(FolderOpen, TwoHundredPicturesAskTwiceAndLoadTheFirst128)
{
    const std::string folder = pictureFolder("many", 200);
    RecordingHost host;
    // The path goes in with a trailing slash: the list reports the folder without it, while the
    // load question quotes the path as given.
    openFolderPath(*state_, list_, host, folder + "/", 2);

    // The full count is listed first and its limit question asked; then the list is cut to 128,
    // and the load question and the per-picture steps follow.
    std::vector<std::string> expected{"list 200 " + folder, "ask " + tooManyFilesQuestion(200),
                                      "list 128 " + folder, "ask " + loadQuestion(folder + "/", 128)};
    append(expected, loadEvents(128));
    append(expected, {"close", "destroy", "controls 0"});
    EXPECT_EQ(host.events, expected);
    EXPECT_EQ(state_->imageCount, 128);
    // Listing order is numeric: p1 ... p128, not p1, p10, p100, ...
    ASSERT_EQ(list_.entries.size(), 128u);
    for (int i = 0; i < 128; ++i) {
        const std::string path = folder + "/p" + std::to_string(i + 1) + ".jpg";
        ASSERT_TRUE(state_->playlist[std::size_t(i)]) << i;
        EXPECT_EQ(std::string(state_->playlist[std::size_t(i)]->name), path);
    }
    EXPECT_EQ(host.selected, 127);  // the selection rests on the last picture loaded
    // Pins the opening of the question text, which gives the count asked for and the maximum of
    // 128.
    EXPECT_TRUE(tooManyFilesQuestion(200).starts_with("200 個のファイルは読み込めません（最大128）"));
}

TEST_F(FolderOpen, CancelEmptiesTheListAndReleasesWhatWasLoaded)
{
    struct Case {
        const char* what;
        int pictures;
        std::deque<bool> answers;
        int questions;
    };
    const Case cases[] = {
        {"Cancel to the 128 question", 130, {false}, 1},
        {"Cancel to the load question", 3, {false}, 1},
        {"OK to the 128 question, Cancel to the load question", 130, {true, false}, 2},
    };
    // Each case first loads these two pictures, so the cancel has something loaded to release.
    const std::string before = pictureFolder("before", 2);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost loadFirst;
        openFolderPath(*state_, list_, loadFirst, before, 0);
        ASSERT_EQ(state_->imageCount, 2);

        const std::string folder = pictureFolder("cancel" + std::to_string(++n), c.pictures);
        RecordingHost host;
        host.answers = c.answers;
        openFolderPath(*state_, list_, host, folder, 0);
        EXPECT_EQ(state_->imageCount, 0);
        for (const auto& slot : state_->playlist) EXPECT_FALSE(slot);
        EXPECT_TRUE(list_.entries.empty());
        EXPECT_TRUE(list_.folder.empty());
        EXPECT_EQ(host.events.back(), "controls 0");
        // A cancel replaces the list with an empty one whose folder is empty too, just before the
        // controls are reset.
        EXPECT_EQ(host.events[host.events.size() - 2], "list 0 ");
        int questions = 0;
        for (const std::string& event : host.events) questions += event.starts_with("ask ");
        // 130 pictures pass the 128 limit and bring its question; 3 pictures bring only the load
        // question.
        EXPECT_EQ(questions, c.questions);
    }
}

TEST_F(FolderOpen, AFolderWithoutPicturesKeepsTheLoadedOnes)
{
    const std::string before = pictureFolder("before", 2);
    RecordingHost loadFirst;
    openFolderPath(*state_, list_, loadFirst, before, 0);
    ASSERT_EQ(state_->imageCount, 2);
    const ImageSlot* first = state_->playlist[0].get();

    const fs::path empty = root_ / "nothing";
    // A folder named sub.jpg, a GIF and an SGI file: none of them is listed as a picture.
    fs::create_directories(empty / "sub.jpg");
    textFile(empty.string(), "a.gif", "GIF89a");
    textFile(empty.string(), "b.sgi", "x");
    state_->panel = nullptr;  // nothing but the list may be touched
    RecordingHost host;
    openFolderPath(*state_, list_, host, empty.string(), 0);

    // The list goes empty (its folder stays what it was); no question, no notice, and the
    // seconds-per-image input is left alone.
    EXPECT_EQ(host.events, std::vector<std::string>{"list 0 " + before});
    EXPECT_EQ(state_->imageCount, 2);
    // It is the same slot object as before, so the earlier pictures were neither released nor
    // reloaded.
    EXPECT_EQ(state_->playlist[0].get(), first);
    EXPECT_TRUE(state_->playlist[1]);
}

TEST_F(FolderOpen, TheFirstFailureOrAStopEndsTheLoadAtThatEntry)
{
    struct Case {
        const char* what;
        std::vector<int> broken;
        int closeAtStep;
    };
    const Case cases[] = {
        {"the third of five is corrupt", {3}, 0},
        {"the operator closes the progress window before the third", {}, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each cause is run both serially and with two decoding workers, against the same
        // expectations.
        for (int workers : {0, 2}) {
            SCOPED_TRACE(std::string(c.what) + ", workers " + std::to_string(workers));
            const std::string folder = pictureFolder("stop" + std::to_string(++n), 5, c.broken);
            // A new state for each run, so slots loaded in the previous run cannot satisfy the
            // checks.
            state_ = std::make_unique<PlayerState>();
            RecordingHost host;
            host.closeAtStep = c.closeAtStep;
            openFolderPath(*state_, list_, host, folder, workers);

            EXPECT_EQ(state_->imageCount, 2);
            EXPECT_TRUE(state_->playlist[0] && state_->playlist[1]);
            EXPECT_FALSE(state_->playlist[2]);
            EXPECT_EQ(list_.entries.size(), 5u);  // the rest stay listed without pictures
            const std::string notice = "notify " + loadErrorNotice(3, "p3.jpg");
            // Pins the notice's exact text, including the line break before the file name and the
            // two trailing spaces.
            EXPECT_EQ(notice, "notify 読み込みエラー： 3 個目のファイル\np3.jpg  ");
            const std::vector<std::string> tail(host.events.end() - 4, host.events.end());
            // In both cases the notice comes after the progress window closes and before it is
            // destroyed.
            EXPECT_EQ(tail, (std::vector<std::string>{"close", notice, "destroy", "controls 0"}));

            // Playback cycles over the two loaded pictures.
            PlainPanelValues panel;
            panel.values.fileMode = false;
            panel.values.secondsPerImage = 1.0;
            state_->currentIndex = 0;
            std::vector<const ImageSlot*> shown;
            for (int frame = 0; frame < 5; ++frame)
                shown.push_back(playbackStep(*state_, panel, panel.values, frame ? 1.0 : 0.0).slot);
            const ImageSlot* a = state_->playlist[0].get();
            const ImageSlot* b = state_->playlist[1].get();
            EXPECT_EQ(shown, (std::vector<const ImageSlot*>{a, b, a, b, a}));
        }
    }
}

TEST_F(FolderOpen, TheParameterListGivesOrderTimingAndTurning)
{
    const std::string folder = pictureFolder("show", 0);
    fs::create_symlink(kEarth, fs::path(folder) / "b.jpg");
    fs::create_symlink(kNight, fs::path(folder) / "a.jpg");
    fs::create_symlink(kNight, fs::path(folder) / "unlisted.jpg");
    // The list decides the entries and their order: b comes before a, the # line is skipped, c.gif
    // is left out, and unlisted.jpg is never loaded although it is in the folder. After the name
    // come the seconds, then more numbers, with the fourth field setting offsetY (20 for a) and
    // the seventh setting rateY (30 for b).
    textFile(folder, "rolvex.csv",
             "b.jpg,5,0,0,0,0,30,0\n# old entries, not used\na.jpg,3,0,20,0,0,0,0\n"
             "c.gif,2,0,0,0,0,0,0\n");
    RecordingHost host;
    openFolderPath(*state_, list_, host, folder, 2);

    EXPECT_EQ(state_->csvActive, 1);
    EXPECT_EQ(host.events.back(), "controls 1");
    ASSERT_EQ(list_.entries.size(), 2u);
    EXPECT_EQ(list_.entries[0].label, "b.jpg");
    EXPECT_EQ(list_.entries[1].label, "a.jpg");
    EXPECT_EQ(list_.folder, folder);
    ASSERT_EQ(state_->imageCount, 2);
    const ImageSlot& b = *state_->playlist[0];
    const ImageSlot& a = *state_->playlist[1];
    EXPECT_EQ(std::string(b.name), folder + "/b.jpg");
    EXPECT_EQ(b.duration, 5.0);
    EXPECT_EQ(b.rateY, 30.0);
    EXPECT_EQ(a.duration, 3.0);
    EXPECT_EQ(a.offsetY, 20.0);
    EXPECT_EQ(a.rateY, 0.0);

    // b from 0 to 5 s, a from 5 to 8 s, then b again with its angles reset.
    PlainPanelValues panel;
    panel.values.fileMode = false;
    struct Step {
        double dt;
        const ImageSlot* expected;
        double velocityY;
    };
    // Elapsed times are 0, 2.5, 5, 5.5, 8, 8.5, 12.5 and 13.5 s. b holds through exactly 5 s, a
    // shows from 5.5 through 8, and b runs again until 13, so 13.5 shows a. Each step sets
    // velocityY from the shown slot's rateY.
    const Step steps[] = {{0.0, &b, 30}, {2.5, &b, 30}, {2.5, &b, 30}, {0.5, &a, 0},
                          {2.5, &a, 0},  {0.5, &b, 30}, {4.0, &b, 30}, {1.0, &a, 0}};
    double elapsed = 0.0;
    for (const Step& step : steps) {
        elapsed += step.dt;
        state_->angleY = 7.0;
        const PlaybackChoice choice = playbackStep(*state_, panel, panel.values, step.dt);
        EXPECT_EQ(choice.slot, step.expected) << "at " << elapsed << " s";
        EXPECT_EQ(state_->velocityY, step.velocityY) << "at " << elapsed << " s";
        // Offsets come from the shown slot, so a's 20 appears only while a plays.
        EXPECT_EQ(choice.offsets.y, step.expected->offsetY);
    }
}

TEST_F(FolderOpen, ATitleLineMakesTheFirstEntryFail)
{
    const std::string folder = pictureFolder("titled", 2);
    // The first entry's name comes out as rz and p1.jpg joined by a line break, so loading fails
    // at entry 1 and nothing is loaded, though two entries are listed.
    textFile(folder, "rolvex.csv",
             "name,seconds,ox,oy,oz,rx,ry,rz\np1.jpg,5,0,0,0,0,30,0\np2.jpg,5,0,0,0,0,30,0\n");
    RecordingHost host;
    openFolderPath(*state_, list_, host, folder, 0);
    EXPECT_EQ(state_->imageCount, 0);
    ASSERT_EQ(list_.entries.size(), 2u);
    EXPECT_EQ(list_.entries[0].name, "rz\np1.jpg");
    const std::vector<std::string> tail(host.events.end() - 3, host.events.end());
    // The notice is third from the end, before destroy and the controls reset.
    EXPECT_EQ(tail[0], "notify " + loadErrorNotice(1, "rz\np1.jpg"));
}

// What the operator and the renderer end up with after a load.
struct LoadOutcome {
    std::vector<std::string> events;
    int imageCount = 0;
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> pixels;
};

LoadOutcome loadOutcome(const std::string& folder, int workers, int closeAtStep)
{
    auto state = std::make_unique<PlayerState>();
    PlaybackList list;
    RecordingHost host;
    host.closeAtStep = closeAtStep;
    openFolderPath(*state, list, host, folder, workers);
    LoadOutcome outcome;
    outcome.events = host.events;
    outcome.imageCount = state->imageCount;
    for (const auto& slot : state->playlist) {
        // Empty slots are recorded as (none), so two runs must match slot for slot, empty ones
        // included.
        outcome.names.push_back(slot ? slot->name : "(none)");
        if (slot)
            outcome.pixels.emplace_back(slot->pixels(), slot->pixels() + ImageSlot::kPixelBytes);
    }
    return outcome;
}

TEST_F(FolderOpen, DecodingAheadGivesTheSameOutcomeAsOneAtATime)
{
    // Pictures of two sizes, so that each worker's resampler builds tables for both.
    const std::string mixed = pictureFolder("mixed", 9, {6});
    fs::copy_file(shared_fixtures::file("slot-small.png"), fs::path(mixed) / "p4.png");
    fs::remove(fs::path(mixed) / "p4.jpg");
    // A stop at step 4 leaves three loaded; the whole folder of seven loads completely.
    const struct {
        const char* what;
        std::string folder;
        int closeAtStep;
        int loaded;
    } cases[] = {
        {"a failure in the middle", mixed, 0, 5},
        {"a stop requested", pictureFolder("stopped", 9), 4, 3},
        {"all loaded", pictureFolder("whole", 7), 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Zero workers gives the reference; 1, 2 and 4 workers must match it in every recorded
        // detail, the host calls included.
        const LoadOutcome serial = loadOutcome(c.folder, 0, c.closeAtStep);
        EXPECT_EQ(serial.imageCount, c.loaded);
        for (int workers : {1, 2, 4}) {
            SCOPED_TRACE("workers " + std::to_string(workers));
            const LoadOutcome parallel = loadOutcome(c.folder, workers, c.closeAtStep);
            EXPECT_EQ(parallel.events, serial.events);
            EXPECT_EQ(parallel.imageCount, serial.imageCount);
            EXPECT_EQ(parallel.names, serial.names);
            EXPECT_TRUE(parallel.pixels == serial.pixels);
        }
    }
}

}  // namespace

namespace {

TEST_F(FolderOpen, UnusableListFileOrPathsTooLongForASlot)
{
    // A "rolvex.csv" that is a folder cannot be read as the list: the listing is used.
    const std::string listed = pictureFolder("listed", 2);
    fs::create_directories(fs::path(listed) / "rolvex.csv");
    RecordingHost host;
    openFolderPath(*state_, list_, host, listed, 0);
    EXPECT_EQ(state_->csvActive, 0);
    EXPECT_EQ(state_->imageCount, 2);

    // A picture whose path does not fit a slot's 1023-byte name is refused, not cut.
    fs::path deep = root_;
    // Adds 100-byte components until the path reaches 1000 bytes, so with the slash and the
    // 64-byte file name the full path is at least 1065 bytes, past 1023.
    while (deep.string().size() < 1000)
        deep /= std::string(100, 'd');
    fs::create_directories(deep);
    const std::string longName(60, 'n');
    fs::create_symlink(kEarth, deep / (longName + ".jpg"));
    RecordingHost deepHost;
    openFolderPath(*state_, list_, deepHost, deep.string(), 0);
    // This is the same state that held two pictures: a load that fails at its first entry leaves
    // none of them.
    EXPECT_EQ(state_->imageCount, 0);
    EXPECT_EQ(deepHost.events[deepHost.events.size() - 3],
              "notify " + loadErrorNotice(1, longName + ".jpg"));
}

}  // namespace
