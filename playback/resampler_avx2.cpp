// The two passes by hand with AVX2 and FMA, in the fused arithmetic: one single-precision fused
// multiply-add per tap, each output's taps in table order, the same bits as the plain passes
// in resampler.cpp (the tests compare them). Outputs whose weights make the fused form inexact
// are left to the double form (the horizontal pass here, block by block; the vertical pass's
// rows by the caller). Compiled for these instructions function by
// function and only called after a run-time check, so the program still runs without them.

#include "playback/resampler_kernels.h"

#ifdef ROLVEX_RESAMPLE_AVX2

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#define ROLVEX_AVX2_FMA __attribute__((target("avx2,fma")))

namespace resampler_detail {

namespace {

ROLVEX_AVX2_FMA inline __m256i sumsToIntegers(__m256 sums)
{
    // + 0.5, clamped to [0, 255], truncated: toByte for eight sums (never NaN).
    __m256 values = _mm256_add_ps(sums, _mm256_set1_ps(0.5f));
    values = _mm256_max_ps(values, _mm256_setzero_ps());
    values = _mm256_min_ps(values, _mm256_set1_ps(255.0f));
    return _mm256_cvttps_epi32(values);
}

ROLVEX_AVX2_FMA inline __m256 eightSamples(const uint8_t* bytes)
{
    return _mm256_cvtepi32_ps(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes))));
}

// Sums of two strip rows (r, r + 1) for two neighbouring outputs: writes 8 bytes (both
// outputs' RGBA) into row r at `at` and 8 into row r + 1.
ROLVEX_AVX2_FMA inline void storeOutputPair(__m256 first, __m256 second, uint8_t* at,
                                            std::size_t rowBytes)
{
    const __m256i words = _mm256_packus_epi32(sumsToIntegers(first), sumsToIntegers(second));
    const __m256i bytes = _mm256_packus_epi16(words, words);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + rowBytes),
                     _mm256_extracti128_si256(bytes, 1));
}

// Thirty-two consecutive sums (eight in each register) as bytes at `at`.
ROLVEX_AVX2_FMA inline void storeThirtyTwo(__m256 s0, __m256 s1, __m256 s2, __m256 s3, uint8_t* at)
{
    // Packing works within 128-bit halves; the permutation puts the 4-byte groups back in
    // order.
    const __m256i low = _mm256_packus_epi32(sumsToIntegers(s0), sumsToIntegers(s1));
    const __m256i high = _mm256_packus_epi32(sumsToIntegers(s2), sumsToIntegers(s3));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high),
                                                      _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
}

// Strip rows [firstRow, firstRow + kStripRows) of an RGBA picture as floats,
// strip[x][row][channel]; rows past the picture repeat its last row.
ROLVEX_AVX2_FMA void loadStrip(const uint8_t* source, int pixels, int rows, int firstRow,
                               float* strip)
{
    const std::size_t rowBytes = std::size_t(pixels) * 4;
    const uint8_t* in[kStripRows];
    for (int r = 0; r < kStripRows; ++r)
        in[r] = source + rowBytes * std::min(firstRow + r, rows - 1);
    int x = 0;
    for (; x + 2 <= pixels; x += 2) {
        float* column = strip + std::size_t(x) * kStripSamples;
        for (int r = 0; r < kStripRows; ++r) {
            const __m128i bytes =
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in[r] + std::size_t(x) * 4));
            const __m256 values = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
            _mm_store_ps(column + r * 4, _mm256_castps256_ps128(values));
            _mm_store_ps(column + kStripSamples + r * 4, _mm256_extractf128_ps(values, 1));
        }
    }
    for (; x < pixels; ++x) {
        float* column = strip + std::size_t(x) * kStripSamples;
        for (int r = 0; r < kStripRows; ++r)
            for (int c = 0; c < 4; ++c)
                column[r * 4 + c] = float(in[r][std::size_t(x) * 4 + c]);
    }
}

}  // namespace

bool avx2FmaSupported()
{
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return supported;
}

