#include "playback/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "playback/resampler_kernels.h"
#include "tests/playback/resample_reference.h"

namespace {

using resample_reference::referenceColumn;
using resample_reference::referenceResample;
using resampler_detail::HorizontalPlan;
using resampler_detail::kStripRows;
using resampler_detail::VerticalPlan;
using resample_reference::referenceTaps;
using resample_reference::Tap;

using resample_reference::randomPicture;

std::vector<int> tapIndices(const ResampleFilter& filter, int target)
{
    const int* first = filter.tapIndices.data() + std::size_t(target) * filter.tapsPerTarget;
    return std::vector<int>(first, first + filter.tapCounts[target]);
}

std::vector<int> range(int first, int last)
{
    std::vector<int> values;
    for (int value = first; value <= last; ++value)
        values.push_back(value);
    return values;
}

// Selects a kernel set for one scope.
struct UseKernels {
    explicit UseKernels(ResampleKernels kernels) { setResampleKernels(kernels); }
    ~UseKernels() { setResampleKernels(ResampleKernels::Best); }
};

const char* kernelsName(ResampleKernels kernels)
{
    switch (kernels) {
    case ResampleKernels::Best: return "best";
    case ResampleKernels::Plain: return "plain";
    case ResampleKernels::Baseline: return "baseline";
    }
    return "?";
}

void expectSamePlan(const HorizontalPlan& plan, const HorizontalPlan& expected)
{
    EXPECT_EQ(plan.targetSize, expected.targetSize);
    EXPECT_EQ(plan.blocks, expected.blocks);
    EXPECT_EQ(plan.tapsPerTarget, expected.tapsPerTarget);
    EXPECT_EQ(plan.blockTaps, expected.blockTaps);
    EXPECT_EQ(plan.stripOffsets, expected.stripOffsets);
    EXPECT_EQ(plan.weights, expected.weights);
}

void expectSamePlan(const VerticalPlan& plan, const VerticalPlan& expected)
{
    EXPECT_EQ(plan.sourceSize, expected.sourceSize);
    EXPECT_EQ(plan.targetSize, expected.targetSize);
    EXPECT_EQ(plan.ringRows, expected.ringRows);
    EXPECT_EQ(plan.rowsProduced, expected.rowsProduced);
}

// The most rows the ring may keep for a filter: one output row's taps, plus the rounding of
// what is produced to whole strips and of the ring's length to whole strips.
int ringBound(const ResampleFilter& filter)
{
    return filter.tapsPerTarget + 2 * kStripRows;
}

TEST(ResampleFilter, TapReachAndCount)
{
    struct Case {
        int source, target, tapsPerTarget, interiorTaps;
        // First and last tap relative to the source pixel at or below the centre.
        int firstOffset, lastOffset;
    };
    // Reducing 2:1 the tent spans 3 target samples = 6 source pixels each side of the centre
    // 2k + 0.5; enlarging 1:2 it spans 3 source pixels each side of k / 2 - 0.25; at the same
    // size the centre falls on a pixel and the tent takes 3 more on each side.
    const Case cases[] = {
        {4096, 2048, 13, 12, -5, 6},
        {2048, 1024, 13, 12, -5, 6},
        {1024, 2048, 7, 6, -2, 3},
        {512, 1024, 7, 6, -2, 3},
        {1024, 1024, 7, 7, -3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
        ResampleFilter filter;
        buildResampleFilter(filter, c.source, c.target);
        EXPECT_EQ(filter.tapsPerTarget, c.tapsPerTarget);
        EXPECT_EQ(filter.sourceSize, c.source);
        EXPECT_EQ(filter.targetSize, c.target);
        EXPECT_FLOAT_EQ(filter.support, 3.0f);
        EXPECT_FLOAT_EQ(filter.inverseSupport, 1.0f / 3.0f);
        for (int target = 20; target < c.target - 20; target += 97) {
            const double centre = (target + 0.5) * c.source / c.target - 0.5;
            const int below = int(std::floor(centre));
            EXPECT_EQ(filter.tapCounts[target], c.interiorTaps) << "target " << target;
            EXPECT_EQ(tapIndices(filter, target), range(below + c.firstOffset, below + c.lastOffset))
                << "target " << target;
        }
    }
}

TEST(ResampleFilter, ReducingByTwoTapsAndWeights)
{
    ResampleFilter filter;
    buildResampleFilter(filter, 4096, 2048);
    // Target 100 has its centre at source 200.5; distances 0.5 .. 5.5 become 0.25 .. 2.75 in
    // target units, tent weights 1 - x/3, normalised by their sum (6).
    EXPECT_EQ(tapIndices(filter, 100), range(195, 206));
    const float* weights = filter.tapWeights.data() + 100 * filter.tapsPerTarget;
    for (int tap = 0; tap < 12; ++tap) {
        const double distance = std::fabs(200.5 - (195 + tap)) * 0.5;
        EXPECT_NEAR(weights[tap], (1.0 - distance / 3.0) / 6.0, 1e-6) << "tap " << tap;
    }
}

TEST(ResampleFilter, EdgesMirrorAndTinySourcesClamp)
{
    struct Case {
        int source, target, targetIndex;
        std::vector<int> indices;
    };
    const Case cases[] = {
        // Centre 0.5: positions -5..6, the negative ones mirrored to 5..1 (-d).
        {4096, 2048, 0, {5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}},
        // Centre 4094.5: positions 4089..4100, those past the end mirrored to
        // 4095..4091 (2S - 1 - d).
        {4096, 2048, 2047,
         {4089, 4090, 4091, 4092, 4093, 4094, 4095, 4095, 4094, 4093, 4092, 4091}},
        // Enlarging, centre -0.25: positions -3..2.
        {1024, 2048, 0, {3, 2, 1, 0, 1, 2}},
        // Centre 1023.25: positions 1021..1026.
        {1024, 2048, 2047, {1021, 1022, 1023, 1023, 1022, 1021}},
        // Sources narrower than the tent: mirrored positions still outside are clamped.
        {1, 2048, 0, {0, 0, 0, 0, 0, 0}},
        {1, 2048, 2047, {0, 0, 0, 0, 0, 0}},
        {2, 2048, 0, {1, 1, 1, 0, 1, 1}},
        {2, 2048, 2047, {1, 0, 1, 1, 0, 0}},
        {3, 2048, 0, {2, 2, 1, 0, 1, 2}},
        {3, 2048, 2047, {0, 1, 2, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target) + " at " +
                     std::to_string(c.targetIndex));
        ResampleFilter filter;
        buildResampleFilter(filter, c.source, c.target);
        EXPECT_EQ(tapIndices(filter, c.targetIndex), c.indices);
    }
}

TEST(ResampleFilter, WeightsAreNonNegativeAndAddUpToOne)
{
    const int sizes[][2] = {{1, 2048}, {2, 2048}, {3, 1024}, {7, 2048}, {1000, 1024},
                            {1023, 1024}, {1025, 1024}, {2048, 2048}, {3001, 2048},
                            {4096, 2048}, {65535, 1024}, {1500, 7}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " -> " + std::to_string(size[1]));
        ResampleFilter filter;
        buildResampleFilter(filter, size[0], size[1]);
        ASSERT_EQ(filter.tapCounts.size(), std::size_t(size[1]));
        for (int target = 0; target < size[1]; ++target) {
            const int count = filter.tapCounts[target];
            ASSERT_GT(count, 0);
            ASSERT_LE(count, filter.tapsPerTarget);
            double sum = 0.0;
            for (int tap = 0; tap < count; ++tap) {
                const std::size_t at = std::size_t(target) * filter.tapsPerTarget + tap;
                ASSERT_GE(filter.tapWeights[at], 0.0f);
                ASSERT_GE(filter.tapIndices[at], 0);
                ASSERT_LT(filter.tapIndices[at], size[0]);
                sum += filter.tapWeights[at];
            }
            ASSERT_NEAR(sum, 1.0, 1e-5) << "target " << target;
        }
    }
}

TEST(ResampleFilter, MatchesTheReferenceTables)
{
    const int sizes[][2] = {{1, 2048}, {2, 1024}, {3, 2048}, {5, 64}, {333, 1024},
                            {1024, 1024}, {2049, 2048}, {4096, 2048}, {9999, 1024}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " -> " + std::to_string(size[1]));
        ResampleFilter filter;
        buildResampleFilter(filter, size[0], size[1]);
        const std::vector<std::vector<Tap>> reference = referenceTaps(size[0], size[1]);
        for (int target = 0; target < size[1]; ++target) {
            const std::vector<Tap>& taps = reference[target];
            ASSERT_EQ(filter.tapCounts[target], int(taps.size())) << "target " << target;
            for (std::size_t tap = 0; tap < taps.size(); ++tap) {
                const std::size_t at = std::size_t(target) * filter.tapsPerTarget + tap;
                ASSERT_EQ(filter.tapIndices[at], taps[tap].index);
                ASSERT_EQ(filter.tapWeights[at], taps[tap].weight);
            }
        }
    }
}

