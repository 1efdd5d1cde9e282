#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "remote/http_api.h"
#include "remote/remote_access.h"
#include "remote/remote_bridge.h"
#include "remote/remote_commands.h"

class HttpServer;
class LineServer;

// How the remote is asked for on the command line.
struct RemoteSettings {
    std::optional<ListenAddress> http;
    std::optional<ListenAddress> lines;
    // Empty: no token.
    std::string token;

    bool enabled() const { return http || lines; }
};

// Refuses what must not start: an address that is not loopback without a token. Empty
// when the settings may be used, else the reason.
std::string checkRemoteSettings(const RemoteSettings& settings);

// The remote control of one player: its servers and the main thread's side of the bridge.
// Lives as long as the process once started.
class RemoteControl final : public RemoteBackend {
public:
    RemoteControl();
    ~RemoteControl() override;

    // Starts the servers the settings ask for. False, with `error` saying why, when one cannot
    // start (the others are stopped again).
    bool start(const RemoteSettings& settings, std::string& error);
    void stop();

    // Main thread, once per pass: runs the commands and thumbnail requests that wait, with
    // `host` (see runRemoteCommand).
    void serveCommands(PlayerState& state, CommandHost& host,
                       const std::function<std::vector<std::string>()>& takeNotices);
    // Main thread: true when the frame being drawn should be captured for a snapshot.
    bool snapshotWanted() const;
    // Main thread, after drawing: hands the captured frame to whoever waits (nullopt: no
    // frame is drawn now, the view is hidden).
    void serveSnapshot(const std::function<std::optional<RemotePicture>()>& capture);
    // Main thread, after each pass: the frame rate and the events.
    void passDone(const PlayerState& state, double seconds, bool frameDrawn);

    double framesPerSecond() const { return meter_.framesPerSecond(); }
    RemoteBridge& bridge() { return bridge_; }

    // RemoteBackend: a server thread's request, answered on the main thread.
    RemoteResult request(const RemoteRequest& request) override;

private:
    RemoteBridge bridge_;
    RemoteToken token_;
    RateLimiter httpLimiter_{50.0, 200.0};
    std::unique_ptr<HttpApi> api_;
    std::unique_ptr<HttpServer> http_;
    std::unique_ptr<LineServer> lines_;
    FrameRateMeter meter_;
    RemoteEventWatcher watcher_;

    // The last snapshot, given again to requests that come within kSnapshotReuse, so that
    // many polling clients cost the player one capture.
    std::mutex snapshotMutex_;
    RemoteResult lastSnapshot_;
    std::chrono::steady_clock::time_point lastSnapshotTime_;
};

inline constexpr std::chrono::milliseconds kSnapshotReuse{150};
