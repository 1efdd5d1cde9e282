#pragma once

// Run-length decoding for the readers of our own. Every run and literal is checked against
// both the input that remains and the output that remains before a byte moves, so no packet
// a file invents can read or write out of bounds.
//
// A format's packet loop reads its own headers and calls RunTarget::literal and ::repeat;
// PackBits and the 7-bit counted packets that several formats share are here whole.

#include <cstddef>
#include <cstdint>
#include <span>

#include "imageio/byte_cursor.h"

// Where decoded elements go: elements of `elementBytes` bytes (one sample, or one pixel of
// a packet format), `stride` bytes apart in `out`: stride == elementBytes for a plain row,
// a larger stride to fill one channel of interleaved pixels. The target holds as many
// elements as fit in `out`.
class RunTarget {
public:
    explicit RunTarget(std::span<uint8_t> out, std::size_t elementBytes = 1, std::size_t stride = 0);

    std::size_t capacity() const { return capacity_; }
    std::size_t written() const { return written_; }
    std::size_t remaining() const { return capacity_ - written_; }
    bool full() const { return written_ == capacity_; }

    // Copies the input's next `count` elements.
    bool literal(ByteCursor& input, std::size_t count);
    // Writes the input's next element `count` times.
    bool repeat(ByteCursor& input, std::size_t count);

private:
    bool fits(const ByteCursor& input, std::size_t count, std::size_t elementsRead) const;

    std::span<uint8_t> out_;
    std::size_t elementBytes_;
    std::size_t stride_;
    std::size_t capacity_ = 0;
    std::size_t written_ = 0;
};

// PackBits (TIFF, Photoshop, IFF ByteRun1): a header byte n of 0 to 127 copies the next
// n + 1 elements, -1 to -127 repeats the next element 1 - n times, -128 is no packet. Fills
// `target` exactly; false when the input ends first or a packet runs past the end of
// `target`.
bool unpackBits(ByteCursor& input, RunTarget& target);
bool unpackBits(ByteCursor& input, std::span<uint8_t> out);

// Packets with a flag in the header's high bit and a count of (low 7 bits) + 1: flag set
// repeats the next element, clear copies that many elements (Truevision TGA, Maya IFF).
// Fills `target` exactly, as unpackBits does.
bool unpackCountedPackets(ByteCursor& input, RunTarget& target);
