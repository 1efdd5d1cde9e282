/*
 * Reads a file one line at a time into a fixed buffer and drops a byte-order mark from the first
 * line after open. It keeps a raw copy of each line, then replaces the quoted spaces, tabs and
 * empty-word quotes with marker characters so that a plain split at white space keeps quoted text
 * whole. Finally it turns the markers back into their characters inside the words. The words live
 * in one heap array of 16 slots of 1024 bytes, which is cleared before every line.
 */
#include "settings/text_word_file.h"

#include <cstring>

#include "platform/file_read.h"

namespace {

// Stand-ins that keep quoted text together while the line is split at white space.
constexpr char kEmptyWord = 0x1C;
constexpr char kQuotedSpace = 0x1D;
constexpr char kQuotedTab = 0x1E;

const char kNoWord[] = "";

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f';
}

// Turns the quotes of `line` into stand-ins: "" (two quotes inside quotes) marks an empty
// word and ends the quotes, every other quote becomes a space and opens or closes quotes,
// and spaces and tabs inside quotes are kept from splitting the word.
void markQuotedText(char* line)
{
    // previous holds the character as read, not as replaced, so "" inside quotes is seen even
    // though the first quote has already become a space.
    bool insideQuotes = false;
    char previous = 0;
    for (char* c = line; *c; ++c) {
        const char asRead = *c;
        if (asRead == '"') {
            // For "a b" the opening quote becomes a space, the space inside becomes a marker and
            // the closing quote a space, giving the word a, marker, b.
            if (insideQuotes && previous == '"') {
                *c = kEmptyWord;
                insideQuotes = false;
            } else {
                *c = ' ';
                insideQuotes = !insideQuotes;
            }
        } else if (insideQuotes && asRead == ' ') {
            *c = kQuotedSpace;
        } else if (insideQuotes && asRead == '\t') {
            *c = kQuotedTab;
        }
        previous = asRead;
    }
}

}  // namespace

TextWordFile::TextWordFile()
    : words_(std::make_unique<std::array<std::array<char, kWordBytes>, kMaxWords>>())
{
    reset();
}

TextWordFile::~TextWordFile()
{
    close();
}

bool TextWordFile::open(const char* path)
{
    // Closing first avoids leaking a previous stream, and atStart_ limits the byte-order-mark
    // check to this file's first line.
    close();
    file_ = openRegularFileStream(path);
    atStart_ = true;
    return file_ != nullptr;
}

void TextWordFile::close()
{
    if (file_) {
        std::fflush(file_);
        std::fclose(file_);
        file_ = nullptr;
    }
}

void TextWordFile::reset()
{
    for (auto& word : *words_)
        word[0] = 0;
    wordCount_ = 0;
}

const char* TextWordFile::word(int index) const
{
    // Indexes out of range get a shared empty string, so callers can read any word without
    // checking the count first.
    if (index < 0 || index >= wordCount_)
        return kNoWord;
    return (*words_)[std::size_t(index)].data();
}

TextWordFile::Split TextWordFile::splitLine()
{
    char* c = line_.data();
    int count = 0;
    // Only the first 16 words are taken; any further text on the line is dropped.
    while (count < kMaxWords) {
        while (*c && isSeparator(*c))
            ++c;
        if (!*c)
            break;
        char* start = c;
        while (*c && !isSeparator(*c))
            ++c;
        const std::size_t length = std::size_t(c - start);
        // A word needs its length plus a terminator, so 1023 bytes fit and 1024 do not; wordCount_
        // then stays 0 from reset.
        if (length >= std::size_t(kWordBytes))
            return Split::TooLong;
        char* word = (*words_)[std::size_t(count)].data();
        std::memcpy(word, start, length);
        word[length] = 0;
        ++count;
    }
    wordCount_ = count;
    return Split::Words;
}

int TextWordFile::readWords()
{
    for (;;) {
        reset();
        if (!file_ || std::feof(file_))
            return 0;
        // A null read without an error means end of file, which the feof check ends on the next
        // pass.
        if (!std::fgets(line_.data(), kLineBytes, file_)) {
            if (std::ferror(file_))
                return 0;
            continue;
        }
        std::size_t length = std::strlen(line_.data());
        if (atStart_) {
            atStart_ = false;
            constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
            if (length >= 3 && std::memcmp(line_.data(), kByteOrderMark, 3) == 0) {
                length -= 3;
                std::memmove(line_.data(), line_.data() + 3, length + 1);
            }
        }
        // This happens when a first line holds only the mark or a line starts with a NUL byte.
        if (length == 0)
            continue;
        // Without a newline the line filled the buffer, and the rest arrives on the next call as a
        // line of its own.
        if (line_[length - 1] == '\n')
            line_[--length] = 0;
        std::memcpy(rawLine_.data(), line_.data(), length + 1);
        if (length > 0 && line_[length - 1] == '\r')
            line_[--length] = 0;

        markQuotedText(line_.data());
        if (splitLine() == Split::TooLong)
            continue;
        const char* first = (*words_)[0].data();
        // Only a comment character at the start of the first word marks a comment; a later one
        // stays part of the words.
        if (wordCount_ == 0 || first[0] == 0 || first[0] == commentChar)
            continue;

        for (char* c = line_.data(); *c; ++c) {
            if (*c == kEmptyWord || *c == kQuotedSpace)
                *c = ' ';
            else if (*c == kQuotedTab)
                *c = '\t';
        }
        for (int i = 0; i < wordCount_; ++i) {
            for (char* c = (*words_)[std::size_t(i)].data(); *c; ++c) {
                // An empty-word marker ends the word, so "" gives an empty word and ""x gives an
                // empty word too.
                if (*c == kEmptyWord) {
                    *c = 0;
                    break;
                }
                if (*c == kQuotedSpace)
                    *c = ' ';
                else if (*c == kQuotedTab)
                    *c = '\t';
            }
        }
        return wordCount_;
    }
}
