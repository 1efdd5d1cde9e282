#include "playback/resampler.h"

#include "core/sizes.h"

#include "playback/resampler_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

// Why the fused form gives the same bits as the double form.
//
// Weights are non-negative floats and samples are integers 0..255. If every non-zero weight is
// at least 2^-21, its exponent is at least -21, so it is a multiple of 2^(-21-23) = 2^-44, and
// so is every product weight * byte. Every running sum is one too: a float of at least 2^-21
// is a multiple of 2^-44, and a smaller sum can only come from adding zero products to an
// earlier sum. If a target's weights add up to at most 2, its sums stay below 2^9. A multiple
// of 2^-44 below 2^9 has at most 53 significant bits, so double(sum) + double(weight) *
// double(byte) is computed exactly, and rounding it to float is then the single rounding that
// a single-precision fused multiply-add makes of the same exact value. The bounds hold or fail
// output by output, as each output's sums use only its own weights: outputs outside them (a
// tent's edge weight that float rounding left just above zero, a couple in a 22118-wide
// filter) are summed in the double form as written, as is everything on processors without
// FMA instructions (where fmaf is a slow library call).

using resampler_detail::HorizontalPlan;
using resampler_detail::kHorizontalBlock;
using resampler_detail::kStripRows;
using resampler_detail::kStripSamples;
using resampler_detail::toByte;
using resampler_detail::VerticalPlan;
using resampler_detail::verticalTaps;

HorizontalPlan resampler_detail::makeHorizontalPlan(const ResampleFilter& filter)
{
    HorizontalPlan plan;
    plan.targetSize = filter.targetSize;
    plan.blocks = (filter.targetSize + kHorizontalBlock - 1) / kHorizontalBlock;
    plan.tapsPerTarget = filter.tapsPerTarget;
    const std::size_t entries = std::size_t(plan.blocks) * plan.tapsPerTarget * kHorizontalBlock;
    plan.blockTaps.assign(plan.blocks, 0);
    plan.stripOffsets.assign(entries, 0);
    plan.weights.assign(entries, 0.0f);
    for (int target = 0; target < filter.targetSize; ++target) {
        const int block = target / kHorizontalBlock;
        const int lane = target % kHorizontalBlock;
        const std::size_t row = std::size_t(target) * filter.tapsPerTarget;
        const int taps = filter.tapCounts[target];
        plan.blockTaps[block] = std::max(plan.blockTaps[block], taps);
        for (int tap = 0; tap < taps; ++tap) {
            const std::size_t at =
                (std::size_t(block) * plan.tapsPerTarget + tap) * kHorizontalBlock + lane;
            plan.stripOffsets[at] = filter.tapIndices[row + tap] * kStripSamples;
            plan.weights[at] = filter.tapWeights[row + tap];
        }
    }
    const std::vector<uint8_t> exact = fusedExactOutputs(filter);
    plan.blockFusedExact.assign(plan.blocks, 1);
    for (int target = 0; target < filter.targetSize; ++target)
        plan.blockFusedExact[target / kHorizontalBlock] &= exact[target];
    return plan;
}

bool resampler_detail::fusedTapsAreExact(const float* weights, int taps)
{
    const float smallest = std::ldexp(1.0f, -21);
    float total = 0.0f;
    for (int tap = 0; tap < taps; ++tap) {
        const float weight = weights[tap];
        if (!(weight == 0.0f || weight >= smallest))
            return false;
        total += weight;
    }
    return total <= 2.0f;
}

std::vector<uint8_t> resampler_detail::fusedExactOutputs(const ResampleFilter& filter)
{
    std::vector<uint8_t> exact(filter.targetSize);
    for (int target = 0; target < filter.targetSize; ++target)
        exact[target] = fusedTapsAreExact(
            filter.tapWeights.data() + std::size_t(target) * filter.tapsPerTarget,
            filter.tapCounts[target]);
    return exact;
}