TEST(SlotResampler, ConstantPictureStaysConstant)
{
    const int sizes[][2] = {{1, 1},     {2, 3},      {3, 2},     {37, 19},   {1024, 512},
                            {2047, 1023}, {2049, 1025}, {4096, 2048}, {100, 2000}, {3000, 7}};
    const uint8_t colours[][4] = {{0, 0, 0, 0}, {255, 255, 255, 255}, {17, 128, 254, 1}};
    SlotResampler resampler(2048, 1024);
    std::vector<uint8_t> target(2048 * 1024 * 4);
    for (const auto& size : sizes) {
        for (const auto& colour : colours) {
            SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + " colour " +
                         std::to_string(colour[2]));
            std::vector<uint8_t> picture(std::size_t(size[0]) * size[1] * 4);
            for (std::size_t i = 0; i < picture.size(); ++i)
                picture[i] = colour[i % 4];
            ASSERT_TRUE(resampler.resample(picture.data(), size[0], size[1], 4, target.data()));
            for (std::size_t i = 0; i < target.size(); ++i)
                ASSERT_EQ(target[i], colour[i % 4]) << "byte " << i;
        }
    }
}

// The optimised passes against the plain scalar reference, bit for bit, for every kernel this
// machine can run: reductions and enlargements, odd sizes, all three input layouts.
TEST(SlotResampler, MatchesTheReferenceBitForBit)
{
    struct Case {
        int width, height, targetWidth, targetHeight;
    };
    const Case cases[] = {
        {1, 1, 16, 8},       {2, 2, 24, 12},      {3, 3, 17, 9},    {5, 3, 64, 32},
        {37, 19, 2048, 1024}, {999, 777, 101, 53}, {640, 480, 2048, 1024},
        {3001, 1501, 2048, 1024}, {2048, 1024, 2048, 1024}, {4096, 2048, 2048, 1024},
        {4000, 30, 33, 500},
        {3465, 20, 2048, 1024},  // weights too small for the fused form: the double one runs
    };
    {
        ResampleFilter filter;
        buildResampleFilter(filter, 3465, 2048);
        ASSERT_FALSE(fusedArithmeticIsExact(filter));
    }
    const ResampleArithmetic arithmetics[] = {ResampleArithmetic::Best, ResampleArithmetic::Double,
                                              ResampleArithmetic::Fused};
    unsigned seed = 1;
    for (const Case& c : cases) {
        for (int channels : {4, 1, 2}) {
            // The large cases once, in RGBA: the reference is slow.
            if (c.width * c.height > 1000000 && channels != 4)
                continue;
            const std::vector<uint8_t> picture = randomPicture(c.width, c.height, channels, seed++);
            const std::vector<uint8_t> expected = referenceResample(
                picture, c.width, c.height, channels, c.targetWidth, c.targetHeight);
            SlotResampler resampler(c.targetWidth, c.targetHeight);
            std::vector<uint8_t> target(std::size_t(c.targetWidth) * c.targetHeight * 4);
            for (ResampleKernels kernels :
                 {ResampleKernels::Best, ResampleKernels::Plain, ResampleKernels::Baseline}) {
                UseKernels use(kernels);
                for (ResampleArithmetic arithmetic : arithmetics) {
                    if (c.width * c.height > 1000000 && arithmetic != ResampleArithmetic::Best)
                        continue;
                    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 " -> " + std::to_string(c.targetWidth) + "x" +
                                 std::to_string(c.targetHeight) + ", " +
                                 std::to_string(channels) + " channels, arithmetic " +
                                 std::to_string(int(arithmetic)) + ", kernels " +
                                 kernelsName(kernels));
                    std::fill(target.begin(), target.end(), 0xA5);
                    ASSERT_TRUE(resampler.resample(picture.data(), c.width, c.height, channels,
                                                   target.data(), arithmetic));
                    ASSERT_EQ(target, expected);
                }
            }
        }
    }
}

