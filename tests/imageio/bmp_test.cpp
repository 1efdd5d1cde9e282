// The bitmap reader beyond 24 bits: palette pictures of 1, 4 and 8 bits, run-length coded
// ones, 16- and 32-bit pictures with and without bit fields, top-down rows, the OS/2 and the
// larger Windows headers; checked against oiiotool, plus hand-made and broken files.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// The result of decodeRgba for one file. When decoding fails, ok is false and rgba stays empty.
// channels is the count the file itself holds, while rgba always has four bytes per pixel because
// four are requested.
struct Decoded {
    bool ok = false;
    int32_t width = 0, height = 0, channels = 0;
    std::vector<uint8_t> rgba;  // bottom row first
};

Decoded decodeRgba(const std::vector<uint8_t>& bytes)
{
    Decoded result;
    // PixelBlock owns the decoder's buffer, so the pixels are copied out before it goes out of
    // scope. Requesting 4 channels is what makes width x height x 4 the number of bytes to copy.
    PixelBlock pixels(
        decodeImageFromMemory(kFormatBmp, bytes, result.width, result.height, result.channels, 4, nullptr, 0, nullptr));
    result.ok = pixels != nullptr;
    if (pixels)
        result.rgba.assign(pixels.get(), pixels.get() + std::size_t(result.width) * result.height * 4);
    return result;
}

// Reads two bytes, least significant first: 0x18, 0x00 gives 24. The caller keeps at + 1 inside
// the vector.
uint16_t little16(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return uint16_t(bytes[at] | bytes[at + 1] << 8);
}

// Reads four bytes in the same order: 0x7C, 0, 0, 0 gives 124, the version 5 header size.
uint32_t little32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24;
}

// --- Against oiiotool ----------------------------------------------------------------------

struct FixtureCase {
    const char* what;
    const char* options;  // ImageMagick's, the coder last
    uint32_t header;      // information header size the file must have
    // Bits per pixel, read at offset 24 for the 12-byte OS/2 header and at offset 28 otherwise.
    uint16_t bits;
    // The value at offset 30: 0 for plain pixels, 3 for bit fields. It is not checked when the
    // header is 12 bytes, since that header has no such field.
    uint32_t compression;
    int channels;         // what the reader decodes
    // oiiotool drops a 16-bit picture's alpha field; the picture's alpha is then checked
    // against what it was made from: opaque right of the middle, clear left of it.
    bool alphaFromOiiotool = true;
};

// Each row converts the same picture through ImageMagick. The header, depth and compression
// columns confirm the tool wrote that layout before the reader is judged against it.
const FixtureCase kFixtures[] = {
    {"1-bit palette", "-type Palette -colors 2 BMP3:", 40, 1, 0, 3},
    {"4-bit palette", "-colors 16 BMP3:", 40, 4, 0, 3},
    {"8-bit palette", "-colors 200 -compress None BMP3:", 40, 8, 0, 3},
    {"16-bit 5-6-5 bit fields, version 5 header", "-define bmp:subtype=RGB565 BMP:", 124, 16, 3, 3},
    {"16-bit 5-5-5 bit fields", "-define bmp:subtype=RGB555 BMP:", 124, 16, 3, 3},
    {"16-bit 1-5-5-5 with alpha", "-alpha set -channel A -fx 'i/w>0.5' +channel -define bmp:subtype=ARGB1555 BMP:", 124, 16, 3, 4, false},
    {"32-bit with an alpha mask", "-alpha set -channel A -fx i/w +channel BMP:", 124, 32, 3, 4},
    {"24-bit, version 5 header", "-define bmp:subtype=RGB888 BMP:", 124, 24, 0, 3},
    {"OS/2 24-bit", "-type TrueColor BMP2:", 12, 24, 0, 3},
    {"OS/2 4-bit palette", "-colors 16 BMP2:", 12, 4, 0, 3},
};

