#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

enum class ByteOrder { Little, Big };

// Reads fields from a block of bytes and never past its end. Failure is sticky: a read that
// does not fit fails the cursor, and from then on every read returns zero or an empty span
// and the position stays put. A parser reads its fields in a row and checks ok() once.
//
// u16(), u32() ... read in the cursor's byte order, which a format may set from its magic;
// the le/be forms ignore it.
class ByteCursor {
public:
    ByteCursor() = default;
    explicit ByteCursor(std::span<const uint8_t> bytes, ByteOrder order = ByteOrder::Little)
        : data_(bytes.data()), size_(bytes.size()), order_(order)
    {
    }

    bool ok() const { return !failed_; }
    // Fails the cursor, for a parser that finds a field it cannot accept.
    void fail() { failed_ = true; }

    std::size_t size() const { return size_; }
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return failed_ ? 0 : size_ - position_; }

    ByteOrder order() const { return order_; }
    void setOrder(ByteOrder order) { order_ = order; }

    bool skip(std::size_t count)
    {
        const uint8_t* start = nullptr;
        return take(count, start);
    }
    // Moves to `offset` from the start; past the end fails the cursor.
    bool seek(std::size_t offset)
    {
        if (failed_ || offset > size_) {
            failed_ = true;
            return false;
        }
        position_ = offset;
        return true;
    }

    // The next `count` bytes; empty (and the cursor failed) when fewer remain.
    std::span<const uint8_t> bytes(std::size_t count)
    {
        const uint8_t* start = nullptr;
        return take(count, start) ? std::span<const uint8_t>(start, count) : std::span<const uint8_t>();
    }

    // A cursor over the next `count` bytes (a chunk), in this cursor's byte order; this
    // cursor moves past them. When fewer remain, both cursors are failed.
    ByteCursor sub(std::size_t count)
    {
        ByteCursor chunk(bytes(count), order_);
        chunk.failed_ = failed_;
        return chunk;
    }

    // Reads text.size() bytes and tells whether they are `text`. A mismatch does not fail
    // the cursor, so a format can seek back and try another magic; too few bytes do.
    bool magic(std::string_view text)
    {
        std::span<const uint8_t> read = bytes(text.size());
        return ok() && std::equal(read.begin(), read.end(), text.begin(),
                                  [](uint8_t byte, char c) { return byte == uint8_t(c); });
    }
    bool magic(std::span<const uint8_t> expected)
    {
        std::span<const uint8_t> read = bytes(expected.size());
        return ok() && std::equal(read.begin(), read.end(), expected.begin(), expected.end());
    }

    // One line of a text header, without its "\n" (or "\r\n") ending. No line end within
    // maxLength bytes of text fails the cursor.
    std::optional<std::string_view> line(std::size_t maxLength)
    {
        // Room for the text, a "\r" and the "\n".
        std::size_t left = remaining();
        std::size_t searched = maxLength >= left ? left : std::min(left, maxLength + 2);
        const void* end = searched ? std::memchr(data_ + position_, '\n', searched) : nullptr;
        if (!end) {
            failed_ = true;
            return std::nullopt;
        }
        std::size_t length = std::size_t(static_cast<const uint8_t*>(end) - (data_ + position_));
        std::string_view text(reinterpret_cast<const char*>(data_ + position_), length);
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        if (text.size() > maxLength) {
            failed_ = true;
            return std::nullopt;
        }
        position_ += length + 1;
        return text;
    }

    uint8_t u8()
    {
        const uint8_t* p = nullptr;
        return take(1, p) ? p[0] : 0;
    }
    int8_t s8() { return int8_t(u8()); }

    uint16_t u16le() { return uint16_t(read(2, ByteOrder::Little)); }
    uint16_t u16be() { return uint16_t(read(2, ByteOrder::Big)); }
    uint32_t u32le() { return uint32_t(read(4, ByteOrder::Little)); }
    uint32_t u32be() { return uint32_t(read(4, ByteOrder::Big)); }
    uint64_t u64le() { return read(8, ByteOrder::Little); }
    uint64_t u64be() { return read(8, ByteOrder::Big); }
    int16_t s16le() { return int16_t(u16le()); }
    int16_t s16be() { return int16_t(u16be()); }
    int32_t s32le() { return int32_t(u32le()); }
    int32_t s32be() { return int32_t(u32be()); }
    float f32le() { return std::bit_cast<float>(u32le()); }
    float f32be() { return std::bit_cast<float>(u32be()); }

    uint16_t u16() { return uint16_t(read(2, order_)); }
    uint32_t u32() { return uint32_t(read(4, order_)); }
    uint64_t u64() { return read(8, order_); }
    int16_t s16() { return int16_t(u16()); }
    int32_t s32() { return int32_t(u32()); }
    float f32() { return std::bit_cast<float>(u32()); }

private:
    // Moves past the next `count` bytes and points `start` at them; false when the cursor is
    // or becomes failed. The pointer never leaves the class.
    bool take(std::size_t count, const uint8_t*& start)
    {
        if (failed_ || count > size_ - position_) {
            failed_ = true;
            return false;
        }
        start = data_ + position_;
        position_ += count;
        return true;
    }

    uint64_t read(std::size_t count, ByteOrder order)
    {
        const uint8_t* p = nullptr;
        if (!take(count, p))
            return 0;
        uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t byte = order == ByteOrder::Little ? count - 1 - i : i;
            value = value << 8 | p[byte];
        }
        return value;
    }

    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t position_ = 0;
    ByteOrder order_ = ByteOrder::Little;
    bool failed_ = false;
};
