// rolvex-fit-bench INPUT [ROUNDS]
//
// Times, inside one process, what fitting a picture to the 2048 x 1024 slot costs: the
// decode through readImage, then the fit with every kernel set this machine has (the one the
// player uses first), and checks that they all give the same bytes; then says how much memory
// the resampler keeps for the picture's size.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "core/image_slot.h"
#include "playback/resampler.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

struct Figures {
    double minimum;
    double median;
};

Figures summarise(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: rolvex-fit-bench INPUT [ROUNDS]\n");
        return 2;
    }
    const char* input = argv[1];
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;

    std::vector<double> decodeTimes;
    int32_t width = 0, height = 0, channels = 0;
    uint8_t* decoded = nullptr;
    for (int round = 0; round < rounds; ++round) {
        std::free(decoded);
        const auto start = Clock::now();
        decoded = readImage(input, width, height, channels, 4, 0, nullptr, nullptr, nullptr);
        decodeTimes.push_back(milliseconds(start, Clock::now()));
        if (!decoded) {
            std::fprintf(stderr, "rolvex-fit-bench: %s: %s\n", input, imageLastError());
            return 1;
        }
    }
    if (channels != 3 && channels != 4) {
        std::fprintf(stderr, "rolvex-fit-bench: %s: %d channels, RGB or RGBA wanted\n", input,
                     channels);
        std::free(decoded);
        return 1;
    }
    const Figures decode = summarise(decodeTimes);
    std::printf("decode %s (%d x %d, %d channels): min %.1f ms, median %.1f ms\n", input, width,
                height, channels, decode.minimum, decode.median);

    struct Variant {
        const char* label;
        ResampleKernels kernels;
        ResampleArithmetic arithmetic;
    };
    const Variant variants[] = {
        {"player's choice", ResampleKernels::Best, ResampleArithmetic::Best},
        {"plain, fused where exact", ResampleKernels::Plain, ResampleArithmetic::Best},
        {"plain, double", ResampleKernels::Plain, ResampleArithmetic::Double},
        {"baseline, double", ResampleKernels::Baseline, ResampleArithmetic::Double},
    };
    std::vector<uint8_t> first(ImageSlot::kPixelBytes), target(ImageSlot::kPixelBytes);
    SlotResampler resampler(ImageSlot::kWidth, ImageSlot::kHeight);
    bool identical = true;
    for (const Variant& variant : variants) {
        setResampleKernels(variant.kernels);
        std::vector<double> times;
        // One untimed run builds the tables, as the first picture of a folder does.
        bool ok = resampler.resample(decoded, width, height, 4, target.data(), variant.arithmetic);
        for (int round = 0; ok && round < rounds; ++round) {
            const auto start = Clock::now();
            ok = resampler.resample(decoded, width, height, 4, target.data(), variant.arithmetic);
            times.push_back(milliseconds(start, Clock::now()));
        }
        if (!ok) {
            std::fprintf(stderr, "rolvex-fit-bench: out of memory\n");
            std::free(decoded);
            return 1;
        }
        if (&variant == variants)
            first = target;
        else
            identical = identical && target == first;
        const Figures figures = summarise(times);
        std::printf("fit %-22s %-54s min %6.1f ms, median %6.1f ms\n", variant.label,
                    variant.kernels == ResampleKernels::Best &&
                            variant.arithmetic == ResampleArithmetic::Best
                        ? resampleKernelName()
                        : "",
                    figures.minimum, figures.median);
    }
    setResampleKernels(ResampleKernels::Best);
    std::free(decoded);
    std::printf("kept between pictures: %d rows of the horizontal pass, %.1f KiB in all\n",
                resampler.intermediateRows(), double(resampler.workingBytes()) / 1024.0);
    std::printf("all kernels give the same bytes: %s\n", identical ? "yes" : "NO");
    return identical ? 0 : 1;
}