// The fused form against the double one on many filter shapes: wherever the fused form is
// taken to be exact, both give the same bytes.
TEST(SlotResampler, FusedEqualsDoubleWhereverItIsTakenToBeExact)
{
    std::mt19937 random(11);
    int compared = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int source = 1 + int(random() % 3000);
        const int target = 1 + int(random() % 300);
        ResampleFilter filter;
        buildResampleFilter(filter, source, target);
        if (!fusedArithmeticIsExact(filter))
            continue;
        ++compared;
        const int rows = 3;
        const std::vector<uint8_t> picture = randomPicture(source, rows, 4, trial);
        std::vector<uint8_t> fused(std::size_t(target) * rows * 4);
        std::vector<uint8_t> exact(fused.size());
        resampleHorizontal(filter, picture.data(), 4, rows, fused.data(), ResampleArithmetic::Fused);
        resampleHorizontal(filter, picture.data(), 4, rows, exact.data(), ResampleArithmetic::Double);
        ASSERT_EQ(fused, exact) << source << " -> " << target;
    }
    EXPECT_GT(compared, 200);
}

// Tent weights that come close to zero fall outside the range where one fused multiply-add
// per tap gives the same bits; the best kernel must then keep to the double form.
TEST(SlotResampler, TinyWeightsStillMatchTheReference)
{
    // Hand-made filter: a weight of 2^-30 next to large ones.
    ResampleFilter filter;
    filter.sourceSize = 4;
    filter.targetSize = 3;
    filter.tapsPerTarget = 3;
    filter.tapCounts = {3, 2, 3};
    filter.tapIndices = {0, 1, 2, 1, 3, 0, 3, 2, 1};
    const float tiny = std::ldexp(1.0f, -30);
    filter.tapWeights = {tiny, 0.5f, 0.5f - tiny, 0.75f, 0.25f, 0.0f, 0.3f, 0.7f, tiny};
    EXPECT_FALSE(fusedArithmeticIsExact(filter));

    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> source(4 * 4);
        for (auto& sample : source)
            sample = uint8_t(random());
        std::vector<uint8_t> expected(3 * 4);
        for (int target = 0; target < 3; ++target) {
            for (int channel = 0; channel < 4; ++channel) {
                float sum = 0.0f;
                for (int tap = 0; tap < filter.tapCounts[target]; ++tap) {
                    const int at = target * 3 + tap;
                    sum = float(double(sum) + double(filter.tapWeights[at]) *
                                                  double(source[filter.tapIndices[at] * 4 + channel]));
                }
                expected[target * 4 + channel] = resample_reference::toByte(sum);
            }
        }
        for (ResampleKernels kernels :
             {ResampleKernels::Best, ResampleKernels::Plain, ResampleKernels::Baseline}) {
            UseKernels use(kernels);
            std::vector<uint8_t> horizontal(3 * 4), vertical(3 * 4);
            resampleHorizontal(filter, source.data(), 4, 1, horizontal.data());
            resampleVertical(filter, source.data(), 1, vertical.data());
            ASSERT_EQ(horizontal, expected) << kernelsName(kernels);
            ASSERT_EQ(vertical, expected) << kernelsName(kernels);
        }
    }
}

