#pragma once

// Shared by the image library tests: a scratch folder, running the fixture tools, reading
// the Netpbm files the reference decoder writes, and small file helpers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace imageio_test {

namespace fs = std::filesystem;

// Debian's public-domain 2048 x 1024 Earth picture, the source of every decoded fixture.
inline const char* kEarthPicture = "/usr/share/xplanet/images/earth.jpg";

// A folder for one test's files, removed with everything in it. It lies in memory (/dev/shm)
// when it can: the bit-flip tests rewrite a file thousands of times, which a disk file system
// turns into as many flushes.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::error_code error;
        fs::path base = fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0
                            ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "rolvex-imageio-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()))
            path_ = name.data();
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool valid() const { return !path_.empty(); }
    std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline bool commandExists(const char* name)
{
    std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// True when the fixture tools and the source picture are there.
inline bool fixtureToolsAvailable()
{
    return commandExists("convert") && commandExists("oiiotool") && fs::exists(kEarthPicture);
}

// Runs a shell command; its output goes to `log` so a failing test can show it.
inline bool run(const std::string& command, std::string* log = nullptr)
{
    std::string full = "(" + command + ") 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe)
        return false;
    std::string output;
    char buffer[512];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, count);
    int status = pclose(pipe);
    if (log)
        *log = output;
    if (status != 0)
        ADD_FAILURE() << "command failed: " << command << "\n" << output;
    return status == 0;
}

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A P5 or P6 file: samples top row first, 8 or 16 bits (big-endian) each.
struct Netpbm {
    int width = 0;
    int height = 0;
    int channels = 0;
    int maxValue = 0;
    std::vector<uint16_t> samples;
};

inline bool readNetpbm(const std::string& path, Netpbm& image)
{
    std::vector<uint8_t> bytes = readBytes(path);
    std::size_t position = 0;
    auto skipSpace = [&] {
        while (position < bytes.size()) {
            if (bytes[position] == '#') {
                while (position < bytes.size() && bytes[position] != '\n')
                    ++position;
            } else if (std::isspace(bytes[position])) {
                ++position;
            } else {
                break;
            }
        }
    };
    auto number = [&](int& value) {
        skipSpace();
        value = 0;
        bool any = false;
        while (position < bytes.size() && std::isdigit(bytes[position])) {
            value = value * 10 + (bytes[position++] - '0');
            any = true;
        }
        return any;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
        return false;
    image.channels = bytes[1] == '5' ? 1 : 3;
    position = 2;
    if (!number(image.width) || !number(image.height) || !number(image.maxValue))
        return false;
    ++position;  // the one whitespace byte before the samples
    std::size_t count = std::size_t(image.width) * image.height * image.channels;
    std::size_t sampleBytes = image.maxValue > 255 ? 2 : 1;
    if (bytes.size() - position < count * sampleBytes)
        return false;
    image.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* sample = &bytes[position + i * sampleBytes];
        image.samples[i] = sampleBytes == 2 ? uint16_t(sample[0] << 8 | sample[1]) : sample[0];
    }
    return true;
}

// The colour test pictures use at (x, y), y counted from the bottom row.
inline void patternPixel(int x, int y, uint8_t rgb[3])
{
    rgb[0] = uint8_t(x * 37 + y * 11);
    rgb[1] = uint8_t(x * 5 + y * 71 + 3);
    rgb[2] = uint8_t(255 - x * 13 - y * 7);
}

inline void putLittle16(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

inline void putLittle32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = uint8_t(value >> (8 * i));
}

// A 24-bit bottom-up bitmap of patternPixel with an information header of `headerSize` bytes
// and `gap` spare bytes between the headers and the pixel rows.
inline std::vector<uint8_t> makeBmp(int width, int height, uint32_t headerSize = 40, uint32_t gap = 0)
{
    std::size_t rowBytes = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
    uint32_t offset = 14 + headerSize + gap;
    std::vector<uint8_t> bytes(offset + rowBytes * std::size_t(height), 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLittle32(bytes, 2, uint32_t(bytes.size()));
    putLittle32(bytes, 10, offset);
    putLittle32(bytes, 14, headerSize);
    putLittle32(bytes, 18, uint32_t(width));
    putLittle32(bytes, 22, uint32_t(height));
    putLittle16(bytes, 26, 1);
    putLittle16(bytes, 28, 24);
    putLittle32(bytes, 34, uint32_t(rowBytes * std::size_t(height)));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t rgb[3];
            patternPixel(x, y, rgb);
            uint8_t* pixel = &bytes[offset + std::size_t(y) * rowBytes + std::size_t(x) * 3];
            pixel[0] = rgb[2];
            pixel[1] = rgb[1];
            pixel[2] = rgb[0];
        }
    }
    return bytes;
}

