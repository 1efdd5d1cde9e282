#pragma once

#include <cstddef>
#include <cstdint>

// Reads fields in a stated byte order from a block of bytes and never past its end: a read
// that does not fit fails, leaves the position where it was and marks the cursor as overrun.
class ByteCursor {
public:
    ByteCursor(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return size_ - position_; }
    bool overrun() const { return overrun_; }
    const uint8_t* current() const { return data_ + position_; }

    bool skip(std::size_t count)
    {
        if (!fits(count))
            return false;
        position_ += count;
        return true;
    }
    bool seek(std::size_t offset)
    {
        if (offset > size_) {
            overrun_ = true;
            return false;
        }
        position_ = offset;
        return true;
    }
    bool u8(uint8_t& value)
    {
        if (!fits(1))
            return false;
        value = data_[position_++];
        return true;
    }
    bool u16le(uint16_t& value)
    {
        if (!fits(2))
            return false;
        value = uint16_t(data_[position_] | data_[position_ + 1] << 8);
        position_ += 2;
        return true;
    }
    bool u32le(uint32_t& value)
    {
        if (!fits(4))
            return false;
        value = uint32_t(data_[position_]) | uint32_t(data_[position_ + 1]) << 8 |
                uint32_t(data_[position_ + 2]) << 16 | uint32_t(data_[position_ + 3]) << 24;
        position_ += 4;
        return true;
    }
    bool s32le(int32_t& value)
    {
        uint32_t bits = 0;
        if (!u32le(bits))
            return false;
        value = int32_t(bits);
        return true;
    }
    bool u16be(uint16_t& value)
    {
        if (!fits(2))
            return false;
        value = uint16_t(data_[position_] << 8 | data_[position_ + 1]);
        position_ += 2;
        return true;
    }
    bool u32be(uint32_t& value)
    {
        if (!fits(4))
            return false;
        value = uint32_t(data_[position_]) << 24 | uint32_t(data_[position_ + 1]) << 16 |
                uint32_t(data_[position_ + 2]) << 8 | uint32_t(data_[position_ + 3]);
        position_ += 4;
        return true;
    }

private:
    bool fits(std::size_t count)
    {
        if (count > size_ - position_) {
            overrun_ = true;
            return false;
        }
        return true;
    }

    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool overrun_ = false;
};
