// The DPX reader and the shared Y'CbCr row conversion: decodes against oiiotool on fixtures
// made from the Earth picture, hand-made frames with known values, a round trip through an
// independent RGB to Y'CbCr converter, and broken files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "tests/fixtures/shared_fixtures.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// Header size the fixtures use. makeDpx writes it as the pixel offset at byte 4 and appends the
// data right after, so pixel rows start at byte 2048 unless a test overwrites that offset.
constexpr std::size_t kDpxHeaderBytes = 2048;

// A DPX file: the header fields the reader looks at, in the chosen byte order, then `data`.
struct DpxFields {
    // Defaults give a big-endian 2 x 1 frame with descriptor 50 at 8 bits and 6 data bytes. Tests
    // change only the fields they need, using designated initializers.
    bool bigEndian = true;
    uint32_t width = 2;
    uint32_t height = 1;
    // In these tests, descriptor 50 is three-channel RGB (the queried channel count is 3), 51 is
    // RGBA (4), and 100 is Y'CbCr (isYuv comes back 1).
    uint8_t descriptor = 50;
    uint8_t bits = 8;
    // Written at byte 812. The LinePadding cases show which values the reader accepts: 0,
    // 0xFFFFFFFF and 0x80000000 are accepted, while 1 and 4 are refused.
    uint32_t linePadding = 0;
    // Written at byte 1920. The reader returns it as info.timeCode, read as a signed 32-bit value,
    // so 0xFFFFFFFE comes back as -2.
    uint32_t timeCode = 0;
};

// Also used for 10-bit data words, so a test can store the same word values in either byte order.
void put32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value, bool big)
{
    if (big)
        putBig32(bytes, at, value);
    else
        putLittle32(bytes, at, value);
}

