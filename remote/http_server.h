#pragma once

#include <atomic>
#include <string>

#include "remote/http_api.h"

struct MHD_Daemon;

// Serves an HttpApi over HTTP/1.1 with libmicrohttpd: one thread per connection, at most
// kMaxConnections connections (kMaxConnectionsPerClient from one address), idle
// connections closed after kIdleSeconds, request headers capped in size. A client that
// stalls holds only its own thread; the player never waits for it.
class HttpServer {
public:
    static constexpr unsigned kMaxConnections = 16;
    static constexpr unsigned kMaxConnectionsPerClient = 10;
    static constexpr unsigned kMaxEventStreams = 6;
    static constexpr unsigned kIdleSeconds = 20;

    HttpServer(HttpApi& api, RemoteBridge& bridge) : api_(api), bridge_(bridge) {}
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    ~HttpServer();

    // Listens on `address`; false, with `error` saying why, when it cannot.
    bool start(const ListenAddress& address, std::string& error);
    void stop();

    // For the server's callbacks.
    HttpApi& api() { return api_; }
    RemoteBridge& bridge() { return bridge_; }
    std::atomic<unsigned>& eventStreams() { return eventStreams_; }

private:
    HttpApi& api_;
    RemoteBridge& bridge_;
    MHD_Daemon* daemon_ = nullptr;
    std::atomic<unsigned> eventStreams_{0};
};
