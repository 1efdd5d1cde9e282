// The remote control's protocol pieces, without a player: command lines, addresses, tokens,
// the rate limit, the bridge between threads, the HTTP API and the line server on loopback.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "remote/command_line.h"
#include "remote/http_api.h"
#include "remote/line_server.h"
#include "remote/remote_access.h"
#include "remote/remote_bridge.h"

using namespace std::chrono_literals;

TEST(RemoteCommandLine, ParsesTheCommandSetAndRefusesWhatIsWrong)
{
    struct Case {
        const char* line;
        // Any other code means the line is refused; every refusal below is a 400.
        int code;  // 200: parsed
        const char* word;
        std::vector<double> numbers;
        std::vector<std::string> paths;
    };
    // Accepted: surrounding spaces, a leading plus sign, exponents, quoted paths with spaces and
    // UTF-8 paths. Refused: wrong argument counts, nan, inf, a value overflowing a double (1e999),
    // hex, a doubled sign, a comma as decimal point, an unterminated quote, text after a closing
    // quote, a control byte, invalid UTF-8, an overlong UTF-8 encoding and a trailing carriage
    // return.
    const Case cases[] = {
        {"status", 200, "status", {}, {}},
        {"  next  ", 200, "next", {}, {}},
        {"angles 10 -20.5 3e1", 200, "angles", {10, -20.5, 30}, {}},
        {"rates +1 0 0", 200, "rates", {1, 0, 0}, {}},
        {"open-file /tmp/a.jpg", 200, "open-file", {}, {"/tmp/a.jpg"}},
        {"open-folder \"/tmp/my pictures/\"", 200, "open-folder", {}, {"/tmp/my pictures/"}},
        {"open-file \"/tmp/地球.jpg\"", 200, "open-file", {}, {"/tmp/地球.jpg"}},
        {"calibration-x 4 1.05", 200, "calibration-x", {4, 1.05}, {}},
        {"select 3", 200, "select", {3}, {}},
        {"", 400, "", {}, {}},
        {"dance", 400, "", {}, {}},
        {"angles 1 2", 400, "", {}, {}},
        {"angles 1 2 3 4", 400, "", {}, {}},
        {"angles nan 0 0", 400, "", {}, {}},
        {"angles inf 0 0", 400, "", {}, {}},
        {"angles 1e999 0 0", 400, "", {}, {}},
        {"angles 0x10 0 0", 400, "", {}, {}},
        {"angles +-1 0 0", 400, "", {}, {}},
        {"angles 1,5 0 0", 400, "", {}, {}},
        {"select three", 400, "", {}, {}},
        {"open-file \"/tmp/open", 400, "", {}, {}},
        {"open-file \"/tmp/a\"b", 400, "", {}, {}},
        {"open-file /tmp/a\x01.jpg", 400, "", {}, {}},
        {"open-file /tmp/\xff.jpg", 400, "", {}, {}},
        {"open-file /tmp/\xc0\xaf.jpg", 400, "", {}, {}},  // overlong '/'
        {"next\r", 400, "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RemoteReply error;
        const std::optional<RemoteCommand> command = parseRemoteCommand(c.line, error);
        if (c.code == 200) {
            ASSERT_TRUE(command) << error.line();
            EXPECT_EQ(command->word, c.word);
            EXPECT_EQ(command->numbers, c.numbers);
            EXPECT_EQ(command->paths, c.paths);
        } else {
            EXPECT_FALSE(command);
            EXPECT_EQ(error.code, c.code);
            EXPECT_EQ(error.line().rfind("ERR 400 ", 0), 0u) << error.line();
        }
    }
    RemoteReply error;
    // With "open-file /" in front, a path of kMaxCommandLineBytes bytes puts the line over the
    // limit, and the length refusal uses kTooLong rather than the 400 of the cases above.
    EXPECT_FALSE(parseRemoteCommand("open-file /" + std::string(kMaxCommandLineBytes, 'a'), error));
    EXPECT_EQ(error.code, kTooLong);
    // A reply line is "OK", "OK" with its value after one space, or "ERR", the code and the
    // message.
    EXPECT_EQ(RemoteReply::ok().line(), "OK");
    EXPECT_EQ(RemoteReply::ok("3").line(), "OK 3");
    EXPECT_EQ(RemoteReply::error(404, "no such entry").line(), "ERR 404 no such entry");
}

TEST(RemoteAccess, ListenAddressesTokensAndRates)
{
    struct AddressCase {
        const char* text;
        bool valid;
        const char* host;
        uint16_t port;
    };
    const AddressCase addresses[] = {
        {"8080", true, "127.0.0.1", 8080},
        {"0.0.0.0:80", true, "0.0.0.0", 80},
        {"localhost:9000", true, "localhost", 9000},
        {"[::1]:9000", true, "::1", 9000},
        {"::1:9000", false, "", 0},
        {"0", false, "", 0},
        {"65536", false, "", 0},
        {"host:", false, "", 0},
        {":80", false, "", 0},
        {"80x", false, "", 0},
        {"[::1]9000", false, "", 0},
    };
    for (const AddressCase& c : addresses) {
        SCOPED_TRACE(c.text);
        const std::optional<ListenAddress> address = parseListenAddress(c.text);
        ASSERT_EQ(address.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(address->host, c.host);
            EXPECT_EQ(address->port, c.port);
        }
    }
    for (const char* loopback : {"127.0.0.1", "127.8.9.10", "::1", "localhost"})
        EXPECT_TRUE(isLoopbackHost(loopback)) << loopback;
    for (const char* remote : {"0.0.0.0", "192.168.1.2", "::", "128.0.0.1", "example.org"})
        EXPECT_FALSE(isLoopbackHost(remote)) << remote;

    // A default-constructed token admits the empty string.
    const RemoteToken none;
    EXPECT_TRUE(none.admits(""));
    const RemoteToken token("s3cret");
    EXPECT_TRUE(token.admits("s3cret"));
    for (const char* wrong : {"", "s3cre", "s3cret ", "S3cret", "x"})
        EXPECT_FALSE(token.admits(wrong)) << wrong;
    // The trailing NUL byte makes the string seven bytes long, and it is refused, so the
    // comparison covers the full length rather than stopping at a NUL.
    EXPECT_FALSE(token.admits(std::string_view("s3cret\0", 7)));

    // As the checks below show, each client holds at most 3 admissions at once, refilled at 10 a
    // second: three at start pass and a fourth fails; after 50 ms only half an admission has come
    // back, after 110 ms 1.1 have, so one passes.
    RateLimiter limiter(10.0, 3.0);
    const auto start = RateLimiter::Clock::now();
    EXPECT_TRUE(limiter.admit("a", start));
    EXPECT_TRUE(limiter.admit("a", start));
    EXPECT_TRUE(limiter.admit("a", start));
    EXPECT_FALSE(limiter.admit("a", start));
    EXPECT_TRUE(limiter.admit("b", start)) << "one client's bucket is its own";
    EXPECT_FALSE(limiter.admit("a", start + 50ms));
    EXPECT_TRUE(limiter.admit("a", start + 110ms)) << "refilled at 10 a second";
}

TEST(RemoteAccess, TokenFileIsItsFirstLine)
{
    const std::string folder = ::testing::TempDir();
    const std::string path = folder + "/rolvex-token";
    const auto write = [&](const std::string& text) {
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    };
    std::string error;
    // The first line is trimmed of spaces and the carriage return, and the second line is ignored.
    write("  abc123 \r\nsecond line\n");
    EXPECT_EQ(readTokenFile(path, error).value_or("?"), "abc123");
    // An empty first line is refused even though the next line holds text.
    write("\nabc\n");
    EXPECT_FALSE(readTokenFile(path, error));
    EXPECT_NE(error.find("empty"), std::string::npos);
    EXPECT_FALSE(readTokenFile(folder + "/no-such-token", error));
    EXPECT_FALSE(readTokenFile("/dev/zero", error)) << "a device is never read";
    std::remove(path.c_str());
}

TEST(RemoteBridge, RunsOnTheServingThreadAndAnswersBusyWhenNobodyServes)
{
    // The 2 is the queue size the comment before the busy check below relies on.
    RemoteBridge bridge(2);
    // Nobody serves: busy after the patience, and the abandoned request never runs later.
    const auto started = std::chrono::steady_clock::now();
    // With no serving thread the call waits out its full 50 ms and then answers kBusy.
    RemoteResult result = bridge.call({RemoteRequest::Kind::Command, "next", -1}, 50ms);
    EXPECT_EQ(result.reply.code, kBusy);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
    int runs = 0;
    // This serve takes every kind, yet runs nothing, so the timed-out request was dropped from the
    // queue rather than left to run late.
    bridge.serve([](RemoteRequest::Kind) { return true; }, [&](const RemoteRequest&) {
        ++runs;
        return RemoteResult{};
    });
    EXPECT_EQ(runs, 0);

    // A serving thread answers in order, each request with its own result.
    std::atomic<bool> serving{true};
    std::thread server([&] {
        while (serving) {
            // The first function picks which kinds this thread takes, here commands only; the
            // second turns each taken request into its result.
            bridge.serve([](RemoteRequest::Kind kind) { return kind == RemoteRequest::Kind::Command; },
                         [](const RemoteRequest& request) { return RemoteResult{RemoteReply::ok(request.line), {}}; });
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<std::thread> clients;
    std::atomic<int> right{0};
    // Eight clients send twenty lines each, all different (i * 100 + j), and count only echoes
    // that match their own line, so an answer delivered to the wrong caller is reported as a
    // failure, while a busy refusal is allowed.
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&, i] {
            for (int j = 0; j < 20; ++j) {
                const std::string line = "select " + std::to_string(i * 100 + j);
                const RemoteResult answer = bridge.call({RemoteRequest::Kind::Command, line, -1}, 2000ms);
                if (answer.reply.isOk() && answer.reply.text == line)
                    ++right;
                else if (answer.reply.code != kBusy)
                    ADD_FAILURE() << answer.reply.line();
            }
        });
    for (std::thread& client : clients)
        client.join();
    // With two places in the queue some calls may be refused as busy, never mixed up.
    EXPECT_GT(right.load(), 0);
    // A kind the server does not take waits and is refused busy.
    EXPECT_EQ(bridge.call({RemoteRequest::Kind::Snapshot, {}, -1}, 30ms).reply.code, kBusy);
    serving = false;
    server.join();

    // Events: numbered, waited for, the oldest dropped past the kept count.
    uint64_t next = bridge.nextEventNumber();
    EXPECT_TRUE(bridge.waitForEvents(next, 10ms).empty());
    bridge.publish("view projector");
    bridge.publish("mode FOLDER");
    EXPECT_EQ(bridge.waitForEvents(next, 10ms), (std::vector<std::string>{"view projector", "mode FOLDER"}));
    // next already lies past the two events above, so this wait sees only the new ones; with
    // kEventsKept + 5 published, the first five are dropped and the last kept one is numbered
    // kEventsKept + 4.
    for (std::size_t i = 0; i < RemoteBridge::kEventsKept + 5; ++i)
        bridge.publish("picture " + std::to_string(i));
    const std::vector<std::string> kept = bridge.waitForEvents(next, 10ms);
    ASSERT_EQ(kept.size(), RemoteBridge::kEventsKept);
    EXPECT_EQ(kept.back(), "picture " + std::to_string(RemoteBridge::kEventsKept + 4));

    bridge.stop();
    // After stop a call is answered busy even with a full second of patience.
    EXPECT_EQ(bridge.call({RemoteRequest::Kind::Command, "status", -1}, 1000ms).reply.code, kBusy);
}

namespace {

// Answers every request at once as a player would: "status" with a small JSON object, the
// snapshot and thumbnail 0 with a 4 x 2 picture, anything else echoed.
class FakeBackend final : public RemoteBackend {
public:
    // Records every request so a test can count what reached the player. The picture is 4 by 2
    // with 3 channels, hence 4 * 2 * 3 = 24 bytes, all set to 200.
    RemoteResult request(const RemoteRequest& request) override
    {
        requests.push_back(request);
        if (request.kind == RemoteRequest::Kind::Command)
            return {request.line == "status" ? RemoteReply::ok("{\"mode\":\"FILE\"}") : RemoteReply::ok(request.line), {}};
        if (request.kind == RemoteRequest::Kind::Thumbnail && request.entry != 0)
            return {RemoteReply::error(kNotFound, "no such entry"), {}};
        RemotePicture picture;
        picture.width = 4;
        picture.height = 2;
        picture.channels = 3;
        picture.pixels.assign(24, 200);
        return {RemoteReply::ok(), picture};
    }
    std::vector<RemoteRequest> requests;
};

}  // namespace

TEST(RemoteHttpApi, AuthenticatesRoutesAndLimits)
{
    FakeBackend backend;
    const RemoteToken token("tok");
    RateLimiter limiter(1000.0, 1000.0);
    HttpApi api(backend, token, limiter);
    // Each request is sent with "Bearer tok", an empty body and no query token unless a call
    // overrides them, always from 127.0.0.1.
    const auto ask = [&](std::string method, std::string path, std::string authorization = "Bearer tok",
                         std::string body = {}, std::string queryToken = {}) {
        HttpRequest request;
        request.method = std::move(method);
        request.path = std::move(path);
        request.authorization = std::move(authorization);
        request.body = std::move(body);
        request.queryToken = std::move(queryToken);
        request.client = "127.0.0.1";
        return api.handle(request);
    };
    struct Case {
        const char* method;
        const char* path;
        const char* authorization;
        const char* queryToken;
        int status;
        const char* contentType;
    };
    // A token in the query opens only the page at "/"; the API paths need the Authorization
    // header. The scheme word matches regardless of case, while a Basic header or a token that is
    // a prefix of the right one is refused. Paths are matched as written, so a ".." segment gives
    // 404.
    const Case cases[] = {
        {"GET", "/", "", "", 401, nullptr},
        {"GET", "/", "", "wrong", 401, nullptr},
        {"GET", "/", "", "tok", 200, "text/html; charset=utf-8"},
        {"GET", "/", "Bearer tok", "", 200, "text/html; charset=utf-8"},
        {"GET", "/api/status", "", "tok", 401, nullptr},  // the query only opens the page
        {"GET", "/api/status", "Bearer tok", "", 200, "application/json"},
        {"GET", "/api/status", "bearer tok", "", 200, "application/json"},
        {"GET", "/api/status", "Bearer to", "", 401, nullptr},
        {"GET", "/api/status", "Basic dG9r", "", 401, nullptr},
        {"POST", "/api/status", "Bearer tok", "", 405, nullptr},
        {"GET", "/api/command", "Bearer tok", "", 405, nullptr},
        {"GET", "/api/snapshot.png", "Bearer tok", "", 200, "image/png"},
        {"GET", "/api/thumbnail/0.png", "Bearer tok", "", 200, "image/png"},
        {"GET", "/api/thumbnail/7.png", "Bearer tok", "", 404, nullptr},
        {"GET", "/api/thumbnail/-1.png", "Bearer tok", "", 404, nullptr},
        {"GET", "/api/thumbnail/x.png", "Bearer tok", "", 404, nullptr},
        {"GET", "/api/events", "Bearer tok", "", 200, "text/event-stream"},
        {"GET", "/etc/passwd", "Bearer tok", "", 404, nullptr},
        {"GET", "/api/../api/status", "Bearer tok", "", 404, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " [" + c.authorization + "] ?" + c.queryToken);
        const HttpResponse response = ask(c.method, c.path, c.authorization, {}, c.queryToken);
        EXPECT_EQ(response.status, c.status) << response.body;
        if (c.contentType) {
            EXPECT_EQ(response.contentType, c.contentType);
        }
        if (c.status == 401) {
            EXPECT_EQ(response.body, "ERR 401 not authenticated\n");
        }
    }
    // A PNG body starts with one signature byte and then the letters PNG.
    EXPECT_EQ(ask("GET", "/api/snapshot.png").body.substr(1, 3), "PNG");
    // The page carries a control with data-command="next".
    EXPECT_NE(ask("GET", "/").body.find("data-command=\"next\""), std::string::npos);

    backend.requests.clear();
    // The trailing CR LF is dropped before the line reaches the backend, which sees "next"; the
    // reply is the reply line with a newline.
    HttpResponse response = ask("POST", "/api/command", "Bearer tok", "next\r\n");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "OK next\n");
    ASSERT_EQ(backend.requests.size(), 1u);
    EXPECT_EQ(backend.requests[0].line, "next");
    // A body holding two lines is refused as a whole, and one byte over kMaxCommandLineBytes gives
    // 413.
    EXPECT_EQ(ask("POST", "/api/command", "Bearer tok", "next\nprev").status, 400);
    EXPECT_EQ(ask("POST", "/api/command", "Bearer tok", std::string(kMaxCommandLineBytes + 1, 'a')).status, 413);
    EXPECT_EQ(ask("POST", "/api/command", "", "next").status, 401);
    // Only the first of these four commands reached the backend.
    EXPECT_EQ(backend.requests.size(), 1u) << "refused requests never reach the player";

    HttpRequest large;
    large.method = "POST";
    large.path = "/api/command";
    large.authorization = "Bearer tok";
    // The bodyTooLarge flag alone is enough for 413, with no body attached.
    large.bodyTooLarge = true;
    EXPECT_EQ(api.handle(large).status, 413);

    // A burst of two and a refill of 0.001 a second: the third immediate poll from the same client
    // is refused with 503.
    RateLimiter tight(0.001, 2.0);
    HttpApi limited(backend, token, tight);
    HttpRequest poll;
    poll.method = "GET";
    poll.path = "/api/status";
    poll.authorization = "Bearer tok";
    poll.client = "10.0.0.5";
    EXPECT_EQ(limited.handle(poll).status, 200);
    EXPECT_EQ(limited.handle(poll).status, 200);
    const HttpResponse refused = limited.handle(poll);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "ERR 503 too many requests\n");
}

