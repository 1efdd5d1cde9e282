// The Cineon reader: 10-bit decodes against oiiotool on fixtures made from the Earth picture,
// hand-made words for every depth and packing, and broken files.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "tests/fixtures/shared_fixtures.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// The header size also goes into the pixel-offset field at byte 4, so the words appended by
// makeCineon start right after the header. BrokenFiles moves that offset to 0 or 1023 to point
// into the header, and expects both files to be refused.
constexpr std::size_t kCineonHeaderBytes = 1024;

// The defaults describe one 10-bit, three-channel pixel with packing 5. The tests override single
// fields with designated initializers.
struct CineonFields {
    uint8_t channels = 3;
    uint8_t bits = 10;
    uint32_t width = 1;
    uint32_t height = 1;
    // Written at byte 681. WordLayouts shows how the reader uses it: packing 5 aligns the samples
    // to the word's top bit, and packing 6 aligns them to its bottom bit.
    uint8_t packing = 5;
};

// A Cineon file with every channel described alike, then `words` big-endian.
std::vector<uint8_t> makeCineon(const CineonFields& fields, const std::vector<uint32_t>& words)
{
    // The header starts zero-filled, so the interleave (680), signedness (682) and image-sense
    // (683) bytes are 0. BrokenFiles sets each one to 1 and expects the file to be refused.
    std::vector<uint8_t> bytes(kCineonHeaderBytes, 0);
    // This is the magic number the reader checks. The "bad magic" case alters its first byte, and
    // the "only the magic" case is just these four bytes.
    putBig32(bytes, 0, 0x802A5FD7);
    putBig32(bytes, 4, uint32_t(kCineonHeaderBytes));
    // The channel count goes at byte 193. BrokenFiles refuses 1, 4 (at 10 bits) and 8 channels.
    bytes[193] = fields.channels;
    // All eight 28-byte channel descriptors from byte 196 are filled alike, whatever the channel
    // count. Depth goes at +2, width at +4 and height at +8. BrokenFiles changes one descriptor to
    // show that they must agree.
    for (std::size_t i = 0; i < 8; ++i) {
        std::size_t at = 196 + 28 * i;
        bytes[at + 2] = fields.bits;
        putBig32(bytes, at + 4, fields.width);
        putBig32(bytes, at + 8, fields.height);
    }
    bytes[681] = fields.packing;
    // Each word is appended big-endian, 4 bytes at a time, after the 1024 header bytes.
    for (uint32_t word : words) {
        bytes.resize(bytes.size() + 4);
        putBig32(bytes, bytes.size() - 4, word);
    }
    return bytes;
}

