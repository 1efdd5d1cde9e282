// The Radiance HDR reader: the Earth picture through ImageMagick (run-length scan lines) and
// rewritten here in the flat form and both row orders, against oiiotool's values with the
// exposure, tone curve and gamma computed here; hand-made files for each rule; broken files.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "tests/fixtures/shared_fixtures.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// Turns a string into its bytes with no terminating zero, so text pieces can be joined to binary
// pixel data.
std::vector<uint8_t> text(const std::string& value)
{
    return std::vector<uint8_t>(value.begin(), value.end());
}

// Takes `a` by value and appends `b`, so chains such as header(...) + pixels(...) build a whole
// file from left to right.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes a magic line, a format line, the empty line that ends the header, then the given
// resolution line with its line feed; the pixel bytes follow straight after.
std::vector<uint8_t> header(const std::string& resolution)
{
    return text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + resolution + "\n");
}

// `count` copies of one pixel.
std::vector<uint8_t> pixels(std::size_t count, std::vector<uint8_t> rgbe)
{
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < count; ++i)
        out.insert(out.end(), rgbe.begin(), rgbe.end());
    return out;
}

// The expected 8-bit value of a mantissa and exponent for the tone settings.
uint8_t toneMapped(int mantissa, int exponent, int toneMode, double exposure)
{
    // An exponent byte of 0 means black whatever the mantissa is; the reader is expected to do the
    // same.
    if (exponent == 0)
        return 0;
    // The pixel value is (mantissa + 0.5) x 2^(exponent - 136), scaled by 2^exposure. Mantissa 128
    // and exponent 128 give 128.5 / 256 = 0.50195.
    double value = (mantissa + 0.5) * std::ldexp(1.0, exponent - 136) * std::pow(2.0, exposure);
    // Every mode except 2 applies the curve 1 - exp(-sqrt(2) x value), so mode 7 behaves like mode
    // 0. From 0.50195 this gives 1 - exp(-0.70988) = 0.5083.
    if (toneMode != 2)
        value = 1.0 - std::exp(-std::sqrt(2.0) * value);
    // Every mode except 1 applies gamma 1/2.2: 0.5083 becomes 0.7352, and 0.7352 x 255 = 187.5,
    // which is the 187 expected in ToneSettings.
    if (toneMode != 1)
        value = std::pow(value, 1.0 / 2.2);
    value *= 255.0;
    // Clamps, then truncates rather than rounds. Gamma alone on 0.50195 gives 186.4, which becomes
    // 186.
    return uint8_t(std::clamp(value, 0.0, 255.0));
}

struct Decoded {
    bool ok = false;
    int32_t width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
};

// Decodes HDR bytes from memory with the given tone mode and exposure. ok records whether any
// pixel block came back.
Decoded decode(const std::vector<uint8_t>& bytes, int32_t toneMode = 0, float exposure = 0)
{
    Decoded result;
    ImageReadInfo info;
    info.toneMode = toneMode;
    info.exposure = exposure;
    PixelBlock block(decodeImageFromMemory(kFormatHdr, bytes, result.width, result.height, result.channels, 0,
                                           nullptr, 0, &info));
    result.ok = block != nullptr;
    // Copies width x height x 4 bytes, assuming four bytes per pixel; the tests also check that
    // channels is 4.
    if (block)
        result.pixels.assign(block.get(), block.get() + std::size_t(result.width) * result.height * 4);
    return result;
}

// --- Hand-made files -----------------------------------------------------------------------