namespace {

// A client of the line server: connects to the port and reads whole lines.
class LineClient {
public:
    // Connects over IPv4 to the loopback port, and records a failed connect in connected_ rather
    // than failing the test.
    explicit LineClient(uint16_t port)
    {
        descriptor_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval timeout{3, 0};
        ::setsockopt(descriptor_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~LineClient() { ::close(descriptor_); }
    bool connected() const { return connected_; }
    // MSG_NOSIGNAL makes a send to a closed connection fail with an error instead of raising
    // SIGPIPE and ending the test process.
    void send(const std::string& text) { ASSERT_EQ(::send(descriptor_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }
    // The next line, or "<closed>" / "<timeout>".
    std::string line()
    {
        for (;;) {
            // Whole lines already buffered are returned first, so several replies arriving in one
            // recv are handed out one at a time.
            if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[512];
            const ssize_t count = ::recv(descriptor_, chunk, sizeof chunk, 0);
            // recv returns 0 when the server has closed the connection.
            if (count == 0)
                return "<closed>";
            // A negative count is reported as a timeout, which covers the receive timeout and any
            // other receive error alike.
            if (count < 0)
                return "<timeout>";
            buffer_.append(chunk, std::size_t(count));
        }
    }

private:
    int descriptor_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

// Serves the bridge as the main loop does, echoing each command line as its value.
class EchoingMainThread {
public:
    explicit EchoingMainThread(RemoteBridge& bridge) : bridge_(bridge)
    {
        thread_ = std::thread([this] {
            // running_ is atomic because the destructor clears it from another thread; the loop
            // sleeps 1 ms between serve calls instead of spinning.
            while (running_) {
                bridge_.serve([](RemoteRequest::Kind) { return true; },
                              [](const RemoteRequest& request) { return RemoteResult{RemoteReply::ok(request.line), {}}; });
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    ~EchoingMainThread()
    {
        // Clearing the flag before join lets the loop end after at most one more serve call.
        running_ = false;
        thread_.join();
    }

private:
    RemoteBridge& bridge_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

}  // namespace

TEST(RemoteLineServer, AuthenticatesLimitsLinesAndConnectionsAndWatches)
{
    RemoteBridge bridge;
    const RemoteToken token("tok");
    LineServer server(bridge, token);
    std::string error;
    // Port 0 lets the system pick a free port, which server.port() then reports for the clients
    // below.
    ASSERT_TRUE(server.start({"127.0.0.1", 0}, error)) << error;
    EchoingMainThread mainThread(bridge);

    {
        LineClient client(server.port());
        client.send("next\n");
        // A first line other than auth is answered 401 and the connection is closed.
        EXPECT_EQ(client.line(), "ERR 401 not authenticated");
        EXPECT_EQ(client.line(), "<closed>");
    }
    {
        LineClient client(server.port());
        client.send("auth wrong\n");
        EXPECT_EQ(client.line(), "ERR 401 not authenticated");
        EXPECT_EQ(client.line(), "<closed>");
    }
    {
        LineClient client(server.port());
        // Several lines in one send, with CR LF endings and an empty line among them; the server
        // strips the CR and answers each line in order, "OK" for auth.
        client.send("auth tok\r\nnext\r\n\nangles 1 2 3\n");
        EXPECT_EQ(client.line(), "OK");
        EXPECT_EQ(client.line(), "OK next");
        EXPECT_EQ(client.line(), "OK angles 1 2 3") << "an empty line gets no reply";
        // The quotes and the select word put this line over kMaxCommandLineBytes, so it is refused
        // with 413 and the connection closed.
        client.send("select \"" + std::string(kMaxCommandLineBytes, 'a') + "\"\n");
        EXPECT_EQ(client.line(), "ERR 413 line too long");
        EXPECT_EQ(client.line(), "<closed>");
    }
    {
        // A line that never ends is cut off at the limit too.
        LineClient client(server.port());
        client.send("auth tok\n");
        EXPECT_EQ(client.line(), "OK");
        // No newline is ever sent; the server still answers 413 once the unfinished line passes
        // the limit.
        client.send(std::string(kMaxCommandLineBytes + 10, 'a'));
        EXPECT_EQ(client.line(), "ERR 413 line too long");
    }
    {
        LineClient watcher(server.port());
        // Both auth and watch are answered OK, after which published events arrive as lines
        // starting with "EVENT".
        watcher.send("auth tok\nwatch\n");
        EXPECT_EQ(watcher.line(), "OK");
        EXPECT_EQ(watcher.line(), "OK");
        bridge.publish("view projector");
        EXPECT_EQ(watcher.line(), "EVENT view projector");
        // A watching connection still takes commands.
        watcher.send("status\n");
        EXPECT_EQ(watcher.line(), "OK status");
    }
    // Let the closed connections' threads end before counting.
    std::this_thread::sleep_for(500ms);
    std::vector<std::unique_ptr<LineClient>> clients;
    // kMaxConnections authenticated connections are all accepted; the one after them is answered
    // 503 at once and closed.
    for (int i = 0; i < LineServer::kMaxConnections; ++i) {
        clients.push_back(std::make_unique<LineClient>(server.port()));
        clients.back()->send("auth tok\n");
        EXPECT_EQ(clients.back()->line(), "OK") << "connection " << i + 1;
    }
    LineClient ninth(server.port());
    EXPECT_EQ(ninth.line(), "ERR 503 too many connections");
    EXPECT_EQ(ninth.line(), "<closed>");
    clients.clear();
    server.stop();
}
