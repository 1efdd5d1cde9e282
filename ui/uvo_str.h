#pragma once

#include "platform/code_page.h"

// Base of the small value classes; kind() tells them apart.
class UvoValueBase {
public:
    virtual int kind() const = 0;

protected:
    UvoValueBase() = default;
    ~UvoValueBase() = default;
};

// A growable, zero-terminated byte string that owns its block, and carries texts between the
// system's character set (file names, the settings file) and UTF-8 (what the toolkit shows).
//
// The block grows when a text does not fit and shrinks when more than 1024 bytes of it would
// lie unused, so a string once used for a long text does not keep a large block.
class UvoStr : public UvoValueBase {
public:
    // Conversions refuse texts of this many UTF-16 units or more, and results of this many
    // bytes or more.
    static constexpr int kConversionLimit = 0x40000;

    explicit UvoStr(const char* text = "");
    ~UvoStr();
    UvoStr(const UvoStr&) = delete;
    UvoStr& operator=(const UvoStr&) = delete;

    int kind() const override { return 2; }

    void assign(const char* text);

    // Stores the UTF-8 form of `text`, given in `codeSet` (the system's character set unless
    // told). A null `text` converts the string's own content. Returns the data, or null when
    // nothing was stored: an empty text (the string then becomes empty, size 0) or a refused
    // one (too long: the string keeps what it held).
    const char* assignUtf8FromAnsi(const char* text, const char* codeSet = systemCodeSet());
    // The same from UTF-8 into `codeSet`.
    const char* assignAnsiFromUtf8(const char* text, const char* codeSet = systemCodeSet());

    const char* data() const { return data_; }
    // Bytes in use, terminator included; 0 after converting an empty text.
    int size() const { return size_; }
    // Bytes of the block; 0 or less when the string owns none.
    int capacity() const { return capacity_; }

private:
    enum class Direction { ToUtf8, FromUtf8 };
    const char* convert(const char* text, const char* codeSet, Direction direction);
    // Puts a new owned block of `bytes` bytes in place of the present one.
    void replaceBlock(int bytes);

    char* data_;
    int capacity_ = 0;
    int size_ = 0;
};