// The vertical pass reads the horizontal pass's rows from a ring that keeps the latest
// ringRows of them. Whatever the filter (mirrored taps at both edges, sources shorter than the
// tent, strong reductions and enlargements), every tap of an output row must be among the rows
// the ring holds when that row is computed, and the ring must stay about one row's taps long.
TEST(SlotResampler, RowScheduleKeepsEveryTapInTheRing)
{
    std::vector<std::pair<int, int>> sizes = {
        {1, 1024},    {2, 1024},    {3, 1024},    {7, 1024},    {8, 1024},   {9, 1024},
        {13, 2048},   {300, 1024},  {512, 1024},  {1023, 1024}, {1024, 1024}, {1025, 1024},
        {2048, 1024}, {2049, 1024}, {4096, 1024}, {7001, 1024}, {65535, 1024}, {40000, 160},
        {1500, 7},    {100, 1},     {1, 1}};
    std::mt19937 random(5);
    for (int trial = 0; trial < 300; ++trial)
        sizes.push_back({1 + int(random() % 5000), 1 + int(random() % 1500)});
    for (const auto& [source, target] : sizes) {
        SCOPED_TRACE(std::to_string(source) + " -> " + std::to_string(target));
        ResampleFilter filter;
        buildResampleFilter(filter, source, target);
        const VerticalPlan plan = resampler_detail::makeVerticalPlan(filter);
        ASSERT_EQ(plan.sourceSize, source);
        ASSERT_EQ(plan.targetSize, target);
        ASSERT_EQ(plan.rowsProduced.size(), std::size_t(target));
        ASSERT_GT(plan.ringRows, 0);
        ASSERT_LE(plan.ringRows, source);
        // Whole strips, so that the horizontal pass runs on full strips and none wraps round
        // the ring's end; or the whole picture, which never wraps.
        ASSERT_TRUE(plan.ringRows % kStripRows == 0 || plan.ringRows == source) << plan.ringRows;
        ASSERT_LE(plan.ringRows, ringBound(filter));
        int previous = 0;
        for (int row = 0; row < target; ++row) {
            const int produced = plan.rowsProduced[row];
            ASSERT_GE(produced, previous) << "row " << row;
            ASSERT_LE(produced, source) << "row " << row;
            ASSERT_TRUE(produced % kStripRows == 0 || produced == source) << "row " << row;
            for (int index : tapIndices(filter, row)) {
                ASSERT_LT(index, produced) << "row " << row << " reads a row not yet produced";
                ASSERT_GE(index, produced - plan.ringRows)
                    << "row " << row << " reads a row the ring has dropped";
            }
            previous = produced;
        }
        ASSERT_EQ(plan.rowsProduced.back(), source);
    }
}