TEST(HdrReader, ToneSettings)
{
    // One pixel with mantissas 128 and exponent 128. The expected bytes in the table below are
    // those worked out in toneMapped.
    const std::vector<uint8_t> grey = header("-Y 1 +X 1") + std::vector<uint8_t>{128, 128, 128, 128};
    const struct {
        const char* rule;
        std::vector<uint8_t> file;
        int32_t toneMode;
        float exposure;
        uint8_t expected;
    } cases[] = {
        {"tone curve and gamma", grey, 0, 0, 187},
        {"gamma only", grey, 2, 0, 186},
        {"tone curve only", grey, 1, 0, 129},
        {"other modes act like 0", grey, 7, 0, 187},
        {"one stop up", grey, 2, 1, 255},
        {"one stop down, gamma only", grey, 2, -1, 136},
        {"exponent 0 is black", header("-Y 1 +X 1") + std::vector<uint8_t>{200, 200, 200, 0}, 0, 0, 0},
    };
    for (const auto& tone : cases) {
        SCOPED_TRACE(tone.rule);
        Decoded decoded = decode(tone.file, tone.toneMode, tone.exposure);
        ASSERT_TRUE(decoded.ok) << imageLastError();
        EXPECT_EQ(decoded.channels, 4);
        EXPECT_EQ(decoded.pixels, (std::vector<uint8_t>{tone.expected, tone.expected, tone.expected, 255}));
    }
}

// The reader's arithmetic for one mantissa, step by step in single precision as it does it
// per pixel: scale, tone curve, gamma, then 255 times and cut to a byte.
uint8_t perPixelArithmetic(int mantissa, int exponent, int32_t toneMode, float exposure)
{
    // Keeps the order and the float rounding of each step so that the comparison below can require
    // equal bytes, not bytes one step apart.
    if (exponent == 0)
        return 0;
    // The exposure factor is computed in double and only then narrowed to float.
    const float scale = float(std::pow(2.0, double(exposure)));
    float value = std::ldexp(1.0f, exponent - 136) * scale * (float(mantissa) + 0.5f);
    if (toneMode != 2)
        value = 1.0f - std::exp(-1.4142135f * value);
    if (toneMode != 1)
        value = std::pow(value, 0.45454544f);
    value *= 255.0f;
    // A value that is not above zero, including NaN, gives 0.
    if (!(value > 0.0f))
        return 0;
    // Values of 255 or more saturate; smaller ones are truncated.
    return value >= 255.0f ? 255 : uint8_t(value);
}

// Every (exponent, mantissa) pair, through whatever shortcut the reader takes, gives exactly
// the bytes of the per-pixel arithmetic: a 256 x 256 picture whose row is the exponent and
// whose column the mantissa (of red; green and blue run the other way and scrambled), stored
// in the run-length form, which has no repeat markers, under several tone settings.
TEST(HdrReader, EveryExponentAndMantissaAsThePerPixelArithmeticGivesThem)
{
    // Each scan line starts with 2, 2, 1, 0, the run-length mark followed by the width as 1 x 256
    // + 0 = 256.
    constexpr int kSide = 256;
    std::vector<uint8_t> file = header("-Y 256 +X 256");
    // Red is x and green is 255 - x. Blue is (37x + 11) mod 256, which visits every value 0..255
    // once per row because 37 is odd.
    const auto mantissas = [](int x) {
        return std::array<uint8_t, 3>{uint8_t(x), uint8_t(255 - x), uint8_t((x * 37 + 11) & 255)};
    };
    for (int exponent = 0; exponent < kSide; ++exponent) {
        file.insert(file.end(), {2, 2, 1, 0});
        for (int component = 0; component < 4; ++component) {
            for (int start = 0; start < kSide; start += 128) {
                // A code of 128 or less introduces that many literal bytes. Two codes of 128 cover
                // the 256 columns of each component, and the fourth component repeats the row's
                // exponent.
                file.push_back(128);  // 128 literal bytes
                for (int x = start; x < start + 128; ++x)
                    file.push_back(component < 3 ? mantissas(x)[std::size_t(component)] : uint8_t(exponent));
            }
        }
    }
    const struct {
        int32_t toneMode;
        float exposure;
    } settings[] = {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {0, -3.0f}, {2, 2.5f}, {1, 7.25f}, {0, -20.0f}};
    for (const auto& setting : settings) {
        SCOPED_TRACE("tone mode " + std::to_string(setting.toneMode) + ", exposure " +
                     std::to_string(setting.exposure));
        Decoded decoded = decode(file, setting.toneMode, setting.exposure);
        ASSERT_TRUE(decoded.ok) << imageLastError();
        ASSERT_EQ(decoded.width, kSide);
        ASSERT_EQ(decoded.height, kSide);
        // Row `exponent` from the top, column x: the mantissas of x scaled by 2^exponent.
        std::vector<uint8_t> expected;
        // Row 0 has exponent 0, so every pixel in it must come out black.
        for (int exponent = 0; exponent < kSide; ++exponent) {
            for (int x = 0; x < kSide; ++x) {
                for (int c = 0; c < 3; ++c)
                    expected.push_back(
                        perPixelArithmetic(mantissas(x)[std::size_t(c)], exponent, setting.toneMode, setting.exposure));
                expected.push_back(255);
            }
        }
        // The decoded buffer holds the bottom row first; ScanLineRules shows this with its -Y
        // case, where line A comes back last. The expected rows are laid out top row first, and
        // both are brought into one order before they are compared.
        EXPECT_TRUE(samePixels(bottomRowFirst(decoded.pixels.data(), kSide, kSide, 4), topRowFirst(expected, kSide, kSide, 4)));
    }
}

