/*
 * Turns one remote command line into a checked command. splitCommandWords breaks the line into
 * words, refusing control bytes, open quotes and invalid UTF-8; parseRemoteCommand then finds the
 * first word in the table of command shapes, checks the argument count, and sends each argument to
 * paths or, through parseFiniteNumber, to numbers. remoteCommandWords lists the same table's words
 * in table order, and RemoteReply::line renders a result as one OK or ERR line.
 */
#include "remote/command_line.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

enum class Argument { Number, Text };

// One table row: the command word and the kind of each argument in order, so the number of
// arguments is the vector's size.
struct CommandShape {
    std::string_view word;
    std::vector<Argument> arguments;
};

const std::vector<CommandShape>& commandShapes()
{
    using enum Argument;
    // Built once on first use; the row order is the order remoteCommandWords gives.
    static const std::vector<CommandShape> shapes = {
        {"status", {}},
        {"open-file", {Text}},
        {"open-folder", {Text}},
        {"select", {Number}},
        {"next", {}},
        {"prev", {}},
        {"project", {}},
        {"panel", {}},
        {"angles", {Number, Number, Number}},
        {"rates", {Number, Number, Number}},
        {"rest", {}},
        {"rotation", {Number, Number, Number}},
        {"return-time", {Number}},
        {"calibration-x", {Number, Number}},
        {"calibration-y", {Number, Number}},
        {"projector-calibration", {Number, Number}},
        {"seconds-per-image", {Number}},
        {"save", {}},
        {"pattern", {Text}},
    };
    return shapes;
}

// Length of the UTF-8 sequence starting at `text[at]`, or 0 when it is not a valid one
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return uint8_t(text[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    uint32_t value = 0;
    // The lead byte's top bits give the length: 110xxxxx two bytes, 1110xxxx three, 11110xxx four;
    // a stray continuation byte or 0xF8 and above is refused.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is refused rather than read past it.
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // smallest[length] is the least value needing that many bytes: C0 80 decodes to 0, below 0x80,
    // so that overlong form is refused.
    static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

std::string RemoteReply::line() const
{
    // For example, code 200 with no text gives "OK", and error(404, "x") gives "ERR 404 x".
    if (code == 200)
        return text.empty() ? "OK" : "OK " + text;
    return "ERR " + std::to_string(code) + (text.empty() ? "" : " " + text);
}

std::optional<std::vector<std::string>> splitCommandWords(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const char c = line[at];
        // Separators are skipped between words, so repeated, leading or trailing ones make no
        // empty word; only a quoted "" does.
        if (c == ' ' || c == '\t') {
            ++at;
            continue;
        }
        std::string word;
        const bool quoted = c == '"';
        if (quoted)
            ++at;
        // An unquoted word is complete wherever it stops; a quoted one only once its closing quote
        // is met.
        bool closed = !quoted;
        while (at < line.size()) {
            const char next = line[at];
            if (quoted && next == '"') {
                closed = true;
                ++at;
                break;
            }
            if (!quoted && (next == ' ' || next == '\t'))
                break;
            // Checked before the UTF-8 test, which accepts these single bytes; so a tab inside
            // quotes, or any CR or LF, makes the whole line unreadable.
            if (uint8_t(next) < 0x20 || next == 0x7F)
                return std::nullopt;
            const std::size_t length = utf8SequenceLength(line, at);
            if (length == 0)
                return std::nullopt;
            word.append(line.substr(at, length));
            at += length;
        }
        if (!closed)
            return std::nullopt;
        // A quoted word must end the word: `"a"b` is a mistake, not two words.
        if (quoted && at < line.size() && line[at] != ' ' && line[at] != '\t')
            return std::nullopt;
        words.push_back(std::move(word));
    }
    return words;
}

std::optional<double> parseFiniteNumber(std::string_view word)
{
    if (word.empty())
        return std::nullopt;
    // from_chars takes no leading '+'; a number written with one is still a number.
    std::string_view digits = word;
    // Only one '+' is dropped: "+-1" is refused just below and "++1" by from_chars, which then
    // sees the second '+'.
    if (digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty() || (digits.front() == '-' && word.front() == '+'))
        return std::nullopt;
    double value = 0.0;
    const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                               std::chars_format::general);
    // The whole word must be read, so "1x" fails; "inf" and "nan" parse but are not finite, and
    // out-of-range values return an error status.
    if (status != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<RemoteCommand> parseRemoteCommand(std::string_view line, RemoteReply& error)
{
    if (line.size() > kMaxCommandLineBytes) {
        error = RemoteReply::error(kTooLong, "line too long");
        return std::nullopt;
    }
    const std::optional<std::vector<std::string>> words = splitCommandWords(line);
    if (!words) {
        error = RemoteReply::error(kBadRequest, "unreadable line (open quote, control character or not UTF-8)");
        return std::nullopt;
    }
    if (words->empty()) {
        error = RemoteReply::error(kBadRequest, "empty command");
        return std::nullopt;
    }
    const std::string& word = words->front();
    for (const CommandShape& shape : commandShapes()) {
        if (shape.word != word)
            continue;
        // For example, "angles 1 2" compares 2 against 3 and gives the reply "angles takes 3
        // arguments".
        if (words->size() - 1 != shape.arguments.size()) {
            error = RemoteReply::error(kBadRequest, word + " takes " + std::to_string(shape.arguments.size()) +
                                                        " argument" + (shape.arguments.size() == 1 ? "" : "s"));
            return std::nullopt;
        }
        RemoteCommand command;
        command.word = word;
        for (std::size_t i = 0; i < shape.arguments.size(); ++i) {
            const std::string& argument = (*words)[i + 1];
            // Text arguments go to paths and numeric ones to numbers, each in line order.
            if (shape.arguments[i] == Argument::Text) {
                command.paths.push_back(argument);
                continue;
            }
            const std::optional<double> number = parseFiniteNumber(argument);
            if (!number) {
                error = RemoteReply::error(kBadRequest, "not a finite number: " + argument);
                return std::nullopt;
            }
            command.numbers.push_back(*number);
        }
        return command;
    }
    error = RemoteReply::error(kBadRequest, "unknown command: " + word);
    return std::nullopt;
}

const std::vector<std::string_view>& remoteCommandWords()
{
    // Filled once from the table; the views refer to its string literals, which last for the whole
    // program.
    static const std::vector<std::string_view> words = [] {
        std::vector<std::string_view> list;
        for (const CommandShape& shape : commandShapes())
            list.push_back(shape.word);
        return list;
    }();
    return words;
}