// Every header byte that is not set here stays zero, so orientation, encoding and the other unset
// fields are zero in every fixture. The data is appended unchanged, so its byte order is the
// caller's job.
std::vector<uint8_t> makeDpx(const DpxFields& fields, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> bytes(kDpxHeaderBytes, 0);
    // The magic alone tells the reader the byte order. The BrokenFiles case that swaps only the
    // magic, leaving big-endian fields, is refused.
    const char* magic = fields.bigEndian ? "SDPX" : "XPDS";
    std::copy(magic, magic + 4, bytes.begin());
    put32(bytes, 4, uint32_t(kDpxHeaderBytes), fields.bigEndian);
    put32(bytes, 772, fields.width, fields.bigEndian);
    put32(bytes, 776, fields.height, fields.bigEndian);
    // Descriptor and bit size are single bytes, so they need no byte order.
    bytes[800] = fields.descriptor;
    bytes[803] = fields.bits;
    put32(bytes, 812, fields.linePadding, fields.bigEndian);
    put32(bytes, 1920, fields.timeCode, fields.bigEndian);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Copies the first pixel's four bytes. The caller must point at a block of at least four bytes.
std::vector<uint8_t> rgbaOf(const uint8_t* pixel)
{
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

// --- Against oiiotool --------------------------------------------------------------------

struct ReferenceCase {
    const char* name;
    // The command is run through the shell once fillIn has put quoted paths in place of the
    // placeholders.
    const char* make;      // $BASE / $ALPHA: the shared Earth pictures; $OUT: the fixture
    // Checked against the first four bytes, so a tool that ignored the endian option fails the
    // case instead of silently testing the other order.
    const char* magic;     // the byte order the fixture must have
    int descriptor;
    int bits;
};

const ReferenceCase kReferenceCases[] = {
    {"rgb8_little", "oiiotool $BASE -d uint8 -o $OUT", "XPDS", 50, 8},
    {"rgb8_big", "oiiotool $BASE -d uint8 --attrib oiio:Endian big -o $OUT", "SDPX", 50, 8},
    {"rgba8_little", "oiiotool $ALPHA -d uint8 -o $OUT", "XPDS", 51, 8},
    {"rgba8_big", "oiiotool $ALPHA -d uint8 --attrib oiio:Endian big -o $OUT", "SDPX", 51, 8},
    {"rgb10_little", "oiiotool $BASE -d uint10 -o $OUT", "XPDS", 50, 10},
    {"rgb10_big", "oiiotool $BASE -d uint10 --attrib oiio:Endian big -o $OUT", "SDPX", 50, 10},
    {"rgb10_imagemagick", "convert $BASE -depth 10 $OUT", "SDPX", 50, 10},
};

// Lets GoogleTest print a failing parameter as its name rather than as raw struct bytes.
void PrintTo(const ReferenceCase& referenceCase, std::ostream* out)
{
    *out << referenceCase.name;
}

std::string fillIn(std::string command, const std::string& out)
{
    // Only these three placeholders are known. Any other text containing '$' is passed to the
    // shell unchanged.
    const std::pair<const char*, std::string> names[] = {
        {"$BASE", shared_fixtures::file("base.ppm")}, {"$ALPHA", shared_fixtures::file("alpha.png")}, {"$OUT", out}};
    for (const auto& [name, value] : names) {
        // Each match is replaced with the value in single quotes. The search then resumes from
        // inside the inserted text, so a placeholder repeated in the command is replaced at each
        // place it occurs.
        for (std::size_t at = command.find(name); at != std::string::npos; at = command.find(name, at + value.size()))
            command.replace(at, std::string(name).size(), "'" + value + "'");
    }
    return command;
}

class DpxReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(DpxReference, MatchesOiiotool)
{
    // The test fails rather than skips when the tools or the shared fixture folder are missing, so
    // a missing dependency cannot pass unnoticed.
    ASSERT_FALSE(!fixtureToolsAvailable() || shared_fixtures::folder().empty()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    const ReferenceCase& referenceCase = GetParam();
    ScratchFolder folder;
    std::string fixture = folder.file("earth.dpx");
    ASSERT_TRUE(run(fillIn(referenceCase.make, fixture)));
    std::vector<uint8_t> bytes = readBytes(fixture);
    // Needs more than 804 bytes so that bytes 800 and 803 are inside the file.
    ASSERT_GT(bytes.size(), 804u);
    // These three checks confirm the tool wrote the intended variant. Without them, two cases
    // could test the same layout.
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), referenceCase.magic) << "fixture in the wrong byte order";
    ASSERT_EQ(bytes[800], referenceCase.descriptor) << "fixture has the wrong descriptor";
    ASSERT_EQ(bytes[803], referenceCase.bits) << "fixture has the wrong bit size";

    int width = 0, height = 0;
    std::vector<uint8_t> reference;
    // The reference comes back top row first, always as RGBA.
    ASSERT_TRUE(oiiotoolRgba(fixture, width, height, reference));

    int32_t queriedWidth = 0, queriedHeight = 0, queriedChannels = 0;
    ASSERT_EQ(queryImageSize(fixture.c_str(), queriedWidth, queriedHeight, queriedChannels), 0) << imageLastError();
    EXPECT_EQ(queriedWidth, width);
    EXPECT_EQ(queriedHeight, height);
    // Only the size query reports three channels for RGB. Decoding below always gives four, with
    // alpha filled in.
    EXPECT_EQ(queriedChannels, referenceCase.descriptor == 50 ? 3 : 4);

    // The fixture's bytes are decoded through a copy in the scratch folder, not through the path
    // the tool wrote.
    DecodedFile decoded = decodeBytes(folder, "copy.dpx", bytes);
    ASSERT_TRUE(decoded.pixels) << imageLastError();
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, height);
    EXPECT_EQ(decoded.channels, 4);
    EXPECT_EQ(decoded.info.format, kFormatDpx);
    EXPECT_EQ(decoded.info.sourceBits, referenceCase.bits);
    EXPECT_EQ(decoded.info.isYuv, 0);
    // The reader stores the bottom row first. Each side is put into one row order before
    // comparing, so only sample values can differ.
    EXPECT_TRUE(samePixels(bottomRowFirst(decoded.pixels.get(), width, height, 4), topRowFirst(reference, width, height, 4)));
}