// Frees what readImage allocated.
struct FreeDeleter {
    void operator()(uint8_t* pixels) const { std::free(pixels); }
};
using PixelBlock = std::unique_ptr<uint8_t, FreeDeleter>;

// What oiiotool decodes from `path`: every sample of every pixel as it prints them (in the
// file's own sample type: 0..255, 0..65535 or floats), top row first, and that type's name.
// oiiotool's decode of a picture: its data window and every sample as oiiotool prints it
// (integers for integer types, in the file's own sample type), top row first.
struct OiioDecode {
    int width = 0;
    int height = 0;
    int channels = 0;
    int minX = 0;  // the data window's origin
    int minY = 0;
    std::string type;
    std::vector<double> samples;
};

// The one reader of oiiotool's --dumpdata output. `unassociated` asks for the samples as
// stored, not multiplied by alpha.
inline bool decodeWithOiiotool(const std::string& path, OiioDecode& image, bool unassociated = true)
{
    std::string dump;
    if (!run(std::string("oiiotool --dumpdata ") + (unassociated ? "--iconfig oiio:UnassociatedAlpha 1 " : "") + "'" +
                 path + "'",
             &dump))
        return false;
    std::size_t lineEnd = dump.find('\n');
    std::string header = dump.substr(0, lineEnd);
    char type[64] = {};
    std::size_t colon = header.find(" : ");
    if (colon == std::string::npos ||
        std::sscanf(header.c_str() + colon, " : %d x %d, %d channel, %63s", &image.width, &image.height,
                    &image.channels, type) != 4) {
        ADD_FAILURE() << "unexpected oiiotool output: " << header;
        return false;
    }
    image.type = type;
    image.samples.assign(std::size_t(image.width) * image.height * image.channels, 0.0);
    // Pixels are printed from the data window's top-left corner on, which gives its origin.
    std::size_t seen = 0;
    for (std::size_t at = lineEnd; at != std::string::npos && at < dump.size();) {
        std::size_t next = dump.find('\n', at + 1);
        std::string line = dump.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        at = next;
        int x = 0, y = 0, consumed = 0;
        if (std::sscanf(line.c_str(), " Pixel (%d, %d):%n", &x, &y, &consumed) != 2)
            continue;
        if (seen == 0) {
            image.minX = x;
            image.minY = y;
        }
        x -= image.minX;
        y -= image.minY;
        if (x < 0 || y < 0 || x >= image.width || y >= image.height)
            continue;
        const char* text = line.c_str() + consumed;
        double* pixel = &image.samples[(std::size_t(y) * image.width + x) * image.channels];
        for (int c = 0; c < image.channels; ++c) {
            char* end = nullptr;
            pixel[c] = std::strtod(text, &end);
            text = end;
        }
        ++seen;
    }
    if (seen != std::size_t(image.width) * image.height) {
        ADD_FAILURE() << "oiiotool printed " << seen << " pixels of " << path;
        return false;
    }
    return true;
}

// 8-bit pixels as a test compares them: `channels` samples a pixel, rows of `width` pixels
// without padding, the top row first unless `bottomUp` (as readImage returns them).
struct PixelRows {
    const uint8_t* samples = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    bool bottomUp = false;

    // The pixel at column x of row y, rows counted from the top.
    const uint8_t* pixel(int x, int y) const
    {
        const int row = bottomUp ? height - 1 - y : y;
        return samples + (std::size_t(row) * std::size_t(width) + std::size_t(x)) * std::size_t(channels);
    }
};

inline PixelRows topRowFirst(const uint8_t* samples, int width, int height, int channels)
{
    return {samples, width, height, channels, false};
}

inline PixelRows topRowFirst(const std::vector<uint8_t>& samples, int width, int height, int channels)
{
    return topRowFirst(samples.data(), width, height, channels);
}

inline PixelRows bottomRowFirst(const uint8_t* samples, int width, int height, int channels)
{
    return {samples, width, height, channels, true};
}

// The largest difference allowed between two samples: one for every channel, or one for the
// colour and one for the fourth channel (alpha).
struct SampleTolerance {
    int colour = 0;
    int alpha = 0;
    SampleTolerance(int all = 0) : colour(all), alpha(all) {}
    SampleTolerance(int colourTolerance, int alphaTolerance) : colour(colourTolerance), alpha(alphaTolerance) {}
    int of(int channel) const { return channel == 3 ? alpha : colour; }
};

