// The remote's commands on a player state without windows: each command's reply and the
// status it leaves, the thumbnails and the events a watcher receives.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "command/plain_host.h"
#include "core/player_state.h"
#include "playback/test_pattern.h"
#include "remote/remote_commands.h"
#include "tests/fixtures/shared_fixtures.h"

namespace {

// Bundles a player state with the test pattern in its single-image slot and a plain command host,
// so each test can drive the state through the same command entry point the remote uses.
struct RemotePlayer {
    PlayerState state;
    PlainCommandHost host{"remote test: "};

    RemotePlayer() { putTestPattern(state.singleImage); }

    std::string run(const std::string& line)
    {
        // The 42.0 reappears as framesPerSecond in the status checked below. Each call of the
        // lambda hands over the host's notices collected so far and empties the list through
        // std::exchange, so a later call returns only notices raised since.
        return runRemoteCommand(state, host, line, 42.0, [this] { return std::exchange(host.notices, {}); }).line();
    }
    nlohmann::json status()
    {
        const std::string reply = run("status");
        // rfind with position 0 only matches at the start, so this is a prefix test; a status
        // reply must be "OK " followed by a JSON object.
        EXPECT_EQ(reply.rfind("OK {", 0), 0u) << reply;
        // substr(3) drops "OK " and leaves the object for the JSON parser.
        return nlohmann::json::parse(reply.substr(3));
    }
};

// A folder of three small pictures the folder listing plays, named in playing order.
std::string pictureFolder()
{
    // create_directories does not fail when the folder already exists, and overwrite_existing on
    // each copy lets the test run again over files left from an earlier run.
    const std::string folder = ::testing::TempDir() + "/remote-pictures";
    std::filesystem::create_directories(folder);
    const char* sources[] = {"slot-small.png", "slot-other.png", "slot-grey_small.jpg"};
    const char* names[] = {"1-small.png", "2-other.png", "3-grey.jpg"};
    for (int i = 0; i < 3; ++i)
        std::filesystem::copy_file(shared_fixtures::file(sources[i]), folder + "/" + names[i],
                                   std::filesystem::copy_options::overwrite_existing);
    return folder;
}

}  // namespace

