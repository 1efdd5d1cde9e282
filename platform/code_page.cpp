/*
 * Converts between a named character set and UTF-16LE through iconv, a fixed stack block at a
 * time, so text of any length goes through. A Converter owns one iconv handle for one direction,
 * and its step call advances the input and output and reports errno. Both conversions loop over
 * step, append each filled block, put one substitute in place of a sequence they cannot convert
 * and skip past it, and give up once the result passes their limit.
 */
#include "platform/code_page.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open reports failure with (iconv_t)-1, not null, so that value marks a handle that
    // must be neither used nor closed.
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much of [input, input + inputLeft) as it can into `output`; advances both.
    // Returns 0, or errno: EILSEQ (a sequence it cannot take), EINVAL (a cut sequence at the
    // end), E2BIG (output full).
    int step(const char*& input, std::size_t& inputLeft, char*& output, std::size_t& outputLeft)
    {
        // iconv takes a non-const char** input; the cast only lets it advance the pointer, which
        // is copied back afterwards.
        char* in = const_cast<char*>(input);
        const std::size_t result = iconv(handle_, &in, &inputLeft, &output, &outputLeft);
        input = in;
        return result == std::size_t(-1) ? errno : 0;
    }

private:
    iconv_t handle_;
};

constexpr char kUtf16[] = "UTF-16LE";

bool isPlainAscii(const char* codeSet)
{
    return std::strcmp(codeSet, "ANSI_X3.4-1968") == 0 || std::strcmp(codeSet, "ASCII") == 0
           || std::strcmp(codeSet, "US-ASCII") == 0;
}

}  // namespace

const char* systemCodeSet()
{
    const char* codeSet = nl_langinfo(CODESET);
    if (!codeSet || !*codeSet || isPlainAscii(codeSet))
        return "UTF-8";
    return codeSet;
}

bool decodeToUtf16(const char* codeSet, std::string_view text, std::u16string& units,
                   std::size_t maxUnits)
{
    units.clear();
    Converter converter(kUtf16, codeSet);
    if (!converter.valid())
        return false;
    const char* input = text.data();
    std::size_t inputLeft = text.size();
    // 512 units (1024 bytes) per pass. E2BIG only means this block is full, so the block is
    // appended and the loop goes round again with the remaining input.
    char16_t block[512];
    while (inputLeft > 0) {
        char* output = reinterpret_cast<char*>(block);
        std::size_t outputLeft = sizeof block;
        const int error = converter.step(input, inputLeft, output, outputLeft);
        // Bytes written divided by two gives whole UTF-16 units; a full block of 1024 bytes
        // appends 512 units.
        units.append(block, std::size_t(output - reinterpret_cast<char*>(block)) / 2);
        if (error == EILSEQ || error == EINVAL) {
            // One undecodable byte becomes one replacement character.
            units.push_back(u'\uFFFD');
            ++input;
            --inputLeft;
        } else if (error != 0 && error != E2BIG) {
            return false;
        }
        // Checked once per block, so when false is returned `units` may already hold more than
        // maxUnits.
        if (units.size() > maxUnits)
            return false;
    }
    return true;
}

bool encodeFromUtf16(const char* codeSet, std::u16string_view units, std::string& bytes,
                     std::size_t maxBytes)
{
    bytes.clear();
    Converter converter(codeSet, kUtf16);
    if (!converter.valid())
        return false;
    const char* input = reinterpret_cast<const char*>(units.data());
    std::size_t inputLeft = units.size() * 2;
    char block[1024];
    while (inputLeft > 0) {
        char* output = block;
        std::size_t outputLeft = sizeof block;
        const int error = converter.step(input, inputLeft, output, outputLeft);
        bytes.append(block, std::size_t(output - block));
        if (error == EILSEQ || error == EINVAL) {
            // A character the target cannot hold (or a lone surrogate): '?' in its place.
            char16_t unit = 0;
            std::memcpy(&unit, input, sizeof unit);
            // 0xD800 to 0xDBFF is a leading surrogate. With its partner present, both units (4
            // bytes) become one '?'; otherwise a single unit (2 bytes) is skipped.
            const std::size_t skip = (unit >= 0xD800 && unit < 0xDC00 && inputLeft >= 4) ? 4 : 2;
            bytes.push_back('?');
            input += std::min(skip, inputLeft);
            inputLeft -= std::min(skip, inputLeft);
        } else if (error != 0 && error != E2BIG) {
            return false;
        }
        if (bytes.size() > maxBytes)
            return false;
    }
    return true;
}
