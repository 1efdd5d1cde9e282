// The SQF frame reader: Y'CbCr frames with their own matrices, RGB frames, the result
// fields, a round trip from the Earth picture and broken files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// The samples start this many bytes into the file.
constexpr std::size_t kSqfHeaderBytes = 1024;

// The defaults describe a 2 x 1 Y'CbCr frame that is present, so a case only names the fields it
// changes.
struct SqfFields {
    uint16_t width = 2;
    uint16_t height = 1;
    uint32_t timeCode = 0;
    uint8_t ycbcr = 1;
    uint32_t framePresent = 1;
};

// The header is zero-filled up to 1024 bytes. The magic's little-endian bytes are 'I' 'F' 'Q' 'S',
// as in the "only the magic" case, followed by the present flag at 4, width at 8, height at 10,
// time code at 12 and the Y'CbCr flag at 20; samples are appended unchecked.
std::vector<uint8_t> makeSqf(const SqfFields& fields, const std::vector<uint8_t>& samples)
{
    std::vector<uint8_t> bytes(kSqfHeaderBytes + samples.size(), 0);
    putLittle32(bytes, 0, 0x53514649);
    putLittle32(bytes, 4, fields.framePresent);
    putLittle16(bytes, 8, fields.width);
    putLittle16(bytes, 10, fields.height);
    putLittle32(bytes, 12, fields.timeCode);
    bytes[20] = fields.ycbcr;
    std::copy(samples.begin(), samples.end(), bytes.begin() + std::ptrdiff_t(kSqfHeaderBytes));
    return bytes;
}

// `group` repeated for every pair of pixels of a `width` x `height` Y'CbCr frame.
std::vector<uint8_t> repeatGroup(int width, int height, std::vector<uint8_t> group)
{
    std::vector<uint8_t> samples;
    // Writes one group for each pair of pixels: a 720 x 1 frame takes 360 groups, 1440 bytes. The
    // integer division gives an odd pixel count no group for its last pixel.
    for (int i = 0; i < width * height / 2; ++i)
        samples.insert(samples.end(), group.begin(), group.end());
    return samples;
}

