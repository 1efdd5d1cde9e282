/*
 * Decodes run-length data with bounds checks into a RunTarget, which places fixed-size elements at
 * a fixed stride within one output span and counts how many it has written. Both literal and
 * repeat check each packet through fits before copying. The two packet loops read headers from a
 * ByteCursor until the target is full, and fail with an error text when the input runs out or a
 * packet overshoots.
 */
#include "imageio/run_length.h"

#include <algorithm>
#include <cstring>

#include "imageio/image_reader.h"

RunTarget::RunTarget(std::span<uint8_t> out, std::size_t elementBytes, std::size_t stride)
    : out_(out), elementBytes_(elementBytes), stride_(stride ? stride : elementBytes)
{
    // The last element needs only its own bytes, not a whole stride.
    if (elementBytes_ > 0 && stride_ >= elementBytes_ && out.size() >= elementBytes_)
        capacity_ = (out.size() - elementBytes_) / stride_ + 1;
}

bool RunTarget::fits(const ByteCursor& input, std::size_t count, std::size_t elementsRead) const
{
    if (count > remaining()) {
        setImageError("run-length packet of %zu runs past the end of its row (%zu left)", count, remaining());
        return false;
    }
    // elementsRead <= count <= remaining(), so this product stays within the output's size.
    if (elementsRead * elementBytes_ > input.remaining()) {
        setImageError("run-length data ends early");
        return false;
    }
    return true;
}

bool RunTarget::literal(ByteCursor& input, std::size_t count)
{
    if (!fits(input, count, count))
        return false;
    std::span<const uint8_t> source = input.bytes(count * elementBytes_);
    uint8_t* target = out_.data() + written_ * stride_;
    if (stride_ == elementBytes_) {
        std::memcpy(target, source.data(), source.size());
    } else {
        for (std::size_t i = 0; i < count; ++i)
            std::memcpy(target + i * stride_, source.data() + i * elementBytes_, elementBytes_);
    }
    written_ += count;
    return true;
}

bool RunTarget::repeat(ByteCursor& input, std::size_t count)
{
    // A repeat reads one element from the input however many times it writes it.
    if (!fits(input, count, 1))
        return false;
    std::span<const uint8_t> element = input.bytes(elementBytes_);
    uint8_t* target = out_.data() + written_ * stride_;
    if (elementBytes_ == 1 && stride_ == 1) {
        std::memset(target, element[0], count);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            std::memcpy(target + i * stride_, element.data(), elementBytes_);
    }
    written_ += count;
    return true;
}

bool unpackBits(ByteCursor& input, RunTarget& target)
{
    while (!target.full()) {
        if (input.remaining() == 0) {
            setImageError("run-length data ends early");
            return false;
        }
        int8_t header = input.s8();
        // A header of -128 consumes only itself and writes nothing.
        if (header == -128)
            continue;
        // A header of 2 copies 3 elements; a header of -3 repeats one element 1 - (-3) = 4 times.
        bool ok = header >= 0 ? target.literal(input, std::size_t(header) + 1)
                              : target.repeat(input, std::size_t(1 - header));
        if (!ok)
            return false;
    }
    return true;
}

bool unpackBits(ByteCursor& input, std::span<uint8_t> out)
{
    RunTarget target(out);
    return unpackBits(input, target);
}

bool unpackCountedPackets(ByteCursor& input, RunTarget& target)
{
    while (!target.full()) {
        if (input.remaining() == 0) {
            setImageError("run-length data ends early");
            return false;
        }
        uint8_t header = input.u8();
        // A header of 0x85 repeats the next element 6 times; 0x05 copies the next 6 elements.
        std::size_t count = std::size_t(header & 0x7F) + 1;
        bool ok = (header & 0x80) ? target.repeat(input, count) : target.literal(input, count);
        if (!ok)
            return false;
    }
    return true;
}