// Compares `ours` with `expected` sample by sample, in the channels both have (the first
// min(channels) of each pixel: a grey decode against an RGBA reference compares the grey with
// the red). Succeeds when the sizes agree and no sample differs by more than the tolerance;
// otherwise says how many samples differ, the first such pixel (from the top) with both
// sides' samples, and the largest difference.
inline ::testing::AssertionResult samePixels(const PixelRows& ours, const PixelRows& expected,
                                             SampleTolerance tolerance = 0)
{
    if (ours.width != expected.width || ours.height != expected.height)
        return ::testing::AssertionFailure() << "ours is " << ours.width << " x " << ours.height << ", expected "
                                             << expected.width << " x " << expected.height;
    const int channels = std::min(ours.channels, expected.channels);
    std::size_t differing = 0;
    int largest = 0;
    std::string first;
    for (int y = 0; y < ours.height; ++y) {
        for (int x = 0; x < ours.width; ++x) {
            const uint8_t* a = ours.pixel(x, y);
            const uint8_t* b = expected.pixel(x, y);
            bool pixelDiffers = false;
            for (int c = 0; c < channels; ++c) {
                const int difference = std::abs(int(a[c]) - int(b[c]));
                if (difference > tolerance.of(c)) {
                    ++differing;
                    largest = std::max(largest, difference);
                    pixelDiffers = true;
                }
            }
            if (pixelDiffers && first.empty()) {
                auto samples = [](const uint8_t* pixel, int count) {
                    std::string text;
                    for (int c = 0; c < count; ++c)
                        text += (c ? " " : "") + std::to_string(pixel[c]);
                    return text;
                };
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): ours " + samples(a, ours.channels) +
                        ", expected " + samples(b, expected.channels);
            }
        }
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " of " << std::size_t(ours.width) * std::size_t(ours.height) * std::size_t(channels)
                                         << " samples differ by more than the tolerance (largest " << largest
                                         << "); the first pixel, from the top: " << first;
}

// Two blocks of one layout, bottom row first as readImage and the slot hold them, whose sizes
// are checked first.
inline ::testing::AssertionResult samePixels(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& expected,
                                             int width, int height, int channels, SampleTolerance tolerance = 0)
{
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * std::size_t(channels);
    if (ours.size() != bytes || expected.size() != bytes)
        return ::testing::AssertionFailure() << "blocks of " << ours.size() << " and " << expected.size() << " bytes, "
                                             << width << " x " << height << " x " << channels << " expected";
    return samePixels(bottomRowFirst(ours.data(), width, height, channels),
                      bottomRowFirst(expected.data(), width, height, channels), tolerance);
}

// RGB samples as opaque RGBA.
inline std::vector<uint8_t> opaqueRgba(const std::vector<uint8_t>& rgb)
{
    std::vector<uint8_t> rgba;
    rgba.reserve(rgb.size() / 3 * 4);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    return rgba;
}

// An oiiotool decode's samples as bytes: each printed value shifted right by `shift` bits
// (8 for 16-bit types, to their high byte), top row first, in the decode's channels.
inline std::vector<uint8_t> oiioBytes(const OiioDecode& image, int shift = 0)
{
    std::vector<uint8_t> bytes(image.samples.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(int(image.samples[i]) >> shift);
    return bytes;
}

}  // namespace imageio_test

#include <algorithm>
#include <cmath>
#include <sstream>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "tests/fixtures/shared_fixtures.h"