VerticalPlan resampler_detail::makeVerticalPlan(const ResampleFilter& filter)
{
    VerticalPlan plan;
    plan.sourceSize = filter.sourceSize;
    plan.targetSize = filter.targetSize;
    plan.rowsProduced.assign(filter.targetSize, 0);
    // Rows are produced a whole strip at a time, so the horizontal pass runs on full strips.
    const auto wholeStrips = [&](int rows) {
        return std::min(filter.sourceSize, (rows + kStripRows - 1) / kStripRows * kStripRows);
    };
    int produced = 0;
    int span = 0;
    for (int target = 0; target < filter.targetSize; ++target) {
        const int taps = filter.tapCounts[target];
        const int* indices = filter.tapIndices.data() + std::size_t(target) * filter.tapsPerTarget;
        if (taps > 0) {
            const auto [lowest, highest] = std::minmax_element(indices, indices + taps);
            produced = std::max(produced, wholeStrips(*highest + 1));
            // The ring keeps rows produced - ringRows .. produced - 1.
            span = std::max(span, produced - *lowest);
        }
        plan.rowsProduced[target] = produced;
    }
    plan.ringRows = (span + kStripRows - 1) / kStripRows * kStripRows;
    // A ring as long as the picture never wraps; it need not be a whole number of strips.
    if (plan.ringRows >= filter.sourceSize)
        plan.ringRows = filter.sourceSize;
    return plan;
}