// Tall, narrow pictures, whose vertical taps reach far and whose ring wraps round many times,
// against the reference bit for bit, at target sizes small enough for the whole reference.
TEST(SlotResampler, TallNarrowPicturesMatchTheReference)
{
    struct Case {
        int width, height, targetWidth, targetHeight;
    };
    const Case cases[] = {
        {1, 20000, 16, 128},   // reducing 156:1 down, enlarging across
        {2, 40000, 8, 160},    // 250:1, the height a whole number of strips
        {3, 7001, 24, 1024},   // about 7:1, the last strip partial
        {5, 1000, 16, 999},    // nearly the same height: few taps, a short ring
        {4, 300, 16, 1024},    // enlarging down: rows read again by several outputs
        {6, 70001, 4, 512},    // 137:1
    };
    const ResampleArithmetic arithmetics[] = {ResampleArithmetic::Best, ResampleArithmetic::Double,
                                              ResampleArithmetic::Fused};
    unsigned seed = 100;
    int greyChannels = 1;
    for (const Case& c : cases) {
        // Grey and grey + alpha in turn: source pixels of 1 or 2 bytes.
        greyChannels = 3 - greyChannels;
        for (int channels : {4, greyChannels}) {
            const std::vector<uint8_t> picture = randomPicture(c.width, c.height, channels, seed++);
            const std::vector<uint8_t> expected = referenceResample(
                picture, c.width, c.height, channels, c.targetWidth, c.targetHeight);
            SlotResampler resampler(c.targetWidth, c.targetHeight);
            std::vector<uint8_t> target(std::size_t(c.targetWidth) * c.targetHeight * 4);
            for (ResampleKernels kernels :
                 {ResampleKernels::Best, ResampleKernels::Plain, ResampleKernels::Baseline}) {
                UseKernels use(kernels);
                for (ResampleArithmetic arithmetic : arithmetics) {
                    // Every kernel and arithmetic in RGBA; the other layouts change only how
                    // rows are found and loaded, so the player's choice is enough for them.
                    if (channels != 4 && (kernels != ResampleKernels::Best ||
                                          arithmetic != ResampleArithmetic::Best))
                        continue;
                    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 " -> " + std::to_string(c.targetWidth) + "x" +
                                 std::to_string(c.targetHeight) + ", " +
                                 std::to_string(channels) + " channels, arithmetic " +
                                 std::to_string(int(arithmetic)) + ", kernels " +
                                 kernelsName(kernels));
                    std::fill(target.begin(), target.end(), 0xA5);
                    ASSERT_TRUE(resampler.resample(picture.data(), c.width, c.height, channels,
                                                   target.data(), arithmetic));
                    // Forcing the fused form where it is not exact may change the bytes.
                    if (arithmetic == ResampleArithmetic::Fused &&
                        !(fusedArithmeticIsExact(resampler.horizontalFilter()) &&
                          fusedArithmeticIsExact(resampler.verticalFilter())))
                        continue;
                    ASSERT_EQ(target, expected);
                }
            }
            // The ring really wraps (so the test exercises it) and stays about one output
            // row's taps long.
            EXPECT_LT(resampler.intermediateRows(), c.height);
            EXPECT_LE(resampler.intermediateRows(), ringBound(resampler.verticalFilter()));
        }
    }
}

