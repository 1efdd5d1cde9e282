/*
 * Wraps POSIX sockets in a listener, which binds the first usable address for a host and port, and
 * a connection that owns one accepted descriptor. Each wait first goes through poll with a
 * timeout, so accept, readSome and writeAll do not block past the time they are given. Each
 * accepted connection records whether its peer is on the loopback network, judged from the address
 * accept reports.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

bool addressIsLoopback(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr))
            return true;
        // An IPv4 peer seen through an IPv6 socket.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            return v6.sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// Waits for `events` on `descriptor` for at most `timeoutMs`; 1 ready, 0 timed out, -1 error.
int waitFor(int descriptor, short events, int timeoutMs)
{
    pollfd entry{descriptor, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready;
        // Hang-up and error count as ready, so the following recv or send reports the actual
        // outcome; any other revents (such as POLLNVAL) gives -1.
        return (entry.revents & (events | POLLHUP | POLLERR)) ? 1 : -1;
    }
}

}  // namespace

bool isLoopbackHost(std::string_view host)
{
    if (host == "localhost" || host == "::1")
        return true;
    in_addr v4{};
    const std::string text(host);
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : descriptor_(other.descriptor_), peerIsLoopback_(other.peerIsLoopback_)
{
    // The moved-from object is left at -1, so only one of the two closes the descriptor.
    other.descriptor_ = -1;
}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept
{
    // Without the self check, close would shut the very descriptor about to be kept.
    if (this != &other) {
        close();
        descriptor_ = other.descriptor_;
        peerIsLoopback_ = other.peerIsLoopback_;
        other.descriptor_ = -1;
    }
    return *this;
}

TcpConnection::~TcpConnection()
{
    close();
}

void TcpConnection::close()
{
    if (descriptor_ >= 0) {
        ::shutdown(descriptor_, SHUT_RDWR);
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

TcpConnection::ReadResult TcpConnection::readSome(char* buffer, std::size_t capacity,
                                                  std::size_t& received, int timeoutMs)
{
    received = 0;
    if (descriptor_ < 0)
        return ReadResult::Failed;
    // Polling first is what applies the timeout; recv itself is called without a wait limit.
    const int ready = waitFor(descriptor_, POLLIN, timeoutMs);
    if (ready == 0)
        return ReadResult::TimedOut;
    if (ready < 0)
        return ReadResult::Failed;
    for (;;) {
        const ssize_t count = ::recv(descriptor_, buffer, capacity, 0);
        if (count < 0 && errno == EINTR)
            continue;
        // Readiness was reported but nothing arrived, which is treated as the wait running out.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ReadResult::TimedOut;
        if (count < 0)
            return ReadResult::Failed;
        // A zero-byte recv means the peer shut down its sending side in order.
        if (count == 0)
            return ReadResult::Closed;
        received = std::size_t(count);
        return ReadResult::Data;
    }
}

bool TcpConnection::writeAll(std::string_view data, int timeoutMs)
{
    if (descriptor_ < 0)
        return false;
    // One deadline covers the whole write, not each chunk; each pass waits only for the time left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!data.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || waitFor(descriptor_, POLLOUT, int(left.count())) != 1)
            return false;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT keeps send from
        // blocking past the deadline when poll reported room that is then gone.
        const ssize_t count = ::send(descriptor_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A retryable error goes back to poll with the remaining time.
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (count <= 0)
            return false;
        data.remove_prefix(std::size_t(count));
    }
    return true;
}

TcpListener::~TcpListener()
{
    close();
}

void TcpListener::close()
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

bool TcpListener::open(const std::string& host, uint16_t port, std::string& error)
{
    close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    // Any host other than "localhost" must be a numeric address, so no name lookup happens for it.
    if (host != "localhost")
        hints.ai_flags |= AI_NUMERICHOST;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); status != 0) {
        error = "cannot use the address " + host + ": " + gai_strerror(status);
        return false;
    }
    // Preset so that an empty result list still gives a message; each failing entry overwrites it,
    // so the last failure is what is reported.
    error = "no usable address for " + host;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        const int descriptor = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (descriptor < 0) {
            error = std::string("cannot make a socket: ") + std::strerror(errno);
            continue;
        }
        const int yes = 1;
        ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(descriptor, entry->ai_addr, entry->ai_addrlen) != 0 || ::listen(descriptor, 16) != 0) {
            error = "cannot listen on " + host + " port " + service + ": " + std::strerror(errno);
            ::close(descriptor);
            continue;
        }
        // The port is read back from the bound socket, so opening with port 0 leaves port_ holding
        // the port the system chose.
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&bound), &length);
        port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                                  : reinterpret_cast<sockaddr_in&>(bound).sin_port);
        descriptor_ = descriptor;
        error.clear();
        // The first entry that binds and listens is kept; the rest are not tried.
        break;
    }
    ::freeaddrinfo(found);
    return descriptor_ >= 0;
}

TcpConnection TcpListener::accept(int timeoutMs)
{
    // On timeout, poll error or a closed listener, a default-constructed connection is returned.
    if (descriptor_ < 0 || waitFor(descriptor_, POLLIN, timeoutMs) != 1)
        return TcpConnection();
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int descriptor = ::accept4(descriptor_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (descriptor < 0)
        return TcpConnection();
    const int yes = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return TcpConnection(descriptor, addressIsLoopback(peer));
}
