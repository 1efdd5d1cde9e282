#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command/command_host.h"
#include "command/commands.h"
#include "remote/command_line.h"
#include "remote/remote_bridge.h"

struct PlayerState;

// The remote's commands carried out on the player: main thread only, through the same
// actions as the panel, the keys and the menu.

// Frames drawn per second over the last second or so.
class FrameRateMeter {
public:
    // One frame drawn at `seconds` (any steady clock).
    void frameDrawn(double seconds);
    double framesPerSecond() const { return rate_; }

private:
    double windowStart_ = -1.0;
    int frames_ = 0;
    double rate_ = 0.0;
};

// Runs one command line on the player and gives the reply. `host` must answer every
// question OK (the remote opens a folder as an operator pressing OK would) and keep its
// notices rather than wait for an operator: `takeNotices` hands them over, and a refused
// action's reply carries the last one.
RemoteReply runRemoteCommand(PlayerState& state, CommandHost& host, const std::string& line,
                             double framesPerSecond,
                             const std::function<std::vector<std::string>()>& takeNotices = {});

// The status report as one JSON object (the "status" command's value); `pattern` is the
// pattern shown in place of the picture, empty when none.
std::string statusJson(const PlayerStatus& status, double framesPerSecond, const std::string& pattern);

// List entry `entry`'s thumbnail (240 x 120 RGBA, top row first); 404 when there is no
// such entry or it has no picture.
RemoteResult entryThumbnail(const PlayerState& state, int entry);

// Watches what the remote reports as events and publishes a line per change: "picture N
// NAME" (N is -1 in FILE mode), "view panel|projector", "mode FILE|FOLDER".
class RemoteEventWatcher {
public:
    void check(const PlayerState& state, RemoteBridge& bridge);

private:
    bool started_ = false;
    PlayerMode mode_ = PlayerMode::File;
    FrontView view_ = FrontView::Panel;
    int current_ = -1;
    std::string file_;
    uint64_t generation_ = 0;
    int loaded_ = 0;
};
