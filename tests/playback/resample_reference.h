#pragma once

// A plain, slow resampler written straight from the rules, one output sample at a time, for
// the tests to compare the optimised passes with.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace resample_reference {

// A picture of random bytes, the same for the same seed.
inline std::vector<uint8_t> randomPicture(int width, int height, int channels, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> picture(std::size_t(width) * height * channels);
    for (auto& sample : picture)
        sample = uint8_t(random());
    return picture;
}

struct Tap {
    int index;
    float weight;
};

// Tent of half-width 3: 3 source samples when enlarging, 3 target samples when reducing.
inline std::vector<std::vector<Tap>> referenceTaps(int sourceSize, int targetSize)
{
    const float support = 3.0f;
    const float scale = float(targetSize) / float(sourceSize);
    const bool enlarging = scale > 1.0f;
    const float radius = enlarging ? support : support / scale;
    std::vector<std::vector<Tap>> all(targetSize);
    for (int target = 0; target < targetSize; ++target) {
        const float centre = (float(target) + 0.5f) / scale - 0.5f;
        std::vector<Tap>& taps = all[target];
        for (int position = int(std::ceil(centre - radius)); float(position) <= centre + radius;
             ++position) {
            const float x = enlarging ? std::fabs(centre - float(position))
                                      : std::fabs(centre - float(position)) * scale;
            float weight = 0.0f;
            if (!(x > support))
                weight = 1.0f - x / support;
            if (!enlarging)
                weight = weight * scale;
            int index = position;
            if (position < 0)
                index = -position;
            if (position >= sourceSize)
                index = 2 * sourceSize - 1 - position;
            if (index < 0)
                index = 0;
            if (index > sourceSize - 1)
                index = sourceSize - 1;
            taps.push_back({index, weight});
        }
        if (!taps.empty()) {
            float sum = 0.0f;
            for (const Tap& tap : taps)
                sum += tap.weight;
            const float factor = 1.0f / sum;
            for (Tap& tap : taps)
                tap.weight *= factor;
        }
    }
    return all;
}

inline uint8_t toByte(float sum)
{
    const float value = sum + 0.5f;
    if (value < 0.0f)
        return 0;
    if (value > 255.0f)
        return 255;
    return uint8_t(int(value));
}

// Products in double, the running sum rounded to float after every addition.
inline uint8_t filterSample(const std::vector<Tap>& taps, const uint8_t* samples,
                            std::size_t stride)
{
    float sum = 0.0f;
    for (const Tap& tap : taps)
        sum = float(double(sum) + double(tap.weight) * double(samples[tap.index * stride]));
    return toByte(sum);
}

// Widens 1 (grey) or 2 (grey + alpha) channels to RGBA; 4 is copied.
inline std::vector<uint8_t> widenToRgba(const std::vector<uint8_t>& picture, int channels)
{
    if (channels == 4)
        return picture;
    const std::size_t pixels = picture.size() / channels;
    std::vector<uint8_t> rgba(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t grey = picture[i * channels];
        rgba[i * 4 + 0] = grey;
        rgba[i * 4 + 1] = grey;
        rgba[i * 4 + 2] = grey;
        rgba[i * 4 + 3] = channels == 2 ? picture[i * 2 + 1] : 255;
    }
    return rgba;
}

// Horizontal pass into a targetWidth x height picture, then the vertical one.
inline std::vector<uint8_t> referenceResample(const std::vector<uint8_t>& picture, int width,
                                              int height, int channels, int targetWidth,
                                              int targetHeight)
{
    const std::vector<uint8_t> rgba = widenToRgba(picture, channels);
    const auto across = referenceTaps(width, targetWidth);
    const auto down = referenceTaps(height, targetHeight);
    std::vector<uint8_t> between(std::size_t(targetWidth) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < targetWidth; ++x)
            for (int c = 0; c < 4; ++c)
                between[(std::size_t(y) * targetWidth + x) * 4 + c] =
                    filterSample(across[x], &rgba[std::size_t(y) * width * 4 + c], 4);
    std::vector<uint8_t> result(std::size_t(targetWidth) * targetHeight * 4);
    for (int y = 0; y < targetHeight; ++y)
        for (int x = 0; x < targetWidth; ++x)
            for (int c = 0; c < 4; ++c)
                result[(std::size_t(y) * targetWidth + x) * 4 + c] =
                    filterSample(down[y], &between[std::size_t(x) * 4 + c],
                                 std::size_t(targetWidth) * 4);
    return result;
}

// Output column `column` of referenceResample (targetHeight RGBA pixels, in row order), from
// the horizontal pass of that one intermediate column only: for checking a few columns of a
// picture too tall for the whole reference to be quick.
inline std::vector<uint8_t> referenceColumn(const std::vector<uint8_t>& picture, int width,
                                            int height, int channels, int targetWidth,
                                            int targetHeight, int column)
{
    const std::vector<uint8_t> rgba = widenToRgba(picture, channels);
    const auto across = referenceTaps(width, targetWidth);
    const auto down = referenceTaps(height, targetHeight);
    std::vector<uint8_t> between(std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int c = 0; c < 4; ++c)
            between[std::size_t(y) * 4 + c] =
                filterSample(across[column], &rgba[std::size_t(y) * width * 4 + c], 4);
    std::vector<uint8_t> result(std::size_t(targetHeight) * 4);
    for (int y = 0; y < targetHeight; ++y)
        for (int c = 0; c < 4; ++c)
            result[std::size_t(y) * 4 + c] = filterSample(down[y], &between[c], 4);
    return result;
}

}  // namespace resample_reference
