// rolvex-fit-bench INPUT [ROUNDS]
//
// Times, inside one process, what fitting a picture to the 2048 x 1024 slot costs: the
// decode through readImage (into a fresh block), the decode with its rows handed over and
// dropped (readImageRows, no block), the whole streamed fit the slot does, and for a TIFF
// libtiff's own scan line reads alone; then the fit of the decoded block with every kernel
// set this machine has (the one the player uses first), and checks that they all give the
// same bytes; then says how much memory the resampler keeps for the picture's size.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

#include "imageio/image_io.h"
#include "core/image_slot.h"
#include "playback/resampler.h"
#include "playback/slot_picture.h"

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

// Takes the rows and drops them: what is timed is the decode alone.
class DroppingSink final : public ImageRowSink {
public:
    bool beginRows(int32_t, int32_t, int32_t, bool) override { return true; }
    bool takeRows(const uint8_t* rows, int32_t) override
    {
        last = rows[0];
        return true;
    }
    volatile uint8_t last = 0;
};

// libtiff reading every scan line into one buffer, nothing else; -1 when the file is not a
// TIFF of strips.
double bareTiffMilliseconds(const char* path)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    const auto start = Clock::now();
    TIFF* tiff = TIFFOpen(path, "r");
    if (!tiff)
        return -1;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint8_t> line(std::size_t(std::max<tmsize_t>(TIFFScanlineSize(tiff), 1)));
    bool ok = !TIFFIsTiled(tiff);
    for (uint32_t row = 0; ok && row < height; ++row)
        ok = TIFFReadScanline(tiff, line.data(), row, 0) >= 0;
    TIFFClose(tiff);
    return ok ? milliseconds(start, Clock::now()) : -1;
}

template <class Step>
Figures timeRounds(int rounds, Step&& step, bool& ok)
{
    std::vector<double> times;
    for (int round = 0; ok && round < rounds; ++round) {
        const auto start = Clock::now();
        ok = step();
        times.push_back(milliseconds(start, Clock::now()));
    }
    return ok ? summarise(times) : Figures{};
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
    {
        bool ok = true;
        DroppingSink sink;
        int32_t rowChannels = 0;
        const Figures rows =
            timeRounds(rounds, [&] { return readImageRows(input, 0, sink, rowChannels, nullptr); }, ok);
        SlotResampler streamResampler(ImageSlot::kWidth, ImageSlot::kHeight);
        const Figures fit = timeRounds(rounds, [&] { return decodeSlotPicture(input, streamResampler) != nullptr; }, ok);
        if (!ok) {
            std::fprintf(stderr, "rolvex-fit-bench: %s: %s\n", input, imageLastError());
            std::free(decoded);
            return 1;
        }
        std::printf("decode, rows handed over and dropped (no block): min %.1f ms, median %.1f ms\n", rows.minimum,
                    rows.median);
        std::printf("streamed fit to the slot (decode and fit):       min %.1f ms, median %.1f ms\n", fit.minimum,
                    fit.median);
        std::vector<double> bare;
        for (int round = 0; round < rounds; ++round)
            bare.push_back(bareTiffMilliseconds(input));
        const Figures libtiff = summarise(bare);
        if (libtiff.minimum >= 0)
            std::printf("libtiff's scan line reads alone:                 min %.1f ms, median %.1f ms\n",
                        libtiff.minimum, libtiff.median);
    }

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
