#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

// The per-image values of a folder's "rolvex.csv", in file order.
struct ImageParams {
    double duration = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double offsetZ = 0.0;
    double rateX = 0.0;
    double rateY = 0.0;
    double rateZ = 0.0;
};

constexpr int kParameterRows = 128;
using ParameterTable = std::array<ImageParams, kParameterRows>;

// Reads an open "rolvex.csv": each row is a name up to the next comma (across line ends) and
// seven numbers, read as 32-bit floats, each behind a comma; white space may follow a comma
// but not precede it. Rows whose name is empty or begins with '#' are skipped with the rest of
// their line; a row with fewer than seven numbers is dropped and reading goes on where the
// numbers stopped. Each accepted row is appended to `names` (in the file's character set) and,
// while there is room, stored in the next row of `table`. A UTF-8 byte-order mark at the start
// of the file is skipped. Returns the number of rows accepted.
int readParameterList(std::FILE* file, std::vector<std::string>& names, ParameterTable& table);
