#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Separable tent-filter resampling of RGBA pictures (8-bit samples, rows in any order; the
// filter never flips). Every output sample is
//     sum = 0; for each tap in order: sum = float(double(sum) + double(weight) * double(byte))
//     byte = sum + 0.5f, below 0 -> 0, above 255 -> 255, else truncated
// so results are the same on every machine and with every kernel below.

// Tap table of one axis: for every target sample, the source samples it reads and their weights.
struct ResampleFilter {
    int sourceSize = 0;
    int targetSize = 0;
    float support = 3.0f;
    float inverseSupport = 1.0f / 3.0f;
    int tapsPerTarget = 0;
    std::vector<int> tapCounts;     // targetSize entries
    std::vector<int> tapIndices;    // targetSize x tapsPerTarget, source index of each tap
    std::vector<float> tapWeights;  // same shape, normalised so a target's weights add up to 1
};

// Builds the tent filter for sourceSize -> targetSize (both > 0) with the given half-width.
// Throws std::bad_alloc when the tables cannot be allocated.
void buildResampleFilter(ResampleFilter& filter, int sourceSize, int targetSize,
                         float support = 3.0f);

// How the running sums are formed. `Double` is the rule written out; `Fused` is one
// single-precision fused multiply-add per tap, which gives the same bits for the outputs whose
// weights `fusedArithmeticIsExact` accepts (see resampler.cpp) and is fast only with hardware
// FMA. `Best` takes `Fused` for every output where it is both exact and fast, else `Double`:
// always the bytes of `Double`. Tests and the benchmark force the other two.
enum class ResampleArithmetic { Best, Double, Fused };

// True when every weight of the filter is 0 or at least 2^-21 and each target's weights add up
// to at most 2, which makes the fused form give exactly the bits of the double form.
bool fusedArithmeticIsExact(const ResampleFilter& filter);

// The two passes. `horizontal` maps each of `rows` rows of filter.sourceSize pixels
// (sourceChannels bytes each: 1 grey, 2 grey + alpha, 4 RGBA; grey is widened to g,g,g,255 and
// grey + alpha to g,g,g,a) to filter.targetSize RGBA pixels. `vertical` maps filter.sourceSize
// rows of `columns` RGBA pixels to filter.targetSize rows. Throw std::bad_alloc when scratch
// memory cannot be allocated.
void resampleHorizontal(const ResampleFilter& filter, const uint8_t* source, int sourceChannels,
                        int rows, uint8_t* output,
                        ResampleArithmetic arithmetic = ResampleArithmetic::Best);
void resampleVertical(const ResampleFilter& filter, const uint8_t* source, int columns,
                      uint8_t* output, ResampleArithmetic arithmetic = ResampleArithmetic::Best);

// Names the kernels that `Best` picks on this machine (for the benchmark).
const char* resampleKernelName();

// Which compiled passes run: the best for this processor (hand-vectorised where there are
// such), the plain ones compiled for this processor, or the plain ones for the baseline
// instruction set. For tests and the benchmark, which compare them; all give the same bytes.
enum class ResampleKernels { Best, Plain, Baseline };
void setResampleKernels(ResampleKernels kernels);

namespace resampler_detail {
struct HorizontalPlan;
struct VerticalPlan;
}  // namespace resampler_detail

// Fits decoded pictures to one fixed target size, keeping what it builds for a source size (tap
// tables, the horizontal pass's plan, the vertical pass's row schedule and the working buffers)
// for the next picture of that size (the common case when a folder is loaded).
//
// The result is that of the horizontal pass over the whole picture followed by the vertical
// pass, byte for byte, but the horizontal pass's rows are produced as the vertical pass comes
// to need them and kept in a ring only as long as a later output row reads them: about one
// output row's vertical taps, so 24 rows (192 KiB) when halving and about 400 rows (3 MiB) for
// a 65535-row picture, rather than targetWidth x source height x 4 bytes.
class SlotResampler {
public:
    SlotResampler(int targetWidth, int targetHeight);
    ~SlotResampler();
    SlotResampler(const SlotResampler&) = delete;
    SlotResampler& operator=(const SlotResampler&) = delete;

    // Resamples a width x height picture (sourceChannels 1, 2 or 4 bytes per pixel) into
    // `target` (targetWidth x targetHeight x 4 bytes). False when memory runs out; the tables
    // are then dropped and rebuilt by the next call.
    bool resample(const uint8_t* source, int width, int height, int sourceChannels,
                  uint8_t* target, ResampleArithmetic arithmetic = ResampleArithmetic::Best);

    // The same fit with the picture's rows pushed as a decoder delivers them, so that the
    // whole picture is never held: begin, then pushRows until all `height` rows are in. Rows
    // come in file order, the bottom row first or (topRowFirst) the top row first; the target
    // is bottom row first either way. The bytes are those of resample() over the whole
    // picture: each output row is computed from the same horizontal-pass rows with the same
    // weights in the same order, whichever end the rows start from. Rows are passed on to the
    // horizontal pass a strip at a time, straight from the caller's rows when a whole strip is
    // there, else through one strip of source rows held here. begin is false when memory runs
    // out or the arguments are invalid; pushRows when no picture is begun, memory runs out or
    // more rows come than the picture has.
    bool begin(int width, int height, int sourceChannels, bool topRowFirst, uint8_t* target,
               ResampleArithmetic arithmetic = ResampleArithmetic::Best);
    bool pushRows(const uint8_t* rows, int count);
    // True once every row of the begun picture is in, and so every target row written.
    bool finished() const;

    int targetWidth() const { return targetWidth_; }
    int targetHeight() const { return targetHeight_; }
    int cachedSourceWidth() const { return cachedWidth_; }
    int cachedSourceHeight() const { return cachedHeight_; }
    // How many times the tap tables, plans and working buffers have been built (all together,
    // once per source size and row order).
    int tableBuildCount() const { return tableBuilds_; }
    const ResampleFilter& horizontalFilter() const { return horizontal_; }
    const ResampleFilter& verticalFilter() const { return vertical_; }
    const resampler_detail::HorizontalPlan& horizontalPlan() const;
    const resampler_detail::VerticalPlan& verticalPlan() const;

    // Rows of the horizontal pass kept at once (0 before the first picture).
    int intermediateRows() const;
    // Bytes held for the cached source size: tables, plans, the ring of intermediate rows and
    // the scratch strip of the horizontal pass.
    std::size_t workingBytes() const;

private:
    struct Cache;
    struct Stream;

    void discardTables();
    bool prepare(int width, int height, bool topRowFirst);
    void produce(const uint8_t* rows, int count);

    int targetWidth_;
    int targetHeight_;
    ResampleFilter horizontal_;
    ResampleFilter vertical_;
    std::unique_ptr<Cache> cache_;  // plans and buffers, built with the tables
    int cachedWidth_ = -1;
    int cachedHeight_ = -1;
    bool cachedTopRowFirst_ = false;
    int tableBuilds_ = 0;
    std::unique_ptr<Stream> stream_;  // the picture being pushed
};

// The module state ImageSlot::load fits every picture with: 2048 x 1024. Main thread only.
SlotResampler& slotResampler();
