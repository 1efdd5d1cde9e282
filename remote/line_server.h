#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp_socket.h"
#include "remote/remote_access.h"
#include "remote/remote_bridge.h"

// The line protocol for show controllers: UTF-8 lines of at most kMaxCommandLineBytes bytes
// ending in LF (CR LF taken too), one reply line per command. With a token set, the first
// line must be "auth TOKEN". "watch" makes the connection receive the events too, each as a
// line "EVENT ...". A longer line answers "ERR 413" and ends the connection; the ninth
// connection at once is told "ERR 503" and closed.
class LineServer {
public:
    static constexpr int kMaxConnections = 8;

    LineServer(RemoteBridge& bridge, const RemoteToken& token) : bridge_(bridge), token_(token) {}
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;
    ~LineServer();

    bool start(const ListenAddress& address, std::string& error);
    void stop();
    uint16_t port() const { return listener_.port(); }

private:
    void acceptLoop();
    void serveConnection(TcpConnection connection, int number);

    RemoteBridge& bridge_;
    const RemoteToken& token_;
    TcpListener listener_;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> open_{0};
    // Commands per second one connection may send, and the burst it may save up.
    RateLimiter limiter_{30.0, 60.0};
};

// How long a command may wait for the main thread before it is answered busy.
inline constexpr std::chrono::milliseconds kCommandPatience{5000};