namespace {

#if defined(__GNUC__)
#define ROLVEX_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ROLVEX_ALWAYS_INLINE inline
#endif

// Samples per vertical block (a row's bytes are contiguous, so these are too).
constexpr int kVerticalBlock = 64;

template <bool kFused, typename Sample>
ROLVEX_ALWAYS_INLINE float accumulate(float sum, float weight, Sample sample)
{
    if constexpr (kFused)
        return std::fma(weight, float(sample), sum);
    else
        return float(double(sum) + double(weight) * double(sample));
}

// The strip holds samples in the type the arithmetic multiplies them in, so the inner loop
// does not convert them tap after tap.
template <bool kFused>
using StripSample = std::conditional_t<kFused, float, double>;

// Strip rows [firstRow, firstRow + kStripRows) as Samples (exact: bytes are small integers),
// strip[x][row][channel], grey widened to RGBA. Rows past the picture repeat its last row;
// their results are not stored.
template <typename Sample>
ROLVEX_ALWAYS_INLINE void loadStrip(const uint8_t* source, int pixels, int channels, int rows,
                                    int firstRow, Sample* strip)
{
    const std::size_t rowBytes = std::size_t(pixels) * channels;
    for (int r = 0; r < kStripRows; ++r) {
        const uint8_t* in = source + rowBytes * std::min(firstRow + r, rows - 1);
        Sample* out = strip + r * 4;
        if (channels == 4) {
            for (int x = 0; x < pixels; ++x)
                for (int c = 0; c < 4; ++c)
                    out[std::size_t(x) * kStripSamples + c] = Sample(in[std::size_t(x) * 4 + c]);
        } else {
            for (int x = 0; x < pixels; ++x) {
                const Sample grey = Sample(in[std::size_t(x) * channels]);
                Sample* sample = out + std::size_t(x) * kStripSamples;
                sample[0] = grey;
                sample[1] = grey;
                sample[2] = grey;
                sample[3] = channels == 2 ? Sample(in[std::size_t(x) * 2 + 1]) : Sample(255);
            }
        }
    }
}

// kMixed (with kFused): blocks whose fused form is not exact are summed in the double form.
template <bool kFused, bool kMixed = false>
ROLVEX_ALWAYS_INLINE void horizontalRows(const HorizontalPlan& plan, const uint8_t* source,
                                         int sourcePixels, int channels, int rows, void* strip,
                                         uint8_t* output)
{
    const std::size_t outputRowBytes = std::size_t(plan.targetSize) * 4;
    for (int firstRow = 0; firstRow < rows; firstRow += kStripRows) {
        StripSample<kFused>* samples = static_cast<StripSample<kFused>*>(strip);
        loadStrip(source, sourcePixels, channels, rows, firstRow, samples);
        const int stripRows = std::min(kStripRows, rows - firstRow);
        uint8_t* out = output + outputRowBytes * firstRow;
        for (int block = 0; block < plan.blocks; ++block) {
            float sum[kHorizontalBlock][kStripSamples] = {};
            const std::size_t base = std::size_t(block) * plan.tapsPerTarget * kHorizontalBlock;
            const int* offsets = plan.stripOffsets.data() + base;
            const float* weights = plan.weights.data() + base;
            const int taps = kMixed && !plan.blockFusedExact[block] ? 0 : plan.blockTaps[block];
            if (taps == 0 && kMixed)
                resampler_detail::doubleFormBlock(plan, block, samples, sum);
            for (int tap = 0; tap < taps; ++tap) {
#pragma GCC unroll 2
                for (int lane = 0; lane < kHorizontalBlock; ++lane) {
                    const StripSample<kFused>* column =
                        samples + offsets[tap * kHorizontalBlock + lane];
                    const float weight = weights[tap * kHorizontalBlock + lane];
#pragma GCC unroll 32
                    for (int i = 0; i < kStripSamples; ++i)
                        sum[lane][i] = accumulate<kFused>(sum[lane][i], weight, column[i]);
                }
            }
            const int first = block * kHorizontalBlock;
            const int outputs = std::min(kHorizontalBlock, plan.targetSize - first);
            for (int lane = 0; lane < outputs; ++lane) {
                uint8_t bytes[kStripSamples];
                for (int i = 0; i < kStripSamples; ++i)
                    bytes[i] = toByte(sum[lane][i]);
                for (int r = 0; r < stripRows; ++r)
                    std::memcpy(out + outputRowBytes * r + std::size_t(first + lane) * 4,
                                bytes + r * 4, 4);
            }
        }
    }
}

template <bool kFused>
ROLVEX_ALWAYS_INLINE void verticalRow(const uint8_t* const* rows, const float* weights, int taps,
                                      std::size_t rowBytes, uint8_t* out)
{
    std::size_t x = 0;
    for (; x + kVerticalBlock <= rowBytes; x += kVerticalBlock) {
        float sum[kVerticalBlock] = {};
        for (int tap = 0; tap < taps; ++tap) {
            const uint8_t* in = rows[tap] + x;
            const float weight = weights[tap];
            for (int i = 0; i < kVerticalBlock; ++i)
                sum[i] = accumulate<kFused>(sum[i], weight, float(in[i]));
        }
        for (int i = 0; i < kVerticalBlock; ++i)
            out[x + i] = toByte(sum[i]);
    }
    for (; x < rowBytes; ++x) {
        float sum = 0.0f;
        for (int tap = 0; tap < taps; ++tap)
            sum = accumulate<kFused>(sum, weights[tap], float(rows[tap][x]));
        out[x] = toByte(sum);
    }
}

// The plain passes compiled for the baseline instruction set and, where the processor has
// them, with AVX2 and FMA (which the compiler vectorises them for).
using HorizontalKernel = void (*)(const HorizontalPlan&, const uint8_t*, int, int, int, void*,
                                  uint8_t*);
using VerticalKernel = void (*)(const uint8_t* const*, const float*, int, std::size_t, uint8_t*);

template <bool kFused, bool kMixed = false>
void horizontalBaseline(const HorizontalPlan& plan, const uint8_t* source, int sourcePixels,
                        int channels, int rows, void* strip, uint8_t* output)
{
    horizontalRows<kFused, kMixed>(plan, source, sourcePixels, channels, rows, strip, output);
}

template <bool kFused>
void verticalBaseline(const uint8_t* const* rows, const float* weights, int taps,
                      std::size_t rowBytes, uint8_t* output)
{
    verticalRow<kFused>(rows, weights, taps, rowBytes, output);
}

#ifdef ROLVEX_RESAMPLE_AVX2
template <bool kFused, bool kMixed = false>
__attribute__((target("avx2,fma"))) void horizontalAvx2(const HorizontalPlan& plan,
                                                         const uint8_t* source,
                                                         int sourcePixels, int channels,
                                                         int rows, void* strip,
                                                         uint8_t* output)
{
    horizontalRows<kFused, kMixed>(plan, source, sourcePixels, channels, rows, strip, output);
}

template <bool kFused>
__attribute__((target("avx2,fma"))) void verticalAvx2(const uint8_t* const* rows,
                                                       const float* weights, int taps,
                                                       std::size_t rowBytes, uint8_t* output)
{
    verticalRow<kFused>(rows, weights, taps, rowBytes, output);
}

template <bool kMixed>
void horizontalHandAvx2(const HorizontalPlan& plan, const uint8_t* source, int sourcePixels,
                        int channels, int rows, void* strip, uint8_t* output)
{
    if (channels == 4)
        resampler_detail::horizontalFusedAvx2(plan, source, sourcePixels, rows,
                                              static_cast<float*>(strip), output, kMixed);
    else
        horizontalAvx2<true, kMixed>(plan, source, sourcePixels, channels, rows, strip, output);
}
#endif

// Hardware fused multiply-add is part of the baseline on these targets.
#if defined(__FMA__) || defined(__aarch64__)
constexpr bool kBaselineHasFma = true;
#else
constexpr bool kBaselineHasFma = false;
#endif

ResampleKernels kernelChoice = ResampleKernels::Best;

// The passes for one arithmetic. With `mixed` (the player's choice where the processor has
// fused multiply-add), the horizontal pass sums each block of outputs in the fused form where
// that is exact for it (HorizontalPlan::blockFusedExact) and in the double form elsewhere, and
// the vertical pass's caller takes `verticalDouble` for the rows where the fused form is not
// exact (fusedExactOutputs): the bytes of the double form throughout, at the fused form's
// speed for all but the few outputs with tiny weights.
struct Kernels {
    HorizontalKernel horizontal;
    VerticalKernel vertical;
    VerticalKernel verticalDouble;
    bool mixed;
    const char* name;
};

Kernels chooseKernels(ResampleArithmetic arithmetic)
{
    const bool mixed = arithmetic == ResampleArithmetic::Best;
    const auto fused = [&](bool haveFma) {
        return arithmetic == ResampleArithmetic::Fused ||
               (arithmetic == ResampleArithmetic::Best && haveFma);
    };
#ifdef ROLVEX_RESAMPLE_AVX2
    if (kernelChoice != ResampleKernels::Baseline && resampler_detail::avx2FmaSupported()) {
        if (!fused(true))
            return {horizontalAvx2<false>, verticalAvx2<false>, verticalAvx2<false>, false,
                    "AVX2, double"};
        if (kernelChoice == ResampleKernels::Best) {
            if (mixed)
                return {horizontalHandAvx2<true>, resampler_detail::verticalRowFusedAvx2,
                        verticalAvx2<false>, true,
                        "AVX2 hand-vectorised, fused where exact, else double"};
            return {horizontalHandAvx2<false>, resampler_detail::verticalRowFusedAvx2,
                    verticalAvx2<false>, false, "AVX2 hand-vectorised, fused"};
        }
        if (mixed)
            return {horizontalAvx2<true, true>, verticalAvx2<true>, verticalAvx2<false>, true,
                    "AVX2, fused where exact, else double"};
        return {horizontalAvx2<true>, verticalAvx2<true>, verticalAvx2<false>, false,
                "AVX2, fused"};
    }
#endif
    if (fused(kBaselineHasFma)) {
        if (mixed)
            return {horizontalBaseline<true, true>, verticalBaseline<true>,
                    verticalBaseline<false>, true, "baseline, fused where exact, else double"};
        return {horizontalBaseline<true>, verticalBaseline<true>, verticalBaseline<false>, false,
                "baseline, fused"};
    }
    return {horizontalBaseline<false>, verticalBaseline<false>, verticalBaseline<false>, false,
            "baseline, double"};
}

// The horizontal pass's scratch strip: room for double samples, cache-line aligned so that no
// column load straddles two lines.
constexpr std::align_val_t kCacheLine{64};

struct FreeStrip {
    void operator()(void* strip) const { ::operator delete(strip, kCacheLine); }
};

using Strip = std::unique_ptr<void, FreeStrip>;

std::size_t stripBytes(int sourcePixels)
{
    return std::size_t(sourcePixels) * kStripSamples * sizeof(double);
}

Strip makeStrip(int sourcePixels)
{
    return Strip(::operator new(stripBytes(sourcePixels), kCacheLine));
}

}  // namespace