// Runs MatchesOiiotool once for each row of kFixtures.
class BmpFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(BmpFixture, MatchesOiiotool)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    const FixtureCase& fixture = GetParam();
    ScratchFolder folder;
    const std::string path = folder.file("a.bmp");
    std::string options = fixture.options;
    // The coder prefix must touch the quoted path, so the options are split at their last space.
    // "-colors 16 BMP3:" gives the flags "-colors 16" and the output name BMP3:'path'.
    const std::size_t coder = options.rfind(' ');
    ASSERT_TRUE(run("convert '" + std::string(kEarthPicture) + "' -resize 37x19! " + options.substr(0, coder) + " " +
                    options.substr(coder + 1) + "'" + path + "'"));
    const std::vector<uint8_t> bytes = readBytes(path);
    ASSERT_GE(bytes.size(), 30u);
    // Offset 14 holds the information header size, the first field after the 14-byte file header.
    ASSERT_EQ(little32(bytes, 14), fixture.header) << "fixture header";
    // A 12-byte header stores width and height in 16 bits each, which moves the bit count from
    // offset 28 down to 24.
    const bool core = fixture.header == 12;
    ASSERT_EQ(little16(bytes, core ? 24 : 28), fixture.bits) << "fixture depth";
    if (!core) {
        ASSERT_EQ(little32(bytes, 30), fixture.compression) << "fixture compression";
    }

    int width = 0, height = 0;
    std::vector<uint8_t> reference;  // top row first
    // oiiotool gives the top row first and the reader the bottom row first; the comparison below
    // brings both to one order.
    ASSERT_TRUE(oiiotoolRgba(path, width, height, reference));
    Decoded decoded = decodeRgba(bytes);
    ASSERT_TRUE(decoded.ok) << imageLastError();
    EXPECT_EQ(decoded.channels, fixture.channels);
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, height);
    // Worked for width 37: columns 0 to 18 give 2x of at most 36 and stay clear, while columns 19
    // to 36 give at least 38 and are opaque.
    if (!fixture.alphaFromOiiotool) {
        // The alpha oiiotool dropped: what the picture was made from.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                reference[(std::size_t(y) * width + x) * 4 + 3] = 2 * x > width ? 255 : 0;
    }
    EXPECT_TRUE(samePixels(bottomRowFirst(decoded.rgba.data(), width, height, 4), topRowFirst(reference, width, height, 4)));
}

// Rows are named by their index, because the descriptions hold spaces and slashes that gtest does
// not accept in names.
INSTANTIATE_TEST_SUITE_P(Bmp, BmpFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::to_string(info.index); });

// ImageMagick's run-length pictures: oiiotool refuses them (they close the last row before
// the end mark), so each is checked against the same picture written uncompressed.
TEST(BmpReader, RunLengthMatchesTheUncompressedPicture)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    ScratchFolder folder;
    // Both files come from one base command, so they differ only in compression. Requiring
    // compression 1 in the packed file stops an uncompressed write from passing the comparison
    // unnoticed.
    for (const char* colours : {"200", "16"}) {
        SCOPED_TRACE(colours);
        const std::string base = "convert '" + std::string(kEarthPicture) + "' -resize 37x19! -colors " + colours;
        ASSERT_TRUE(run(base + " -compress RLE BMP3:'" + folder.file("rle.bmp") + "'"));
        ASSERT_TRUE(run(base + " -compress None BMP3:'" + folder.file("raw.bmp") + "'"));
        const std::vector<uint8_t> rle = readBytes(folder.file("rle.bmp"));
        ASSERT_EQ(little32(rle, 30), 1u) << "fixture compression";
        Decoded packed = decodeRgba(rle);
        Decoded raw = decodeRgba(readBytes(folder.file("raw.bmp")));
        ASSERT_TRUE(packed.ok) << imageLastError();
        ASSERT_TRUE(raw.ok) << imageLastError();
        EXPECT_EQ(packed.width, 37);
        // Comparing the whole RGBA vectors checks every pixel, and through their size the height
        // as well.
        EXPECT_EQ(packed.rgba, raw.rgba);
    }
}

// --- Hand-made files -----------------------------------------------------------------------

// A bitmap with a 40-byte header, the given extra bytes (masks, palette) and pixel data.
std::vector<uint8_t> bitmap(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                            const std::vector<uint8_t>& extra, const std::vector<uint8_t>& data, uint32_t colours = 0)
{
    // The 54 bytes are the 14-byte file header and the 40-byte information header, zeroed so that
    // every field left unset reads 0.
    std::vector<uint8_t> bytes(54, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    // Offset 10 points at the pixel data, which start right after the masks or palette.
    putLittle32(bytes, 10, uint32_t(54 + extra.size()));
    putLittle32(bytes, 14, 40);
    putLittle32(bytes, 18, uint32_t(width));
    putLittle32(bytes, 22, uint32_t(height));
    // One colour plane, at offset 26.
    putLittle16(bytes, 26, 1);
    putLittle16(bytes, 28, bits);
    putLittle32(bytes, 30, compression);
    // Colours used, at offset 46. It is 0 unless a case passes a count, as the short-palette case
    // does with 4.
    putLittle32(bytes, 46, colours);
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    // The file size at offset 2 is written last, once the extra bytes and the data have been
    // appended.
    putLittle32(bytes, 2, uint32_t(bytes.size()));
    return bytes;
}

// Palette entries B, G, R, 0 for the colours (r, g, b) given.
std::vector<uint8_t> palette(const std::vector<std::array<uint8_t, 3>>& colours)
{
    // Each colour is written in reverse with a zero byte after it: (10, 20, 30) becomes 30, 20,
    // 10, 0.
    std::vector<uint8_t> bytes;
    for (const auto& colour : colours)
        bytes.insert(bytes.end(), {colour[2], colour[1], colour[0], 0});
    return bytes;
}

// Each mask becomes four little-endian bytes in the order given, so 0xF800 becomes 0x00, 0xF8, 0,
// 0.
std::vector<uint8_t> masks(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> bytes;
    for (uint32_t value : values)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(value >> (8 * i)));
    return bytes;
}

