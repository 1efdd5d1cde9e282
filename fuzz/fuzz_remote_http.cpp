// libFuzzer entry point for the remote's HTTP API: the input holds a request's method, path,
// query token, Authorization header and body, separated by NUL bytes. Whatever comes, the
// answer is a known status, and nothing reaches the player without the token.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "remote/http_api.h"

namespace {

class CountingBackend final : public RemoteBackend {
public:
    RemoteResult request(const RemoteRequest& request) override
    {
        ++requests;
        if (request.kind == RemoteRequest::Kind::Command)
            return {RemoteReply::ok("{}"), {}};
        RemotePicture picture;
        picture.width = 2;
        picture.height = 2;
        picture.channels = 4;
        picture.pixels.assign(16, 7);
        return {RemoteReply::ok(), picture};
    }
    int requests = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && fields.size() < 5)
            fields.emplace_back();
        else
            fields.back() += char(data[i]);
    }
    fields.resize(5);
    static const RemoteToken token("fuzz-token");
    static RateLimiter limiter(1e9, 1e9);
    CountingBackend backend;
    HttpApi api(backend, token, limiter);
    HttpRequest request;
    request.method = fields[0];
    request.path = fields[1];
    request.queryToken = fields[2];
    request.authorization = fields[3];
    request.body = fields[4];
    request.bodyTooLarge = request.body.size() > kMaxHttpBodyBytes;
    request.client = "127.0.0.1";
    const HttpResponse response = api.handle(request);
    static const int known[] = {200, 400, 401, 404, 405, 409, 413, 422, 503};
    bool isKnown = false;
    for (int status : known)
        isKnown = isKnown || status == response.status;
    if (!isKnown)
        std::abort();
    // The header's scheme is matched without regard to case and trailing spaces are dropped.
    std::string header = request.authorization;
    while (!header.empty() && header.back() == ' ')
        header.pop_back();
    for (size_t i = 0; i < header.size() && i < 7; ++i)
        header[i] = char(std::tolower(uint8_t(header[i])));
    const bool hasToken = header == "bearer fuzz-token" || request.queryToken == "fuzz-token";
    if (backend.requests > 0 && !hasToken)
        std::abort();
    return 0;
}
