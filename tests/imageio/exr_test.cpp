// OpenEXR reader: half-float pictures made from the Earth picture by oiiotool, decoded and
// compared with oiiotool's own sample values passed through a tone curve worked out here
// independently of the reader; the worked tone values; the data window; broken files.

#include <gtest/gtest.h>

#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIDManifest.h>
#include <OpenEXR/ImfIDManifestAttribute.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// The tone curve for one sample, straight from its definition (no table).
int toneByte(double h, float exposure, int mode)
{
    double m = std::pow(2.0, mode == 0 ? exposure + 2.47393 : exposure);
    double low = 0, high = 1;
    for (int i = 0; i < 30; ++i) {
        double k = (low + high) / 2;
        (std::log(31 * k + 1) / k < 10.3137085 ? high : low) = k;
    }
    double k = (low + high) / 2;
    double value;
    if (mode == 1) {
        value = h * m * 255 + 0.5;
    } else if (mode == 2) {
        value = std::pow(h * m, 1 / 2.2) * 255 + 0.5;
    } else {
        double x = h * m;
        if (x > 1)
            x = 1 + std::log((x - 1) * k + 1) / k;
        value = std::pow(x, 0.4545449912) * 84.66;
    }
    if (std::isnan(value) || value < 0)
        return 0;
    return value >= 256 ? 255 : int(value);
}

// oiiotool's sample values: one entry per pixel of the data window, in the order printed
// (top row first), four samples each (alpha 1 when the file has none).
struct ReferencePixels {
    int minX = 0, minY = 0, maxX = -1, maxY = -1;
    std::vector<double> samples;
};

bool dumpReference(const std::string& path, int channels, ReferencePixels& reference)
{
    OiioDecode image;
    if (!decodeWithOiiotool(path, image, false) || image.channels != channels)
        return false;
    reference.minX = image.minX;
    reference.minY = image.minY;
    reference.maxX = image.minX + image.width - 1;
    reference.maxY = image.minY + image.height - 1;
    for (std::size_t i = 0; i < std::size_t(image.width) * std::size_t(image.height); ++i) {
        const double* samples = &image.samples[i * std::size_t(channels)];
        reference.samples.insert(reference.samples.end(), samples, samples + channels);
        if (channels == 3)
            reference.samples.push_back(1.0);
    }
    return true;
}

struct ExrFixture {
    const char* name;
    const char* options;  // oiiotool options between the input and the output
    int channels;
    int minX, minY;
};

TEST(ExrReader, MatchesReferenceThroughEachToneMode)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs oiiotool and the Earth picture";
    ScratchFolder folder;
    const ExrFixture fixtures[] = {
        {"rgb.exr", "--resize 40x24 -d half --origin +10+20", 3, 10, 20},
        {"rgba.exr", "--resize 40x24 --ch R,G,B,A=G -d half --origin +7-3", 4, 7, -3},
        {"rgba-zip.exr", "--resize 33x17 --ch R,G,B,A=R -d half --compression zip --origin -5+2", 4, -5, 2},
        {"rgb-piz-bright.exr", "--resize 32x16 --mulc 6 -d half --compression piz", 3, 0, 0},
        {"rgb-tiled.exr", "--resize 30x20 -d half --tile 16 16 --origin +3+4", 3, 3, 4},
    };
    for (const ExrFixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        std::string path = folder.file(fixture.name);
        ASSERT_TRUE(run(std::string("oiiotool '") + kEarthPicture + "' " + fixture.options + " -o '" + path + "'"));
        ReferencePixels reference;
        ASSERT_TRUE(dumpReference(path, fixture.channels, reference));
        EXPECT_EQ(reference.minX, fixture.minX);
        EXPECT_EQ(reference.minY, fixture.minY);
        int width = reference.maxX - reference.minX + 1;
        int height = reference.maxY - reference.minY + 1;
        std::vector<uint8_t> bytes = readBytes(path);
        for (int mode : {0, 1, 2}) {
            for (float exposure : {0.0f, -1.5f}) {
                SCOPED_TRACE("mode " + std::to_string(mode) + ", exposure " + std::to_string(exposure));
                ImageReadInfo info;
                info.toneMode = mode;
                info.exposure = exposure;
                int32_t w = 0, h = 0, channels = 0;
                PixelBlock pixels(decodeImageFromMemory(kFormatExr, bytes, w, h, channels, 0, nullptr, 0, &info));
                ASSERT_TRUE(pixels) << imageLastError();
                ASSERT_EQ(w, width);
                ASSERT_EQ(h, height);
                EXPECT_EQ(channels, 4);
                EXPECT_EQ(info.sourceBits, 16);
                std::vector<uint8_t> expected(reference.samples.size());
                for (std::size_t i = 0; i < expected.size(); ++i)
                    expected[i] = uint8_t(toneByte(reference.samples[i], exposure, mode));
                EXPECT_TRUE(samePixels(bottomRowFirst(pixels.get(), width, height, 4), topRowFirst(expected, width, height, 4)));
            }
        }
        // readImage by path gives the same picture, as RGBA.
        int32_t w = 0, h = 0, channels = 0;
        PixelBlock byPath(readImage(path.c_str(), w, h, channels, 4, 0, nullptr, nullptr, nullptr));
        ASSERT_TRUE(byPath) << imageLastError();
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        int32_t qw = 0, qh = 0, qc = 0;
        EXPECT_EQ(queryImageSize(path.c_str(), qw, qh, qc), 0);
        EXPECT_EQ(qw, width);
        EXPECT_EQ(qh, height);
        EXPECT_EQ(qc, 4);
    }
}

