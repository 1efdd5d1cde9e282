/*
 * Keeps a zero-terminated text in an owned block that grows or shrinks to fit, and converts texts
 * between a named character set and UTF-8 by way of UTF-16. A shared one-byte empty buffer stands
 * in until a block is owned, and capacity 0 marks it as not to be freed.
 */
#include "ui/uvo_str.h"

#include <cstring>
#include <string>

namespace {

char sharedEmpty[1] = {0};

}  // namespace

UvoStr::UvoStr(const char* text) : data_(sharedEmpty)
{
    // The first 8-byte block takes the place of the shared buffer, which is not deleted because
    // capacity is still 0 here.
    replaceBlock(8);
    data_[0] = 0;
    assign(text);
}

UvoStr::~UvoStr()
{
    if (capacity_ > 0)
        delete[] data_;
}

void UvoStr::replaceBlock(int bytes)
{
    char* block = new char[std::size_t(bytes)];
    block[0] = 0;
    if (capacity_ > 0)
        delete[] data_;
    data_ = block;
    capacity_ = bytes;
}

void UvoStr::assign(const char* text)
{
    if (!text)
        text = "";
    // The text may lie in the present block, which the resize below would free.
    const std::string copy(text);
    const int length = int(copy.size());
    size_ = length + 1;
    if (capacity_ < length + 1 || length + 1 < capacity_ - 1024)
        replaceBlock((length + 9) & ~7);
    std::memcpy(data_, copy.c_str(), std::size_t(length) + 1);
}

const char* UvoStr::assignUtf8FromAnsi(const char* text, const char* codeSet)
{
    return convert(text, codeSet, Direction::ToUtf8);
}

const char* UvoStr::assignAnsiFromUtf8(const char* text, const char* codeSet)
{
    return convert(text, codeSet, Direction::FromUtf8);
}

const char* UvoStr::convert(const char* text, const char* codeSet, Direction direction)
{
    // A null text converts the string's own content, which is copied into the UTF-16 form before
    // any block replacement below can free it.
    const char* source = text ? text : data_;
    if (!source || !*source) {
        if (capacity_ > 0)
            data_[0] = 0;
        size_ = 0;
        return nullptr;
    }
    const char* sourceSet = direction == Direction::ToUtf8 ? codeSet : "UTF-8";
    const char* targetSet = direction == Direction::ToUtf8 ? "UTF-8" : codeSet;

    // Through UTF-16, with the terminator counted as one unit and one byte, as the limits are.
    std::u16string wide;
    if (!decodeToUtf16(sourceSet, source, wide, kConversionLimit))
        return nullptr;
    const int units = int(wide.size()) + 1;
    if (units < 1 || units >= kConversionLimit || wide.empty())
        return nullptr;
    std::string converted;
    if (!encodeFromUtf16(targetSet, wide, converted, kConversionLimit))
        return nullptr;
    const int bytes = int(converted.size()) + 1;
    if (bytes < 1 || bytes >= kConversionLimit)
        return nullptr;

    if (!(capacity_ >= bytes + 16 && bytes + 16 >= capacity_ - 1024))
        replaceBlock((bytes & ~7) + 24);
    std::memcpy(data_, converted.c_str(), std::size_t(bytes));
    if (converted.empty())
        return nullptr;
    size_ = int(std::strlen(data_)) + 1;
    return data_;
}
