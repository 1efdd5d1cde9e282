#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remote/command_line.h"

// The one road between the remote's server threads and the player. Only the main thread
// touches the player's state: a server thread hands it a request and waits for the result,
// and the main loop runs what waits once per pass. A main thread held up (a question on the
// screen, a folder loading) answers "busy" instead of holding the client for ever.

struct RemoteRequest {
    enum class Kind { Command, Snapshot, Thumbnail };
    Kind kind = Kind::Command;
    std::string line;  // Command: the command line
    int entry = -1;    // Thumbnail: the list entry
};

// A picture the main thread copied out for a server thread to encode.
struct RemotePicture {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int channels = 0;  // 3 RGB or 4 RGBA
    bool bottomRowFirst = false;
};

struct RemoteResult {
    RemoteResult() = default;
    RemoteResult(RemoteReply reply, RemotePicture picture = {}, std::shared_ptr<const std::string> png = nullptr)
        : reply(std::move(reply)), picture(std::move(picture)), png(std::move(png))
    {
    }

    RemoteReply reply;
    RemotePicture picture;
    // The picture already encoded as PNG, when whoever answered did that (shared by every
    // client that asked for the same snapshot).
    std::shared_ptr<const std::string> png;
};

class RemoteBridge {
public:
    explicit RemoteBridge(std::size_t maxWaiting = 32) : maxWaiting_(maxWaiting) {}

    // Server threads. Hands `request` to the main thread and waits for its result. Busy (503)
    // when the main thread does not take it up within `patience`, when too many requests
    // wait already, or when the bridge is stopping. Once taken, the request runs to its end.
    RemoteResult call(RemoteRequest request, std::chrono::milliseconds patience);

    // Main thread. Runs, in arrival order, every waiting request whose kind `accepts`.
    void serve(const std::function<bool(RemoteRequest::Kind)>& accepts,
               const std::function<RemoteResult(const RemoteRequest&)>& run);
    // True when a request of `kind` waits.
    bool waiting(RemoteRequest::Kind kind) const;

    // Events: lines the watchers receive, numbered from 1. The last kEventsKept stay.
    static constexpr std::size_t kEventsKept = 256;
    void publish(std::string line);
    // Waits at most `timeout` for events numbered `next` or later and returns them, moving
    // `next` past them; events already dropped are skipped. Empty on time-out or stop.
    std::vector<std::string> waitForEvents(uint64_t& next, std::chrono::milliseconds timeout);
    // The number the next event will carry.
    uint64_t nextEventNumber() const;

    // Ends every wait; calls answer busy from then on.
    void stop();
    bool stopping() const;

private:
    struct Pending {
        RemoteRequest request;
        enum class Stage { Waiting, Taken, Done, Abandoned } stage = Stage::Waiting;
        RemoteResult result;
    };

    std::size_t maxWaiting_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::condition_variable eventsArrived_;
    std::deque<std::shared_ptr<Pending>> queue_;
    std::deque<std::string> events_;
    uint64_t firstEventNumber_ = 1;
    bool stopping_ = false;
};