TEST(HdrReader, ScanLineRules)
{
    // Two scan lines of 8 pixels: A then B, told apart by their exponent (0 is black).
    const std::vector<uint8_t> lineA = pixels(8, {128, 128, 128, 128});
    // Exponent 0 makes line B decode to black, so the output order of the two lines can be read
    // from the pixels.
    const std::vector<uint8_t> lineB = pixels(8, {128, 128, 128, 0});
    // 187 is the value of mantissa 128 and exponent 128 with the default tone settings.
    const std::vector<uint8_t> rowA = pixels(8, {187, 187, 187, 255});
    const std::vector<uint8_t> rowB = pixels(8, {0, 0, 0, 255});
    // The new form of line A: 2, 2, 0, 8, then per component a run of 8.
    const std::vector<uint8_t> newA = {2, 2, 0, 8, 136, 128, 136, 128, 136, 128, 136, 128};
    // New form with literals: R as literals, G, B, E as runs.
    const std::vector<uint8_t> newLiterals = {2, 2, 0, 8, 8, 128, 128, 128, 128, 128, 128, 128, 128,
                                              136, 128, 136, 128, 4, 128, 128, 128, 128, 0, 132, 128};
    // A -Y file returns its first line last in the buffer, and +Y returns it first. In the third
    // case, "-X 2 -Y 8" still reads as height 2 and width 8, with the leading '-' choosing -Y
    // order.
    const struct {
        const char* rule;
        std::vector<uint8_t> file;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"-Y stores the first line at the top", header("-Y 2 +X 8") + lineA + lineB, rowB + rowA},
        {"+Y stores the first line at the bottom", header("+Y 2 +X 8") + lineA + lineB, rowA + rowB},
        {"only the first character of the first token counts", header("-X 2 -Y 8") + lineA + lineB, rowB + rowA},
        {"new run-length form", header("-Y 2 +X 8") + newA + lineB, rowB + rowA},
        {"new form with literals and an empty literal", header("+Y 1 +X 8") + newLiterals, rowA},
        {"old-form repeat marker", header("+Y 1 +X 8") + pixels(1, {128, 128, 128, 128}) + pixels(1, {1, 1, 1, 7}), rowA},
        {"consecutive repeat markers shift by 8",
         header("+Y 1 +X 258") + pixels(1, {128, 128, 128, 128}) + pixels(1, {1, 1, 1, 1}) + pixels(1, {1, 1, 1, 1}),
         pixels(258, {187, 187, 187, 255})},
        {"a 4-wide picture is always the old form", header("+Y 1 +X 4") + pixels(4, {2, 2, 0, 128}),
         pixels(4, {toneMapped(2, 128, 0, 0), toneMapped(2, 128, 0, 0), toneMapped(0, 128, 0, 0), 255})},
        {"carriage returns end header lines too", text("#?RGBE\r\n\n+Y 1 +X 1\r\n") + pixels(1, {128, 128, 128, 128}),
         pixels(1, {187, 187, 187, 255})},
    };
    for (const auto& rule : cases) {
        SCOPED_TRACE(rule.rule);
        Decoded decoded = decode(rule.file);
        ASSERT_TRUE(decoded.ok) << imageLastError();
        EXPECT_EQ(decoded.pixels, rule.expected);
    }
}

