#pragma once

// Shared by the plain passes (resampler.cpp) and the hand-vectorised ones (resampler_avx2.cpp).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "playback/resampler.h"

namespace resampler_detail {

// The horizontal pass works on strips of kStripRows source rows: one tap of one output is then
// the same weight applied to kStripRows pixels, which lie next to each other in the strip's
// column-major copy (strip[x][row][channel]), so a strip's sums form one contiguous
// block of independent accumulators. (The taps of one output must be added in order, and
// neighbouring outputs read irregularly spaced pixels, so a row on its own vectorises badly.)
constexpr int kStripRows = 8;
constexpr int kStripSamples = kStripRows * 4;  // floats per source column of a strip
// Outputs computed together, so a block has enough independent sums to keep busy.
constexpr int kHorizontalBlock = 2;

// The horizontal tap table regrouped per block of kHorizontalBlock outputs, tap by tap, with
// offsets into a strip. Missing taps (a block's outputs may have fewer taps than its longest)
// get weight 0, which leaves a sum unchanged in every arithmetic.
struct HorizontalPlan {
    int targetSize = 0;
    int blocks = 0;
    int tapsPerTarget = 0;
    std::vector<int> blockTaps;     // [block]: the most taps of its outputs
    std::vector<int> stripOffsets;  // [block][tap][output in block]: float index in the strip
    std::vector<float> weights;     // same shape
    // [block]: the fused form is exact for all the block's outputs (fusedTapsAreExact). Where
    // it is not, the player's choice of kernel sums that block in the double form.
    std::vector<uint8_t> blockFusedExact;
};

HorizontalPlan makeHorizontalPlan(const ResampleFilter& filter);

// fusedArithmeticIsExact for one output's weights: each is 0 or at least 2^-21, and they add
// up to at most 2. (Each output's sums depend only on its own weights, so the fused form can
// be taken output by output.)
bool fusedTapsAreExact(const float* weights, int taps);

// [target]: fusedTapsAreExact of each output of the filter.
std::vector<uint8_t> fusedExactOutputs(const ResampleFilter& filter);

// One block's sums in the double form, from a strip of float or double samples (both hold the
// bytes exactly): sum[lane][i] for the block's kHorizontalBlock outputs.
template <typename Sample>
inline void doubleFormBlock(const HorizontalPlan& plan, int block, const Sample* samples,
                            float (&sum)[kHorizontalBlock][kStripSamples])
{
    const std::size_t base = std::size_t(block) * plan.tapsPerTarget * kHorizontalBlock;
    const int* offsets = plan.stripOffsets.data() + base;
    const float* weights = plan.weights.data() + base;
    for (int lane = 0; lane < kHorizontalBlock; ++lane)
        for (int i = 0; i < kStripSamples; ++i)
            sum[lane][i] = 0.0f;
    for (int tap = 0; tap < plan.blockTaps[block]; ++tap)
        for (int lane = 0; lane < kHorizontalBlock; ++lane) {
            const Sample* column = samples + offsets[tap * kHorizontalBlock + lane];
            const double weight = weights[tap * kHorizontalBlock + lane];
            for (int i = 0; i < kStripSamples; ++i)
                sum[lane][i] = float(double(sum[lane][i]) + weight * double(column[i]));
        }
}

// The byte an output sum becomes: + 0.5, below 0 -> 0, above 255 -> 255, else truncated.
// (As max and min, which vectorise; the same for every sum, as sums are never NaN.)
inline uint8_t toByte(float sum)
{
    const float value = std::min(std::max(sum + 0.5f, 0.0f), 255.0f);
    return uint8_t(int(value));
}

// How far the horizontal pass must have got before each output row of the vertical pass, so
// that the vertical pass can run over a ring of horizontal-pass rows rather than over the whole
// intermediate picture (targetWidth x source height x 4 bytes, 512 MiB for a 1 x 65535
// picture). Rows are produced in order, whole strips at a time, and the ring keeps the latest
// ringRows of them: source row i lives in ring row i % ringRows. Output rows' taps move down
// the source in order except for the mirrored ones at the edges, so the ring is sized from the
// tables themselves rather than assumed. The bytes are those of the whole intermediate picture:
// every row is the same horizontal pass of the same source row.
struct VerticalPlan {
    int sourceSize = 0;
    int targetSize = 0;
    int ringRows = 0;                // a multiple of kStripRows, or all sourceSize rows
    std::vector<int> rowsProduced;   // [target]: source rows produced before this row is computed
};

VerticalPlan makeVerticalPlan(const ResampleFilter& filter);

// The rows and weights of the vertical pass's output row `target`: fills rows[0..taps) with
// pointers into `source`, whose row i % ringRows holds source row i, and returns the tap
// count. (For a whole intermediate picture ringRows is the source size.)
inline int verticalTaps(const ResampleFilter& filter, int target, const uint8_t* source,
                        std::size_t rowBytes, int ringRows, const uint8_t** rows,
                        const float*& weights)
{
    const int taps = filter.tapCounts[target];
    const std::size_t first = std::size_t(target) * filter.tapsPerTarget;
    const int* indices = filter.tapIndices.data() + first;
    weights = filter.tapWeights.data() + first;
    for (int tap = 0; tap < taps; ++tap)
        rows[tap] = source + rowBytes * std::size_t(indices[tap] % ringRows);
    return taps;
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ROLVEX_RESAMPLE_AVX2 1
// Hand-vectorised passes for processors with AVX2 and FMA (resampler_avx2.cpp), fused
// arithmetic only, 4-channel input only for the horizontal pass. `strip` is the cache-line
// aligned scratch of plan's source size x kStripSamples floats.
bool avx2FmaSupported();
// `mixed`: blocks whose fused form is not exact (plan.blockFusedExact) are summed in the
// double form; otherwise every block is fused.
void horizontalFusedAvx2(const HorizontalPlan& plan, const uint8_t* source, int sourcePixels,
                         int rows, float* strip, uint8_t* output, bool mixed);
// One output row of the vertical pass from its taps' rows (rowBytes bytes each).
void verticalRowFusedAvx2(const uint8_t* const* rows, const float* weights, int taps,
                          std::size_t rowBytes, uint8_t* output);
#endif

}  // namespace resampler_detail
