/*
 * Answers the remote's HTTP requests. HttpApi::handle first authenticates, rate-limits and
 * size-checks each request, then routes it by path: the page, the status, command and picture
 * routes, which pass work to the backend as a RemoteRequest, and the event stream. The helpers
 * turn RemoteReply values into responses, errorResponse adding the headers a 401 or 503 calls for,
 * pictureResponse producing PNG bodies.
 */
#include "remote/http_api.h"

#include <cctype>
#include <charconv>

#include "remote/png_encode.h"

namespace {

// Every plain-text body ends with a newline.
HttpResponse textResponse(int status, std::string text)
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(text);
    response.body += '\n';
    return response;
}

HttpResponse errorResponse(const RemoteReply& reply)
{
    HttpResponse response = textResponse(reply.code, reply.line());
    // WWW-Authenticate names the scheme a client should retry with; Retry-After asks it to wait
    // one second before resending.
    if (reply.code == kNotAuthenticated)
        response.headers.emplace_back("WWW-Authenticate", "Bearer");
    if (reply.code == kBusy)
        response.headers.emplace_back("Retry-After", "1");
    return response;
}

HttpResponse pictureResponse(const RemoteResult& result)
{
    if (!result.reply.isOk())
        return errorResponse(result.reply);
    // A PNG already supplied by the backend is taken as it is; otherwise the picture is encoded
    // here, and a failed encoding becomes a 503.
    std::optional<std::string> png = result.png ? std::optional<std::string>(*result.png) : encodePng(result.picture);
    if (!png)
        return errorResponse(RemoteReply::error(kBusy, "the picture could not be encoded"));
    HttpResponse response;
    response.contentType = "image/png";
    response.body = std::move(*png);
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

std::string bearerToken(const std::string& authorization)
{
    constexpr std::string_view scheme = "Bearer ";
    if (authorization.size() < scheme.size())
        return {};
    // The scheme is matched without regard to case and trailing spaces are stripped, so "bearer
    // abc  " yields "abc"; anything else yields an empty token.
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(uint8_t(authorization[i])) != std::tolower(uint8_t(scheme[i])))
            return {};
    std::string token = authorization.substr(scheme.size());
    while (!token.empty() && token.back() == ' ')
        token.pop_back();
    return token;
}

// The N of "/api/thumbnail/N.png"; -1 when the path is not of that form.
int thumbnailEntry(std::string_view path)
{
    constexpr std::string_view prefix = "/api/thumbnail/";
    constexpr std::string_view suffix = ".png";
    // At least one character must sit between prefix and suffix; from_chars must read all of it,
    // so "1a" fails, a leading minus parses but is refused by entry < 0, and a number too big for
    // int gives an error status.
    if (path.size() <= prefix.size() + suffix.size() || path.substr(0, prefix.size()) != prefix ||
        path.substr(path.size() - suffix.size()) != suffix)
        return -1;
    const std::string_view digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    int entry = -1;
    const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), entry);
    if (status != std::errc() || end != digits.data() + digits.size() || entry < 0)
        return -1;
    return entry;
}

}  // namespace

HttpResponse HttpApi::handle(const HttpRequest& request)
{
    const std::string& path = request.path;
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";

    // The page may carry the token in its address; everything else in the header.
    const bool pageRequest = get && (path == "/" || path == "/index.html");
    // The query-string token counts only for the page; every API path needs the Authorization
    // header.
    const bool authenticated = token_.admits(bearerToken(request.authorization)) ||
                               (pageRequest && !request.queryToken.empty() && token_.admits(request.queryToken));
    if (!authenticated)
        return errorResponse(RemoteReply::error(kNotAuthenticated, "not authenticated"));
    // Only authenticated requests reach the limiter, and the body size is judged only after both
    // checks.
    if (!limiter_.admit(request.client))
        return errorResponse(RemoteReply::error(kBusy, "too many requests"));
    if (request.bodyTooLarge)
        return errorResponse(RemoteReply::error(kTooLong, "request too large"));

    if (pageRequest) {
        HttpResponse response;
        response.contentType = "text/html; charset=utf-8";
        response.body = remotePageHtml();
        response.headers.emplace_back("Cache-Control", "no-store");
        // The page loads nothing from elsewhere, and no other site may frame it.
        response.headers.emplace_back("Content-Security-Policy",
                                      "default-src 'self'; img-src 'self' blob: data:; style-src 'self' "
                                      "'unsafe-inline'; script-src 'self' 'unsafe-inline'; frame-ancestors 'none'");
        response.headers.emplace_back("Referrer-Policy", "no-referrer");
        return response;
    }
    if (path == "/api/status") {
        if (!get)
            return textResponse(405, "ERR 405 use GET");
        const RemoteResult result = backend_.request({RemoteRequest::Kind::Command, "status", -1});
        if (!result.reply.isOk())
            return errorResponse(result.reply);
        HttpResponse response;
        response.contentType = "application/json";
        response.body = result.reply.text;
        response.headers.emplace_back("Cache-Control", "no-store");
        return response;
    }
    if (path == "/api/command") {
        if (!post)
            return textResponse(405, "ERR 405 use POST");
        std::string line = request.body;
        // Trailing CR and LF are trimmed so a body sent with its line end reads as one line; a
        // newline still left means several lines and is refused.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.size() > kMaxCommandLineBytes)
            return errorResponse(RemoteReply::error(kTooLong, "line too long"));
        if (line.find('\n') != std::string::npos)
            return errorResponse(RemoteReply::error(kBadRequest, "one command per request"));
        const RemoteResult result = backend_.request({RemoteRequest::Kind::Command, line, -1});
        HttpResponse response = result.reply.isOk() ? textResponse(200, result.reply.line()) : errorResponse(result.reply);
        return response;
    }
    if (path == "/api/snapshot.png") {
        if (!get)
            return textResponse(405, "ERR 405 use GET");
        return pictureResponse(backend_.request({RemoteRequest::Kind::Snapshot, {}, -1}));
    }
    // A path not of the thumbnail form gives -1 and falls through to the later routes.
    if (const int entry = thumbnailEntry(path); entry >= 0) {
        if (!get)
            return textResponse(405, "ERR 405 use GET");
        return pictureResponse(backend_.request({RemoteRequest::Kind::Thumbnail, {}, entry}));
    }
    if (path == "/api/events") {
        if (!get)
            return textResponse(405, "ERR 405 use GET");
        HttpResponse response;
        response.contentType = "text/event-stream";
        // The body stays empty; the eventStream flag marks the response as a stream, and this
        // handler writes no events.
        response.eventStream = true;
        response.headers.emplace_back("Cache-Control", "no-store");
        return response;
    }
    // Any other path, with any method, gets 404 once the checks above have passed.
    return errorResponse(RemoteReply::error(kNotFound, "no such address"));
}
