/*
 * Runs the remote control's servers and the main thread's side of the bridge between them and the
 * player. Server threads call request, which hands work to the bridge and waits for the answer.
 * Once per pass the main loop drains the bridge with serveCommands. When snapshotWanted is true it
 * also calls serveSnapshot after drawing, and each pass ends with passDone, which feeds the
 * frame-rate meter and the event watcher. Snapshots are captured, encoded as PNG and kept briefly
 * for reuse under snapshotMutex_.
 */
#include "remote/remote_control.h"

#include "platform/tcp_socket.h"
#include "remote/http_server.h"
#include "remote/line_server.h"
#include "remote/png_encode.h"

std::string checkRemoteSettings(const RemoteSettings& settings)
{
    // Both addresses are checked; the first non-loopback one without a token gives the reason.
    for (const std::optional<ListenAddress>* address : {&settings.http, &settings.lines}) {
        if (*address && !isLoopbackHost((*address)->host) && settings.token.empty())
            return "the remote control may listen on " + (*address)->host +
                   " only with a token (--remote-token-file FILE); without one it listens on loopback only";
    }
    return {};
}

RemoteControl::RemoteControl() = default;

RemoteControl::~RemoteControl()
{
    stop();
}

bool RemoteControl::start(const RemoteSettings& settings, std::string& error)
{
    // A refused setting ends start before anything is created.
    error = checkRemoteSettings(settings);
    if (!error.empty())
        return false;
    token_ = RemoteToken(settings.token);
    // The API object is made whether or not HTTP is asked for.
    api_ = std::make_unique<HttpApi>(*this, token_, httpLimiter_);
    if (settings.http) {
        http_ = std::make_unique<HttpServer>(*api_, bridge_);
        if (!http_->start(*settings.http, error)) {
            http_.reset();
            return false;
        }
    }
    if (settings.lines) {
        lines_ = std::make_unique<LineServer>(bridge_, token_);
        if (!lines_->start(*settings.lines, error)) {
            lines_.reset();
            // The HTTP server may already be running; stop shuts it before the failure is
            // reported.
            stop();
            return false;
        }
    }
    return true;
}

void RemoteControl::stop()
{
    bridge_.stop();
    if (http_)
        http_->stop();
    if (lines_)
        lines_->stop();
}

void RemoteControl::serveCommands(PlayerState& state, CommandHost& host,
                                  const std::function<std::vector<std::string>()>& takeNotices)
{
    // Serves every waiting request except snapshots, which stay queued for serveSnapshot after the
    // frame is drawn.
    bridge_.serve([](RemoteRequest::Kind kind) { return kind != RemoteRequest::Kind::Snapshot; },
                  [&](const RemoteRequest& request) -> RemoteResult {
                      if (request.kind == RemoteRequest::Kind::Thumbnail)
                          return entryThumbnail(state, request.entry);
                      return {runRemoteCommand(state, host, request.line, meter_.framesPerSecond(), takeNotices), {}};
                  });
}

bool RemoteControl::snapshotWanted() const
{
    return bridge_.waiting(RemoteRequest::Kind::Snapshot);
}

void RemoteControl::serveSnapshot(const std::function<std::optional<RemotePicture>()>& capture)
{
    // result lives across the calls of this one serve, so capture runs at most once, and not at
    // all when no snapshot waits.
    std::optional<RemoteResult> result;
    bridge_.serve([](RemoteRequest::Kind kind) { return kind == RemoteRequest::Kind::Snapshot; },
                  [&](const RemoteRequest&) -> RemoteResult {
                      // Every snapshot request waiting now shares one capture.
                      if (!result) {
                          std::optional<RemotePicture> picture = capture();
                          result = picture ? RemoteResult{RemoteReply::ok(), std::move(*picture)}
                                           : RemoteResult{RemoteReply::error(kBusy, "no frame is drawn now"), {}};
                      }
                      return *result;
                  });
}

void RemoteControl::passDone(const PlayerState& state, double seconds, bool frameDrawn)
{
    if (frameDrawn)
        meter_.frameDrawn(seconds);
    watcher_.check(state, bridge_);
}

RemoteResult RemoteControl::request(const RemoteRequest& request)
{
    // Commands and thumbnails go straight to the bridge, waiting up to kCommandPatience.
    if (request.kind != RemoteRequest::Kind::Snapshot)
        return bridge_.call(request, kCommandPatience);
    // One capture and one encoding serve every client asking within kSnapshotReuse: clients
    // that come meanwhile wait for this one rather than asking the player again.
    std::lock_guard lock(snapshotMutex_);
    // Holding the mutex through the call makes a second client wait; it then reuses the fresh
    // snapshot if it is under 150 ms old. A set png pointer marks a usable snapshot.
    if (lastSnapshot_.png && std::chrono::steady_clock::now() - lastSnapshotTime_ < kSnapshotReuse)
        return lastSnapshot_;
    RemoteResult result = bridge_.call(request, std::chrono::milliseconds(2000));
    // Failures are returned without being stored, so the next request asks the player again.
    if (!result.reply.isOk())
        return result;
    std::optional<std::string> png = encodePng(result.picture);
    if (!png)
        return {RemoteReply::error(kBusy, "the picture could not be encoded"), {}, nullptr};
    // The PNG is held through a shared pointer to const, so every returned copy points at the same
    // bytes.
    lastSnapshot_ = {RemoteReply::ok(), {}, std::make_shared<const std::string>(std::move(*png))};
    lastSnapshotTime_ = std::chrono::steady_clock::now();
    return lastSnapshot_;
}
