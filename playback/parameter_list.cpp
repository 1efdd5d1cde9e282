#include "playback/parameter_list.h"

#include <cmath>

namespace {

// Steps over a UTF-8 byte-order mark at the start of the file (as some editors save), which
// would otherwise begin the first name.
void skipByteOrderMark(std::FILE* file)
{
    const long start = std::ftell(file);
    if (start != 0)
        return;
    unsigned char mark[3] = {};
    if (std::fread(mark, 1, sizeof mark, file) == sizeof mark && mark[0] == 0xEF && mark[1] == 0xBB &&
        mark[2] == 0xBF)
        return;
    std::fseek(file, start, SEEK_SET);
}

}  // namespace

int readParameterList(std::FILE* file, std::vector<std::string>& names, ParameterTable& table)
{
    int accepted = 0;
    if (!file)
        return 0;
    skipByteOrderMark(file);
    while (!std::feof(file)) {
        // The name runs up to the next comma, line ends included; nothing in front of it is
        // skipped. 255 bytes at most: a longer name leaves its rest for the next read.
        char name[256] = {};
        const int named = std::fscanf(file, "%255[^,]", name);
        // A name that begins with a zero byte is no name either: it would name the folder.
        if (named != 1 || name[0] == '#' || name[0] == '\0') {
            char rest[256];
            if (!std::fgets(rest, sizeof rest, file) && std::ferror(file))
                break;
            continue;
        }
        std::size_t length = std::char_traits<char>::length(name);
        while (length > 1 && (name[length - 1] == ' ' || name[length - 1] == '\t'))
            name[--length] = '\0';

        // Each line-end character of the pattern matches any run of white space, so the next
        // name starts at the next non-blank character.
        float values[7] = {};
        const int read = std::fscanf(file, ",%f,%f,%f,%f,%f,%f,%f\r\n", &values[0], &values[1],
                                     &values[2], &values[3], &values[4], &values[5], &values[6]);
        if (read != 7) {
            if (std::ferror(file))
                break;
            continue;
        }
        // "inf" and "nan" pass the number reading but would leave the globe without an
        // orientation or a timing; such rows are dropped like any other bad row.
        bool finite = true;
        for (float value : values)
            finite = finite && std::isfinite(value);
        if (!finite)
            continue;

        names.emplace_back(name, length);
        if (accepted < kParameterRows) {
            table[std::size_t(accepted)] = ImageParams{values[0], values[1], values[2], values[3],
                                                       values[4], values[5], values[6]};
        }
        ++accepted;
    }
    return accepted;
}