void buildResampleFilter(ResampleFilter& filter, int sourceSize, int targetSize, float support)
{
    filter.sourceSize = sourceSize;
    filter.targetSize = targetSize;
    filter.support = support;
    filter.inverseSupport = 1.0f / support;

    const float scale = float(targetSize) / float(sourceSize);
    const bool enlarging = scale > 1.0f;
    // When reducing, the tent spans `support` target samples, that is support / scale source
    // samples.
    const float radius = enlarging ? support : support / scale;
    const int tapsPerTarget = int(std::floor(2.0f * radius + 1.0f));
    filter.tapsPerTarget = tapsPerTarget;

    const std::size_t entries = std::size_t(targetSize) * tapsPerTarget;
    filter.tapCounts.assign(targetSize, 0);
    filter.tapIndices.assign(entries, 0);
    filter.tapWeights.assign(entries, 0.0f);

    for (int target = 0; target < targetSize; ++target) {
        const float centre = (float(target) + 0.5f) / scale - 0.5f;
        const int first = int(std::ceil(centre - radius));
        const int last = int(std::floor(centre + radius));
        int* indices = filter.tapIndices.data() + std::size_t(target) * tapsPerTarget;
        float* weights = filter.tapWeights.data() + std::size_t(target) * tapsPerTarget;
        int count = 0;
        float sum = 0.0f;
        for (int position = first; position <= last && count < tapsPerTarget; ++position) {
            float distance = std::fabs(centre - float(position));
            if (!enlarging)
                distance *= scale;
            float weight = distance > support ? 0.0f : 1.0f - distance / support;
            if (!enlarging)
                weight *= scale;
            // Mirror at the edges; a source narrower than the tent can mirror past the other
            // edge, which is clamped.
            int index = position;
            if (index < 0)
                index = -index;
            else if (index >= sourceSize)
                index = 2 * sourceSize - 1 - index;
            index = std::clamp(index, 0, sourceSize - 1);
            indices[count] = index;
            weights[count] = weight;
            sum += weight;
            ++count;
        }
        if (count > 0 && sum > 0.0f) {
            const float normalise = 1.0f / sum;
            for (int tap = 0; tap < count; ++tap)
                weights[tap] *= normalise;
        }
        filter.tapCounts[target] = count;
    }
}