ROLVEX_AVX2_FMA void horizontalFusedAvx2(const HorizontalPlan& plan, const uint8_t* source,
                                         int sourcePixels, int rows, float* strip,
                                         uint8_t* output, bool mixed)
{
    static_assert(kStripRows == 8 && kHorizontalBlock == 2, "the registers below assume these");
    const std::size_t outputRowBytes = std::size_t(plan.targetSize) * 4;
    for (int firstRow = 0; firstRow < rows; firstRow += kStripRows) {
        loadStrip(source, sourcePixels, rows, firstRow, strip);
        const int stripRows = std::min(kStripRows, rows - firstRow);
        uint8_t* out = output + outputRowBytes * firstRow;
        for (int block = 0; block < plan.blocks; ++block) {
            const int firstOutput = block * kHorizontalBlock;
            uint8_t* at = out + std::size_t(firstOutput) * 4;
            const int outputs = std::min(kHorizontalBlock, plan.targetSize - firstOutput);
            if (mixed && !plan.blockFusedExact[block]) {
                // Weights too small for the fused form to be exact: the double form, as
                // written, for this block only (a few blocks of a filter at most).
                float sums[kHorizontalBlock][kStripSamples];
                doubleFormBlock(plan, block, strip, sums);
                for (int lane = 0; lane < outputs; ++lane)
                    for (int r = 0; r < stripRows; ++r)
                        for (int c = 0; c < 4; ++c)
                            at[outputRowBytes * r + lane * 4 + c] = toByte(sums[lane][r * 4 + c]);
                continue;
            }
            // Sums of the block's two outputs, rows (0,1), (2,3), (4,5), (6,7) of the strip.
            __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
            __m256 b0 = a0, b1 = a0, b2 = a0, b3 = a0;
            const std::size_t base = std::size_t(block) * plan.tapsPerTarget * kHorizontalBlock;
            const int* offsets = plan.stripOffsets.data() + base;
            const float* weights = plan.weights.data() + base;
            const int taps = plan.blockTaps[block];
            for (int tap = 0; tap < taps; ++tap) {
                const float* first = strip + offsets[tap * 2];
                const float* second = strip + offsets[tap * 2 + 1];
                const __m256 firstWeight = _mm256_broadcast_ss(weights + tap * 2);
                const __m256 secondWeight = _mm256_broadcast_ss(weights + tap * 2 + 1);
                a0 = _mm256_fmadd_ps(firstWeight, _mm256_load_ps(first), a0);
                a1 = _mm256_fmadd_ps(firstWeight, _mm256_load_ps(first + 8), a1);
                a2 = _mm256_fmadd_ps(firstWeight, _mm256_load_ps(first + 16), a2);
                a3 = _mm256_fmadd_ps(firstWeight, _mm256_load_ps(first + 24), a3);
                b0 = _mm256_fmadd_ps(secondWeight, _mm256_load_ps(second), b0);
                b1 = _mm256_fmadd_ps(secondWeight, _mm256_load_ps(second + 8), b1);
                b2 = _mm256_fmadd_ps(secondWeight, _mm256_load_ps(second + 16), b2);
                b3 = _mm256_fmadd_ps(secondWeight, _mm256_load_ps(second + 24), b3);
            }
            if (stripRows == kStripRows && firstOutput + 2 <= plan.targetSize) {
                storeOutputPair(a0, b0, at, outputRowBytes);
                storeOutputPair(a1, b1, at + 2 * outputRowBytes, outputRowBytes);
                storeOutputPair(a2, b2, at + 4 * outputRowBytes, outputRowBytes);
                storeOutputPair(a3, b3, at + 6 * outputRowBytes, outputRowBytes);
            } else {
                // The picture's last rows or last output: only what exists is written.
                alignas(32) float sums[kHorizontalBlock][kStripSamples];
                _mm256_store_ps(sums[0], a0);
                _mm256_store_ps(sums[0] + 8, a1);
                _mm256_store_ps(sums[0] + 16, a2);
                _mm256_store_ps(sums[0] + 24, a3);
                _mm256_store_ps(sums[1], b0);
                _mm256_store_ps(sums[1] + 8, b1);
                _mm256_store_ps(sums[1] + 16, b2);
                _mm256_store_ps(sums[1] + 24, b3);
                for (int lane = 0; lane < outputs; ++lane)
                    for (int r = 0; r < stripRows; ++r)
                        for (int c = 0; c < 4; ++c)
                            at[outputRowBytes * r + lane * 4 + c] = toByte(sums[lane][r * 4 + c]);
            }
        }
    }
}

ROLVEX_AVX2_FMA void verticalRowFusedAvx2(const uint8_t* const* rows, const float* weights,
                                          int taps, std::size_t rowBytes, uint8_t* out)
{
    std::size_t x = 0;
    for (; x + 64 <= rowBytes; x += 64) {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        __m256 s4 = s0, s5 = s0, s6 = s0, s7 = s0;
        for (int tap = 0; tap < taps; ++tap) {
            const uint8_t* in = rows[tap] + x;
            const __m256 weight = _mm256_broadcast_ss(weights + tap);
            s0 = _mm256_fmadd_ps(weight, eightSamples(in), s0);
            s1 = _mm256_fmadd_ps(weight, eightSamples(in + 8), s1);
            s2 = _mm256_fmadd_ps(weight, eightSamples(in + 16), s2);
            s3 = _mm256_fmadd_ps(weight, eightSamples(in + 24), s3);
            s4 = _mm256_fmadd_ps(weight, eightSamples(in + 32), s4);
            s5 = _mm256_fmadd_ps(weight, eightSamples(in + 40), s5);
            s6 = _mm256_fmadd_ps(weight, eightSamples(in + 48), s6);
            s7 = _mm256_fmadd_ps(weight, eightSamples(in + 56), s7);
        }
        storeThirtyTwo(s0, s1, s2, s3, out + x);
        storeThirtyTwo(s4, s5, s6, s7, out + x + 32);
    }
    for (; x + 32 <= rowBytes; x += 32) {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int tap = 0; tap < taps; ++tap) {
            const uint8_t* in = rows[tap] + x;
            const __m256 weight = _mm256_broadcast_ss(weights + tap);
            s0 = _mm256_fmadd_ps(weight, eightSamples(in), s0);
            s1 = _mm256_fmadd_ps(weight, eightSamples(in + 8), s1);
            s2 = _mm256_fmadd_ps(weight, eightSamples(in + 16), s2);
            s3 = _mm256_fmadd_ps(weight, eightSamples(in + 24), s3);
        }
        storeThirtyTwo(s0, s1, s2, s3, out + x);
    }
    for (; x < rowBytes; ++x) {
        float sum = 0.0f;
        for (int tap = 0; tap < taps; ++tap)
            sum = std::fma(weights[tap], float(rows[tap][x]), sum);
        out[x] = toByte(sum);
    }
}

}  // namespace resampler_detail

#endif