TEST(RemoteCommands, EachCommandsReplyAndTheStatusItLeaves)
{
    RemotePlayer player;
    nlohmann::json status = player.status();
    // The starting status: a fresh player is in FILE mode on the panel view with no CSV and no
    // pattern.
    EXPECT_EQ(status["mode"], "FILE");
    EXPECT_EQ(status["view"], "panel");
    EXPECT_EQ(status["framesPerSecond"], 42.0);
    EXPECT_EQ(status["csv"], false);
    EXPECT_TRUE(status["pattern"].is_null());

    struct Case {
        const char* line;
        const char* reply;
        // A null field means the command leaves nothing to check in the status, as for refused
        // selections and unknown commands.
        const char* field;       // status field to look at, or null
        const char* expected;    // its JSON after the command
    };
    // The cases run in order on one player, so every expected value builds on the lines before:
    // the refused rotation 181 leaves the earlier [5,-6,7], "rest" then makes the angles read that
    // same [5,-6,7], and the following status reads the rates as zeros. Each refusal is followed
    // by a status check showing the previous value unchanged.
    const Case cases[] = {
        {"angles 10 -20 30.5", "OK", "angles", "[10.0,-20.0,30.5]"},
        {"rates 1 2 3", "OK", "rates", "[1.0,2.0,3.0]"},
        {"rotation 5 -6 7", "OK", "rotation", "[5.0,-6.0,7.0]"},
        // The tilt sliders reach from -180 to 180; a refused value changes nothing.
        {"rotation 181 0 0", "ERR 400 value out of range", "rotation", "[5.0,-6.0,7.0]"},
        {"rest", "OK", "angles", "[5.0,-6.0,7.0]"},
        {"status", nullptr, "rates", "[0.0,0.0,0.0]"},
        {"return-time 2.5", "OK", "returnTime", "2.5"},
        {"return-time -1", "ERR 400 value out of range", "returnTime", "2.5"},
        {"calibration-x 4 1.05", "OK", "calibrationX", "[4.0,1.05]"},
        {"calibration-y -3 0.95", "OK", "calibrationY", "[-3.0,0.95]"},
        {"projector-calibration 12 -7", "OK", "projectorCalibration", "[12.0,-7.0]"},
        {"projector-calibration 1e300 0", "ERR 400 value out of range", "projectorCalibration", "[12.0,-7.0]"},
        {"seconds-per-image 4", "OK", "secondsPerImage", "4.0"},
        {"seconds-per-image -4", "ERR 400 value out of range", "secondsPerImage", "4.0"},
        {"angles nan 0 0", "ERR 400 not a finite number: nan", "angles", "[5.0,-6.0,7.0]"},
        {"project", "OK", "view", "\"projector\""},
        {"panel", "OK", "view", "\"panel\""},
        {"pattern graticule", "OK", "pattern", "\"graticule\""},
        {"pattern off", "OK", "pattern", "null"},
        {"pattern stripes", "ERR 400 unknown pattern: stripes", "pattern", "null"},
        {"next", "ERR 409 not available now", "mode", "\"FILE\""},
        {"select 0", "ERR 404 no such entry", nullptr, nullptr},
        {"select 1.5", "ERR 400 not an entry number", nullptr, nullptr},
        {"open-file /no/such/picture.jpg", "ERR 404 no such file", "mode", "\"FILE\""},
        {"open-folder /no/such/folder", "ERR 404 no such folder", "mode", "\"FILE\""},
        {"fly", "ERR 400 unknown command: fly", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string reply = player.run(c.line);
        // A null reply skips the check, as for "status", whose reply is the JSON object itself.
        if (c.reply) {
            EXPECT_EQ(reply, c.reply);
        }
        if (c.field) {
            EXPECT_EQ(player.status()[c.field].dump(), c.expected);
        }
    }
}

TEST(RemoteCommands, FolderPicturesSelectionThumbnailsAndEvents)
{
    // The picture folder copies its pictures from the shared fixtures, so the test stops here if
    // they cannot be found.
    ASSERT_FALSE(shared_fixtures::folder().empty());
    RemotePlayer player;
    RemoteBridge bridge;
    RemoteEventWatcher watcher;
    // The same next is passed to every later waitForEvents; since the events after the view change
    // start with "view projector" rather than repeating "mode FOLDER", each wait moves it past the
    // events it returns.
    uint64_t next = bridge.nextEventNumber();
    watcher.check(player.state, bridge);
    EXPECT_TRUE(bridge.waitForEvents(next, std::chrono::milliseconds(0)).empty()) << "the first look only remembers";

    const std::string folder = pictureFolder();
    // The number after OK is the count of pictures found, matching the three entries and "loaded"
    // checked next.
    EXPECT_EQ(player.run("open-folder \"" + folder + "\""), "OK 3");
    nlohmann::json status = player.status();
    EXPECT_EQ(status["mode"], "FOLDER");
    EXPECT_EQ(status["entries"].dump(), R"(["1-small.png","2-other.png","3-grey.jpg"])");
    EXPECT_EQ(status["loaded"], 3);
    watcher.check(player.state, bridge);
    // A wait of zero milliseconds returns only what the watcher has already published.
    const std::vector<std::string> opened = bridge.waitForEvents(next, std::chrono::milliseconds(0));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "mode FOLDER");
    // The picture event also carries the entry's name; only the index prefix is checked here.
    EXPECT_EQ(opened[1].rfind("picture 0 ", 0), 0u) << opened[1];

    EXPECT_EQ(player.run("select 2"), "OK 2");
    EXPECT_EQ(player.status()["selected"], 2);
    // With three entries the valid indices are 0 to 2, so 3 is refused as not found.
    EXPECT_EQ(player.run("select 3"), "ERR 404 no such entry");
    EXPECT_EQ(player.run("project"), "OK");
    EXPECT_EQ(player.status()["current"], 2) << "the projector view plays from the selection";
    // From entry 2 of 3, next wraps to 0, and prev then goes back to 2.
    EXPECT_EQ(player.run("next"), "OK 0") << "next wraps at the end";
    EXPECT_EQ(player.run("prev"), "OK 2");
    watcher.check(player.state, bridge);
    const std::vector<std::string> moved = bridge.waitForEvents(next, std::chrono::milliseconds(0));
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.front(), "view projector");
    EXPECT_EQ(moved.back(), "picture 2 \"3-grey.jpg\"");

    // The thumbnail is 240 by 120 with four bytes per pixel, so 240 * 120 * 4 = 115200 bytes.
    const RemoteResult thumbnail = entryThumbnail(player.state, 1);
    ASSERT_TRUE(thumbnail.reply.isOk());
    EXPECT_EQ(thumbnail.picture.width, 240);
    EXPECT_EQ(thumbnail.picture.height, 120);
    EXPECT_EQ(thumbnail.picture.pixels.size(), 240u * 120u * 4u);
    EXPECT_EQ(entryThumbnail(player.state, 3).reply.code, kNotFound);
    EXPECT_EQ(entryThumbnail(player.state, -1).reply.code, kNotFound);

    // A file opened from afar switches to FILE mode as the operator's FILE button does.
    EXPECT_EQ(player.run("open-file \"" + folder + "/2-other.png\""), "OK");
    status = player.status();
    EXPECT_EQ(status["mode"], "FILE");
    EXPECT_EQ(status["file"], folder + "/2-other.png");

    // A picture that cannot be read: the reply carries the notice the panel would show.
    const std::string broken = folder + "/broken.png";
    // A file with a picture's extension but text content, so opening it fails while reading rather
    // than at the path check.
    FILE* file = std::fopen(broken.c_str(), "wb");
    std::fputs("not a picture", file);
    std::fclose(file);
    const std::string reply = player.run("open-file \"" + broken + "\"");
    EXPECT_EQ(reply.rfind("ERR 422 ", 0), 0u) << reply;
    EXPECT_NE(reply.find("broken.png"), std::string::npos) << reply;
    // remove_all takes the copied pictures and the broken file with the folder.
    std::filesystem::remove_all(folder);
}

// statusJson must produce parseable JSON for any name: a quote and a newline inside entries, and
// the bytes \xff and \xfe in the file name, which are not valid UTF-8 and would make the parser
// throw if written through unchanged.
TEST(RemoteCommands, StatusJsonStaysValidForAnyFileName)
{
    PlayerStatus status;
    status.imageFile = "/pictures/\xff\xfe.jpg";
    status.entries = {"a\"b.png", "new\nline.png"};
    const nlohmann::json json = nlohmann::json::parse(statusJson(status, 0.0, ""));
    EXPECT_EQ(json["entries"][0], "a\"b.png");
    EXPECT_EQ(json["entries"][1], "new\nline.png");
    // Only a non-empty file field is required, not any particular spelling of the invalid bytes.
    EXPECT_FALSE(json["file"].get<std::string>().empty());
}
