#pragma once

#include <string>
#include <utility>
#include <vector>

#include "remote/remote_access.h"
#include "remote/remote_bridge.h"

// The remote's HTTP API, apart from any server: a request in, a response out.
//
//   GET  /                      the web remote page
//   GET  /api/status            the status as JSON
//   POST /api/command           one command line as the body; the OK or ERR line back
//   GET  /api/snapshot.png      the projector frame
//   GET  /api/thumbnail/N.png   list entry N's thumbnail
//   GET  /api/events            server-sent events: a line per change of picture, view, mode
//
// With a token set, every request carries "Authorization: Bearer TOKEN"; the page itself may
// be asked for with ?token=TOKEN, from which it takes the token for its own requests.

struct HttpRequest {
    std::string method;
    std::string path;           // without the query
    std::string queryToken;     // the query's "token" value, if any
    std::string authorization;  // the Authorization header
    std::string body;
    bool bodyTooLarge = false;  // the body was cut at kMaxHttpBodyBytes
    std::string client;         // the peer's address
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // The body is the event stream, sent by the server from the bridge's events.
    bool eventStream = false;
};

inline constexpr std::size_t kMaxHttpBodyBytes = 4096;

// What the API needs of the player: requests answered on the main thread.
class RemoteBackend {
public:
    virtual ~RemoteBackend() = default;
    virtual RemoteResult request(const RemoteRequest& request) = 0;
};

class HttpApi {
public:
    HttpApi(RemoteBackend& backend, const RemoteToken& token, RateLimiter& limiter)
        : backend_(backend), token_(token), limiter_(limiter) {}

    HttpResponse handle(const HttpRequest& request);

private:
    RemoteBackend& backend_;
    const RemoteToken& token_;
    RateLimiter& limiter_;
};

// The web remote page (HTML with its style and script).
const std::string& remotePageHtml();
