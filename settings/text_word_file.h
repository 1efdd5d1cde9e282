#pragma once

#include <array>
#include <cstdio>
#include <memory>

// Reads a text file as lines of words: words are separated by spaces and tabs, a double-quoted
// stretch is one word with its spaces and tabs kept ("" is an empty word), and lines whose
// first word starts with the comment character are skipped, as are blank lines. A UTF-8
// byte-order mark at the start of the file (as some editors save) is not part of the text.
class TextWordFile {
public:
    static constexpr int kLineBytes = 4096;
    static constexpr int kWordBytes = 1024;
    static constexpr int kMaxWords = 16;

    TextWordFile();
    ~TextWordFile();
    TextWordFile(const TextWordFile&) = delete;
    TextWordFile& operator=(const TextWordFile&) = delete;

    // Opens `path` for reading; false when it cannot be opened or is not a regular file (a
    // FIFO would block start-up, a device such as /dev/zero would never end).
    bool open(const char* path);
    void close();

    // Reads the next line that has words and returns its word count; 0 at the end of the file.
    // A line longer than 4095 bytes is read as two lines. A line with a word that does not fit
    // 1023 bytes is skipped whole, so that a cut word (a cut path) never reaches the caller.
    int readWords();

    // Word `index` of the line last read; the empty string beyond the word count.
    const char* word(int index) const;
    int wordCount() const { return wordCount_; }
    // The line last read as it was in the file, without its line end.
    const char* rawLine() const { return rawLine_.data(); }

    char commentChar = '#';

private:
    enum class Split { Words, TooLong };
    void reset();
    Split splitLine();

    std::FILE* file_ = nullptr;
    bool atStart_ = false;
    std::array<char, kLineBytes> line_{};
    int wordCount_ = 0;
    std::array<char, kLineBytes> rawLine_{};
    std::unique_ptr<std::array<std::array<char, kWordBytes>, kMaxWords>> words_;
};