TEST(Cineon, MatchesOiiotool)
{
    // When the tools or shared pictures are missing, the test fails instead of passing silently.
    ASSERT_FALSE(!fixtureToolsAvailable() || shared_fixtures::folder().empty()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    ScratchFolder folder;
    // The picture is made at full size and at an exact 7 x 3, where "!" ignores the aspect ratio.
    // This gives a second, tiny odd-sized fixture.
    for (const char* size : {"", "-resize 7x3!"}) {
        SCOPED_TRACE(size);
        std::string fixture = folder.file("earth.cin");
        ASSERT_TRUE(run("convert '" + shared_fixtures::file("base.ppm") + "' " + size + " -depth 10 '" + fixture + "'"));
        std::vector<uint8_t> bytes = readBytes(fixture);
        // Reading 684 bytes reaches the image-sense byte at 683, so the header checks below stay
        // in bounds.
        ASSERT_GT(bytes.size(), 684u);
        // Byte 198 is the first descriptor's depth (196 + 2). These asserts check that ImageMagick
        // wrote the layout this test means.
        ASSERT_EQ(bytes[198], 10) << "fixture is not 10-bit";
        ASSERT_EQ(bytes[193], 3) << "fixture does not have 3 channels";
        ASSERT_EQ(bytes[681], 5) << "fixture is not packed from the top bit";

        int width = 0, height = 0;
        std::vector<uint8_t> reference;
        ASSERT_TRUE(oiiotoolRgba(fixture, width, height, reference));
        int32_t queriedWidth = 0, queriedHeight = 0, queriedChannels = 0;
        ASSERT_EQ(queryImageSize(fixture.c_str(), queriedWidth, queriedHeight, queriedChannels), 0) << imageLastError();
        EXPECT_EQ(queriedWidth, width);
        EXPECT_EQ(queriedHeight, height);
        // The size query reports the file's 3 channels, while the decode below yields 4 (RGBA).
        EXPECT_EQ(queriedChannels, 3);

        DecodedFile decoded = decodeBytes(folder, "copy.cin", bytes);
        ASSERT_TRUE(decoded.pixels) << imageLastError();
        ASSERT_EQ(decoded.width, width);
        ASSERT_EQ(decoded.height, height);
        EXPECT_EQ(decoded.channels, 4);
        EXPECT_EQ(decoded.info.format, kFormatCineon);
        EXPECT_EQ(decoded.info.sourceBits, 10);
        EXPECT_EQ(decoded.info.timeCode, -1);
        // The decoder returns the bottom row first and oiiotool the top row first. Each side goes
        // through its own helper so the rows line up.
        EXPECT_TRUE(samePixels(bottomRowFirst(decoded.pixels.get(), width, height, 4),
                               topRowFirst(reference, width, height, 4)));
    }
}

TEST(Cineon, WordLayouts)
{
    ScratchFolder folder;
    struct Case {
        const char* what;
        CineonFields fields;
        uint32_t word;
        std::vector<uint8_t> rgba;
    };
    // Each case is one pixel. At 10 bits the output keeps each sample's top 8 bits, e.g. 0x201 >>
    // 2 = 0x80, 0x0FF >> 2 = 0x3F, 0x3FC >> 2 = 0xFF. Packing 5 puts the samples in bits 31..2,
    // and packing 6 puts them in bits 29..0. At 8 bits, packing 6 takes the word's first byte as
    // the last sample, so 0x11223344 gives 22 33 44 11. With three channels, the fourth byte is
    // dropped and alpha is 255.
    const Case cases[] = {
        {"10 bits, packing 5: red at full", {}, 0xFFC00000, {255, 0, 0, 255}},
        {"10 bits, packing 5: samples 0x201, 0x0FF, 0x3FC", {}, 0x201u << 22 | 0x0FFu << 12 | 0x3FCu << 2, {0x80, 0x3F, 0xFF, 255}},
        {"10 bits, packing 6: samples 0x201, 0x0FF, 0x3FC", {.packing = 6}, 0x201u << 20 | 0x0FFu << 10 | 0x3FCu, {0x80, 0x3F, 0xFF, 255}},
        {"10 bits, packing 6: the top two bits are ignored", {.packing = 6}, 0xC0000000, {0, 0, 0, 255}},
        {"8 bits, packing 5, four channels", {.channels = 4, .bits = 8}, 0x11223344, {0x11, 0x22, 0x33, 0x44}},
        {"8 bits, packing 6, four channels", {.channels = 4, .bits = 8, .packing = 6}, 0x11223344, {0x22, 0x33, 0x44, 0x11}},
        {"8 bits, packing 5, three channels: the padding byte is no alpha", {.channels = 3, .bits = 8}, 0x11223344, {0x11, 0x22, 0x33, 255}},
        {"8 bits, packing 6, three channels", {.channels = 3, .bits = 8, .packing = 6}, 0x11223344, {0x22, 0x33, 0x44, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedFile decoded = decodeBytes(folder, "word.cin", makeCineon(c.fields, {c.word}));
        ASSERT_TRUE(decoded.pixels) << imageLastError();
        // These first four bytes are the whole one-pixel RGBA result.
        EXPECT_EQ(std::vector<uint8_t>(decoded.pixels.get(), decoded.pixels.get() + 4), c.rgba);
        // The reported source depth is the header's depth: 10 or 8.
        EXPECT_EQ(decoded.info.sourceBits, c.fields.bits);
        EXPECT_EQ(decoded.channels, 4);
    }
}

TEST(Cineon, RowsFromTheTopDown)
{
    ScratchFolder folder;
    // Two rows of two pixels: the first stored row is the top one.
    DecodedFile decoded = decodeBytes(folder, "rows.cin", makeCineon({.channels = 4, .bits = 8, .width = 2, .height = 2},
                                                                      {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10}));
    ASSERT_TRUE(decoded.pixels) << imageLastError();
    // The stored rows are top first and the output is bottom first. The second stored row (9..16)
    // therefore comes out first.
    EXPECT_EQ(std::vector<uint8_t>(decoded.pixels.get(), decoded.pixels.get() + 16),
              (std::vector<uint8_t>{9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8}));
    int32_t width = 0, height = 0, channels = 0;
    std::string path = folder.file("rows.cin");
    // The size query reads the same rows.cin the decode used.
    ASSERT_EQ(queryImageSize(path.c_str(), width, height, channels), 0) << imageLastError();
    EXPECT_EQ(channels, 4);
}

TEST(Cineon, BrokenFiles)
{
    ScratchFolder folder;
    // This is a valid 3 x 2 file at 10 bits, with one word per pixel: six words after the
    // 1024-byte header.
    const std::vector<uint8_t> good = makeCineon({.width = 3, .height = 2}, std::vector<uint32_t>(6, 0x12345678));
    // The unchanged file must decode, so each refusal below comes from its one change.
    ASSERT_TRUE(decodeBytes(folder, "good.cin", good).pixels) << imageLastError();
    // Each case gets a fresh copy of the good file with exactly one change applied.
    auto with = [&](std::function<void(std::vector<uint8_t>&)> change) {
        std::vector<uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    // Some truncation cases need the numbers: 683 bytes lacks the image-sense byte at 683. A
    // height of 3 needs 9 words where 6 are stored. Removing the last byte leaves the final row
    // short.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"zero-length file", {}},
        {"only the magic", {0x80, 0x2A, 0x5F, 0xD7}},
        {"header cut before the image sense", with([](auto& b) { b.resize(683); })},
        {"bad magic", with([](auto& b) { b[0] = 0xD7; })},
        {"16 bits", with([](auto& b) { b[198] = 16; })},
        {"packing 0", with([](auto& b) { b[681] = 0; })},
        {"packing 1", with([](auto& b) { b[681] = 1; })},
        {"four channels of 10 bits", with([](auto& b) { b[193] = 4; })},
        {"one channel", with([](auto& b) { b[193] = 1; })},
        {"eight channels", with([](auto& b) { b[193] = 8; })},
        {"interleaved", with([](auto& b) { b[680] = 1; })},
        {"signed", with([](auto& b) { b[682] = 1; })},
        {"negative image sense", with([](auto& b) { b[683] = 1; })},
        {"channel 2 of another depth", with([](auto& b) { b[196 + 56 + 2] = 8; })},
        {"channel 1 of another width", with([](auto& b) { putBig32(b, 196 + 28 + 4, 4); })},
        {"channel 2 of another height", with([](auto& b) { putBig32(b, 196 + 56 + 8, 1); })},
        {"zero width", with([](auto& b) { for (int i = 0; i < 8; ++i) putBig32(b, 200 + 28 * std::size_t(i), 0); })},
        {"width of 2^32 - 1", with([](auto& b) { for (int i = 0; i < 8; ++i) putBig32(b, 200 + 28 * std::size_t(i), 0xFFFFFFFF); })},
        {"60000 x 60000 claimed by a small file", with([](auto& b) {
             // Offsets 200 and 204 are each descriptor's width and height (196 + 4, 196 + 8). The
             // file claims 3.6 billion pixels but holds only 24 bytes of pixel data.
             for (int i = 0; i < 8; ++i) {
                 putBig32(b, 200 + 28 * std::size_t(i), 60000);
                 putBig32(b, 204 + 28 * std::size_t(i), 60000);
             }
         })},
        {"one row more than the file holds", with([](auto& b) { for (int i = 0; i < 8; ++i) putBig32(b, 204 + 28 * std::size_t(i), 3); })},
        {"last row one byte short", with([](auto& b) { b.pop_back(); })},
        {"pixel offset past the end", with([&](auto& b) { putBig32(b, 4, uint32_t(good.size() + 4)); })},
        {"pixel offset of 2^32 - 1", with([](auto& b) { putBig32(b, 4, 0xFFFFFFFF); })},
        // Pixel rows that would start inside the header show the header's bytes as pixels.
        {"pixel offset 0", with([](auto& b) { putBig32(b, 4, 0); })},
        {"pixel offset 1023, one byte inside the header", with([](auto& b) { putBig32(b, 4, 1023); })},
    };
    // Every case must be refused by the reader.
    for (const auto& [fault, bytes] : cases)
        expectRefused(folder, "broken.cin", bytes, fault);
}

}  // namespace