namespace imageio_test {

// --- Film and video frame readers ---------------------------------------------------------

// One readImage of a file: what came back and the result fields.
struct DecodedFile {
    PixelBlock pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    ImageReadInfo info;
};

// Saves `bytes` as `name` in `folder` and reads it with readImage, keeping the decoded layout.
inline DecodedFile decodeBytes(const ScratchFolder& folder, const std::string& name,
                               const std::vector<uint8_t>& bytes, int32_t wantChannels = 0)
{
    std::string path = folder.file(name);
    writeBytes(path, bytes);
    DecodedFile decoded;
    decoded.pixels.reset(readImage(path.c_str(), decoded.width, decoded.height, decoded.channels, wantChannels, 1,
                                   nullptr, nullptr, &decoded.info));
    return decoded;
}

inline void expectMemoryDecodeFails(ImageFormatId format, const std::vector<uint8_t>& bytes);

// `bytes` saved as `name` fail every way in: allocating, into a caller's block, and from an
// exact-size heap copy through the memory entry point (where AddressSanitizer sees a read past
// the end); each with a failure text.
inline void expectRefused(const ScratchFolder& folder, const std::string& name, const std::vector<uint8_t>& bytes,
                          const std::string& fault)
{
    SCOPED_TRACE(fault + " (" + name + ")");
    std::string path = folder.file(name);
    writeBytes(path, bytes);
    int32_t width = 0, height = 0, channels = 0;
    PixelBlock pixels(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
    EXPECT_FALSE(pixels) << "decoded " << width << " x " << height;
    EXPECT_STRNE(imageLastError(), "");
    std::vector<uint8_t> block(64 * 64 * 4);
    EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
    expectMemoryDecodeFails(formatFromExtension(name.c_str()), bytes);
}

inline void putBig32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// oiiotool's decode of `path` as 8-bit RGBA, top row first: the samples as stored in the
// file's own type, 16-bit ones (and 10-bit ones, which oiiotool widens by repeating their top
// bits) cut to their high byte. Alpha is 255 when the file has three channels.
inline bool oiiotoolRgba(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba)
{
    OiioDecode image;
    if (!decodeWithOiiotool(path, image))
        return false;
    if (image.channels < 3) {
        ADD_FAILURE() << "oiiotool gave " << image.channels << " channels for " << path;
        return false;
    }
    // 5- and 6-bit samples (16-bit bitmaps) are printed already widened to 8 bits.
    const int shift = image.type.starts_with("uint8") || image.type.starts_with("uint5") ? 0 : 8;
    width = image.width;
    height = image.height;
    rgba.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) {
        const double* samples = &image.samples[i * std::size_t(image.channels)];
        for (int c = 0; c < 3; ++c)
            rgba[i * 4 + std::size_t(c)] = uint8_t(int(samples[c]) >> shift);
        rgba[i * 4 + 3] = image.channels >= 4 ? uint8_t(int(samples[3]) >> shift) : 255;
    }
    return true;
}

// Studio-range Y'CbCr 4:2:2 from RGB, in floating point, independent of the readers' fixed
// point: the luma and colour-difference weights of high-definition (BT.709) or
// standard-definition (BT.601) video. Each pair of pixels shares the chroma of its mean colour.
// `rgb` holds width x height pixels, top row first; the result is the Cb, Y, Cr, Y sample
// stream at `bits` (8 or 10), one sample per entry.
inline std::vector<uint16_t> ycbcrFromRgb(const std::vector<uint8_t>& rgb, int width, int height, bool highDefinition,
                                          int bits)
{
    double kr = highDefinition ? 0.2126 : 0.299;
    double kb = highDefinition ? 0.0722 : 0.114;
    double scale = bits == 10 ? 4.0 : 1.0;
    auto luma = [&](const uint8_t* p) { return kr * p[0] + (1 - kr - kb) * p[1] + kb * p[2]; };
    auto quantize = [&](double value) {
        return uint16_t(std::clamp(std::lround(value * scale), 0L, long(255 * scale + 3)));
    };
    std::vector<uint16_t> samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 2) {
            const uint8_t* p0 = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            const uint8_t* p1 = p0 + 3;
            double meanLuma = (luma(p0) + luma(p1)) / 2;
            double meanRed = (p0[0] + p1[0]) / 2.0;
            double meanBlue = (p0[2] + p1[2]) / 2.0;
            double cb = 128 + 224.0 / 255.0 * (meanBlue - meanLuma) / (2 * (1 - kb));
            double cr = 128 + 224.0 / 255.0 * (meanRed - meanLuma) / (2 * (1 - kr));
            samples.push_back(quantize(cb));
            samples.push_back(quantize(16 + 219.0 / 255.0 * luma(p0)));
            samples.push_back(quantize(cr));
            samples.push_back(quantize(16 + 219.0 / 255.0 * luma(p1)));
        }
    }
    return samples;
}

// A sample stream as stored: bytes at 8 bits; at 10 bits three samples to a big-endian word
// (bits 31-22, 21-12, 11-2).
inline std::vector<uint8_t> packYcbcrSamples(const std::vector<uint16_t>& samples, int bits)
{
    std::vector<uint8_t> bytes;
    if (bits == 8) {
        for (uint16_t sample : samples)
            bytes.push_back(uint8_t(sample));
        return bytes;
    }
    for (std::size_t i = 0; i < samples.size(); i += 3) {
        uint32_t word = 0;
        for (std::size_t j = 0; j < 3; ++j)
            word |= uint32_t(i + j < samples.size() ? samples[i + j] & 0x3FF : 0) << (22 - 10 * j);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(word >> shift));
    }
    return bytes;
}