// The case name becomes the test's name, for example Earth/DpxReference.MatchesOiiotool/rgb8_big.
INSTANTIATE_TEST_SUITE_P(Earth, DpxReference, ::testing::ValuesIn(kReferenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Hand-made files ---------------------------------------------------------------------

TEST(Dpx, BothByteOrdersGiveTheSamePixels)
{
    ScratchFolder folder;
    // The same 3 x 2 picture is written in both byte orders at each bit size, and the two decodes
    // must match byte for byte.
    for (int bits : {8, 10}) {
        SCOPED_TRACE(bits);
        std::vector<uint8_t> pixels[2];
        for (bool big : {true, false}) {
            DpxFields fields{.bigEndian = big, .width = 3, .height = 2, .descriptor = 50, .bits = uint8_t(bits)};
            std::vector<uint8_t> data;
            for (uint32_t i = 0; i < 6; ++i) {
                if (bits == 8) {
                    for (uint32_t c = 0; c < 3; ++c)
                        data.push_back(uint8_t(i * 40 + c * 7));
                } else {
                    // Packs three 10-bit samples at bits 22, 12 and 2, leaving the low two bits
                    // zero. Pixel 0 holds 3, 1 and 1023. The largest value, 5 x 160 + 3 = 803,
                    // stays below 1024, so no sample spills into its neighbour.
                    uint32_t word = (i * 160 + 3) << 22 | (i * 100 + 1) << 12 | (1023 - i * 150) << 2;
                    data.resize(data.size() + 4);
                    // The word is written in the file's own byte order, so both files hold the
                    // same sample values.
                    put32(data, data.size() - 4, word, big);
                }
            }
            DecodedFile decoded = decodeBytes(folder, "order.dpx", makeDpx(fields, data));
            ASSERT_TRUE(decoded.pixels) << imageLastError();
            // Slot 0 holds the big-endian decode, slot 1 the little-endian one.
            pixels[big ? 0 : 1].assign(decoded.pixels.get(), decoded.pixels.get() + 6 * 4);
        }
        EXPECT_EQ(pixels[0], pixels[1]);
        // The first stored pixel is the top left one: the bottom row's start after one row.
        const uint8_t* topLeft = &pixels[0][3 * 4];
        // The first stored pixel at 10 bits holds 3, 1 and 1023, which come back as 0, 0 and 255.
        // At 8 bits it holds 0, 7 and 14 unchanged. Alpha is always 255.
        if (bits == 10)
            EXPECT_EQ(std::vector<uint8_t>(topLeft, topLeft + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
        else
            EXPECT_EQ(std::vector<uint8_t>(topLeft, topLeft + 4), (std::vector<uint8_t>{0, 7, 14, 255}));
    }
}

TEST(Dpx, ResultFields)
{
    ScratchFolder folder;
    struct Case {
        const char* what;
        DpxFields fields;
        std::vector<uint8_t> data;
        int sourceBits;
        int isYuv;
    };
    // Data sizes fit the default 2 x 1 frame: 6 bytes of 8-bit RGB, two 4-byte words at 10 bits,
    // and one four-sample group covering both Y'CbCr pixels.
    const Case cases[] = {
        {"8-bit RGB, big-endian", {.bigEndian = true, .timeCode = 0x01020304}, std::vector<uint8_t>(6, 9), 8, 0},
        {"10-bit RGB, little-endian", {.bigEndian = false, .bits = 10, .timeCode = 0x11223344}, std::vector<uint8_t>(8, 9), 10, 0},
        {"8-bit Y'CbCr", {.descriptor = 100, .timeCode = 0xFFFFFFFE}, {128, 235, 128, 16}, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedFile decoded = decodeBytes(folder, "fields.dpx", makeDpx(c.fields, c.data));
        ASSERT_TRUE(decoded.pixels) << imageLastError();
        EXPECT_EQ(decoded.info.timeCode, int32_t(c.fields.timeCode));
        EXPECT_EQ(decoded.info.sourceBits, c.sourceBits);
        EXPECT_EQ(decoded.info.isYuv, c.isYuv);
        EXPECT_EQ(decoded.channels, 4);
    }
}

TEST(Dpx, LinePadding)
{
    ScratchFolder folder;
    const struct {
        uint32_t padding;
        bool accepted;
    } cases[] = {{0, true}, {0xFFFFFFFF, true}, {0x80000000, true}, {4, false}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.padding);
        DecodedFile decoded = decodeBytes(folder, "pad.dpx", makeDpx({.linePadding = c.padding}, std::vector<uint8_t>(6, 1)));
        EXPECT_EQ(bool(decoded.pixels), c.accepted) << imageLastError();
    }
}

// 8-bit RGBA pixels are four bytes R, G, B, A in either byte order.
TEST(Dpx, RgbaSampleOrder)
{
    ScratchFolder folder;
    for (bool big : {true, false}) {
        // A single RGBA pixel. The four bytes must come back in file order whichever magic the
        // header has.
        DecodedFile decoded =
            decodeBytes(folder, "rgba.dpx", makeDpx({.bigEndian = big, .width = 1, .descriptor = 51}, {10, 20, 30, 40}));
        ASSERT_TRUE(decoded.pixels) << imageLastError();
        EXPECT_EQ(rgbaOf(decoded.pixels.get()), (std::vector<uint8_t>{10, 20, 30, 40}));
    }
}

// A gzip-compressed DPX is read from the inflated bytes, into a caller's block or into one
// the library sizes from the inflated header.
TEST(Dpx, GzipCompressedFrame)
{
    ScratchFolder folder;
    std::vector<uint8_t> dpx = makeDpx({.width = 2, .height = 1, .timeCode = 5}, {1, 2, 3, 4, 5, 6});
    std::string path = folder.file("pic.dpx.gz");
    // zlib writes the frame gzip-compressed under a .gz name, and readImage is given that path.
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, dpx.data(), unsigned(dpx.size())), int(dpx.size()));
    ASSERT_EQ(gzclose(out), Z_OK);

    // Room for the two RGBA pixels plus 64 spare bytes filled with 0xEE.
    std::vector<uint8_t> block(2 * 4 + 64, 0xEE);
    int32_t width = 0, height = 0, channels = 0;
    ImageReadInfo info;
    // When given a block, readImage returns that same pointer on success.
    ASSERT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, block.data(), nullptr, &info), block.data())
        << imageLastError();
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(info.format, kFormatDpx);
    EXPECT_EQ(info.timeCode, 5);
    // The three RGB bytes of each pixel gain an alpha of 255.
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 8), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
    // With a null block, the library allocates the pixels itself and PixelBlock owns the result.
    PixelBlock allocated(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
    ASSERT_TRUE(allocated) << imageLastError();
    EXPECT_EQ(std::vector<uint8_t>(allocated.get(), allocated.get() + 8), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

// --- Y'CbCr ------------------------------------------------------------------------------

TEST(DpxYcbcr, WorkedValues)
{
    ScratchFolder folder;
    struct Case {
        const char* what;
        uint32_t width;
        int bits;
        std::vector<uint16_t> samples;  // the first group
        std::vector<uint8_t> first, second;
    };
    const Case cases[] = {
        // 219 x 76284 = 16706196 lies below the clamp and shifts down to 254.
        {"8-bit white then black", 2, 8, {128, 235, 128, 16}, {254, 254, 254, 255}, {0, 0, 0, 255}},
        {"10-bit white then black", 6, 10, {512, 940, 512, 64}, {254, 254, 254, 255}, {0, 0, 0, 255}},
        // Standard definition: R = 127 x 104595 = 13283565 >> 16 = 202; G below 0 clamps to 0;
        // B = 0.
        {"8-bit full red difference, standard definition", 720, 8, {128, 16, 255, 16}, {202, 0, 0, 255}, {202, 0, 0, 255}},
        // High definition: R = 127 x 117506 = 14923262 >> 16 = 227.
        {"8-bit full red difference, high definition", 722, 8, {128, 16, 255, 16}, {227, 0, 0, 255}, {227, 0, 0, 255}},
        // B = 127 x 138609 = 17603343, clamped to 0xFF0000 -> 255 (high definition);
        // G = -(13959 x 127) < 0 -> 0.
        {"8-bit full blue difference, high definition", 1920, 8, {255, 16, 128, 16}, {0, 0, 255, 255}, {0, 0, 255, 255}},
        // Standard definition: B = 127 x 132252 = 16796004 -> clamped to 255.
        {"8-bit full blue difference, standard definition", 2, 8, {255, 16, 128, 16}, {0, 0, 255, 255}, {0, 0, 255, 255}},
        // Mid grey with a green push: Y 126 -> 110 x 76284 = 8391240; Cb' = Cr' = -64:
        // G = 8391240 + 64 x (25625 + 53281) = 13441224 >> 16 = 205; R = 8391240 - 64 x 104595
        // = 1697160 >> 16 = 25; B = 8391240 - 64 x 132252 = -72888 -> 0.
        {"8-bit green, standard definition", 2, 8, {64, 126, 64, 126}, {25, 205, 0, 255}, {25, 205, 0, 255}},
        // The same at 10 bits: samples x 4, clamp 0x3FF0000, >> 18; G = (440 x 76284 + 256 x
        // 78906) >> 18 = 53764896 >> 18 = 205.
        {"10-bit green, standard definition", 6, 10, {256, 504, 256, 504}, {25, 205, 0, 255}, {25, 205, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> samples;
        // Each group covers two pixels, so repeating it width / 2 times fills exactly one row.
        for (uint32_t pair = 0; pair < c.width / 2; ++pair)
            samples.insert(samples.end(), c.samples.begin(), c.samples.end());
        // 10-bit rows are packed in groups that need a width that is a multiple of 6. BrokenFiles
        // shows that width 8 is refused.
        if (c.bits == 10 && c.width % 6 != 0)
            FAIL() << "case needs a multiple of 6";
        // The header's byte order does not reach the samples: 10-bit words are big-endian
        // in a little-endian file too.
        for (bool big : {true, false}) {
            SCOPED_TRACE(big ? "big-endian header" : "little-endian header");
            DpxFields fields{.bigEndian = big, .width = c.width, .descriptor = 100, .bits = uint8_t(c.bits)};
            // packYcbcrSamples is the same packing the RowLengths cases check byte for byte.
            DecodedFile decoded = decodeBytes(folder, "yuv.dpx", makeDpx(fields, packYcbcrSamples(samples, c.bits)));
            ASSERT_TRUE(decoded.pixels) << imageLastError();
            EXPECT_EQ(decoded.info.isYuv, 1);
            EXPECT_EQ(rgbaOf(decoded.pixels.get()), c.first);
            EXPECT_EQ(rgbaOf(decoded.pixels.get() + 4), c.second);
        }
    }
}

TEST(DpxYcbcr, RowLengthsAndMatrixByWidth)
{
    ScratchFolder folder;
    // Full red difference: the matrices give 227 (high definition) and 202 (standard).
    const struct {
        uint32_t width;
        int bits;
        std::size_t rowBytes;
        uint8_t red;
    } cases[] = {{1920, 10, 5120, 227}, {720, 10, 1920, 202}, {1920, 8, 3840, 227}, {720, 8, 1440, 202},
                 {726, 10, 1936, 227}, {6, 10, 16, 202}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " pixels at " + std::to_string(c.bits) + " bits");
        std::vector<uint16_t> samples;
        uint16_t scale = c.bits == 10 ? 4 : 1;
        // width / 2 x 2 groups give two rows of two pixels per group.
        for (uint32_t pair = 0; pair < c.width / 2 * 2; ++pair)  // two rows
            samples.insert(samples.end(), {uint16_t(128 * scale), uint16_t(16 * scale), uint16_t(255 * scale), uint16_t(16 * scale)});
        std::vector<uint8_t> data = packYcbcrSamples(samples, c.bits);
        ASSERT_EQ(data.size(), c.rowBytes * 2);
        DpxFields fields{.width = c.width, .height = 2, .descriptor = 100, .bits = uint8_t(c.bits)};
        DecodedFile decoded = decodeBytes(folder, "rows.dpx", makeDpx(fields, data));
        ASSERT_TRUE(decoded.pixels) << imageLastError();
        // Checks the first pixel, the last pixel of the first row and the last pixel of the second
        // row, so every row is decoded with the same matrix.
        for (std::size_t x : {std::size_t(0), std::size_t(c.width - 1), std::size_t(c.width * 2 - 1)})
            EXPECT_EQ(decoded.pixels.get()[x * 4], c.red) << "pixel " << x;
        // One byte short of the second row.
        data.pop_back();
        // The size check must cover the last row, not only the first.
        expectRefused(folder, "short.dpx", makeDpx(fields, data), "last row one byte short");
    }
}

// RGB -> Y'CbCr by an independent floating-point converter -> the reader: back within the
// rounding of the two sides.
TEST(DpxYcbcr, RoundTripFromRgb)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick and " << kEarthPicture;
    ScratchFolder folder;
    for (int width : {120, 726}) {
        for (int bits : {8, 10}) {
            SCOPED_TRACE(std::to_string(width) + " pixels at " + std::to_string(bits) + " bits");
            const int height = 9;
            // Nine rows keep the fixture small. The bytes are three per pixel, as checked below.
            std::vector<uint8_t> rgb = earthRgb(folder, width, height, true);
            ASSERT_EQ(rgb.size(), std::size_t(width) * height * 3);
            // The converter picks its matrix by the same width > 720 rule, so both sides use the
            // same coefficients.
            std::vector<uint8_t> data = packYcbcrSamples(ycbcrFromRgb(rgb, width, height, width > 720, bits), bits);
            DpxFields fields{.width = uint32_t(width), .height = uint32_t(height), .descriptor = 100, .bits = uint8_t(bits)};
            DecodedFile decoded = decodeBytes(folder, "trip.dpx", makeDpx(fields, data));
            ASSERT_TRUE(decoded.pixels) << imageLastError();
            // The reader's 16.16 scale is a little below 255 / 219 and truncates: white comes
            // back as 254. Quantizing chroma adds about one step more. Alpha is opaque.
            EXPECT_TRUE(samePixels(bottomRowFirst(decoded.pixels.get(), width, height, 4),
                                   topRowFirst(opaqueRgba(rgb), width, height, 4), SampleTolerance(3, 0)));
        }
    }
}

// --- Broken files ------------------------------------------------------------------------

TEST(Dpx, BrokenFiles)
{
    ScratchFolder folder;
    // A big-endian 3 x 2 RGB frame with exactly 18 data bytes. Every change below starts from it.
    const std::vector<uint8_t> good = makeDpx({.width = 3, .height = 2}, std::vector<uint8_t>(18, 7));
    // The unchanged frame must decode, so each refusal below comes from its one change alone.
    ASSERT_TRUE(decodeBytes(folder, "good.dpx", good).pixels) << imageLastError();
    // Copies the good frame before changing it, so no case affects another.
    auto with = [&](std::function<void(std::vector<uint8_t>&)> change) {
        std::vector<uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    // Builds a fresh header around dataBytes bytes of 5s. It is used where a field changes how
    // long rows must be.
    auto made = [](DpxFields fields, std::size_t dataBytes) { return makeDpx(fields, std::vector<uint8_t>(dataBytes, 5)); };
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"zero-length file", {}},
        {"only the magic", {'S', 'D', 'P', 'X'}},
        {"header cut before the time code", with([](auto& b) { b.resize(1922); })},
        {"bad magic", with([](auto& b) { b[0] = 'X'; })},
        {"signed data", with([](auto& b) { b[783] = 1; })},
        {"descriptor 52 (ABGR)", with([](auto& b) { b[800] = 52; })},
        {"descriptor 6 (luma only)", with([](auto& b) { b[800] = 6; })},
        {"end-of-line padding 4", with([](auto& b) { putBig32(b, 812, 4); })},
        {"run-length encoding", with([](auto& b) { b[807] = 1; })},
        {"10-bit RGBA", made({.width = 1, .descriptor = 51, .bits = 10}, 64)},
        {"12 bits", made({.width = 1, .bits = 12}, 64)},
        {"16 bits", made({.width = 1, .bits = 16}, 64)},
        {"zero width", with([](auto& b) { putBig32(b, 772, 0); })},
        {"zero height", with([](auto& b) { putBig32(b, 776, 0); })},
        {"width above 65535", with([](auto& b) { putBig32(b, 772, 65536); })},
        {"width of 2^32 - 1", with([](auto& b) { putBig32(b, 772, 0xFFFFFFFF); })},
        {"60000 x 60000 claimed by a small file", with([](auto& b) { putBig32(b, 772, 60000); putBig32(b, 776, 60000); })},
        {"one row more than the file holds", with([](auto& b) { putBig32(b, 776, 3); })},
        {"last row one byte short", with([](auto& b) { b.pop_back(); })},
        {"pixel offset past the end", with([&](auto& b) { putBig32(b, 4, uint32_t(good.size() + 1)); })},
        {"pixel offset of 2^32 - 1", with([](auto& b) { putBig32(b, 4, 0xFFFFFFFF); })},
        // Pixel rows that would start inside the header show the header's bytes as pixels.
        {"pixel offset 0", with([](auto& b) { putBig32(b, 4, 0); })},
        {"pixel offset 2047, one byte inside the header", with([](auto& b) { putBig32(b, 4, 2047); })},
        {"little-endian fields read as big-endian", with([](auto& b) { std::copy_n("XPDS", 4, b.begin()); })},
        {"8-bit Y'CbCr of odd width", made({.width = 3, .descriptor = 100}, 64)},
        {"10-bit Y'CbCr of width 8 (not a multiple of 6)", made({.width = 8, .descriptor = 100, .bits = 10}, 64)},
        {"10-bit Y'CbCr of width 1280", made({.width = 1280, .descriptor = 100, .bits = 10}, 3416)},
        {"10-bit RGB row one word short", made({.width = 4, .bits = 10}, 12)},
        {"8-bit RGBA row one byte short", made({.width = 2, .descriptor = 51}, 7)},
    };
    // Every case is expected to be refused.
    for (const auto& [fault, bytes] : cases)
        expectRefused(folder, "broken.dpx", bytes, fault);
}

}  // namespace
