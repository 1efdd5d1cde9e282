// The Photoshop document reader: ImageMagick's documents of the Earth picture against
// oiiotool, hand-made documents for each rule (every compression, depth and colour mode),
// and broken documents that must fail cleanly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "tests/fixtures/shared_fixtures.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// Appends the low `size` bytes of value, most significant first, and drops any higher bytes.
// Example: size 2 with value 0x1234 gives 0x12, 0x34, while size 1 with the same value gives 0x34
// alone. That is how 8-bit samples and the wrapped 8-bit prediction differences come out as single
// bytes.
void putBig(std::vector<uint8_t>& out, std::size_t size, uint32_t value)
{
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(uint8_t(value >> (8 * (size - 1 - i))));
}

// One document for writePsd to serialise. It holds the header fields, one plane per channel with
// width times height samples in row-major order, the colour-mode data (the palette for mode 2) and
// the layer section bytes. The layer section is five filler bytes unless a case gives its own.
struct Document {
    Document(uint16_t mode, uint16_t depth, uint32_t width, uint32_t height, uint16_t compression,
             std::vector<std::vector<uint16_t>> planes, std::vector<uint8_t> colourData = {},
             std::vector<uint8_t> layers = {1, 2, 3, 4, 5})
        : mode(mode), depth(depth), width(width), height(height), compression(compression), planes(std::move(planes)),
          colourData(std::move(colourData)), layers(std::move(layers))
    {
    }
    uint16_t mode;
    uint16_t depth;
    uint32_t width;
    uint32_t height;
    uint16_t compression;  // 0 raw, 1 PackBits, 2 ZIP, 3 ZIP with prediction
    // Planes, top row first; 16-bit samples for depth 16.
    std::vector<std::vector<uint16_t>> planes;
    // Written after its 4-byte length. For mode 2 it holds three 256-byte planes, red, green and
    // blue, laid out as the palette in CompositeRules.
    std::vector<uint8_t> colourData;
    // Written verbatim after its 4-byte length, so an empty vector gives a layer section length of
    // 0.
    std::vector<uint8_t> layers;
};

// A PackBits row: literal packets of at most 128 bytes.
std::vector<uint8_t> packBits(const std::vector<uint8_t>& row)
{
    std::vector<uint8_t> out;
    // Emits only literal packets, never runs: a header of count - 1 (0 to 127), then count bytes.
    // Example: a 200-byte row becomes 127 and 128 bytes, then 71 and 72 bytes, 202 bytes in all.
    for (std::size_t at = 0; at < row.size(); at += 128) {
        std::size_t count = std::min<std::size_t>(128, row.size() - at);
        out.push_back(uint8_t(count - 1));
        out.insert(out.end(), row.begin() + std::ptrdiff_t(at), row.begin() + std::ptrdiff_t(at + count));
    }
    return out;
}