// The Earth picture at `width` x `height`, top row first, as 8-bit RGB; every pair of
// columns holds one colour when `pairs` is set (so that 4:2:2 chroma loses nothing).
inline std::vector<uint8_t> earthRgb(const ScratchFolder& folder, int width, int height, bool pairs)
{
    std::string path = folder.file("earth-source.ppm");
    int sourceWidth = pairs ? width / 2 : width;
    if (!run("convert '" + std::string(kEarthPicture) + "' -resize " + std::to_string(sourceWidth) + "x" +
             std::to_string(height) + "! -depth 8 '" + path + "'"))
        return {};
    Netpbm image;
    if (!readNetpbm(path, image) || image.channels != 3) {
        ADD_FAILURE() << "could not read " << path;
        return {};
    }
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int source = pairs ? x / 2 : x;
            for (int c = 0; c < 3; ++c)
                rgb.push_back(uint8_t(image.samples[(std::size_t(y) * std::size_t(sourceWidth) + std::size_t(source)) * 3 + std::size_t(c)]));
        }
    }
    return rgb;
}

}  // namespace imageio_test

namespace imageio_test {

inline std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A fixture-making command with its placeholders filled in: $BASE, $BASE16, $ALPHA, $ALPHA16
// (the shared 203 x 101 sources), $EARTH (the whole Earth picture) and $OUT.
inline std::string fixtureCommand(std::string command, const std::string& out)
{
    // Longer names first, so $BASE does not eat the start of $BASE16.
    const std::pair<const char*, const char*> sources[] = {
        {"$BASE16", "base16.png"}, {"$ALPHA16", "alpha16.png"}, {"$BASE", "base.ppm"}, {"$ALPHA", "alpha.png"},
    };
    for (const auto& [name, file] : sources)
        command = replaceAll(command, name, shared_fixtures::file(file));
    command = replaceAll(command, "$EARTH", kEarthPicture);
    return replaceAll(command, "$OUT", out);
}

// What a reader may allocate beyond what the process holds when it refuses a broken file:
// less than any picture claimed by the broken-file tables (10000 x 10000 and up), more than
// the libraries' own tables need.
constexpr uint64_t kRefusalMemoryLimit = uint64_t(256) << 20;

// Decodes `bytes` as `format` from an exact-size heap copy, the library allocating, in a child
// process whose address space may grow by at most kRefusalMemoryLimit: a reader that
// allocates for a claim its file cannot back fails there ("out of memory", or under
// AddressSanitizer the child dies). Returns the failure text, "<decoded>" when the decode
// succeeded, or "<died ...>".
inline std::string failureWithinMemoryLimit(ImageFormatId format, const std::vector<uint8_t>& bytes)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "<died: no pipe>";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        ::close(channel[0]);
        unsigned long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t most = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(kRefusalMemoryLimit);
        rlimit limit{most, most};
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(3);
        std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
        std::copy(bytes.begin(), bytes.end(), copy.get());
        int32_t width = 0, height = 0, channels = 0;
        clearImageError();
        uint8_t* pixels = decodeImageFromMemory(format, {copy.get(), bytes.size()}, width, height, channels, 4,
                                                nullptr, 0, nullptr);
        std::string text = pixels ? std::string("<decoded>") : std::string(imageLastError());
        std::free(pixels);
        ssize_t written = ::write(channel[1], text.data(), text.size());
        _exit(written == ssize_t(text.size()) ? 0 : 4);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[256];
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(count));
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return "<died: no child>";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<died with status " + std::to_string(status) + ">";
    return text;
}

// Decodes `bytes` as `format` from an exact-size heap copy (so a sanitizer sees any read past
// the end), the library allocating under kRefusalMemoryLimit, and expects a clean failure with
// a failure text, given before the pixels were allocated. The text becomes this thread's
// imageLastError().
inline void expectMemoryDecodeFails(ImageFormatId format, const std::vector<uint8_t>& bytes)
{
    const std::string text = failureWithinMemoryLimit(format, bytes);
    EXPECT_NE(text, "");
    EXPECT_NE(text, "<decoded>");
    EXPECT_EQ(text.find("<died"), std::string::npos) << text;
    EXPECT_EQ(text.find("out of memory"), std::string::npos) << "allocated for the claim before refusing it";
    setImageError("%s", text.c_str());
}

}  // namespace imageio_test
