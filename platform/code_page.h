#pragma once

#include <string>
#include <string_view>

// Conversions between the system's character set (what file names, the settings file and the
// parameter list are written in) and UTF-16, through the C library's iconv.

// The system character set: the one the LC_CTYPE locale names (the program sets that locale
// from the environment at start-up). A plain ASCII locale ("C", "POSIX") names nothing in
// particular; file names on this system are then taken as UTF-8, as everything else on it is.
const char* systemCodeSet();

// `text` in `codeSet` as UTF-16. Bytes that are not valid in `codeSet` become U+FFFD. Stops
// with false once more than `maxUnits` units would be needed, or when `codeSet` is unknown.
bool decodeToUtf16(const char* codeSet, std::string_view text, std::u16string& units,
                   std::size_t maxUnits);

// UTF-16 `units` in `codeSet`. Characters that `codeSet` cannot hold become '?'. Stops with
// false once more than `maxBytes` bytes would be needed, or when `codeSet` is unknown.
bool encodeFromUtf16(const char* codeSet, std::u16string_view units, std::string& bytes,
                     std::size_t maxBytes);