// At the slot's own size a tall, narrow picture used to cost a 2048 x height x 4 intermediate
// picture (312 MiB for 40000 rows). It now keeps a few hundred rows; the bytes are checked
// against the reference on a spread of columns, the edges included.
TEST(SlotResampler, TallNarrowPicturesAtSlotSizeKeepASmallRing)
{
    struct Case {
        int width, height;
    };
    const Case cases[] = {{1, 20000}, {2, 40000}};
    SlotResampler resampler(2048, 1024);
    std::vector<uint8_t> target(2048 * 1024 * 4);
    unsigned seed = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::vector<uint8_t> picture = randomPicture(c.width, c.height, 4, seed++);
        ASSERT_TRUE(resampler.resample(picture.data(), c.width, c.height, 4, target.data()));

        EXPECT_LE(resampler.intermediateRows(), ringBound(resampler.verticalFilter()));
        // Everything kept between pictures, tables and strip included, against the 160 and
        // 312 MiB a whole intermediate picture would take.
        EXPECT_LT(resampler.workingBytes(), std::size_t(8) << 20);
        EXPECT_GE(resampler.workingBytes(), std::size_t(resampler.intermediateRows()) * 2048 * 4);

        for (int column : {0, 1, 2, 3, 500, 1023, 1024, 1537, 2044, 2045, 2046, 2047}) {
            const std::vector<uint8_t> expected =
                referenceColumn(picture, c.width, c.height, 4, 2048, 1024, column);
            for (int row = 0; row < 1024; ++row)
                ASSERT_EQ(0, std::memcmp(&target[(std::size_t(row) * 2048 + column) * 4],
                                         &expected[std::size_t(row) * 4], 4))
                    << "column " << column << ", row " << row;
        }
    }
}

