/*
 * Serves the HttpApi through libmicrohttpd, which calls onRequest several times per request: once
 * with the headers, then once per piece of body, then a last time with none, when the gathered
 * Upload becomes an HttpRequest for HttpApi::handle. A plain reply is copied into a library
 * response by answer. An event-stream reply instead gets a callback response, whose readEvents
 * pulls lines from the RemoteBridge on the connection's own thread. Each Upload sits in the
 * library's per-request slot until onRequestEnd frees it. Each EventStream lives until endEvents,
 * which also gives back its place in the server's stream count.
 */
#include "remote/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace {

// What one request gathers between the library's calls: its body so far.
struct Upload {
    std::string body;
    bool tooLarge = false;
};

// One event stream: the events not yet sent, and where in the bridge's events it stands.
struct EventStream {
    HttpServer* server = nullptr;
    uint64_t next = 0;
    std::string waiting;
};

// Falls back to "unknown" when the library gives no address or the family is neither IPv4 nor
// IPv6; text starts zeroed so that an untouched buffer reads as empty.
std::string peerAddress(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return "unknown";
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text[0] ? text : "unknown";
}

std::string connectionValue(MHD_Connection* connection, MHD_ValueKind kind, const char* key)
{
    const char* value = MHD_lookup_connection_value(connection, kind, key);
    return value ? value : "";
}

// Called by the library whenever the connection can take more bytes; returning the byte count
// sends them, and END_OF_STREAM closes the response.
ssize_t readEvents(void* context, uint64_t, char* buffer, size_t capacity)
{
    auto& stream = *static_cast<EventStream*>(context);
    RemoteBridge& bridge = stream.server->bridge();
    if (stream.waiting.empty()) {
        // A comment line now and then keeps proxies and the idle time-out from closing the
        // stream while nothing happens.
        const std::vector<std::string> lines = bridge.waitForEvents(stream.next, std::chrono::seconds(5));
        if (bridge.stopping())
            return MHD_CONTENT_READER_END_OF_STREAM;
        if (lines.empty())
            stream.waiting = ": waiting\n\n";
        for (const std::string& line : lines)
            stream.waiting += "data: " + line + "\n\n";
    }
    // Sends what fits and keeps the rest: with 1500 bytes waiting and a capacity of 1024, 1024 go
    // now and the other 476 go on the next call without waiting for events.
    const std::size_t count = std::min(capacity, stream.waiting.size());
    std::memcpy(buffer, stream.waiting.data(), count);
    stream.waiting.erase(0, count);
    return ssize_t(count);
}

// Called by the library once the stream response is done with, and by startEvents when no response
// could be made.
void endEvents(void* context)
{
    auto* stream = static_cast<EventStream*>(context);
    --stream->server->eventStreams();
    delete stream;
}

MHD_Result answer(MHD_Connection* connection, const HttpResponse& reply)
{
    // MUST_COPY lets the reply and its body go away as soon as this returns.
    MHD_Response* response = MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    // Queuing takes its own hold on the response, so dropping ours right after leaves it alive
    // until it is sent.
    const MHD_Result queued = MHD_queue_response(connection, unsigned(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result startEvents(MHD_Connection* connection, HttpServer& server, const HttpResponse& reply)
{
    // Counting up before checking means two requests at once can never both take the last place;
    // the one that goes over counts back down and is answered busy.
    if (++server.eventStreams() > HttpServer::kMaxEventStreams) {
        --server.eventStreams();
        HttpResponse busy;
        busy.status = kBusy;
        busy.body = RemoteReply::error(kBusy, "too many event streams").line() + "\n";
        return answer(connection, busy);
    }
    // The stream starts at the next event published, so a new watcher gets no old ones; the
    // opening comment line goes out at once, before any wait.
    auto* stream = new EventStream{&server, server.bridge().nextEventNumber(), ": events\n\n"};
    MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 1024, readEvents, stream, endEvents);
    if (!response) {
        endEvents(stream);
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result onRequest(void* context, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char* uploadData, size_t* uploadSize, void** requestContext)
{
    auto& server = *static_cast<HttpServer*>(context);
    // The first call brings only the headers; returning YES after making the Upload asks the
    // library for the body.
    if (!*requestContext) {
        *requestContext = new Upload;
        return MHD_YES;
    }
    auto& upload = *static_cast<Upload*>(*requestContext);
    // Once the total would pass kMaxHttpBodyBytes, further pieces are dropped and only flagged,
    // leaving handle to answer; a zero uploadSize tells the library the piece was taken.
    if (*uploadSize != 0) {
        if (upload.body.size() + *uploadSize > kMaxHttpBodyBytes)
            upload.tooLarge = true;
        else
            upload.body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }

    HttpRequest request;
    request.method = method;
    request.path = url;
    request.queryToken = connectionValue(connection, MHD_GET_ARGUMENT_KIND, "token");
    request.authorization = connectionValue(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    request.body = std::move(upload.body);
    request.bodyTooLarge = upload.tooLarge;
    request.client = peerAddress(connection);
    const HttpResponse reply = server.api().handle(request);
    if (reply.eventStream)
        return startEvents(connection, server, reply);
    return answer(connection, reply);
}

void onRequestEnd(void*, MHD_Connection*, void** requestContext, MHD_RequestTerminationCode)
{
    delete static_cast<Upload*>(*requestContext);
    *requestContext = nullptr;
}

}  // namespace

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start(const ListenAddress& address, std::string& error)
{
    sockaddr_storage socketAddress{};
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD;
    // Only IP addresses are bound; "localhost" is the one name accepted, taken as the IPv4
    // loopback.
    const std::string host = address.host == "localhost" ? "127.0.0.1" : address.host;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&socketAddress);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&socketAddress);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(address.port);
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(address.port);
        flags |= MHD_USE_IPv6;
    } else {
        error = "not an IP address: " + address.host;
        return false;
    }
    // The 32 KiB memory limit per connection caps the request headers, and onRequestEnd runs at
    // the end of every request to free its Upload.
    daemon_ = MHD_start_daemon(flags, address.port, nullptr, nullptr, onRequest, this,
                               MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&socketAddress),
                               MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,
                               MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxConnectionsPerClient,
                               MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
                               MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(32 * 1024),
                               MHD_OPTION_NOTIFY_COMPLETED, onRequestEnd, nullptr,
                               MHD_OPTION_END);
    if (!daemon_) {
        error = "cannot serve HTTP on " + address.host + " port " + std::to_string(address.port) +
                " (address in use or not this machine's)";
        return false;
    }
    return true;
}

void HttpServer::stop()
{
    if (daemon_) {
        // Stopping the bridge first wakes every stream waiting in waitForEvents, which then ends
        // its stream, so stopping the daemon need not wait out their time-outs.
        bridge_.stop();
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
}