struct ToneCase {
    int mode;
    int one;   // the byte for 1.0 (alpha too)
    int half;  // the byte for 0.5
};

TEST(ExrReader, WorkedToneValuesAndAlphaThroughTheTable)
{
    ASSERT_TRUE(commandExists("oiiotool")) << "needs oiiotool";
    ScratchFolder folder;
    std::string path = folder.file("constant.exr");
    ASSERT_TRUE(run("oiiotool --pattern constant:color=1,0.5,0,1 4x2 4 -d half -o '" + path + "'"));
    std::vector<uint8_t> bytes = readBytes(path);
    const ToneCase cases[] = {
        {0, 164, 129},  // knee: 1.0 -> 5.5556 -> 4.3047 -> 1.9416 x 84.66
        {1, 255, 128},  // 255.5 clamps to 255; 128.0 truncates to 128
        {2, 255, 186},  // 0.5^(1/2.2) x 255 + 0.5 = 186.6
        {0, 164, 129},  // back to mode 0: the table is rebuilt, not left at mode 2
    };
    for (const ToneCase& tone : cases) {
        SCOPED_TRACE("mode " + std::to_string(tone.mode));
        ImageReadInfo info;
        info.toneMode = tone.mode;
        int32_t w = 0, h = 0, channels = 0;
        PixelBlock pixels(decodeImageFromMemory(kFormatExr, bytes, w, h, channels, 0, nullptr, 0, &info));
        ASSERT_TRUE(pixels) << imageLastError();
        for (int i = 0; i < w * h; ++i) {
            const uint8_t* pixel = pixels.get() + i * 4;
            EXPECT_EQ(pixel[0], tone.one);
            EXPECT_EQ(pixel[1], tone.half);
            EXPECT_EQ(pixel[2], 0);
            EXPECT_EQ(pixel[3], tone.one);  // alpha goes through the same table
        }
    }
}

TEST(ExrReader, DataWindowGivesPictureSizeAndBottomRowFirst)
{
    ASSERT_TRUE(commandExists("oiiotool")) << "needs oiiotool";
    ScratchFolder folder;
    std::string path = folder.file("window.exr");
    // Black at the top (row 20), white at the bottom (row 69).
    ASSERT_TRUE(run("oiiotool --pattern fill:top=0,0,0:bottom=1,1,1 100x50 3 --origin +10+20 -d half -o '" + path + "'"));
    ImageReadInfo info;
    info.toneMode = 1;
    int32_t w = 0, h = 0, channels = 0;
    PixelBlock pixels(readImage(path.c_str(), w, h, channels, 3, 0, nullptr, nullptr, &info));
    ASSERT_TRUE(pixels) << imageLastError();
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(channels, 4);
    // Stored as RGB (wanted 3): the first stored row is window row 69, the bottom one.
    EXPECT_EQ(pixels.get()[0], 255);
    EXPECT_EQ(pixels.get()[std::size_t(49) * 100 * 3], 0);
}

