#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The few TCP calls the remote control needs: a listening socket and its connections, each
// the one owner of its descriptor. Every wait is bounded, so no peer can hold a thread for
// longer than the caller allows.

// True for addresses that only this machine can reach: 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(std::string_view host);

class TcpConnection {
public:
    TcpConnection() = default;
    explicit TcpConnection(int descriptor, bool peerIsLoopback)
        : descriptor_(descriptor), peerIsLoopback_(peerIsLoopback) {}
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    ~TcpConnection();

    bool isOpen() const { return descriptor_ >= 0; }
    bool peerIsLoopback() const { return peerIsLoopback_; }

    // What a bounded read found.
    enum class ReadResult { Data, Closed, TimedOut, Failed };
    // Reads what has arrived, at most `capacity` bytes, waiting at most `timeoutMs` for it.
    ReadResult readSome(char* buffer, std::size_t capacity, std::size_t& received, int timeoutMs);
    // Writes all of `data`; false when the peer went away or would not take it within
    // `timeoutMs` in all.
    bool writeAll(std::string_view data, int timeoutMs);
    void close();

private:
    int descriptor_ = -1;
    bool peerIsLoopback_ = false;
};

class TcpListener {
public:
    TcpListener() = default;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener();

    // Listens on `host` (an IPv4 or IPv6 address, or "localhost") and `port` (0: any free
    // port). False, with `error` saying why, when that cannot be done.
    bool open(const std::string& host, uint16_t port, std::string& error);
    // The port actually bound.
    uint16_t port() const { return port_; }
    // Waits at most `timeoutMs` for a connection; an unopened connection when none came.
    TcpConnection accept(int timeoutMs);
    void close();

private:
    int descriptor_ = -1;
    uint16_t port_ = 0;
};