bool fusedArithmeticIsExact(const ResampleFilter& filter)
{
    for (int target = 0; target < filter.targetSize; ++target)
        if (!resampler_detail::fusedTapsAreExact(
                filter.tapWeights.data() + std::size_t(target) * filter.tapsPerTarget,
                filter.tapCounts[target]))
            return false;
    return true;
}

void resampleHorizontal(const ResampleFilter& filter, const uint8_t* source, int sourceChannels,
                        int rows, uint8_t* output, ResampleArithmetic arithmetic)
{
    const HorizontalPlan plan = resampler_detail::makeHorizontalPlan(filter);
    const Strip strip = makeStrip(filter.sourceSize);
    chooseKernels(arithmetic)
        .horizontal(plan, source, filter.sourceSize, sourceChannels, rows, strip.get(), output);
}

void resampleVertical(const ResampleFilter& filter, const uint8_t* source, int columns,
                      uint8_t* output, ResampleArithmetic arithmetic)
{
    const Kernels kernels = chooseKernels(arithmetic);
    const std::vector<uint8_t> exact = resampler_detail::fusedExactOutputs(filter);
    const std::size_t rowBytes = std::size_t(columns) * 4;
    std::vector<const uint8_t*> rows(std::max(filter.tapsPerTarget, 1));
    for (int target = 0; target < filter.targetSize; ++target) {
        const float* weights = nullptr;
        const int taps =
            verticalTaps(filter, target, source, rowBytes, filter.sourceSize, rows.data(), weights);
        const VerticalKernel kernel =
            kernels.mixed && !exact[target] ? kernels.verticalDouble : kernels.vertical;
        kernel(rows.data(), weights, taps, rowBytes, output + rowBytes * target);
    }
}

const char* resampleKernelName()
{
    return chooseKernels(ResampleArithmetic::Best).name;
}

void setResampleKernels(ResampleKernels kernels)
{
    kernelChoice = kernels;
}

// Everything built for one source size and row order besides the tap tables.
struct SlotResampler::Cache {
    // For rows that come top row first: the vertical filter with source rows counted from the
    // top and output rows from the top, each row's taps and weights kept in their order. The
    // vertical pass then runs in the order the rows come, and output row j of this filter is
    // target row targetHeight - 1 - j. Empty for rows that come bottom row first.
    ResampleFilter topDownVertical;
    HorizontalPlan horizontalPlan;
    VerticalPlan verticalPlan;  // of the filter the rows' order uses
    std::vector<uint8_t> verticalRowFusedExact;  // fusedExactOutputs of the filter in use
    std::vector<uint8_t> ring;  // verticalPlan.ringRows x targetWidth x 4: the horizontal pass's
                                // latest rows, source row i in ring row i % ringRows
    Strip strip;
    std::vector<const uint8_t*> tapRows;  // the ring rows of one output row's taps
};