std::vector<uint8_t> writePsd(const Document& document)
{
    // The signature, version 1 in bytes 4-5 and six reserved zeros make 12 bytes. Then come the
    // channel count at 12, height at 14, width at 18, depth at 22, mode at 24 and the colour data
    // length at 26. BrokenDocumentsFailCleanly patches the document by exactly these offsets.
    std::vector<uint8_t> out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    putBig(out, 2, uint32_t(document.planes.size()));
    putBig(out, 4, document.height);
    putBig(out, 4, document.width);
    putBig(out, 2, document.depth);
    putBig(out, 2, document.mode);
    putBig(out, 4, uint32_t(document.colourData.size()));
    out.insert(out.end(), document.colourData.begin(), document.colourData.end());
    // A 6-byte resource section starting with 8BIM. With no colour data its length field lands at
    // 30 and the layer length at 40.
    const std::vector<uint8_t> resources = {'8', 'B', 'I', 'M', 0, 0};
    putBig(out, 4, uint32_t(resources.size()));
    out.insert(out.end(), resources.begin(), resources.end());
    putBig(out, 4, uint32_t(document.layers.size()));
    out.insert(out.end(), document.layers.begin(), document.layers.end());
    putBig(out, 2, document.compression);
    // Rows as stored: big-endian samples, with prediction differences for compression 3.
    std::vector<std::vector<uint8_t>> rows;
    // Rows are stored plane by plane: every row of channel 0, then every row of channel 1, and so
    // on. With compression 3, each sample after the first in a row holds the wrapped difference
    // from its left neighbour. Example: the 8-bit row 10, 5, 250 becomes 10, 251, 245, and the
    // 16-bit row 0x01FF, 0x0300 becomes 0x01FF, 0x0101.
    for (const auto& plane : document.planes) {
        for (uint32_t y = 0; y < document.height; ++y) {
            std::vector<uint8_t> row;
            for (uint32_t x = 0; x < document.width; ++x) {
                uint16_t sample = plane[y * document.width + x];
                if (document.compression == 3 && x > 0)
                    sample = uint16_t(sample - plane[y * document.width + x - 1]);
                putBig(row, document.depth / 8, sample);
            }
            rows.push_back(row);
        }
    }
    // PackBits writes a table of 2-byte packed lengths first, one per row of every plane (channels
    // times height entries), then all the packed rows. For the 2 x 2 RGB document in
    // BrokenDocumentsFailCleanly that is six entries of 3 starting at offset 51, then 18 bytes of
    // packets.
    if (document.compression == 1) {
        std::vector<uint8_t> packed;
        for (const auto& row : rows) {
            std::vector<uint8_t> one = packBits(row);
            putBig(out, 2, uint32_t(one.size()));
            packed.insert(packed.end(), one.begin(), one.end());
        }
        out.insert(out.end(), packed.begin(), packed.end());
    } else if (document.compression >= 2) {
        std::vector<uint8_t> all;
        for (const auto& row : rows)
            all.insert(all.end(), row.begin(), row.end());
        uLongf size = compressBound(uLong(all.size()));
        std::vector<uint8_t> packed(size);
        // This is EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in
        // functions returning void.
        EXPECT_EQ(compress(packed.data(), &size, all.data(), uLong(all.size())), Z_OK);
        out.insert(out.end(), packed.begin(), packed.begin() + std::ptrdiff_t(size));
    } else {
        for (const auto& row : rows)
            out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

struct Decoded {
    bool ok = false;
    int32_t width = 0, height = 0, channels = 0, sourceBits = 0;
    std::vector<uint8_t> pixels;
};

// Copies four bytes per pixel, the RGBA layout every case below expects. sourceBits is taken from
// info whether or not the decode succeeded.
Decoded decode(const std::vector<uint8_t>& bytes)
{
    Decoded result;
    ImageReadInfo info;
    PixelBlock pixels(decodeImageFromMemory(kFormatPsd, bytes, result.width, result.height, result.channels, 0,
                                            nullptr, 0, &info));
    result.ok = pixels != nullptr;
    result.sourceBits = info.sourceBits;
    if (pixels)
        result.pixels.assign(pixels.get(), pixels.get() + std::size_t(result.width) * result.height * 4);
    return result;
}

// --- Hand-made documents -------------------------------------------------------------------

TEST(PsdReader, CompositeRules)
{
    // Three 256-entry planes, red from 0, green from 256 and blue from 512. Index 7 therefore maps
    // to 70, 80, 90, and index 9 maps to 200, 0, 0.
    std::vector<uint8_t> palette(768, 0);
    palette[7] = 70;           // red of index 7
    palette[256 + 7] = 80;     // green
    palette[512 + 7] = 90;     // blue
    palette[9] = 200;
    // Worked cases. With alpha, the fourth of five planes becomes A and the fifth is dropped. The
    // 1 x 2 grey picture, 10 over 20, comes out with 20 first because output rows run bottom
    // first. CMYK samples are inverted, so 255 means no ink, and C 0, M 255, Y 255, K 128 gives 0,
    // 128, 128. At 16 bits, 0x1234 becomes 0x12.
    const struct {
        const char* rule;
        Document document;
        std::vector<uint8_t> expected;  // RGBA, bottom row first
    } cases[] = {
        {"RGB without alpha is opaque", {3, 8, 2, 1, 0, {{1, 2}, {3, 4}, {5, 6}}}, {1, 3, 5, 255, 2, 4, 6, 255}},
        {"the first extra channel is the alpha", {3, 8, 2, 1, 0, {{1, 2}, {3, 4}, {5, 6}, {0, 77}, {9, 9}}},
         {1, 3, 5, 0, 2, 4, 6, 77}},
        {"the top-left pixel lands in the last row", {1, 8, 1, 2, 0, {{10, 20}}}, {20, 20, 20, 255, 10, 10, 10, 255}},
        {"grey with alpha", {1, 8, 1, 1, 0, {{10}, {30}}}, {10, 10, 10, 30}},
        {"16-bit samples keep their high byte", {3, 16, 1, 1, 0, {{0x1234}, {0xABCD}, {0x00FF}}}, {0x12, 0xAB, 0x00, 255}},
        {"PackBits rows", {3, 8, 2, 1, 1, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}}, {1, 3, 5, 7, 2, 4, 6, 8}},
        {"ZIP", {3, 8, 2, 1, 2, {{1, 2}, {3, 4}, {5, 6}}}, {1, 3, 5, 255, 2, 4, 6, 255}},
        {"ZIP with prediction, 8 bits", {1, 8, 3, 1, 3, {{10, 5, 250}}}, {10, 10, 10, 255, 5, 5, 5, 255, 250, 250, 250, 255}},
        {"ZIP with prediction, 16 bits", {1, 16, 2, 1, 3, {{0x01FF, 0x0300}}}, {1, 1, 1, 255, 3, 3, 3, 255}},
        {"indexed through the palette", {2, 8, 2, 1, 0, {{7, 9}}, palette}, {70, 80, 90, 255, 200, 0, 0, 255}},
        {"CMYK inverted samples", {4, 8, 2, 1, 0, {{255, 0}, {255, 255}, {128, 255}, {255, 128}}},
         {255, 255, 128, 255, 0, 128, 128, 255}},
        {"empty layer section", {3, 8, 1, 1, 0, {{1}, {2}, {3}}, {}, {}}, {1, 2, 3, 255}},
    };
    // Each document must decode to four channels, report its depth as sourceBits and give the
    // expected bytes. The size query on the same bytes must agree on width, height and four
    // channels.
    for (const auto& rule : cases) {
        SCOPED_TRACE(rule.rule);
        std::vector<uint8_t> file = writePsd(rule.document);
        Decoded decoded = decode(file);
        ASSERT_TRUE(decoded.ok) << imageLastError();
        EXPECT_EQ(decoded.channels, 4);
        EXPECT_EQ(decoded.sourceBits, rule.document.depth);
        EXPECT_EQ(decoded.pixels, rule.expected);
        PictureSize size;
        ASSERT_TRUE(queryImageSizeFromMemory(kFormatPsd, file, 0, size)) << imageLastError();
        EXPECT_EQ(size.width, int32_t(rule.document.width));
        EXPECT_EQ(size.height, int32_t(rule.document.height));
        EXPECT_EQ(size.channels, 4);
    }
}

TEST(PsdReader, BrokenDocumentsFailCleanly)
{
    // A 2 x 2 RGB document with PackBits; the broken cases patch its bytes by the offsets below.
    Document rgb{3, 8, 2, 2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}};
    const std::vector<uint8_t> good = writePsd(rgb);
    // Offsets in `good`: the colour data length at 26, resources at 30, layers at 40, the
    // compression at 49, the row table at 51.
    ASSERT_EQ(good[41], 0);
    // Bytes 40 to 43 must read 0, 0, 0, 5, the default layer section's length, which confirms that
    // the offsets match the document.
    ASSERT_EQ(good[43], 5);
    // Copies the bytes, applies the change and returns the copy, so every case starts from the
    // unchanged good document.
    auto with = [](std::vector<uint8_t> bytes, auto change) {
        change(bytes);
        return bytes;
    };
    // The same picture stored as one zlib stream. ZIP has no row table, so the stream's first byte
    // is at 51.
    Document zip = rgb;
    zip.compression = 2;
    const std::vector<uint8_t> zipped = writePsd(zip);
    // Single-byte patches hit either the low byte of a field (version 5, channels 13, width 21,
    // depth 23, mode 25, compression 50) or its high byte (colour data 26, resources 30, layers
    // 40, first row length 51). Bytes 16-17 and 20-21 set height and width to 0x2710, which is
    // 10000. Cutting at 55 keeps two of the six row lengths. Setting byte 52 to 1 claims a 1-byte
    // first row whose packet takes 3. Raw 2 x 2 RGB needs 12 bytes and only 11 are left.
    const struct {
        const char* fault;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty file", {}},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"wrong signature", with(good, [](auto& b) { b[0] = '9'; })},
        {"large-document version 2", with(good, [](auto& b) { b[5] = 2; })},
        {"bitmap mode", with(good, [](auto& b) { b[25] = 0; })},
        {"Lab mode", with(good, [](auto& b) { b[25] = 9; })},
        {"two channels for RGB", with(good, [](auto& b) { b[13] = 2; })},
        {"57 channels", with(good, [](auto& b) { b[13] = 57; })},
        {"32-bit samples", with(good, [](auto& b) { b[23] = 32; })},
        {"zero width", with(good, [](auto& b) { b[21] = 0; })},
        {"10000 x 10000 claimed by a small file", with(good, [](auto& b) { b[16] = 0x27; b[17] = 0x10; b[20] = 0x27; b[21] = 0x10; })},
        {"colour data length past the end", with(good, [](auto& b) { b[26] = 0x7F; })},
        {"resources length past the end", with(good, [](auto& b) { b[30] = 0xFF; })},
        {"layer length past the end", with(good, [](auto& b) { b[40] = 0x01; })},
        {"layer length of 2^32 - 1", with(good, [](auto& b) { b[40] = b[41] = b[42] = b[43] = 0xFF; })},
        {"unknown compression 4", with(good, [](auto& b) { b[50] = 4; })},
        {"no image data", std::vector<uint8_t>(good.begin(), good.begin() + 49)},
        {"row table cut short", std::vector<uint8_t>(good.begin(), good.begin() + 55)},
        {"row length past the end", with(good, [](auto& b) { b[51] = 0x40; })},
        {"PackBits row longer than its length says", with(good, [](auto& b) { b[52] = 1; })},
        {"raw data one byte short", with(good, [](auto& b) { b[50] = 0; b.resize(51 + 11); })},
        {"ZIP data cut short", std::vector<uint8_t>(zipped.begin(), zipped.end() - 6)},
        {"ZIP data damaged", with(zipped, [](auto& b) { b[51] ^= 0xFF; })},
        {"indexed without a palette", with(good, [](auto& b) { b[25] = 2; b[13] = 1; })},
    };
    // Every case must be refused by the memory decoder.
    for (const auto& broken : cases) {
        SCOPED_TRACE(broken.fault);
        expectMemoryDecodeFails(kFormatPsd, broken.bytes);
    }
}

