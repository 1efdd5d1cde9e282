/*
 * Runs the line protocol on raw TCP. start opens the listener and starts one accepting thread,
 * which gives each admitted connection a detached thread running serveConnection and counts it in
 * open_. Each connection reads with a short poll so that it notices stopping_ and the bridge's
 * stop, and once watching it sends new events between reads. stop joins the accept thread before
 * closing the listener, then waits until every connection thread has counted itself out.
 */
#include "remote/line_server.h"

namespace {

constexpr int kWriteTimeoutMs = 5000;
constexpr int kPollMs = 200;

}  // namespace

LineServer::~LineServer()
{
    stop();
}

bool LineServer::start(const ListenAddress& address, std::string& error)
{
    if (!listener_.open(address.host, address.port, error))
        return false;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void LineServer::stop()
{
    stopping_ = true;
    if (acceptor_.joinable())
        acceptor_.join();
    listener_.close();
    // The connections notice within one poll period.
    while (open_.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void LineServer::acceptLoop()
{
    // Numbers connections from 1 for their rate-limit names, so that each connection has a bucket
    // of its own.
    int number = 0;
    while (!stopping_) {
        TcpConnection connection = listener_.accept(kPollMs);
        if (!connection.isOpen())
            continue;
        // Over the limit the peer is told ERR busy and is not served; the write waits at most a
        // second, so one slow peer cannot hold up accepting.
        if (open_.load() >= kMaxConnections) {
            connection.writeAll(RemoteReply::error(kBusy, "too many connections").line() + "\n", 1000);
            continue;
        }
        ++open_;
        // Each connection has a thread of its own, so a slow peer holds up nobody else.
        std::thread([this, moved = std::move(connection), id = ++number]() mutable {
            serveConnection(std::move(moved), id);
            --open_;
        }).detach();
    }
}

void LineServer::serveConnection(TcpConnection connection, int number)
{
    const std::string client = "line-" + std::to_string(number);
    // Without a token every connection starts authenticated.
    bool authenticated = !token_.isSet();
    bool watching = false;
    uint64_t nextEvent = 0;
    std::string pending;
    char buffer[2048];

    const auto send = [&](const std::string& line) { return connection.writeAll(line + "\n", kWriteTimeoutMs); };

    while (!stopping_ && !bridge_.stopping()) {
        if (watching) {
            // Events first; they wait at most one poll period.
            for (const std::string& event : bridge_.waitForEvents(nextEvent, std::chrono::milliseconds(0)))
                if (!send("EVENT " + event))
                    return;
        }
        std::size_t received = 0;
        const auto result = connection.readSome(buffer, sizeof buffer, received, kPollMs);
        if (result == TcpConnection::ReadResult::Closed || result == TcpConnection::ReadResult::Failed)
            return;
        if (result == TcpConnection::ReadResult::TimedOut)
            continue;
        pending.append(buffer, received);
        for (;;) {
            const std::size_t end = pending.find('\n');
            if (end == std::string::npos) {
                // A line still missing its LF may hold the limit plus a CR: with a limit of 100,
                // 101 bytes may wait, while 102 with no LF can only be too long.
                if (pending.size() > kMaxCommandLineBytes + 1) {
                    send(RemoteReply::error(kTooLong, "line too long").line());
                    return;
                }
                break;
            }
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > kMaxCommandLineBytes) {
                send(RemoteReply::error(kTooLong, "line too long").line());
                return;
            }
            // Blank lines get no reply and use none of the rate.
            if (line.find_first_not_of(" \t") == std::string::npos)
                continue;
            // The rate is checked before authentication, so unauthenticated lines count too; a
            // refused line is answered and the connection kept open.
            if (!limiter_.admit(client)) {
                if (!send(RemoteReply::error(kBusy, "too many commands").line()))
                    return;
                continue;
            }
            const std::optional<std::vector<std::string>> words = splitCommandWords(line);
            const bool authLine = words && !words->empty() && (*words)[0] == "auth";
            if (!authenticated) {
                // Nothing but the right token opens the connection; a wrong one closes it.
                if (authLine && words->size() == 2 && token_.admits((*words)[1])) {
                    authenticated = true;
                    if (!send(RemoteReply::ok().line()))
                        return;
                    continue;
                }
                send(RemoteReply::error(kNotAuthenticated, "not authenticated").line());
                return;
            }
            // An auth line on an open connection only answers OK, whatever its token.
            if (authLine) {
                if (!send(RemoteReply::ok().line()))
                    return;
                continue;
            }
            if (words && words->size() == 1 && (*words)[0] == "watch") {
                watching = true;
                // Only events published after watch are sent.
                nextEvent = bridge_.nextEventNumber();
                if (!send(RemoteReply::ok().line()))
                    return;
                continue;
            }
            // Anything else goes to the main thread as a command, answered busy if not taken
            // within kCommandPatience.
            const RemoteResult result = bridge_.call({RemoteRequest::Kind::Command, line, -1}, kCommandPatience);
            if (!send(result.reply.line()))
                return;
        }
    }
}
