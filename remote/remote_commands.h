#pragma once

#include <cstdint>
#include <string>

#include "command/command_host.h"
#include "command/commands.h"
#include "remote/command_line.h"
#include "remote/remote_bridge.h"

struct PlayerState;

// The remote's commands carried out on the player: main thread only, through the same
// actions as the panel, the keys and the menu.

// A host that answers every question OK and leaves everything else to `inner`: the remote
// opens a folder as an operator who presses OK would.
class AnsweringHost final : public CommandHost {
public:
    explicit AnsweringHost(CommandHost& inner) : inner_(inner) {}

    bool ask(const std::string&) override { return true; }
    void notify(const std::string& text) override { inner_.notify(text); }
    void showAbout() override { inner_.showAbout(); }
    void progressShow(int count) override { inner_.progressShow(count); }
    bool progressAdvance(int step) override { return inner_.progressAdvance(step); }
    void progressClose() override { inner_.progressClose(); }
    void progressDestroy() override { inner_.progressDestroy(); }
    std::optional<std::string> chooseImageFile(const std::string& folder) override { return inner_.chooseImageFile(folder); }
    std::optional<std::string> chooseFolder(const std::string& folder) override { return inner_.chooseFolder(folder); }
    void pointerToTabs() override { inner_.pointerToTabs(); }
    void warpPointerLater() override { inner_.warpPointerLater(); }
    void movePointerTo(int x, int y) override { inner_.movePointerTo(x, y); }
    void showPointer(bool show) override { inner_.showPointer(show); }
    ScreenRect globeViewRect() override { return inner_.globeViewRect(); }
    void showPanelWindow() override { inner_.showPanelWindow(); }
    void showProjectorWindow() override { inner_.showProjectorWindow(); }
    void selectTab(int tab) override { inner_.selectTab(tab); }
    ClockReading clock() override { return inner_.clock(); }
    void endProcess(int status) override { inner_.endProcess(status); }

private:
    CommandHost& inner_;
};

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

// What the remote adds to the player beyond the operator's actions.
class RemoteExtensions {
public:
    virtual ~RemoteExtensions() = default;
    // "pattern NAME": shows a built-in pattern ("off" ends it); false for an unknown name.
    virtual bool showPattern(PlayerState& state, const std::string& name) = 0;
    // The pattern shown now; empty when none.
    virtual std::string patternShown(const PlayerState& state) const = 0;
};

// Runs one command line on the player and gives the reply. `host` is the player's host;
// questions are answered OK. `extensions` may be null.
RemoteReply runRemoteCommand(PlayerState& state, CommandHost& host, const std::string& line,
                             double framesPerSecond, RemoteExtensions* extensions);

// The status report as one JSON object (the "status" command's value).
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
