#pragma once

// Y'CbCr 4:2:2 video rows to RGBA, shared by the DPX and raw frame readers.
//
// A row is the sample stream Cb0, Y0, Cr0, Y1, Cb1, Y2, Cr1, Y3 ...: pixels 2k and 2k + 1
// take the luma samples Y2k and Y2k+1 and share Cbk and Crk. At 8 bits each sample is a
// byte; at 10 bits three samples fill a 32-bit big-endian word from its top bit (bits 31-22,
// 21-12, 11-2), so six pixels take four words.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Which matrix turns the samples into RGB: high-definition video's or standard-definition's.
enum class YcbcrMatrix { HighDefinition, StandardDefinition };

// The matrix a frame of `width` pixels uses: high definition above 720 pixels.
inline YcbcrMatrix ycbcrMatrixForWidth(int64_t width)
{
    return width > 720 ? YcbcrMatrix::HighDefinition : YcbcrMatrix::StandardDefinition;
}

// Bytes of one stored row of `width` pixels at `bits` (8 or 10), or nothing, with a failure
// text, for a width whose row does not end on a whole group (odd at 8 bits, not a multiple
// of 6 at 10 bits).
std::optional<std::size_t> ycbcrRowBytes(int64_t width, int bits);

// Converts one stored row of `width` pixels (ycbcrRowBytes(width, bits) bytes of `row`)
// into width R, G, B, A pixels at `rgba`, with alpha 255.
void convertYcbcrRow(std::span<const uint8_t> row, std::size_t width, int bits, YcbcrMatrix matrix, uint8_t* rgba);
