#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Who may drive the player from afar, and how fast.

// The shared secret of the remote, from the first line of a token file; empty when none is
// set (then only loopback addresses may be served).
class RemoteToken {
public:
    RemoteToken() = default;
    explicit RemoteToken(std::string token) : token_(std::move(token)) {}

    bool isSet() const { return !token_.empty(); }
    // True when no token is set, or `given` is the token. Takes the same time whatever the
    // given text shares with the token, so the comparison reveals nothing of it.
    bool admits(std::string_view given) const;

private:
    std::string token_;
};

// Reads a token file: its first line, without line end and surrounding blanks. Nullopt,
// with `error` saying why, when the file cannot be read or its first line is empty.
std::optional<std::string> readTokenFile(const std::string& path, std::string& error);

// A listening address given as [ADDR:]PORT; ADDR defaults to 127.0.0.1 and may be an IPv6
// address in brackets.
struct ListenAddress {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
};
std::optional<ListenAddress> parseListenAddress(std::string_view text);

// Requests per client: a bucket of `burst` requests that refills at `perSecond`.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    RateLimiter(double perSecond, double burst) : perSecond_(perSecond), burst_(burst) {}

    // Takes one request of `client` at `now`; false when the client has used up its bucket.
    bool admit(const std::string& client, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double level = 0.0;
        Clock::time_point updated;
    };
    double perSecond_;
    double burst_;
    std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
};
