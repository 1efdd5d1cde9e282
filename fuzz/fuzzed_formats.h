#pragma once

// The formats the fuzz build reads: the rows of the format table (imageio/formats.def) that
// name a fuzz target. Targets that take the format from their input (a format number in its
// first byte) accept exactly these, so a new row is fuzzed without editing them.

#include <cstring>

#include "imageio/image_io.h"

namespace fuzz {

inline bool fuzzedFormat(ImageFormatId format)
{
    struct Row {
        ImageFormatId format;
        const char* target;  // the table's fuzz column as written: "(name, length)" or "none"
    };
    static constexpr Row kRows[] = {
#define ROLVEX_FORMAT(id, number, name, extensions, input, reader, folders, fuzz) {kFormat##id, #fuzz},
#include "imageio/formats.def"
#undef ROLVEX_FORMAT
    };
    for (const Row& row : kRows) {
        if (row.format == format)
            return std::strcmp(row.target, "none") != 0;
    }
    return false;
}

}  // namespace fuzz