// The header's empty line must end no later than byte 255; one byte later and both decoding and
// the size query fail.
TEST(HdrReader, HeaderLimits)
{
    // The empty line ends at byte 255 at the latest.
    auto padded = [](std::size_t emptyLineEnd) {
        // The prefix is 12 bytes, and the comment fills the rest, so the first line feed lands at
        // emptyLineEnd - 1 and the empty line's line feed at emptyLineEnd. For 255 that is 242
        // 'x's.
        std::string start = "#?RADIANCE\n#";
        std::string comment(emptyLineEnd - start.size() - 1, 'x');
        return text(start + comment + "\n\n+Y 1 +X 1\n") + pixels(1, {128, 128, 128, 128});
    };
    PictureSize size;
    EXPECT_EQ(padded(255)[255], '\n');
    EXPECT_TRUE(decode(padded(255)).ok) << imageLastError();
    EXPECT_TRUE(queryImageSizeFromMemory(kFormatHdr, padded(255), 0, size));
    EXPECT_FALSE(decode(padded(256)).ok);
    EXPECT_FALSE(decode(padded(300)).ok);
    EXPECT_FALSE(queryImageSizeFromMemory(kFormatHdr, padded(300), 0, size));
    // The size query reads width and height from the resolution line and reports 4 channels.
    EXPECT_TRUE(queryImageSizeFromMemory(kFormatHdr, header("-Y 3 +X 5") + pixels(15, {1, 2, 3, 4}), 0, size));
    EXPECT_EQ(size.width, 5);
    EXPECT_EQ(size.height, 3);
    EXPECT_EQ(size.channels, 4);
}

