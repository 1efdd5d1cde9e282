/*
 * Orders file names so that runs of digits compare by their value, and lists a folder's files in
 * that order with bytewise order breaking ties.
 */
#include "playback/listing_order.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int digitRun(const char* text)
{
    int count = 0;
    while (isDigit(text[count]))
        ++count;
    return count;
}

}  // namespace

int compareListingNames(const char* a, const char* b)
{
    for (;;) {
        if (isDigit(*a) && isDigit(*b)) {
            // Leading zeros are skipped, so "007" and "7" reach their first significant digit
            // together.
            while (*a == '0')
                ++a;
            while (*b == '0')
                ++b;
            while (isDigit(*a) && *a == *b) {
                ++a;
                ++b;
            }
            // After the common digits, the number with more digits left is the larger: "img2"
            // against "img10" leaves 1 digit against 2, so it returns -1.
            const int digitsA = digitRun(a);
            const int digitsB = digitRun(b);
            if (digitsA != digitsB)
                return digitsA < digitsB ? -1 : 1;
            // The runs have the same length but differ at a digit, which decides the order.
            if (digitsA > 0)
                return *a < *b ? -1 : 1;  // the first differing digit
            // Both runs were identical, so both pointers now rest on a non-digit.
            continue;  // equal numbers: go on after both runs
        }
        // As signed values, bytes from 0x80 up sort before every ASCII byte.
        const signed char byteA = static_cast<signed char>(*a);
        const signed char byteB = static_cast<signed char>(*b);
        if (byteA != byteB)
            return byteA < byteB ? -1 : 1;
        // Both names end at the same place.
        if (byteA == 0)
            return 0;
        ++a;
        ++b;
    }
}

std::vector<std::string> listFolderFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entry(fs::path(folder.empty() ? "." : folder), error);
    if (error)
        return names;
    // A read error during iteration stops the listing, which keeps the names gathered so far.
    for (; entry != fs::directory_iterator(); entry.increment(error)) {
        if (error)
            break;
        const std::string name = entry->path().filename().string();
        if (name.empty() || (name[0] == '.' && name.compare(0, 2, "..") != 0))
            continue;
        std::error_code typeError;
        // An entry whose type cannot be read counts as not a directory and is kept.
        if (entry->is_directory(typeError))
            continue;
        names.push_back(name);
    }
    // The directory's own order varies; sorting bytewise first makes names that compare
    // equal (img7, img007) come out the same way every time.
    std::sort(names.begin(), names.end());
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return compareListingNames(a.c_str(), b.c_str()) < 0;
    });
    return names;
}
