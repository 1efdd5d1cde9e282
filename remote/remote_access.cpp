/*
 * Checks and parses the remote's access settings: the token is compared in the same time whatever
 * the text, the token file and listening address are read from text, and RateLimiter keeps one
 * token bucket per client name under a mutex.
 */
#include "remote/remote_access.h"

#include <charconv>
#include <fstream>

#include "platform/file_read.h"

bool RemoteToken::admits(std::string_view given) const
{
    if (token_.empty())
        return true;
    // Every byte of the longer text is looked at, and the length difference counts too.
    const std::size_t length = std::max(token_.size(), given.size());
    // Starting from the length difference makes texts of different lengths fail even when one is a
    // prefix of the other: token "abc" against "ab" starts at 3 ^ 2 = 1.
    unsigned difference = unsigned(token_.size() ^ given.size());
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char a = i < token_.size() ? uint8_t(token_[i]) : 0;
        const unsigned char b = i < given.size() ? uint8_t(given[i]) : 0;
        difference |= unsigned(a ^ b);
    }
    return difference == 0;
}

std::optional<std::string> readTokenFile(const std::string& path, std::string& error)
{
    // A FIFO or a device would hang or never end: only a regular file is read.
    if (pathStatus(path.c_str()).kind != PathKind::File) {
        error = "the token file " + path + " is not a readable file";
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line)) {
        error = "cannot read the token file " + path;
        return std::nullopt;
    }
    // Trims blanks at both ends only; an inner blank stays part of the token.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!line.empty() && blank(line.back()))
        line.pop_back();
    std::size_t start = 0;
    while (start < line.size() && blank(line[start]))
        ++start;
    line.erase(0, start);
    if (line.empty()) {
        error = "the token file " + path + " has an empty first line";
        return std::nullopt;
    }
    return line;
}

std::optional<ListenAddress> parseListenAddress(std::string_view text)
{
    ListenAddress address;
    std::string_view port = text;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        address.host = std::string(text.substr(1, close - 1));
        port = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        address.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
        // An IPv6 address must come in brackets, so that its colons are not the port's.
        if (address.host.find(':') != std::string::npos)
            return std::nullopt;
    }
    if (address.host.empty() || port.empty())
        return std::nullopt;
    unsigned value = 0;
    const auto [end, status] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars takes no sign or blanks, and the whole rest must be digits; 0 and anything above
    // 65535 are refused.
    if (status != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
        return std::nullopt;
    address.port = uint16_t(value);
    return address;
}

bool RateLimiter::admit(const std::string& client, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    // Forget clients whose bucket has long been full again, so the table stays small.
    if (buckets_.size() > 1024) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            const double seconds = std::chrono::duration<double>(now - it->second.updated).count();
            // A bucket that would be full by now acts the same as a new one, so dropping it
            // changes no answer.
            it = it->second.level + seconds * perSecond_ >= burst_ ? buckets_.erase(it) : std::next(it);
        }
    }
    // A new client starts with a full bucket. With 30 per second and a burst of 60, a client at
    // level 0.5 that returns 20 ms later has 0.5 + 0.6 = 1.1, is admitted and keeps 0.1.
    auto [entry, added] = buckets_.try_emplace(client, Bucket{burst_, now});
    Bucket& bucket = entry->second;
    if (!added) {
        const double seconds = std::chrono::duration<double>(now - bucket.updated).count();
        // A now earlier than the last update, possible because callers may pass their own, adds
        // nothing instead of draining.
        bucket.level = std::min(burst_, bucket.level + std::max(0.0, seconds) * perSecond_);
        bucket.updated = now;
    }
    if (bucket.level < 1.0)
        return false;
    bucket.level -= 1.0;
    return true;
}