// A file written by the OpenEXR library with an identifier manifest (which the library reads
// 4 bytes past the attribute's size) reads as the same picture without it.
TEST(ExrReader, IdentifierManifestLeavesThePictureAsItIs)
{
    ScratchFolder folder;
    const int width = 24, height = 10;
    std::vector<Imf::Rgba> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples.emplace_back(half(x / 23.0f), half(y / 9.0f), half(0.25f), half(1.0f - x / 46.0f));
    auto write = [&](const std::string& path, bool manifest) {
        Imf::Header header(width, height);
        if (manifest) {
            Imf::IDManifest ids;
            Imf::IDManifest::ChannelGroupManifest& group = ids.add(std::string("objectId"));
            group.setComponent("name");
            for (uint64_t id = 1; id <= 40; ++id)
                group.insert(id, "object number " + std::to_string(id));
            header.insert("idManifest", Imf::IDManifestAttribute(Imf::CompressedIDManifest(ids)));
        }
        Imf::RgbaOutputFile out(path.c_str(), header, Imf::WRITE_RGBA);
        out.setFrameBuffer(samples.data(), 1, width);
        out.writePixels(height);
    };
    std::string plainPath = folder.file("plain.exr"), manifestPath = folder.file("manifest.exr");
    write(plainPath, false);
    write(manifestPath, true);
    ASSERT_GT(readBytes(manifestPath).size(), readBytes(plainPath).size() + 100);

    int32_t plainWidth = 0, plainHeight = 0, channels = 0;
    PixelBlock plain(readImage(plainPath.c_str(), plainWidth, plainHeight, channels, 4, 0, nullptr, nullptr, nullptr));
    ASSERT_TRUE(plain) << imageLastError();
    int32_t w = 0, h = 0;
    PixelBlock pixels(readImage(manifestPath.c_str(), w, h, channels, 4, 0, nullptr, nullptr, nullptr));
    ASSERT_TRUE(pixels) << imageLastError();
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    const std::size_t bytes = std::size_t(width) * height * 4;
    EXPECT_TRUE(samePixels(std::vector<uint8_t>(pixels.get(), pixels.get() + bytes),
                           std::vector<uint8_t>(plain.get(), plain.get() + bytes), width, height, 4));
}