// --- Fixtures against oiiotool -------------------------------------------------------------

struct FixtureCase {
    // Also serves as the test name suffix, through INSTANTIATE_TEST_SUITE_P below.
    const char* name;
    // Command template handed to fixtureCommand together with the document's path; the command
    // writes the document through ImageMagick.
    const char* make;
    // Mode and depth are checked against header bytes 25 and 23 of the written document before any
    // decoding.
    int mode, depth, compression;
    // Whether oiiotool's decode must carry an alpha channel.
    bool alpha;
    int tolerance;  // oiiotool converts CMYK in floating point
    // Transparent documents: oiiotool and ImageMagick both change the merged colours of a
    // transparent document as they read it (neither gives back the picture it was made
    // from), so the reference is the source picture itself, through ImageMagick ($REF). A
    // grey document's source is ImageMagick's own grey conversion, which its PSD reader
    // gives back unchanged.
    const char* sourceReference;
};

const FixtureCase kFixtures[] = {
    {"rgb8_rle", "convert $BASE -compress RLE $OUT", 3, 8, 1, false, 0, nullptr},
    {"rgb8_raw", "convert $BASE -compress None $OUT", 3, 8, 0, false, 0, nullptr},
    {"rgba8_rle", "convert $ALPHA -compress RLE $OUT", 3, 8, 1, true, 0, "convert $ALPHA -depth 16 $REF"},
    {"rgba8_raw", "convert $ALPHA -compress None $OUT", 3, 8, 0, true, 0, "convert $ALPHA -depth 16 $REF"},
    {"rgb16_rle", "convert $BASE16 -depth 16 -compress RLE $OUT", 3, 16, 1, false, 0, nullptr},
    {"rgba16_raw", "convert $ALPHA16 -depth 16 -compress None $OUT", 3, 16, 0, true, 0, "convert $ALPHA16 -depth 16 $REF"},
    {"grey8_rle", "convert $BASE -type Grayscale -compress RLE $OUT", 1, 8, 1, false, 0, nullptr},
    {"grey8_alpha_raw", "convert $ALPHA -colorspace Gray -compress None $OUT", 1, 8, 0, true, 0,
     "convert '$OUT[0]' -depth 16 $REF"},
    {"grey16_rle", "convert $BASE16 -depth 16 -type Grayscale -compress RLE $OUT", 1, 16, 1, false, 0, nullptr},
    {"cmyk8_rle", "convert $BASE -colorspace CMYK -compress RLE $OUT", 4, 8, 1, false, 1, nullptr},
};