TEST(Sqf, YcbcrWorkedValues)
{
    ScratchFolder folder;
    struct Case {
        const char* what;
        uint16_t width;
        std::vector<uint8_t> group;
        std::vector<uint8_t> first, second;
    };
    const Case cases[] = {
        // 219 x 76256 = 16700064 shifts down to 254; a luma below 16 gives a zero term.
        {"white then a luma below 16", 2, {128, 235, 128, 10}, {254, 254, 254, 255}, {0, 0, 0, 255}},
        // R = 127 x 104515 = 13273405 -> 202; G = -53251 x 127 -> 0.
        {"full red difference at width 720", 720, {128, 16, 255, 16}, {202, 0, 0, 255}, {202, 0, 0, 255}},
        // Width above 720: R = 127 x 117419 = 14912213 -> 227.
        {"full red difference at width 1280", 1280, {128, 16, 255, 16}, {227, 0, 0, 255}, {227, 0, 0, 255}},
        {"full red difference at width 722", 722, {128, 16, 255, 16}, {227, 0, 0, 255}, {227, 0, 0, 255}},
        // B = 127 x 138364 = 17572228 above 0xFFFFFF -> 255.
        {"full blue difference at width 1280", 1280, {255, 16, 128, 16}, {0, 0, 255, 255}, {0, 0, 255, 255}},
        // Y 126: 110 x 76256 = 8388160; Cb' = Cr' = -64: G = 8388160 + 64 x (25627 + 53251)
        // = 13436352 -> 205; R = 8388160 - 64 x 104515 = 1699200 -> 25; B below 0 -> 0.
        {"green at width 2", 2, {64, 126, 64, 126}, {25, 205, 0, 255}, {25, 205, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Designated initializers keep the default height of 1 and the Y'CbCr flag.
        DecodedFile decoded = decodeBytes(folder, "frame.sqf", makeSqf({.width = c.width}, repeatGroup(c.width, 1, c.group)));
        ASSERT_TRUE(decoded.pixels) << imageLastError();
        // Only the first two pixels are checked: the group's two luma samples give them, and alpha
        // is always 255.
        EXPECT_EQ(std::vector<uint8_t>(decoded.pixels.get(), decoded.pixels.get() + 4), c.first);
        EXPECT_EQ(std::vector<uint8_t>(decoded.pixels.get() + 4, decoded.pixels.get() + 8), c.second);
        EXPECT_EQ(decoded.channels, 4);
    }
}

TEST(Sqf, RgbFrameRowsAndResultFields)
{
    ScratchFolder folder;
    // Two rows of two pixels, top row first in the file.
    std::vector<uint8_t> samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // A time code with four distinct bytes shows that info.timeCode keeps them in order.
    std::vector<uint8_t> bytes = makeSqf({.width = 2, .height = 2, .timeCode = 0x10203040, .ycbcr = 0}, samples);
    DecodedFile decoded = decodeBytes(folder, "rgb.sqf", bytes);
    ASSERT_TRUE(decoded.pixels) << imageLastError();
    // The file's top row (1 to 6) comes back second, because the decode is bottom row first, and
    // an opaque alpha is added to each pixel.
    EXPECT_EQ(std::vector<uint8_t>(decoded.pixels.get(), decoded.pixels.get() + 16),
              (std::vector<uint8_t>{7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255}));
    EXPECT_EQ(decoded.channels, 4);
    EXPECT_EQ(decoded.info.format, kFormatSqf);
    EXPECT_EQ(decoded.info.timeCode, 0x10203040);
    EXPECT_EQ(decoded.info.isYuv, 0);
    EXPECT_EQ(decoded.info.sourceBits, 8);

    DecodedFile ycbcr = decodeBytes(folder, "yuv.sqf", makeSqf({.timeCode = 77, .ycbcr = 1}, {128, 16, 128, 16}));
    ASSERT_TRUE(ycbcr.pixels) << imageLastError();
    EXPECT_EQ(ycbcr.info.timeCode, 77);
    EXPECT_EQ(ycbcr.info.isYuv, 1);

    // The size query reports RGB; the reader stores four samples per pixel, and readImage
    // converts when asked for three.
    int32_t width = 0, height = 0, channels = 0;
    std::string path = folder.file("rgb.sqf");
    ASSERT_EQ(queryImageSize(path.c_str(), width, height, channels), 0) << imageLastError();
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(channels, 3);
    // Asking for three channels drops alpha, and the first row is still the file's bottom row, 7 8
    // 9 10 11 12.
    DecodedFile narrowed = decodeBytes(folder, "rgb.sqf", bytes, 3);
    ASSERT_TRUE(narrowed.pixels) << imageLastError();
    EXPECT_EQ(std::vector<uint8_t>(narrowed.pixels.get(), narrowed.pixels.get() + 6), (std::vector<uint8_t>{7, 8, 9, 10, 11, 12}));
}

TEST(Sqf, RoundTripFromRgb)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick and " << kEarthPicture;
    ScratchFolder folder;
    for (int width : {720, 1280}) {
        SCOPED_TRACE(width);
        const int height = 40;
        // With pairs set, each pixel pair shares one colour, so 4:2:2 chroma loses nothing and
        // only rounding separates the two sides.
        std::vector<uint8_t> rgb = earthRgb(folder, width, height, true);
        ASSERT_EQ(rgb.size(), std::size_t(width) * height * 3);
        // Frames wider than 720 take the high-definition weights, matching the reader's own switch
        // between the 720 and 1280 cases.
        std::vector<uint16_t> samples = ycbcrFromRgb(rgb, width, height, width > 720, 8);
        // At 8 bits each sample fits a byte, so the stream is narrowed directly.
        std::vector<uint8_t> bytes(samples.begin(), samples.end());
        DecodedFile decoded = decodeBytes(folder, "earth.sqf", makeSqf({.width = uint16_t(width), .height = height}, bytes));
        ASSERT_TRUE(decoded.pixels) << imageLastError();
        // Colour may differ by up to 3 from rounding in the reader's fixed point, while alpha must
        // be exactly 255.
        EXPECT_TRUE(samePixels(bottomRowFirst(decoded.pixels.get(), width, height, 4),
                               topRowFirst(opaqueRgba(rgb), width, height, 4), SampleTolerance(3, 0)));

        // The same picture as an RGB frame comes back exactly.
        DecodedFile exact = decodeBytes(folder, "rgb.sqf", makeSqf({.width = uint16_t(width), .height = height, .ycbcr = 0}, rgb));
        ASSERT_TRUE(exact.pixels) << imageLastError();
        EXPECT_TRUE(samePixels(bottomRowFirst(exact.pixels.get(), width, height, 4),
                               topRowFirst(opaqueRgba(rgb), width, height, 4)));
    }
}

TEST(Sqf, BrokenFiles)
{
    ScratchFolder folder;
    // A 4 x 2 Y'CbCr frame takes 2 bytes a pixel, 16 bytes, so the good file has no spare bytes.
    const std::vector<uint8_t> good = makeSqf({.width = 4, .height = 2}, std::vector<uint8_t>(16, 100));
    ASSERT_TRUE(decodeBytes(folder, "good.sqf", good).pixels) << imageLastError();
    auto with = [&](std::function<void(std::vector<uint8_t>&)> change) {
        std::vector<uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    // Height 3 claims 24 bytes where 16 are present. 65534 keeps the width even, so the size claim
    // is what gets refused. An RGB flag on the same 16 bytes claims 4 x 2 x 3 = 24.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"zero-length file", {}},
        {"only the magic", {'I', 'F', 'Q', 'S'}},
        {"header cut short", with([](auto& b) { b.resize(1000); })},
        {"bad magic", with([](auto& b) { b[0] = 'X'; })},
        {"no frame present", with([](auto& b) { putLittle32(b, 4, 0); })},
        {"zero width", with([](auto& b) { putLittle16(b, 8, 0); })},
        {"zero height", with([](auto& b) { putLittle16(b, 10, 0); })},
        {"odd width of a Y'CbCr frame", with([](auto& b) { putLittle16(b, 8, 3); })},
        {"unknown sample kind 2", with([](auto& b) { b[20] = 2; })},
        {"one row more than the file holds", with([](auto& b) { putLittle16(b, 10, 3); })},
        {"65535 x 65535 claimed by a small file", with([](auto& b) { putLittle16(b, 8, 65534); putLittle16(b, 10, 65535); })},
        {"last row one byte short", with([](auto& b) { b.pop_back(); })},
        {"an RGB frame needs 3 bytes a pixel", with([](auto& b) { b[20] = 0; })},
    };
    for (const auto& [fault, bytes] : cases)
        expectRefused(folder, "broken.sqf", bytes, fault);
}

}  // namespace