// Truncations and corruptions of small files in every compression end cleanly; the header
// checks refuse what the library must not be given.
TEST(ExrReader, BrokenFilesFailCleanly)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs oiiotool and the Earth picture";
    ScratchFolder folder;
    std::vector<std::vector<uint8_t>> files;
    for (const char* compression : {"none", "rle", "zip", "zips", "piz", "pxr24", "b44", "dwaa"}) {
        std::string path = folder.file(std::string(compression) + ".exr");
        ASSERT_TRUE(run(std::string("oiiotool '") + kEarthPicture + "' --resize 20x12 --ch R,G,B,A=B -d half --compression " +
                        compression + " -o '" + path + "'"));
        files.push_back(readBytes(path));
    }
    for (const std::vector<uint8_t>& file : files) {
        // Every cut: the header cut short, the offset table cut short, the pixels cut short.
        for (std::size_t length = 0; length < file.size(); length += (length < 400 ? 1 : 7)) {
            std::vector<uint8_t> cut(file.begin(), file.begin() + std::ptrdiff_t(length));
            int32_t w = 0, h = 0, channels = 0;
            PixelBlock pixels(decodeImageFromMemory(kFormatExr, cut, w, h, channels, 4, nullptr, 0, nullptr));
            EXPECT_FALSE(pixels) << "cut at " << length << " of " << file.size();
        }
        // Bytes overwritten: success or failure, never a crash (sanitizer builds see the rest).
        uint32_t seed = 12345;
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> changed = file;
            for (int i = 0; i < 3; ++i) {
                seed = seed * 1103515245 + 12345;
                changed[(seed >> 8) % changed.size()] = uint8_t(seed >> 24);
            }
            int32_t w = 0, h = 0, channels = 0;
            PixelBlock pixels(decodeImageFromMemory(kFormatExr, changed, w, h, channels, 4, nullptr, 0, nullptr));
            if (pixels) {
                EXPECT_GT(w, 0);
                EXPECT_GT(h, 0);
            }
        }
    }

    // Hand-made headers: magic, version, one attribute, the end of the header.
    auto header = [](uint32_t flags, int32_t xMax, int32_t yMax, std::string extra = {}) {
        std::vector<uint8_t> bytes = {0x76, 0x2f, 0x31, 0x01};
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(flags >> (8 * i)));
        std::string window("dataWindow\0box2i\0", 17);
        bytes.insert(bytes.end(), window.begin(), window.end());
        for (int32_t value : {16, 0, 0, xMax, yMax})
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(uint32_t(value) >> (8 * i)));
        bytes.insert(bytes.end(), extra.begin(), extra.end());
        bytes.push_back(0);
        bytes.resize(bytes.size() + 64, 0);
        return bytes;
    };
    struct Case {
        const char* fault;
        std::vector<uint8_t> bytes;
    };
    std::string longName(40, 'n');
    const Case cases[] = {
        {"zero-length file", {}},
        {"wrong magic number", [&] { auto b = header(2, 7, 7); b[0] = 0x77; return b; }()},
        {"version 1", header(1, 7, 7)},
        {"deep data", header(2 | 0x800, 7, 7)},
        {"60000 x 60000 claimed by a 100-byte file", header(2, 59999, 59999)},
        {"width above 65535", header(2, 70000, 0)},
        {"x max below x min", header(2, -5, 7)},
        {"window corners at the ends of the 32-bit range", [&] {
             auto b = header(2, 0x7fffffff, 0x7fffffff);
             for (int i = 0; i < 4; ++i) { b[29 + i] = i == 3 ? 0x80 : 0; b[33 + i] = i == 3 ? 0x80 : 0; }
             return b; }()},
        {"attribute name longer than 31 characters", header(2, 7, 7, longName + '\0' + "int" + '\0' + std::string(4, '\0'))},
        {"attribute size negative", header(2, 7, 7, std::string("a\0int\0\xff\xff\xff\xff", 10))},
        {"attribute size past the end", header(2, 7, 7, std::string("a\0int\0\x00\x00\x01\x00", 10))},
        {"no data window", [] { std::vector<uint8_t> b = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0, 0}; b.resize(80); return b; }()},
        {"valid header, no offset table or pixels", header(2, 7, 7)},
        // An identifier manifest of 8 bytes, then an int attribute. The library reads the
        // manifest 4 bytes past its size, so it sees an attribute "t" of type "\x04" whose
        // size, made of the int's size and value, is 1 GiB.
        {"ID manifest read past its end", header(2, 7, 7,
             std::string("m\0idmanifest\0\x08\0\0\0", 18) + std::string(8, '\0') +
             std::string("k\0int\0\x04\0\0\0\0\x40\0\0", 14))},
        {"ID manifest of 3 bytes", header(2, 7, 7, std::string("m\0idmanifest\0\x03\0\0\0", 18) + std::string(3, '\0'))},
    };
    for (const Case& broken : cases) {
        SCOPED_TRACE(broken.fault);
        int32_t w = 0, h = 0, channels = 0;
        PixelBlock pixels(decodeImageFromMemory(kFormatExr, broken.bytes, w, h, channels, 4, nullptr, 0, nullptr));
        EXPECT_FALSE(pixels) << "decoded " << w << " x " << h;
        EXPECT_NE(std::string(imageLastError()), "");
        expectMemoryDecodeFails(kFormatExr, broken.bytes);
    }
}

}  // namespace