class PsdFixture : public ::testing::TestWithParam<FixtureCase> {};

// Three decodes are compared. readImage's result is checked against oiiotool's decode. For
// transparent cases, the ImageMagick source, written as a PAM file, replaces oiiotool's samples.
TEST_P(PsdFixture, MatchesOiiotool)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    const FixtureCase& fixture = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    std::string path = folder.file("a.psd");
    ASSERT_TRUE(run(fixtureCommand(fixture.make, path)));
    std::string pam = folder.file("reference.pam");
    // Built whether or not the case has a source reference, but run only when it has one.
    std::string referenceCommand =
        replaceAll(fixtureCommand(fixture.sourceReference ? fixture.sourceReference : "", path), "$REF", pam);
    std::vector<uint8_t> bytes = readBytes(path);
    // Byte 25 is the low byte of the colour mode, so at least 26 bytes are needed to check it.
    ASSERT_GE(bytes.size(), 26u);
    ASSERT_EQ(bytes[25], fixture.mode) << "fixture is not of the colour mode the case names";
    ASSERT_EQ(bytes[23], fixture.depth);

    OiioDecode reference;
    ASSERT_TRUE(decodeWithOiiotool(path, reference));
    if (fixture.sourceReference) {
        // 16-bit RGBA in a PAM file, top row first.
        ASSERT_TRUE(run(referenceCommand));
        std::vector<uint8_t> file = readBytes(pam);
        std::string start(file.begin(), file.begin() + std::ptrdiff_t(std::min<std::size_t>(file.size(), 200)));
        // ENDHDR and its newline take 7 bytes, so the samples start at end + 7. DEPTH 4 and MAXVAL
        // 65535 fix the layout at four samples of two big-endian bytes each. The data must then be
        // exactly width times height times 8 bytes.
        std::size_t end = start.find("ENDHDR\n");
        ASSERT_NE(end, std::string::npos);
        ASSERT_NE(start.find("DEPTH 4\n"), std::string::npos) << start;
        ASSERT_NE(start.find("MAXVAL 65535\n"), std::string::npos) << start;
        std::size_t count = std::size_t(reference.width) * reference.height * 4;
        ASSERT_EQ(file.size() - (end + 7), count * 2);
        // The reference now looks like a 16-bit RGBA decode, which the shift and the alpha rule
        // below rely on.
        reference.channels = 4;
        reference.type = "uint16";
        reference.samples.assign(count, 0.0);
        for (std::size_t i = 0; i < count; ++i)
            reference.samples[i] = file[end + 7 + 2 * i] << 8 | file[end + 7 + 2 * i + 1];
    }
    // 16-bit reference samples keep only their high byte, as the reader does. Example: 0xABCD
    // becomes 0xAB, while 8-bit references are used as they are.
    int shift = reference.type == "uint16" ? 8 : 0;
    int32_t width = 0, height = 0, channels = 0;
    ImageReadInfo info;
    PixelBlock pixels(readImage(path.c_str(), width, height, channels, 0, 1, nullptr, nullptr, &info));
    ASSERT_TRUE(pixels) << imageLastError();
    ASSERT_EQ(width, reference.width);
    ASSERT_EQ(height, reference.height);
    ASSERT_EQ(channels, 4);
    EXPECT_EQ(info.format, kFormatPsd);
    EXPECT_EQ(info.sourceBits, fixture.depth);
    // One or two reference channels mean grey; two or four mean the last channel is alpha.
    const bool grey = reference.channels <= 2;
    const bool referenceAlpha = reference.channels == 2 || reference.channels == 4;
    EXPECT_EQ(referenceAlpha, fixture.alpha);
    // The reference as RGBA: grey spread over the colour, an absent alpha opaque.
    std::vector<uint8_t> expected;
    // Grey references spread channel 0 over R, G and B, and A is 255 when the reference has no
    // alpha.
    for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) {
        const double* theirs = &reference.samples[i * std::size_t(reference.channels)];
        for (int c = 0; c < 3; ++c)
            expected.push_back(uint8_t(int(theirs[grey && !fixture.sourceReference ? 0 : c]) >> shift));
        expected.push_back(referenceAlpha ? uint8_t(int(theirs[reference.channels - 1]) >> shift) : 255);
    }
    // The reader's pixels are taken bottom row first and the reference top row first. CMYK cases
    // may differ by 1 per sample.
    EXPECT_TRUE(samePixels(bottomRowFirst(pixels.get(), width, height, 4), topRowFirst(expected, width, height, 4),
                           fixture.tolerance));
}

// Each instance is named after its fixture, for example Earth/PsdFixture.MatchesOiiotool/rgb8_rle.
INSTANTIATE_TEST_SUITE_P(Earth, PsdFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

}  // namespace