// Each entry is a file that must be rejected: a bad header, an impossible size, truncated data, or
// counts that run past the scan line.
TEST(HdrReader, BrokenFilesFailCleanly)
{
    // A single valid pixel is used as filler so that each case breaks exactly one rule.
    const std::vector<uint8_t> one = pixels(1, {128, 128, 128, 128});
    const struct {
        const char* fault;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty file", {}},
        {"no magic", text("#?SOMETHING\n\n+Y 1 +X 1\n") + one},
        {"magic only after a zero byte", std::vector<uint8_t>{'#', 0} + text("\n\n+Y 1 +X 1\n#?RADIANCE") + one},
        {"no empty line", text("#?RADIANCE\n+Y 1 +X 1\n") + one},
        {"resolution line without a line feed", text("#?RADIANCE\n\n+Y 1 +X 1")},
        {"resolution line of three tokens", header("+Y 1 +X") + one},
        {"negative width", header("+Y 1 +X -1") + one},
        {"zero height", header("+Y 0 +X 1") + one},
        {"width above 65535", header("+Y 1 +X 70000") + one},
        {"40000 x 40000 claimed by a 50-byte file", header("+Y 40000 +X 40000") + one},
        {"scan line cut short", header("+Y 1 +X 2") + one},
        {"one scan line missing", header("+Y 2 +X 1") + one + std::vector<uint8_t>{9, 9, 9}},
        {"repeat marker starts a scan line", header("+Y 1 +X 2") + pixels(2, {1, 1, 1, 1})},
        {"repeat past the end of the scan line", header("+Y 1 +X 2") + one + pixels(1, {1, 1, 1, 2})},
        {"shifted repeat past the end", header("+Y 1 +X 300") + one + pixels(1, {1, 1, 1, 1}) + pixels(1, {1, 1, 1, 2})},
        {"new form states another width", header("+Y 1 +X 8") + std::vector<uint8_t>{2, 2, 0, 9, 136, 1, 136, 1, 136, 1, 136, 1}},
        {"flat line starting with a red mantissa of 2, taken for the run-length form",
         header("+Y 1 +X 8") + pixels(8, {2, 50, 60, 128})},
        {"new-form run past the line", header("+Y 1 +X 8") + std::vector<uint8_t>{2, 2, 0, 8, 137, 1, 136, 1, 136, 1, 136, 1}},
        {"new-form literal past the line", header("+Y 1 +X 8") + std::vector<uint8_t>{2, 2, 0, 8, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"new-form line cut short", header("+Y 1 +X 8") + std::vector<uint8_t>{2, 2, 0, 8, 136, 1, 136, 1, 136}},
        {"new-form literal cut short", header("+Y 1 +X 8") + std::vector<uint8_t>{2, 2, 0, 8, 136, 1, 136, 1, 136, 1, 8, 1, 2}},
    };
    // Decoding from memory must fail for each case.
    for (const auto& broken : cases) {
        SCOPED_TRACE(broken.fault);
        expectMemoryDecodeFails(kFormatHdr, broken.bytes);
    }
}

// --- Fixtures against oiiotool -------------------------------------------------------------

// oiiotool gives each channel as mantissa x 2^(E - 136); the exponent is that of the largest
// channel, whose mantissa lies in 128..255 in a normalised file.
struct Rgbe {
    uint8_t value[4];
};

// frexp writes largest as f x 2^e with f in [0.5, 1), so largest / 2^(e - 8) lies in [128, 256).
// For example, 0.75 gives mantissa 192 and exponent byte 128, and 192 x 2^(128 - 136) = 0.75.
Rgbe fromFloats(const double* rgb)
{
    double largest = std::max({rgb[0], rgb[1], rgb[2]});
    // Black, or a pixel with no positive channel, becomes all zeros, including exponent 0.
    if (largest <= 0)
        return {{0, 0, 0, 0}};
    int exponent = 0;
    std::frexp(largest, &exponent);
    double unit = std::ldexp(1.0, exponent - 8);
    Rgbe rgbe{};
    for (int c = 0; c < 3; ++c)
        rgbe.value[c] = uint8_t(std::lround(rgb[c] / unit));
    rgbe.value[3] = uint8_t(exponent + 128);
    return rgbe;
}

struct FixtureCase {
    const char* name;
    const char* form;  // "rle" as ImageMagick writes it, "flat" rewritten here
    bool bottomUp;     // "+Y" instead of "-Y"
    int toneMode;
    double exposure;
};

// Seven cases that combine the two forms, the two row orders, all three tone modes and exposures
// of -2, 0 and 1.5.
const FixtureCase kFixtures[] = {
    {"rle_top_down", "rle", false, 0, 0},
    {"rle_bottom_up", "rle", true, 0, 0},
    {"flat_top_down", "flat", false, 0, 0},
    {"flat_bottom_up", "flat", true, 0, 0},
    {"rle_tone_curve_only", "rle", false, 1, 0},
    {"flat_gamma_only_two_stops_down", "flat", false, 2, -2},
    {"rle_one_and_a_half_stops_up", "rle", true, 0, 1.5},
};

class HdrFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(HdrFixture, MatchesOiiotool)
{
    // ASSERT makes the test fail, not skip, when the tools or the picture are missing.
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    const FixtureCase& fixture = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    std::string made = folder.file("made.hdr");
    ASSERT_TRUE(run("convert '" + shared_fixtures::file("base.ppm") + "' '" + made + "'"));
    OiioDecode reference;
    ASSERT_TRUE(decodeWithOiiotool(made, reference));
    ASSERT_EQ(reference.channels, 3);
    const int width = reference.width, height = reference.height;

    std::vector<uint8_t> bytes = readBytes(made);
    std::string all(bytes.begin(), bytes.end());
    // The resolution line must follow the empty line and be -Y; the code below depends on both.
    std::size_t resolution = all.find("\n\n-Y ");
    ASSERT_NE(resolution, std::string::npos) << "ImageMagick wrote no -Y resolution line";
    // The line feed that ends the resolution line, plus one, is the first byte of pixel data.
    std::size_t data = all.find('\n', resolution + 2) + 1;
    ASSERT_EQ(bytes[data], 2) << "ImageMagick's scan lines are not run-length encoded";
    std::string path = folder.file("a.hdr");
    // The pixels, top row first, and the flat scan lines in file order.
    std::vector<Rgbe> truth;
    // The oiiotool floats are packed back into RGBE with the same rule the file used, pixel by
    // pixel, top row first.
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        truth.push_back(fromFloats(&reference.samples[i * 3]));
    const bool flatForm = std::string(fixture.form) == "flat";
    std::vector<uint8_t> flat;
    for (int line = 0; line < height; ++line) {
        // Under +Y the file's first line is the picture's bottom row.
        int y = fixture.bottomUp ? height - 1 - line : line;
        // A flat line may not start with a red mantissa of 2: that is the mark of the
        // run-length form.
        if (flatForm && truth[std::size_t(y) * width].value[0] == 2)
            truth[std::size_t(y) * width].value[0] = 3;
        for (int x = 0; x < width; ++x)
            flat.insert(flat.end(), truth[std::size_t(y) * width + x].value, truth[std::size_t(y) * width + x].value + 4);
    }
    std::string resolutionLine = std::string(fixture.bottomUp ? "+Y " : "-Y ") + std::to_string(height) + " +X " +
                                 std::to_string(width) + "\n";
    if (flatForm) {
        writeBytes(path, text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + resolutionLine) + flat);
    } else if (fixture.bottomUp) {
        // ImageMagick's run-length lines in reverse order under a +Y line.
        std::vector<std::size_t> starts;
        // Walks each run-length line to find where it ends: a 4-byte mark, then per component
        // codes above 128 that carry one value byte for a run of code - 128, and other codes
        // followed by that many literal bytes.
        std::size_t at = data;
        for (int line = 0; line < height; ++line) {
            starts.push_back(at);
            at += 4;
            for (int component = 0; component < 4; ++component) {
                for (int x = 0; x < width;) {
                    int code = bytes[at++];
                    int count = code > 128 ? code - 128 : code;
                    at += code > 128 ? 1 : std::size_t(code);
                    x += count;
                }
            }
        }
        // The end of the last line closes the final range of starts.
        starts.push_back(at);
        // Keeps the header up to and including the empty line, then writes a +Y line and the scan
        // lines in reverse order.
        std::vector<uint8_t> out = text(all.substr(0, resolution + 2) + resolutionLine);
        for (int line = height - 1; line >= 0; --line)
            out.insert(out.end(), bytes.begin() + std::ptrdiff_t(starts[std::size_t(line)]),
                       bytes.begin() + std::ptrdiff_t(starts[std::size_t(line) + 1]));
        writeBytes(path, out);
    } else {
        // The -Y run-length case is ImageMagick's file unchanged.
        writeBytes(path, bytes);
    }

    int32_t w = 0, h = 0, channels = 0;
    ImageReadInfo info;
    info.toneMode = fixture.toneMode;
    info.exposure = float(fixture.exposure);
    // Reads from disk, so the reader has to recognise the format itself; info.format is checked
    // for HDR below.
    PixelBlock block(readImage(path.c_str(), w, h, channels, 0, 1, nullptr, nullptr, &info));
    ASSERT_TRUE(block) << imageLastError();
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    ASSERT_EQ(channels, 4);
    EXPECT_EQ(info.format, kFormatHdr);
    std::vector<uint8_t> expected;
    for (const Rgbe& rgbe : truth) {
        for (int c = 0; c < 3; ++c)
            expected.push_back(uint8_t(toneMapped(rgbe.value[c], rgbe.value[3], fixture.toneMode, fixture.exposure)));
        expected.push_back(255);
    }
    // Single against double precision: one step either way.
    EXPECT_TRUE(samePixels(bottomRowFirst(block.get(), width, height, 4), topRowFirst(expected, width, height, 4), 1));
}

// Each instance is named after its fixture's name field.
INSTANTIATE_TEST_SUITE_P(Earth, HdrFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

}  // namespace
