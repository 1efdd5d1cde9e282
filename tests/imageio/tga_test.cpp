// The TGA reader: fixtures made from the Earth picture against oiiotool, small hand-made
// files for each layout rule, and broken files that must fail cleanly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "tests/fixtures/shared_fixtures.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// A TGA file: the 18-byte header, `id` bytes of image ID, the colour map and the data.
std::vector<uint8_t> makeTga(uint8_t type, int width, int height, uint8_t depth, uint8_t descriptor,
                             const std::vector<uint8_t>& data, std::size_t idLength = 0,
                             const std::vector<uint8_t>& map = {}, uint16_t mapLength = 0, uint8_t mapBits = 0,
                             uint16_t mapFirst = 0)
{
    // Header fields sit at fixed offsets: 0 ID length, 1 colour-map flag, 2 image type, 3 and 5
    // the map's first index and length, 7 bits per map entry, 12 and 14 width and height, 16 bits
    // per pixel, 17 the descriptor; bytes 8 to 11 stay zero.
    std::vector<uint8_t> bytes(18, 0);
    bytes[0] = uint8_t(idLength);
    // The colour-map flag is set only when a length is given, so a map passed with mapLength 0 is
    // still written but the header does not announce it.
    bytes[1] = mapLength ? 1 : 0;
    bytes[2] = type;
    putLittle16(bytes, 3, mapFirst);
    putLittle16(bytes, 5, mapLength);
    bytes[7] = mapBits;
    putLittle16(bytes, 12, uint32_t(width));
    putLittle16(bytes, 14, uint32_t(height));
    bytes[16] = depth;
    bytes[17] = descriptor;
    // The ID bytes are non-zero filler, so a reader that failed to skip them would decode them as
    // pixels and the expected samples would not match.
    for (std::size_t i = 0; i < idLength; ++i)
        bytes.push_back(uint8_t(0xA0 + i));
    bytes.insert(bytes.end(), map.begin(), map.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Result of one in-memory decode: channels is what the file holds, while pixels holds width ×
// height × the requested count when one was asked for.
struct Decoded {
    bool ok = false;
    int32_t width = 0, height = 0, channels = 0, sourceBits = 0;
    std::vector<uint8_t> pixels;
};

Decoded decode(const std::vector<uint8_t>& bytes, int32_t want = 0)
{
    Decoded result;
    ImageReadInfo info;
    // want asks for a stored channel count, and 0 keeps the file's own count; of the read info
    // only sourceBits is kept.
    PixelBlock pixels(decodeImageFromMemory(kFormatTga, bytes, result.width, result.height, result.channels, want,
                                            nullptr, 0, &info));
    result.ok = pixels != nullptr;
    result.sourceBits = info.sourceBits;
    if (pixels) {
        // With want 4 on a 24-bit file, channels stays 3 but each pixel takes four bytes, so the
        // copy length must use want.
        int32_t stored = want ? want : result.channels;
        result.pixels.assign(pixels.get(), pixels.get() + std::size_t(result.width) * result.height * stored);
    }
    return result;
}

// --- Hand-made files -----------------------------------------------------------------------

struct LayoutCase {
    const char* rule;
    std::vector<uint8_t> file;
    int width, height, channels;
    std::vector<uint8_t> expected;  // decoded samples, bottom row first
};

TEST(TgaReader, LayoutRules)
{
    // Two 24-bit pixels as stored. Read as a 1 × 2 file with bit 5 set, (1, 2, 3) is the top
    // pixel, so bottom-row-first output is 6, 5, 4, 3, 2, 1.
    const std::vector<uint8_t> twoPixels = {1, 2, 3, 4, 5, 6};
    // Map of three 24-bit entries standing for indices 5, 6 and 7.
    const std::vector<uint8_t> map24 = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    // In the 16-bit cases the value is little-endian, red in bits 14–10, green 9–5, blue 4–0:
    // 0x4210 holds 16 in each field, which scales to 132, and 0x83E0 has green 31 with bit 15 set
    // yet still decodes to three channels. Packet bytes with the high bit set repeat the next
    // pixel (low 7 bits + 1) times, others give that many raw pixels, so 0x82, 5, 0x02, 6, 7, 8
    // yields three 5s then 6, 7, 8 across rows. In the type 1 case indices 7, 5, 6 less the first
    // index 5 pick entries 2, 0, 1.
    const LayoutCase cases[] = {
        {"24-bit pixels are stored B, G, R", makeTga(2, 2, 1, 24, 0, twoPixels), 2, 1, 3, {3, 2, 1, 6, 5, 4}},
        {"descriptor bit 4 runs pixels right to left", makeTga(2, 2, 1, 24, 0x10, twoPixels), 2, 1, 3, {6, 5, 4, 3, 2, 1}},
        {"descriptor bit 5 stores the top row first", makeTga(2, 1, 2, 24, 0x20, twoPixels), 1, 2, 3, {6, 5, 4, 3, 2, 1}},
        {"both bits reverse the whole picture", makeTga(3, 2, 2, 8, 0x30, {1, 2, 3, 4}), 2, 2, 1, {4, 3, 2, 1}},
        {"type 10 run of three", makeTga(10, 3, 1, 24, 0, {0x82, 10, 20, 30}), 3, 1, 3, {30, 20, 10, 30, 20, 10, 30, 20, 10}},
        {"type 11 run of two grey pixels", makeTga(11, 2, 1, 8, 0, {0x81, 77}), 2, 1, 1, {77, 77}},
        {"32-bit pixels keep their alpha", makeTga(2, 1, 1, 32, 8, {1, 2, 3, 4}), 1, 1, 4, {3, 2, 1, 4}},
        {"the ID field is skipped", makeTga(3, 2, 1, 8, 0, {9, 8}, 20), 2, 1, 1, {9, 8}},
        {"a colour map is skipped in a true-colour file", makeTga(2, 1, 1, 24, 0, {1, 2, 3}, 3, map24, 3, 24), 1, 1, 3, {3, 2, 1}},
        {"packets cross rows", makeTga(11, 2, 3, 8, 0, {0x82, 5, 0x02, 6, 7, 8}), 2, 3, 1, {5, 5, 5, 6, 7, 8}},
        {"raw and run packets mix", makeTga(10, 3, 1, 24, 0, {0x00, 1, 2, 3, 0x81, 4, 5, 6}), 3, 1, 3, {3, 2, 1, 6, 5, 4, 6, 5, 4}},
        {"16-bit pixels expand 5-5-5 to 8 bits", makeTga(2, 2, 1, 16, 0, {0x00, 0x7C, 0xE0, 0x83}), 2, 1, 3, {255, 0, 0, 0, 255, 0}},
        {"15-bit pixels are read like 16-bit ones", makeTga(2, 1, 1, 15, 0, {0x1F, 0x00}), 1, 1, 3, {0, 0, 255}},
        {"5-5-5 midpoint", makeTga(2, 1, 1, 16, 0, {0x10, 0x42}), 1, 1, 3, {132, 132, 132}},
        {"type 1 applies the colour map from its first index", makeTga(1, 3, 1, 8, 0, {7, 5, 6}, 0, map24, 3, 24, 5), 3, 1, 3, {90, 80, 70, 30, 20, 10, 60, 50, 40}},
        {"type 9 runs of colour indices", makeTga(9, 3, 1, 8, 0, {0x82, 1}, 2, {1, 2, 3, 4, 5, 6}, 2, 24), 3, 1, 3, {6, 5, 4, 6, 5, 4, 6, 5, 4}},
        {"32-bit colour map gives RGBA", makeTga(1, 1, 1, 8, 0, {0}, 0, {1, 2, 3, 4}, 1, 32), 1, 1, 4, {3, 2, 1, 4}},
        {"16-bit colour map", makeTga(1, 1, 1, 8, 0, {0}, 0, {0xE0, 0x03}, 1, 16), 1, 1, 3, {0, 255, 0}},
        // The depth decides the layout of types 2, 3, 10 and 11, not the type.
        {"type 2 at 8 bits is grey", makeTga(2, 2, 1, 8, 0, {9, 8}), 2, 1, 1, {9, 8}},
        {"type 10 at 8 bits is run-length grey", makeTga(10, 2, 1, 8, 0, {0x81, 7}), 2, 1, 1, {7, 7}},
        {"type 3 at 24 bits is B, G, R", makeTga(3, 2, 1, 24, 0, twoPixels), 2, 1, 3, {3, 2, 1, 6, 5, 4}},
        {"type 11 at 32 bits keeps its alpha", makeTga(11, 2, 1, 32, 8, {0x81, 1, 2, 3, 4}), 2, 1, 4, {3, 2, 1, 4, 3, 2, 1, 4}},
        {"type 3 at 16 bits is 5-5-5", makeTga(3, 1, 1, 16, 0, {0x1F, 0x00}), 1, 1, 3, {0, 0, 255}},
    };
    // Each case is decoded with want 0, and its size is also queried from the same bytes, which
    // must agree with the decode on width, height and channels.
    for (const LayoutCase& layout : cases) {
        SCOPED_TRACE(layout.rule);
        Decoded decoded = decode(layout.file);
        // A failed decode ends the whole test, not just this case, and prints the reader's last
        // error.
        ASSERT_TRUE(decoded.ok) << imageLastError();
        EXPECT_EQ(decoded.width, layout.width);
        EXPECT_EQ(decoded.height, layout.height);
        EXPECT_EQ(decoded.channels, layout.channels);
        EXPECT_EQ(decoded.pixels, layout.expected);
        PictureSize size;
        ASSERT_TRUE(queryImageSizeFromMemory(kFormatTga, layout.file, 0, size)) << imageLastError();
        EXPECT_EQ(size.width, layout.width);
        EXPECT_EQ(size.height, layout.height);
        EXPECT_EQ(size.channels, layout.channels);
    }
}

TEST(TgaReader, StoresTheWantedLayoutAndReportsSourceBits)
{
    // Asking for 4 channels from a 24-bit file keeps channels at the file's 3 and fills alpha with
    // 255; sourceBits reports 8 per sample.
    Decoded rgba = decode(makeTga(2, 2, 1, 24, 0, {1, 2, 3, 4, 5, 6}), 4);
    ASSERT_TRUE(rgba.ok);
    EXPECT_EQ(rgba.channels, 3);
    EXPECT_EQ(rgba.pixels, (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
    EXPECT_EQ(rgba.sourceBits, 8);
    // Asking for 3 channels from a 32-bit file drops the alpha byte.
    Decoded rgb = decode(makeTga(2, 1, 1, 32, 8, {1, 2, 3, 4}), 3);
    ASSERT_TRUE(rgb.ok);
    EXPECT_EQ(rgb.pixels, (std::vector<uint8_t>{3, 2, 1}));
    // 16-bit pixels report 5 bits per sample.
    EXPECT_EQ(decode(makeTga(2, 1, 1, 16, 0, {0, 0})).sourceBits, 5);
}

// --- Broken files --------------------------------------------------------------------------

TEST(TgaReader, BrokenFilesFailCleanly)
{
    // Copies the good file and applies one edit to the copy, so every edited case starts from the
    // same valid bytes.
    auto with = [](std::vector<uint8_t> bytes, auto change) {
        change(bytes);
        return bytes;
    };
    // A valid 2 × 2, 24-bit, uncompressed file of 18 header bytes plus 12 data bytes, 30 in all;
    // the 10000 × 10000 cases claim 300,000,000 bytes of pixels from it.
    const std::vector<uint8_t> good = makeTga(2, 2, 2, 24, 0, std::vector<uint8_t>(12, 7));
    const struct {
        const char* fault;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty file", {}},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 17)},
        {"one pixel missing", std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"no-data type 0", with(good, [](auto& b) { b[2] = 0; })},
        {"unknown type 32", with(good, [](auto& b) { b[2] = 32; })},
        {"true colour of 12 bits", with(good, [](auto& b) { b[16] = 12; })},
        {"grey of 4 bits", with(good, [](auto& b) { b[2] = 3; b[16] = 4; })},
        {"run-length grey of 0 bits", with(good, [](auto& b) { b[2] = 11; b[16] = 0; })},
        {"colour-map entries of 8 bits", with(good, [](auto& b) { b[1] = 1; b[5] = 1; b[7] = 8; })},
        {"colour map past the end of the file", with(good, [](auto& b) { b[1] = 1; b[5] = 0xFF; b[6] = 0xFF; b[7] = 24; })},
        {"ID field past the end of the file", makeTga(2, 1, 1, 24, 0, {}, 255)},
        {"zero width", with(good, [](auto& b) { b[12] = 0; })},
        {"zero height", with(good, [](auto& b) { b[14] = 0; })},
        {"10000 x 10000 claimed by a 30-byte file", with(good, [](auto& b) { putLittle16(b, 12, 10000); putLittle16(b, 14, 10000); })},
        {"10000 x 10000 run-length pixels claimed by a 30-byte file", with(good, [](auto& b) { b[2] = 10; putLittle16(b, 12, 10000); putLittle16(b, 14, 10000); })},
        {"run past the last pixel", makeTga(10, 2, 1, 24, 0, {0x82, 1, 2, 3})},
        {"raw packet past the last pixel", makeTga(11, 2, 1, 8, 0, {0x02, 1, 2, 3})},
        {"run-length data ends early", makeTga(11, 4, 1, 8, 0, {0x81, 1, 0x01})},
        {"run-length pixel cut short", makeTga(10, 4, 1, 24, 0, {0x83, 1, 2})},
        {"colour-mapped without a map", makeTga(1, 1, 1, 8, 0, {0})},
        {"colour index below the first entry", makeTga(1, 1, 1, 8, 0, {0}, 0, {1, 2, 3}, 1, 24, 4)},
        {"colour index past the map", makeTga(1, 2, 1, 8, 0, {0, 1}, 0, {1, 2, 3}, 1, 24)},
        {"colour indices of 16 bits", makeTga(1, 1, 1, 16, 0, {0, 0}, 0, {1, 2, 3}, 1, 24)},
    };
    // Each case is labelled with its fault so a failure names the file that decoded when it should
    // not.
    for (const auto& broken : cases) {
        SCOPED_TRACE(broken.fault);
        expectMemoryDecodeFails(kFormatTga, broken.bytes);
    }
}

// --- Fixtures against oiiotool -------------------------------------------------------------

// Rewrites an uncompressed, bottom-up, left-to-right file into the pixel order `descriptor`
// names, so the same picture is stored each of the four ways.
std::vector<uint8_t> reorder(std::vector<uint8_t> bytes, uint8_t descriptor)
{
    int width = bytes[12] | bytes[13] << 8, height = bytes[14] | bytes[15] << 8;
    // Whole bytes per pixel: 3 at 24 bits, 4 at 32, the two depths kFixtures reorders.
    std::size_t pixelBytes = bytes[16] / 8;
    // Pixel data starts after the header, the ID field and the map, whose size is its length times
    // whole bytes per entry, so 256 entries of 24 bits add 768 bytes.
    std::size_t offset = 18 + bytes[0] + std::size_t(bytes[5] | bytes[6] << 8) * ((bytes[7] + 7) / 8);
    // A copy in the original order, since the loop overwrites bytes in place and must read
    // untouched pixels.
    std::vector<uint8_t> original(bytes.begin() + std::ptrdiff_t(offset), bytes.end());
    for (int row = 0; row < height; ++row) {
        // Output is written in storage order; with bit 5 the first stored row must be the
        // picture's top, which is the last row of the bottom-up source.
        int sourceRow = (descriptor & 0x20) ? height - 1 - row : row;
        for (int x = 0; x < width; ++x) {
            // With bit 4 each stored row starts at the rightmost pixel, so x 0 of a 3-wide row
            // takes source x 2.
            int sourceX = (descriptor & 0x10) ? width - 1 - x : x;
            std::memcpy(&bytes[offset + (std::size_t(row) * width + x) * pixelBytes],
                        &original[(std::size_t(sourceRow) * width + sourceX) * pixelBytes], pixelBytes);
        }
    }
    // The low four bits (alpha bit count) are kept and the order bits replaced, so a 32-bit file
    // with descriptor 8 and order 0x30 becomes 0x38, as order_top_right expects.
    bytes[17] = uint8_t((bytes[17] & 0x0F) | descriptor);
    return bytes;
}

// An uncompressed 16-bit file of the base picture (5 bits per colour, bottom row first).
std::vector<uint8_t> to16Bit(const std::vector<uint8_t>& base24)
{
    int width = base24[12] | base24[13] << 8, height = base24[14] | base24[15] << 8;
    std::vector<uint8_t> data;
    // Reads B, G, R triples from byte 18 on and stops after width × height pixels or when fewer
    // than three bytes remain; anything after the pixels is ignored.
    for (std::size_t i = 18; i + 2 < base24.size() && data.size() < std::size_t(width) * height * 2; i += 3) {
        // Each 8-bit sample keeps its top 5 bits, red to bits 14–10, green 9–5, blue 4–0, bit 15
        // left clear; blue 255, green 0, red 132 gives 31, 0, 16, that is 0x401F.
        unsigned value = unsigned(base24[i + 2] >> 3) << 10 | unsigned(base24[i + 1] >> 3) << 5 | unsigned(base24[i] >> 3);
        // Low byte first, like the header fields.
        data.push_back(uint8_t(value));
        data.push_back(uint8_t(value >> 8));
    }
    // The rebuilt file has no ID field or map and keeps the source's width and height.
    return makeTga(2, width, height, 16, 0, data);
}

// One comparison against oiiotool: how to make the file, how to alter it, and the header values
// and channel count the result must show.
struct FixtureCase {
    const char* name;
    const char* make;       // $BASE, $ALPHA and $OUT as in the other decode tests
    const char* transform;  // "", "16", or a descriptor in hex for reorder
    // type, depth and descriptor are compared with header bytes 2, 16 and 17; channels with the
    // channel count the reader reports.
    int type, depth, descriptor, channels;
};

// The order and 16-bit cases start from a plain uncompressed file and are altered afterwards, so
// both readers see the altered bytes.
const FixtureCase kFixtures[] = {
    {"type2_bgr", "convert $BASE -compress None $OUT", "", 2, 24, 0, 3},
    {"type2_bgra", "convert $ALPHA -compress None $OUT", "", 2, 32, 8, 4},
    {"type3_grey", "convert $BASE -type Grayscale -compress None $OUT", "", 3, 8, 0, 1},
    {"type10_bgr", "convert $BASE -compress RLE $OUT", "", 10, 24, 0, 3},
    {"type10_bgra", "convert $ALPHA -compress RLE $OUT", "", 10, 32, 8, 4},
    {"type10_top_down", "oiiotool $BASE --compression rle -o $OUT", "", 10, 24, 0x20, 3},
    {"type11_grey", "convert $BASE -type Grayscale -compress RLE $OUT", "", 11, 8, 0, 1},
    {"type1_colour_mapped", "convert $BASE -type Palette -colors 200 -compress None $OUT", "", 1, 8, 0, 3},
    {"type9_colour_mapped", "convert $BASE -type Palette -colors 200 -compress RLE $OUT", "", 9, 8, 0, 3},
    {"order_right_to_left", "convert $BASE -compress None $OUT", "10", 2, 24, 0x10, 3},
    {"order_top_down", "convert $BASE -compress None $OUT", "20", 2, 24, 0x20, 3},
    {"order_top_right", "convert $ALPHA -compress None $OUT", "30", 2, 32, 0x38, 4},
    {"pixels_16bit", "convert $BASE -compress None $OUT", "16", 2, 16, 0, 3},
};

class TgaFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(TgaFixture, MatchesOiiotool)
{
    // The test fails, rather than skipping, when the external tools or the picture are absent.
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    const FixtureCase& fixture = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    std::string path = folder.file("a.tga");
    std::string command = fixture.make;
    // Replaces every occurrence of a placeholder in the command template.
    auto replace = [&](const std::string& from, const std::string& to) {
        for (std::size_t at = command.find(from); at != std::string::npos; at = command.find(from))
            command.replace(at, from.size(), to);
    };
    replace("$BASE", shared_fixtures::file("base.ppm"));
    replace("$ALPHA", shared_fixtures::file("alpha.png"));
    replace("$OUT", path);
    ASSERT_TRUE(run(command));
    std::string transform = fixture.transform;
    // The "16" transform rewrites the file with 16-bit pixels; any other non-empty transform is
    // parsed as a hex descriptor, so "30" becomes 0x30.
    if (transform == "16")
        writeBytes(path, to16Bit(readBytes(path)));
    else if (!transform.empty())
        writeBytes(path, reorder(readBytes(path), uint8_t(std::stoi(transform, nullptr, 16))));

    std::vector<uint8_t> bytes = readBytes(path);
    ASSERT_GE(bytes.size(), 18u);
    // Checks the produced header so each case really covers the type, depth and order it names,
    // whatever the tool chose to write.
    ASSERT_EQ(bytes[2], fixture.type) << "fixture is not of the type the case names";
    ASSERT_EQ(bytes[16], fixture.depth);
    ASSERT_EQ(bytes[17], fixture.descriptor);

    OiioDecode reference;
    ASSERT_TRUE(decodeWithOiiotool(path, reference));
    int32_t width = 0, height = 0, channels = 0;
    ImageReadInfo info;
    // Reads from the file path rather than from memory, and info.format below checks that the file
    // was recognised as TGA.
    PixelBlock pixels(readImage(path.c_str(), width, height, channels, 0, 1, nullptr, nullptr, &info));
    ASSERT_TRUE(pixels) << imageLastError();
    ASSERT_EQ(width, reference.width);
    ASSERT_EQ(height, reference.height);
    ASSERT_EQ(channels, fixture.channels);
    EXPECT_EQ(info.format, kFormatTga);
    // oiiotool gives a grey picture one channel and keeps 16-bit pixels' attribute bit apart.
    ASSERT_GE(reference.channels, channels == 1 ? 1 : 3);
    // The reader's rows come bottom row first and oiiotool's top row first; both are brought to
    // one order before samePixels compares them.
    EXPECT_TRUE(samePixels(bottomRowFirst(pixels.get(), width, height, channels),
                           topRowFirst(oiioBytes(reference), width, height, reference.channels)));
}

// Each case becomes its own test named after its name field, such as
// Earth/TgaFixture.MatchesOiiotool/type2_bgr.
INSTANTIATE_TEST_SUITE_P(Earth, TgaFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

}  // namespace