// One picture being pushed.
struct SlotResampler::Stream {
    uint8_t* target = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    bool topRowFirst = false;
    HorizontalKernel across = nullptr;
    VerticalKernel down = nullptr;
    VerticalKernel downDouble = nullptr;  // for rows where the fused form is not exact
    bool mixed = false;
    int received = 0;  // rows pushed
    int produced = 0;  // rows through the horizontal pass, in file order
    int nextRow = 0;   // next output row of the vertical pass, in file order
    std::vector<uint8_t> staged;  // a strip of source rows put together from smaller pushes
    int stagedRows = 0;
};

SlotResampler::SlotResampler(int targetWidth, int targetHeight)
    : targetWidth_(targetWidth), targetHeight_(targetHeight)
{
}

SlotResampler::~SlotResampler() = default;

const HorizontalPlan& SlotResampler::horizontalPlan() const
{
    static const HorizontalPlan none;
    return cache_ ? cache_->horizontalPlan : none;
}

const VerticalPlan& SlotResampler::verticalPlan() const
{
    static const VerticalPlan none;
    return cache_ ? cache_->verticalPlan : none;
}

int SlotResampler::intermediateRows() const
{
    return cache_ ? cache_->verticalPlan.ringRows : 0;
}

std::size_t SlotResampler::workingBytes() const
{
    const auto bytes = [](const auto& values) { return values.capacity() * sizeof(values[0]); };
    const auto filterBytes = [&](const ResampleFilter& filter) {
        return bytes(filter.tapCounts) + bytes(filter.tapIndices) + bytes(filter.tapWeights);
    };
    std::size_t total = filterBytes(horizontal_) + filterBytes(vertical_);
    if (cache_) {
        const HorizontalPlan& across = cache_->horizontalPlan;
        total += bytes(across.blockTaps) + bytes(across.stripOffsets) + bytes(across.weights) +
                 bytes(across.blockFusedExact) + bytes(cache_->verticalRowFusedExact);
        total += bytes(cache_->verticalPlan.rowsProduced) + bytes(cache_->ring) +
                 bytes(cache_->tapRows);
        total += cache_->strip ? stripBytes(horizontal_.sourceSize) : 0;
    }
    return total;
}

void SlotResampler::discardTables()
{
    cachedTopRowFirst_ = false;
    horizontal_ = ResampleFilter();
    vertical_ = ResampleFilter();
    cache_.reset();
    cachedWidth_ = -1;
    cachedHeight_ = -1;
}

bool SlotResampler::prepare(int width, int height, bool topRowFirst)
{
    if (width == cachedWidth_ && height == cachedHeight_ && topRowFirst == cachedTopRowFirst_)
        return true;
    discardTables();
    buildResampleFilter(horizontal_, width, targetWidth_);
    buildResampleFilter(vertical_, height, targetHeight_);
    auto cache = std::make_unique<Cache>();
    if (topRowFirst) {
        ResampleFilter& flipped = cache->topDownVertical;
        flipped = vertical_;
        const int taps = vertical_.tapsPerTarget;
        for (int row = 0; row < targetHeight_; ++row) {
            const std::size_t from = std::size_t(targetHeight_ - 1 - row) * taps;
            const std::size_t to = std::size_t(row) * taps;
            flipped.tapCounts[row] = vertical_.tapCounts[targetHeight_ - 1 - row];
            for (int tap = 0; tap < taps; ++tap) {
                flipped.tapIndices[to + tap] = height - 1 - vertical_.tapIndices[from + tap];
                flipped.tapWeights[to + tap] = vertical_.tapWeights[from + tap];
            }
        }
    }
    cache->horizontalPlan = resampler_detail::makeHorizontalPlan(horizontal_);
    cache->verticalPlan =
        resampler_detail::makeVerticalPlan(topRowFirst ? cache->topDownVertical : vertical_);
    cache->verticalRowFusedExact =
        resampler_detail::fusedExactOutputs(topRowFirst ? cache->topDownVertical : vertical_);
    cache->ring.resize(std::size_t(cache->verticalPlan.ringRows) * targetWidth_ * 4);
    cache->strip = makeStrip(width);
    cache->tapRows.resize(std::max(vertical_.tapsPerTarget, 1));
    cache_ = std::move(cache);
    cachedWidth_ = width;
    cachedHeight_ = height;
    cachedTopRowFirst_ = topRowFirst;
    ++tableBuilds_;
    return true;
}