TEST(SlotResampler, ReusesTablesForTheSameSourceSize)
{
    SlotResampler resampler(2048, 1024);
    EXPECT_EQ(resampler.cachedSourceWidth(), -1);
    EXPECT_EQ(resampler.cachedSourceHeight(), -1);
    EXPECT_EQ(resampler.tableBuildCount(), 0);
    std::vector<uint8_t> target(2048 * 1024 * 4);

    const auto first = randomPicture(1000, 500, 4, 1);
    const auto second = randomPicture(1000, 500, 4, 2);
    const auto other = randomPicture(1000, 501, 4, 3);
    EXPECT_EQ(resampler.intermediateRows(), 0);
    EXPECT_EQ(resampler.workingBytes(), 0u);
    ASSERT_TRUE(resampler.resample(first.data(), 1000, 500, 4, target.data()));
    EXPECT_EQ(resampler.tableBuildCount(), 1);
    EXPECT_EQ(resampler.cachedSourceWidth(), 1000);
    EXPECT_EQ(resampler.cachedSourceHeight(), 500);
    EXPECT_EQ(resampler.horizontalFilter().sourceSize, 1000);
    EXPECT_EQ(resampler.verticalFilter().sourceSize, 500);
    // The plans are those of the tables just built.
    {
        SCOPED_TRACE("1000 x 500");
        expectSamePlan(resampler.horizontalPlan(),
                       resampler_detail::makeHorizontalPlan(resampler.horizontalFilter()));
        expectSamePlan(resampler.verticalPlan(),
                       resampler_detail::makeVerticalPlan(resampler.verticalFilter()));
    }
    // Storage of the tables and plans, which a second picture of the size must not replace
    // (a rebuild would allocate new storage while the old is still held).
    const int* horizontalIndices = resampler.horizontalFilter().tapIndices.data();
    const int* verticalIndices = resampler.verticalFilter().tapIndices.data();
    const float* planWeights = resampler.horizontalPlan().weights.data();
    const int* schedule = resampler.verticalPlan().rowsProduced.data();
    const std::size_t workingBytes = resampler.workingBytes();

    ASSERT_TRUE(resampler.resample(second.data(), 1000, 500, 4, target.data()));
    EXPECT_EQ(resampler.tableBuildCount(), 1);
    EXPECT_EQ(resampler.horizontalFilter().tapIndices.data(), horizontalIndices);
    EXPECT_EQ(resampler.verticalFilter().tapIndices.data(), verticalIndices);
    EXPECT_EQ(resampler.horizontalPlan().weights.data(), planWeights);
    EXPECT_EQ(resampler.verticalPlan().rowsProduced.data(), schedule);
    EXPECT_EQ(resampler.workingBytes(), workingBytes);
    // Reused tables give the same result as fresh ones.
    EXPECT_EQ(target, referenceResample(second, 1000, 500, 4, 2048, 1024));

    ASSERT_TRUE(resampler.resample(other.data(), 1000, 501, 4, target.data()));
    EXPECT_EQ(resampler.tableBuildCount(), 2);
    EXPECT_EQ(resampler.cachedSourceHeight(), 501);
    EXPECT_EQ(resampler.verticalFilter().sourceSize, 501);
    {
        SCOPED_TRACE("1000 x 501");
        expectSamePlan(resampler.horizontalPlan(),
                       resampler_detail::makeHorizontalPlan(resampler.horizontalFilter()));
        expectSamePlan(resampler.verticalPlan(),
                       resampler_detail::makeVerticalPlan(resampler.verticalFilter()));
    }
    EXPECT_EQ(resampler.verticalPlan().sourceSize, 501);
    EXPECT_EQ(target, referenceResample(other, 1000, 501, 4, 2048, 1024));

    ASSERT_TRUE(resampler.resample(first.data(), 1000, 500, 4, target.data()));
    EXPECT_EQ(resampler.tableBuildCount(), 3);
}

TEST(SlotResampler, RefusesWhatItCannotRead)
{
    SlotResampler resampler(64, 32);
    std::vector<uint8_t> picture(16 * 3, 9), target(64 * 32 * 4, 0x5A);
    const std::vector<uint8_t> untouched = target;
    EXPECT_FALSE(resampler.resample(picture.data(), 4, 4, 3, target.data()));  // packed RGB
    EXPECT_FALSE(resampler.resample(picture.data(), 0, 4, 4, target.data()));
    EXPECT_FALSE(resampler.resample(picture.data(), 4, -1, 4, target.data()));
    EXPECT_FALSE(resampler.resample(nullptr, 4, 4, 4, target.data()));
    EXPECT_EQ(target, untouched);
    EXPECT_EQ(resampler.tableBuildCount(), 0);
}

TEST(SlotResampler, GreyIsWidenedToOpaqueRgba)
{
    // Grey g -> g, g, g, 255 and grey + alpha g, a -> g, g, g, a, checked on a picture the
    // filter passes through unchanged (constant rows and columns of each kind).
    const int width = 20, height = 10;
    std::vector<uint8_t> grey(width * height, 77), greyAlpha(width * height * 2);
    for (int i = 0; i < width * height; ++i) {
        greyAlpha[i * 2] = 200;
        greyAlpha[i * 2 + 1] = 9;
    }
    SlotResampler resampler(40, 20);
    std::vector<uint8_t> target(40 * 20 * 4);
    ASSERT_TRUE(resampler.resample(grey.data(), width, height, 1, target.data()));
    for (int i = 0; i < 40 * 20; ++i) {
        const uint8_t expected[4] = {77, 77, 77, 255};
        ASSERT_EQ(0, std::memcmp(&target[i * 4], expected, 4)) << "pixel " << i;
    }
    ASSERT_TRUE(resampler.resample(greyAlpha.data(), width, height, 2, target.data()));
    for (int i = 0; i < 40 * 20; ++i) {
        const uint8_t expected[4] = {200, 200, 200, 9};
        ASSERT_EQ(0, std::memcmp(&target[i * 4], expected, 4)) << "pixel " << i;
    }
}

