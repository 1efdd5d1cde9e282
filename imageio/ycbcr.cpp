// Y'CbCr 4:2:2 to RGBA in 16.16 fixed point, 32-bit integers throughout.
//
//   8 bits:  Y term (Y - 16) x 76284, chroma less 128, clamped to 0..0xFF0000, >> 16
//  10 bits:  Y term (Y - 64) x 76284, chroma less 512, clamped to 0..0x3FF0000, >> 18
//
//   high definition:      R = Y + 117506 Cr   G = Y - (13959 Cb + 34996 Cr)   B = Y + 138609 Cb
//   standard definition:  R = Y + 104595 Cr   G = Y - (25625 Cb + 53281 Cr)   B = Y + 132252 Cb

#include "imageio/ycbcr.h"

#include <algorithm>
#include <cassert>

#include "imageio/image_reader.h"

namespace {

struct Matrix {
    int32_t redFromCr;
    int32_t greenFromCb;
    int32_t greenFromCr;
    int32_t blueFromCb;
};

constexpr Matrix kHighDefinition = {117506, 13959, 34996, 138609};
constexpr Matrix kStandardDefinition = {104595, 25625, 53281, 132252};
constexpr int32_t kLumaScale = 76284;

// Depth-dependent constants.
struct Depth {
    int32_t black;       // luma offset
    int32_t zeroChroma;  // chroma offset
    int32_t ceiling;     // clamp
    int shift;           // to 8 bits
};

constexpr Depth kDepth8 = {16, 128, 0xFF0000, 16};
constexpr Depth kDepth10 = {64, 512, 0x3FF0000, 18};

uint8_t toByte(int32_t value, const Depth& depth)
{
    return uint8_t(std::clamp(value, int32_t(0), depth.ceiling) >> depth.shift);
}

// One pair of pixels sharing cb and cr. Samples are at most 10 bits, so every product and
// sum stays far inside 32 bits.
void convertPair(int32_t cb, int32_t y0, int32_t cr, int32_t y1, const Matrix& matrix, const Depth& depth,
                 uint8_t* rgba)
{
    cb -= depth.zeroChroma;
    cr -= depth.zeroChroma;
    int32_t red = matrix.redFromCr * cr;
    int32_t green = -(matrix.greenFromCb * cb + matrix.greenFromCr * cr);
    int32_t blue = matrix.blueFromCb * cb;
    for (int32_t luma : {y0, y1}) {
        int32_t term = (luma - depth.black) * kLumaScale;
        rgba[0] = toByte(term + red, depth);
        rgba[1] = toByte(term + green, depth);
        rgba[2] = toByte(term + blue, depth);
        rgba[3] = 255;
        rgba += 4;
    }
}

}  // namespace

std::optional<std::size_t> ycbcrRowBytes(int64_t width, int bits)
{
    if (width <= 0 || width > kMaxImageSide) {
        setImageError("Y'CbCr row width %lld out of range", static_cast<long long>(width));
        return std::nullopt;
    }
    if (bits == 8) {
        if (width % 2 != 0) {
            setImageError("8-bit Y'CbCr 4:2:2 rows need an even width (this one is %lld)",
                          static_cast<long long>(width));
            return std::nullopt;
        }
        return std::size_t(width) * 2;
    }
    if (bits == 10) {
        if (width % 6 != 0) {
            setImageError("10-bit Y'CbCr 4:2:2 rows need a width that is a multiple of 6 (this one is %lld)",
                          static_cast<long long>(width));
            return std::nullopt;
        }
        return std::size_t(width) / 3 * 8;
    }
    setImageError("Y'CbCr samples of %d bits are not supported", bits);
    return std::nullopt;
}

void convertYcbcrRow(std::span<const uint8_t> row, std::size_t width, int bits, YcbcrMatrix which, uint8_t* rgba)
{
    const Matrix& matrix = which == YcbcrMatrix::HighDefinition ? kHighDefinition : kStandardDefinition;
    if (bits == 8) {
        assert(width % 2 == 0 && row.size() >= width * 2);
        for (std::size_t pair = 0; pair < width / 2; ++pair) {
            const uint8_t* group = &row[pair * 4];
            convertPair(group[0], group[1], group[2], group[3], matrix, kDepth8, rgba + pair * 8);
        }
        return;
    }
    assert(bits == 10 && width % 6 == 0 && row.size() >= width / 3 * 8);
    // Six pixels: twelve samples in four big-endian words.
    for (std::size_t group = 0; group < width / 6; ++group) {
        const uint8_t* words = &row[group * 16];
        int32_t samples[12];
        for (int w = 0; w < 4; ++w) {
            const uint8_t* p = words + w * 4;
            uint32_t word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            samples[w * 3] = int32_t(word >> 22 & 0x3FF);
            samples[w * 3 + 1] = int32_t(word >> 12 & 0x3FF);
            samples[w * 3 + 2] = int32_t(word >> 2 & 0x3FF);
        }
        for (int pair = 0; pair < 3; ++pair) {
            const int32_t* s = samples + pair * 4;
            convertPair(s[0], s[1], s[2], s[3], matrix, kDepth10, rgba + (group * 6 + std::size_t(pair) * 2) * 4);
        }
    }
}