TEST(BmpReader, LayoutRules)
{
    // Index 0 is black and indices 1 to 3 are the listed colours; the cases below index into these
    // four entries.
    const auto grey = palette({{0, 0, 0}, {10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
    // Worked cases. The 1-bit byte 0xA0 is 1010 0000, giving colour 1, black, colour 1; the rest
    // of the row is padding up to four bytes. The 4-bit bytes 0x32, 0x10 give indices 3, 2, 1.
    // With no fields, 0x7C1F reads as red 11111, green 00000, blue 11111, which is 255, 0, 255.
    // Under 5-6-5 masks, 0x07E0 sets only green. A 2-bit field repeats its bits: 0x39 gives red
    // 01, green 10, blue 11, which become 0x55, 0xAA, 0xFF.
    const struct {
        const char* rule;
        // In the negative-height case the first stored row, index 1, is the top row. The
        // bottom-first rgba therefore lists colour 2 before colour 1.
        std::vector<uint8_t> file;
        int width, height, channels;
        // Run-length 8, traced: 3, 1 is three pixels of index 1 and 0, 0 ends the row. Next, 0, 3
        // is a literal of indices 2, 3, 1 plus one pad byte, and 0, 1 ends the picture. In the
        // run-length 4 case, 3, 0x12 gives indices 1, 2, 1. The move 0, 2, 1, 1 then leaves pixel
        // 3 of the bottom row and the whole top row black.
        std::vector<uint8_t> rgba;  // bottom row first
    } cases[] = {
        {"1-bit indices, high bit first", bitmap(3, 1, 1, 0, grey, {0xA0, 0, 0, 0}), 3, 1, 3,
         {10, 20, 30, 255, 0, 0, 0, 255, 10, 20, 30, 255}},
        {"4-bit indices, high nibble first", bitmap(3, 1, 4, 0, grey, {0x32, 0x10, 0, 0}), 3, 1, 3,
         {70, 80, 90, 255, 40, 50, 60, 255, 10, 20, 30, 255}},
        {"an index past a short palette is black", bitmap(1, 1, 8, 0, grey, {9, 0, 0, 0}, 4), 1, 1, 3, {0, 0, 0, 255}},
        {"negative height: top row first", bitmap(1, -2, 8, 0, grey, {1, 0, 0, 0, 2, 0, 0, 0}), 1, 2, 3,
         {40, 50, 60, 255, 10, 20, 30, 255}},
        {"16 bits without fields: 5-5-5", bitmap(1, 1, 16, 0, {}, {0x1F, 0x7C, 0, 0}), 1, 1, 3, {255, 0, 255, 255}},
        {"16 bits, 5-6-5 fields", bitmap(1, 1, 16, 3, masks({0xF800, 0x07E0, 0x001F}), {0xE0, 0x07, 0, 0}), 1, 1, 3,
         {0, 255, 0, 255}},
        {"32 bits without fields: the fourth byte is padding", bitmap(1, 1, 32, 0, {}, {1, 2, 3, 4}), 1, 1, 3, {3, 2, 1, 255}},
        {"32 bits, alpha bit fields", bitmap(1, 1, 32, 6, masks({0xFF, 0xFF00, 0xFF0000, 0xFF000000}), {1, 2, 3, 4}), 1, 1,
         4, {1, 2, 3, 4}},
        {"a 2-bit field repeats its bits", bitmap(1, 1, 16, 3, masks({0x3, 0xC, 0x30}), {0x39, 0, 0, 0}), 1, 1, 3,
         {0x55, 0xAA, 0xFF, 255}},
        {"run-length 8: runs, a literal, end of row and picture",
         bitmap(3, 2, 8, 1, grey, {3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 1}), 3, 2, 3,
         {10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 10, 20, 30, 255}},
        {"run-length 4: nibbles alternate; a move leaves black", bitmap(4, 2, 4, 2, grey, {3, 0x12, 0, 2, 1, 1, 1, 0x30, 0, 1}),
         4, 2, 3,
         {10, 20, 30, 255, 40, 50, 60, 255, 10, 20, 30, 255, 0, 0, 0, 255,
          0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
    };
    for (const auto& rule : cases) {
        // Labels any failure inside the loop with the rule it belongs to.
        SCOPED_TRACE(rule.rule);
        Decoded decoded = decodeRgba(rule.file);
        // A failed decode ends the whole test, since every comparison after it would fail for the
        // same reason.
        ASSERT_TRUE(decoded.ok) << imageLastError();
        EXPECT_EQ(decoded.width, rule.width);
        EXPECT_EQ(decoded.height, rule.height);
        EXPECT_EQ(decoded.channels, rule.channels);
        EXPECT_EQ(decoded.rgba, rule.rgba);
    }
}

TEST(BmpReader, BrokenFilesFailCleanly)
{
    const auto grey = palette({{0, 0, 0}, {10, 20, 30}});
    // Takes the bytes by value, so each case changes its own copy and good stays intact for the
    // next case.
    auto with = [](std::vector<uint8_t> bytes, auto change) {
        change(bytes);
        return bytes;
    };
    // Two rows, indices 1, 0 and 0, 1, each padded to four bytes. Byte 28 is the bit count, byte
    // 30 the compression, and byte 14 the low byte of the header size.
    const std::vector<uint8_t> good = bitmap(2, 2, 8, 0, grey, {1, 0, 0, 0, 0, 1, 0, 0});
    const struct {
        const char* fault;
        std::vector<uint8_t> bytes;
        // A fragment that the error message must contain, which ties each failure to its own check
        // rather than to any failure at all. Examples: cutting the file to 60 bytes keeps 6 of the
        // 12 mask bytes. A run of 5 overflows a row of 2 pixels whose padding reaches only 4. The
        // move 0, 2, 0, 2 climbs two rows in a picture one row high.
        const char* text;
    } cases[] = {
        {"depth of 2 bits", with(good, [](auto& b) { b[28] = 2; }), "depth"},
        {"JPEG inside", with(good, [](auto& b) { b[30] = 4; }), "compression"},
        {"run-length 8 at 4 bits", with(good, [](auto& b) { b[28] = 4; b[30] = 1; }), "compression"},
        {"bit fields at 24 bits", with(good, [](auto& b) { b[28] = 24; b[30] = 3; }), "compression"},
        {"header of 200 bytes", with(good, [](auto& b) { b[14] = 200; }), "header"},
        {"OS/2 header of 20 bytes with compression 4", with(good, [](auto& b) { b[14] = 20; b[30] = 4; }), "OS/2"},
        {"palette missing", bitmap(2, 2, 8, 0, {}, {1, 0, 0, 0, 0, 1, 0, 0}), "palette"},
        {"bit fields all zero", bitmap(1, 1, 16, 3, masks({0, 0, 0}), {0, 0, 0, 0}), "masks"},
        {"a bit field with a gap", bitmap(1, 1, 16, 3, masks({0x5, 0x8, 0x30}), {0, 0, 0, 0}), "one run"},
        {"bit fields cut off", with(bitmap(1, 1, 16, 3, {}, {}), [](auto& b) { b.resize(60); }), "bit fields"},
        {"rows past the end", with(good, [](auto& b) { b.resize(b.size() - 1); }), "outside"},
        {"pixel offset past the end", with(bitmap(1, 1, 24, 0, {}, {1, 2, 3, 0}), [](auto& b) { putLittle32(b, 10, 100000); }), "outside"},
        {"palette running past the end", with(good, [](auto& b) { putLittle32(b, 10, 100000); }), "palette"},
        {"10000 x 10000 claimed by a small file", with(good, [](auto& b) { putLittle32(b, 18, 10000); putLittle32(b, 22, 10000); }), "outside"},
        {"run-length run past the row and its padding", bitmap(2, 1, 8, 1, grey, {5, 1, 0, 1}), "run past"},
        {"run-length literal past the row", bitmap(2, 1, 8, 1, grey, {0, 5, 1, 1, 1, 1, 1, 0}), "literal past"},
        {"run-length move above the picture", bitmap(2, 1, 8, 1, grey, {0, 2, 0, 2, 0, 1}), "move past"},
        {"run-length data cut", bitmap(2, 2, 8, 1, grey, {2, 1}), "end before"},
        {"run-length running top down", bitmap(2, -2, 8, 1, grey, {0, 1}), "top down"},
    };
    for (const auto& broken : cases) {
        SCOPED_TRACE(broken.fault);
        // Cleared first, so that a message left over from an earlier case cannot satisfy the
        // search.
        clearImageError();
        Decoded decoded = decodeRgba(broken.bytes);
        EXPECT_FALSE(decoded.ok);
        EXPECT_NE(std::string(imageLastError()).find(broken.text), std::string::npos) << imageLastError();
        // The same bytes must also fail through the helper's in-memory decode.
        expectMemoryDecodeFails(kFormatBmp, broken.bytes);
    }
}

}  // namespace
