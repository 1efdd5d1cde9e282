// Pictures of the preloaded formats (SGI, TGA) and of Radiance HDR read by path from several
// threads at once: each read must give what it gives alone. Run under AddressSanitizer too
// (make test-asan), where a read that parses bytes another thread is replacing is reported.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imageio/image_io.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

uint8_t sample(int seed, int x, int y, int c)
{
    return uint8_t(seed * 37 + x * 5 + y * 11 + c * 67);
}

// Verbatim 8-bit RGB SGI, big-endian.
std::vector<uint8_t> makeSgi(int width, int height, int seed)
{
    std::vector<uint8_t> bytes(512 + std::size_t(width) * height * 3, 0);
    bytes[0] = 0x01;
    bytes[1] = 0xDA;  // 474
    bytes[2] = 0;     // verbatim
    bytes[3] = 1;     // one byte a sample
    bytes[5] = 3;
    bytes[6] = uint8_t(width >> 8);
    bytes[7] = uint8_t(width);
    bytes[8] = uint8_t(height >> 8);
    bytes[9] = uint8_t(height);
    bytes[11] = 3;
    std::size_t at = 512;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bytes[at++] = sample(seed, x, y, c);
    return bytes;
}

// Uncompressed 24-bit TGA, bottom row first.
std::vector<uint8_t> makeTga(int width, int height, int seed)
{
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    putLittle16(bytes, 12, uint32_t(width));
    putLittle16(bytes, 14, uint32_t(height));
    bytes[16] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                bytes.push_back(sample(seed, x, y, c));
    return bytes;
}

// Radiance picture of old-form scan lines (no repeat markers: the exponent is never 1 1 1).
std::vector<uint8_t> makeHdr(int width, int height, int seed)
{
    std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                         std::to_string(width) + "\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bytes.push_back(sample(seed, x, y, 0) | 0x80);
            bytes.push_back(sample(seed, x, y, 1));
            bytes.push_back(sample(seed, x, y, 2));
            bytes.push_back(uint8_t(120 + (x + y + seed) % 16));
        }
    return bytes;
}

struct Picture {
    std::string path;
    std::vector<uint8_t> pixels;  // as read alone
    int32_t width = 0;
    int32_t height = 0;
};

std::vector<uint8_t> readRgba(const std::string& path, int32_t& width, int32_t& height, std::string& error)
{
    int32_t channels = 0;
    PixelBlock block(readImage(path.c_str(), width, height, channels, 4, 1, nullptr, nullptr, nullptr));
    if (!block) {
        error = path + ": " + imageLastError();
        return {};
    }
    return std::vector<uint8_t>(block.get(), block.get() + std::size_t(width) * height * 4);
}

}  // namespace

TEST(ParallelRead, PreloadedAndWholeFileFormatsReadAloneAndTogetherAlike)
{
    ScratchFolder folder;
    std::vector<Picture> pictures;
    // Sizes differ, so a read that ran over another thread's bytes would see the wrong
    // header or run off the end of them.
    for (int i = 0; i < 4; ++i) {
        const int width = 37 + i * 23, height = 19 + i * 17;
        const std::string name = folder.file("p" + std::to_string(i));
        writeBytes(name + ".sgi", makeSgi(width, height, i));
        writeBytes(name + ".tga", makeTga(height, width, i + 10));
        writeBytes(name + ".hdr", makeHdr(width, height, i + 20));
        for (const char* extension : {".sgi", ".tga", ".hdr"}) {
            pictures.emplace_back();
            pictures.back().path = name + extension;
        }
    }
    for (Picture& picture : pictures) {
        std::string error;
        picture.pixels = readRgba(picture.path, picture.width, picture.height, error);
        ASSERT_FALSE(picture.pixels.empty()) << error;
    }

    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::atomic<int> mismatches{0};
    std::vector<std::string> firstError(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Each thread walks the pictures in its own order.
                for (std::size_t k = 0; k < pictures.size(); ++k) {
                    const Picture& picture = pictures[(k * (2 * t + 1) + std::size_t(round)) % pictures.size()];
                    int32_t width = 0, height = 0;
                    std::string error;
                    std::vector<uint8_t> pixels = readRgba(picture.path, width, height, error);
                    // Reads without a record of their own report into the thread's own.
                    if (defaultImageReadInfo().format != formatFromExtension(picture.path.c_str()))
                        error = picture.path + ": the default record names another format";
                    if (width != picture.width || height != picture.height || pixels != picture.pixels ||
                        !error.empty()) {
                        if (mismatches++ == 0 || firstError[std::size_t(t)].empty())
                            firstError[std::size_t(t)] = error.empty() ? picture.path + ": other pixels" : error;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::string errors;
    for (const std::string& error : firstError)
        errors += error.empty() ? "" : error + "\n";
    EXPECT_EQ(mismatches.load(), 0) << errors;
}