bool SlotResampler::begin(int width, int height, int sourceChannels, bool topRowFirst,
                          uint8_t* target, ResampleArithmetic arithmetic)
{
    stream_.reset();
    if (!target || width <= 0 || height <= 0 ||
        !(sourceChannels == 1 || sourceChannels == 2 || sourceChannels == 4))
        return false;
    try {
        prepare(width, height, topRowFirst);
        auto stream = std::make_unique<Stream>();
        stream->target = target;
        stream->width = width;
        stream->height = height;
        stream->channels = sourceChannels;
        stream->topRowFirst = topRowFirst;
        const Kernels kernels = chooseKernels(arithmetic);
        stream->across = kernels.horizontal;
        stream->down = kernels.vertical;
        stream->downDouble = kernels.verticalDouble;
        stream->mixed = kernels.mixed;
        stream_ = std::move(stream);
        // Output rows that read no source row (none with this filter, but the schedule says).
        produce(nullptr, 0);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    discardTables();
    return false;
}

// Runs `count` rows (at most a strip, or the rows left) through the horizontal pass into the
// ring, then every output row whose taps are all produced. Rows are produced a strip at a time
// as soon as they are in; the row schedule counts whole strips, so this produces exactly
// the strips the schedule asks for before each output row, and the ring holds what it plans.
void SlotResampler::produce(const uint8_t* rows, int count)
{
    Stream& stream = *stream_;
    const VerticalPlan& schedule = cache_->verticalPlan;
    const ResampleFilter& filter = stream.topRowFirst ? cache_->topDownVertical : vertical_;
    const std::size_t rowBytes = std::size_t(targetWidth_) * 4;
    uint8_t* ring = cache_->ring.data();
    if (count > 0) {
        const int slot = stream.produced % schedule.ringRows;
        stream.across(cache_->horizontalPlan, rows, stream.width, stream.channels, count,
                      cache_->strip.get(), ring + rowBytes * slot);
        stream.produced += count;
    }
    while (stream.nextRow < targetHeight_ &&
           schedule.rowsProduced[stream.nextRow] <= stream.produced) {
        const float* weights = nullptr;
        const int taps = verticalTaps(filter, stream.nextRow, ring, rowBytes, schedule.ringRows,
                                      cache_->tapRows.data(), weights);
        const int row = stream.topRowFirst ? targetHeight_ - 1 - stream.nextRow : stream.nextRow;
        const VerticalKernel down =
            stream.mixed && !cache_->verticalRowFusedExact[stream.nextRow] ? stream.downDouble
                                                                            : stream.down;
        down(cache_->tapRows.data(), weights, taps, rowBytes, stream.target + rowBytes * row);
        ++stream.nextRow;
    }
}

bool SlotResampler::pushRows(const uint8_t* rows, int count)
{
    if (!stream_ || !rows || count < 0 || count > stream_->height - stream_->received)
        return false;
    Stream& stream = *stream_;
    const std::size_t sourceRowBytes = std::size_t(stream.width) * stream.channels;
    try {
        while (count > 0) {
            if (stream.nextRow == targetHeight_) {
                // Every output row is written; the rows below the last taps are not needed.
                stream.received += count;
                break;
            }
            const int strip = std::min(kStripRows, stream.height - stream.produced);
            if (stream.stagedRows == 0 && count >= strip) {
                produce(rows, strip);
                rows += sourceRowBytes * strip;
                count -= strip;
                stream.received += strip;
                continue;
            }
            if (stream.staged.empty())
                stream.staged.resize(sourceRowBytes * kStripRows);
            const int taken = std::min(strip - stream.stagedRows, count);
            std::memcpy(stream.staged.data() + sourceRowBytes * stream.stagedRows, rows,
                        sourceRowBytes * taken);
            stream.stagedRows += taken;
            rows += sourceRowBytes * taken;
            count -= taken;
            stream.received += taken;
            if (stream.stagedRows == strip) {
                produce(stream.staged.data(), strip);
                stream.stagedRows = 0;
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    stream_.reset();
    discardTables();
    return false;
}

bool SlotResampler::finished() const
{
    return stream_ && stream_->received == stream_->height && stream_->nextRow == targetHeight_;
}

bool SlotResampler::resample(const uint8_t* source, int width, int height, int sourceChannels,
                             uint8_t* target, ResampleArithmetic arithmetic)
{
    if (!source)
        return false;
    const bool done = begin(width, height, sourceChannels, false, target, arithmetic) &&
                      pushRows(source, height) && finished();
    stream_.reset();
    return done;
}

SlotResampler& slotResampler()
{
    static SlotResampler resampler(kSlotWidth, kSlotHeight);
    return resampler;
}