TEST(SlotResampler, RowsKeepTheirOrder)
{
    // Top half black, bottom half white in memory order: the output keeps that order.
    const int width = 64, height = 32;
    std::vector<uint8_t> picture(width * height * 4);
    for (int y = 0; y < height; ++y)
        std::fill_n(&picture[std::size_t(y) * width * 4], width * 4, y < height / 2 ? 0 : 255);
    SlotResampler resampler(128, 64);
    std::vector<uint8_t> target(128 * 64 * 4);
    ASSERT_TRUE(resampler.resample(picture.data(), width, height, 4, target.data()));
    EXPECT_EQ(target[0], 0);
    EXPECT_EQ(target.back(), 255);
}

// Rows pushed as a decoder delivers them, from either end and in batches of any size, give
// the bytes of the whole-picture fit, which the reference confirms; the sizes include pictures
// narrower or lower than the target, a prime height and the longest sides.
TEST(SlotResampler, PushedRowsGiveTheWholePictureBytes)
{
    struct Case {
        int width, height, channels;
    };
    const Case cases[] = {{613, 331, 4}, {97, 2003, 1}, {301, 53, 2}, {2048, 17, 4},
                          {65535, 4, 4}, {4, 65535, 1}, {1, 1, 4}};
    unsigned seed = 40;
    for (const Case& c : cases) {
        const std::vector<uint8_t> picture = randomPicture(c.width, c.height, c.channels, seed++);
        const std::size_t rowBytes = std::size_t(c.width) * c.channels;
        // The same picture top row first, as a top-down file holds it.
        std::vector<uint8_t> topDown(picture.size());
        for (int y = 0; y < c.height; ++y)
            std::memcpy(&topDown[rowBytes * y], &picture[rowBytes * (c.height - 1 - y)], rowBytes);

        SlotResampler resampler(128, 64);
        std::vector<uint8_t> whole(128 * 64 * 4);
        ASSERT_TRUE(resampler.resample(picture.data(), c.width, c.height, c.channels, whole.data()));
        // (TallNarrowPicturesMatchTheReference covers the longest sides.)
        if (c.width < 4096 && c.height < 4096) {
            EXPECT_EQ(whole, referenceResample(picture, c.width, c.height, c.channels, 128, 64));
        }
        for (bool topRowFirst : {false, true}) {
            // One row at a time, odd batches, whole strips, libjpeg's batches, all at once; the
            // longest sides (slow to fit many times) one row at a time and all at once only.
            const bool longSide = c.width > 4096 || c.height > 4096;
            for (int batch : longSide ? std::vector<int>{1, 70000} : std::vector<int>{1, 3, 8, 16, 70000}) {
                SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.channels
                                                << (topRowFirst ? " top row first" : " bottom row first")
                                                << ", batches of " << batch);
                const std::vector<uint8_t>& rows = topRowFirst ? topDown : picture;
                std::vector<uint8_t> pushed(whole.size(), 0x5a);
                ASSERT_TRUE(resampler.begin(c.width, c.height, c.channels, topRowFirst, pushed.data()));
                for (int y = 0; y < c.height; y += batch) {
                    EXPECT_FALSE(resampler.finished());
                    ASSERT_TRUE(resampler.pushRows(&rows[rowBytes * y], std::min(batch, c.height - y)));
                }
                EXPECT_TRUE(resampler.finished());
                EXPECT_FALSE(resampler.pushRows(rows.data(), 1));  // one row too many
                EXPECT_EQ(pushed, whole);
            }
        }
    }
}

TEST(SlotResampler, PushingNeedsABegunPicture)
{
    SlotResampler resampler(64, 32);
    std::vector<uint8_t> row(100 * 4), target(64 * 32 * 4);
    EXPECT_FALSE(resampler.pushRows(row.data(), 1));
    EXPECT_FALSE(resampler.finished());
    EXPECT_FALSE(resampler.begin(100, 10, 3, false, target.data()));
    EXPECT_FALSE(resampler.begin(100, 0, 4, false, target.data()));
    EXPECT_FALSE(resampler.begin(100, 10, 4, false, nullptr));
    ASSERT_TRUE(resampler.begin(100, 10, 4, true, target.data()));
    EXPECT_TRUE(resampler.pushRows(row.data(), 1));
    EXPECT_FALSE(resampler.pushRows(row.data(), 10));  // past the picture's last row
    EXPECT_FALSE(resampler.finished());
}

}  // namespace
