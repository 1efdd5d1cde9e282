#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The remote's command lines: words separated by spaces or tabs; a word in double quotes
// (a path with spaces) runs to the next double quote and may be empty. There are no escapes:
// a path holding a double quote is given unquoted.

// The longest command line either transport takes, in bytes, without its line end.
inline constexpr std::size_t kMaxCommandLineBytes = 1024;

// A reply: code 200 is "OK" followed by the value, if any; anything else is
// "ERR <code> <text>". The codes follow HTTP's meaning.
struct RemoteReply {
    int code = 200;
    std::string text;

    static RemoteReply ok(std::string value = {}) { return {200, std::move(value)}; }
    static RemoteReply error(int code, std::string text) { return {code, std::move(text)}; }
    bool isOk() const { return code == 200; }
    // The reply as one line, without its line end.
    std::string line() const;
};

inline constexpr int kBadRequest = 400;
inline constexpr int kNotAuthenticated = 401;
inline constexpr int kNotFound = 404;
inline constexpr int kConflict = 409;
inline constexpr int kTooLong = 413;
inline constexpr int kUnprocessable = 422;
inline constexpr int kBusy = 503;

// Splits a line into its words; nullopt when a quote is left open or the line holds a
// control character (line ends included) or is not valid UTF-8.
std::optional<std::vector<std::string>> splitCommandWords(std::string_view line);

// One command of the remote's set, checked: the word is known, the number of arguments is
// right and every number is a finite decimal. Paths and ranges are left to the action.
struct RemoteCommand {
    std::string word;
    std::vector<std::string> paths;  // open-file, open-folder, pattern: the one text argument
    std::vector<double> numbers;     // the numeric arguments, in order
};

// Parses a command line. On failure, `error` is the reply to give (400 with the reason).
std::optional<RemoteCommand> parseRemoteCommand(std::string_view line, RemoteReply& error);

// Reads a whole word as a finite decimal number ("1", "-2.5", "1e3"); nullopt otherwise.
std::optional<double> parseFiniteNumber(std::string_view word);

// The command words, in the order the help lists them.
const std::vector<std::string_view>& remoteCommandWords();
