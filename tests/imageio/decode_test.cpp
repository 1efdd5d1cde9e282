// Decoded pixels of the JPEG, PNG, TIFF and BMP readers against OpenImageIO's oiiotool.
// Fixtures are made at test time by ImageMagick from Debian's public-domain Earth picture;
// each is first checked to really have the layout its case names.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <tiffio.h>

#include "imageio/image_io.h"
#include "tests/fixtures/shared_fixtures.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// --- What a fixture really is ------------------------------------------------------------

std::string describePng(const std::vector<uint8_t>& bytes)
{
    // PNG's 8-byte signature is followed by the IHDR chunk: length, type, width at 16 and height
    // at 20. Then come depth at 24, colour type at 25 and interlace at 28. The chunk and its CRC
    // end at byte 33.
    if (bytes.size() < 33)
        return "short";
    std::ostringstream text;
    text << "depth=" << int(bytes[24]) << " type=" << int(bytes[25]) << " interlace=" << int(bytes[28]);
    // The chunk name appearing anywhere in the file counts as a transparency chunk.
    bool trns = std::string(bytes.begin(), bytes.end()).find("tRNS") != std::string::npos;
    text << " trns=" << trns;
    return text.str();
}

std::string describeJpeg(const std::vector<uint8_t>& bytes)
{
    // Walk the markers up to the frame header.
    std::size_t position = 2;
    // The walk starts after the 2-byte start marker. Each segment is FF, the marker, then a
    // big-endian length that counts itself but not the marker, so the next segment is at position
    // + 2 + length. The walk stops at the first byte that is not FF, or at the end of the data.
    while (position + 4 <= bytes.size() && bytes[position] == 0xFF) {
        uint8_t marker = bytes[position + 1];
        std::size_t length = std::size_t(bytes[position + 2]) << 8 | bytes[position + 3];
        // Markers C0 to C2 are the baseline, extended and progressive frame headers. frame[5] is
        // the component count and frame[7] is the first component's sampling. For 4:2:0 that is
        // 0x22, printed as "2x2".
        if (marker >= 0xC0 && marker <= 0xC2 && position + 2 + length <= bytes.size()) {
            const uint8_t* frame = &bytes[position + 4];
            std::ostringstream text;
            text << "sof=" << int(marker - 0xC0) << " components=" << int(frame[5]);
            text << " sampling=" << (frame[7] >> 4) << "x" << (frame[7] & 15);
            return text.str();
        }
        position += 2 + length;
    }
    return "no frame header";
}

std::string describeTiff(const std::string& path)
{
    // The deleter closes the handle on every return path.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tiff)
        return "unreadable";
    uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, compression = 0;
    // The defaulted getter supplies the standard's defaults for absent tags, such as planar 1 and
    // compression 1. Photometric has no default, so it stays 0 when the tag is missing.
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    std::ostringstream text;
    text << "bits=" << bits << " spp=" << samples << " photometric=" << photometric << " planar=" << planar
         << " compression=" << compression << " tiled=" << TIFFIsTiled(tiff.get());
    return text.str();
}

std::string describeBmp(const std::vector<uint8_t>& bytes)
{
    // 54 bytes is the 14-byte file header plus a 40-byte info header. The fields read are the
    // pixel offset (10), the info header size (14), the width (18) and the bits per pixel (28),
    // all little-endian.
    if (bytes.size() < 54)
        return "short";
    auto u32 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24; };
    std::ostringstream text;
    text << "offset=" << u32(10) << " header=" << u32(14) << " width=" << u32(18) << " bpp=" << (bytes[28] | bytes[29] << 8);
    return text.str();
}

std::string describe(const std::string& path)
{
    std::vector<uint8_t> bytes = readBytes(path);
    // Without a ".", rfind gives npos and npos + 1 is 0, so the whole path is taken as the
    // extension.
    std::string extension = path.substr(path.rfind('.') + 1);
    if (extension == "png")
        return describePng(bytes);
    if (extension == "jpg")
        return describeJpeg(bytes);
    if (extension == "tif")
        return describeTiff(path);
    if (extension == "bmp")
        return describeBmp(bytes);
    // Unknown extensions give an empty description, which contains no token.
    return "";
}

// --- Cases -------------------------------------------------------------------------------

// $BASE is the Earth at 203 x 101 (odd, so rows never fall on convenient boundaries) as 8-bit
// RGB, $BASE16 the same resampled at 16 bits, $ALPHA and $ALPHA16 add a horizontal alpha ramp.
// $EARTH is the untouched 2048 x 1024 JPEG. $OUT is the fixture.
struct DecodeCase {
    const char* name;
    const char* file;
    // The make field is a shell command. fixtureCommand replaces $BASE, $BASE16, $ALPHA, $ALPHA16,
    // $EARTH and $OUT in it.
    const char* make;
    // Tokens are space-separated, and each must appear as a whole word.
    const char* expect;     // tokens the fixture's description must contain
    // "0,0,0" copies a grey reference's single channel into R, G and B.
    const char* colour;     // oiiotool channel indices for R, G, B of the reference
    const char* alpha;      // channel index of alpha in the reference, null when opaque
    int channels;           // decoded channel count readImage reports
    // sourceBits is the depth readImage must report in ImageReadInfo, e.g. 4 for a 4-bit palette.
    int sourceBits;
};

// The cases are grouped by the reader path they reach. The channels column shows where that path
// gives RGB (3) or always RGBA (4).
const DecodeCase kCases[] = {
    // JPEG: libjpeg's default RGB or grey output.
    {"jpeg_baseline_420", "a.jpg", "convert $BASE -sampling-factor 2x2 -quality 85 $OUT", "sof=0 components=3 sampling=2x2", "0,1,2", nullptr, 3, 8},
    {"jpeg_baseline_422", "a.jpg", "convert $BASE -sampling-factor 2x1 -quality 85 $OUT", "sof=0 components=3 sampling=2x1", "0,1,2", nullptr, 3, 8},
    {"jpeg_baseline_444", "a.jpg", "convert $BASE -sampling-factor 1x1 -quality 92 $OUT", "sof=0 components=3 sampling=1x1", "0,1,2", nullptr, 3, 8},
    {"jpeg_progressive", "a.jpg", "convert $BASE -sampling-factor 2x2 -interlace JPEG $OUT", "sof=2 components=3", "0,1,2", nullptr, 3, 8},
    {"jpeg_grey", "a.jpg", "convert $BASE -type Grayscale $OUT", "sof=0 components=1", "0,0,0", nullptr, 1, 8},
    {"jpeg_cmyk", "a.jpg", "convert $BASE -colorspace CMYK -quality 90 $OUT", "components=4", "0,1,2", nullptr, 3, 8},
    {"jpeg_full_earth", "a.jpg", "cp $EARTH $OUT", "components=3", "0,1,2", nullptr, 3, 8},
    // PNG: every kind decodes to RGBA.
    {"png_rgb8", "a.png", "convert $BASE PNG24:$OUT", "depth=8 type=2 interlace=0 trns=0", "0,1,2", nullptr, 4, 8},
    {"png_rgba8", "a.png", "convert $ALPHA PNG32:$OUT", "depth=8 type=6", "0,1,2", "3", 4, 8},
    {"png_rgb16", "a.png", "convert $BASE16 PNG48:$OUT", "depth=16 type=2", "0,1,2", nullptr, 4, 16},
    {"png_rgba16", "a.png", "convert $ALPHA16 PNG64:$OUT", "depth=16 type=6", "0,1,2", "3", 4, 16},
    {"png_palette8", "a.png", "convert $BASE -colors 200 PNG8:$OUT", "depth=8 type=3 trns=0", "0,1,2", nullptr, 4, 8},
    {"png_palette4", "a.png", "convert $BASE -colors 16 -define png:bit-depth=4 PNG8:$OUT", "depth=4 type=3", "0,1,2", nullptr, 4, 4},
    {"png_grey1", "a.png", "convert $BASE -colorspace Gray -threshold 50% -define png:bit-depth=1 -define png:color-type=0 $OUT", "depth=1 type=0", "0,0,0", nullptr, 4, 1},
    {"png_grey2", "a.png", "convert $BASE -colorspace Gray -posterize 4 -define png:bit-depth=2 -define png:color-type=0 $OUT", "depth=2 type=0", "0,0,0", nullptr, 4, 2},
    {"png_grey4", "a.png", "convert $BASE -colorspace Gray -posterize 16 -define png:bit-depth=4 -define png:color-type=0 $OUT", "depth=4 type=0", "0,0,0", nullptr, 4, 4},
    {"png_grey8", "a.png", "convert $BASE -colorspace Gray -define png:bit-depth=8 -define png:color-type=0 $OUT", "depth=8 type=0 trns=0", "0,0,0", nullptr, 4, 8},
    {"png_grey16", "a.png", "convert $BASE16 -colorspace Gray -define png:bit-depth=16 -define png:color-type=0 $OUT", "depth=16 type=0", "0,0,0", nullptr, 4, 16},
    {"png_grey_alpha8", "a.png", "convert $ALPHA -colorspace Gray -define png:bit-depth=8 -define png:color-type=4 $OUT", "depth=8 type=4", "0,0,0", "1", 4, 8},
    {"png_grey_alpha16", "a.png", "convert $ALPHA16 -colorspace Gray -define png:bit-depth=16 -define png:color-type=4 $OUT", "depth=16 type=4", "0,0,0", "1", 4, 16},
    {"png_rgb_trns", "a.png", "convert $BASE -fill '#102030' -draw 'rectangle 10,10,40,40' -transparent '#102030' -define png:color-type=2 $OUT", "depth=8 type=2 interlace=0 trns=1", "0,1,2", "3", 4, 8},
    {"png_palette_trns", "a.png", "convert $BASE -colors 60 -fill '#102030' -draw 'rectangle 10,10,40,40' -transparent '#102030' PNG8:$OUT", "depth=8 type=3 interlace=0 trns=1", "0,1,2", "3", 4, 8},
    {"png_grey_trns", "a.png", "convert $BASE -colorspace Gray -fill black -draw 'rectangle 10,10,40,40' -transparent black -define png:color-type=0 -define png:bit-depth=8 $OUT", "depth=8 type=0 interlace=0 trns=1", "0,0,0", "1", 4, 8},
    {"png_interlaced_rgb8", "a.png", "convert $BASE -interlace PNG PNG24:$OUT", "depth=8 type=2 interlace=1", "0,1,2", nullptr, 4, 8},
    {"png_interlaced_rgba16", "a.png", "convert $ALPHA16 -interlace PNG PNG64:$OUT", "depth=16 type=6 interlace=1", "0,1,2", "3", 4, 16},
    {"png_interlaced_grey2", "a.png", "convert $BASE -colorspace Gray -posterize 4 -interlace PNG -define png:bit-depth=2 -define png:color-type=0 $OUT", "depth=2 type=0 interlace=1", "0,0,0", nullptr, 4, 2},
    // TIFF through scan lines: 8- and 16-bit RGB(A), 8-bit palette.
    {"tiff_rgb8", "a.tif", "convert $BASE -depth 8 -compress none $OUT", "bits=8 spp=3 photometric=2 planar=1 compression=1 tiled=0", "0,1,2", nullptr, 3, 8},
    {"tiff_rgb8_lzw", "a.tif", "convert $BASE -depth 8 -compress lzw $OUT", "bits=8 spp=3 photometric=2 planar=1 compression=5", "0,1,2", nullptr, 3, 8},
    {"tiff_rgba8", "a.tif", "convert $ALPHA -depth 8 -compress zip $OUT", "bits=8 spp=4 photometric=2 planar=1", "0,1,2", "3", 4, 8},
    {"tiff_rgb16", "a.tif", "convert $BASE16 -depth 16 -compress none $OUT", "bits=16 spp=3 photometric=2 planar=1", "0,1,2", nullptr, 3, 16},
    {"tiff_rgba16", "a.tif", "convert $ALPHA16 -depth 16 -compress lzw $OUT", "bits=16 spp=4 photometric=2 planar=1", "0,1,2", "3", 4, 16},
    {"tiff_palette8", "a.tif", "convert $BASE -colors 200 -type Palette -depth 8 $OUT", "bits=8 spp=1 photometric=3", "0,1,2", nullptr, 3, 8},
    // TIFF tiles, a band at a time, like strips.
    {"tiff_tiled_rgb8", "a.tif", "convert $BASE -depth 8 -define tiff:tile-geometry=64x64 $OUT", "bits=8 spp=3 photometric=2 planar=1 compression=1 tiled=1", "0,1,2", nullptr, 3, 8},
    {"tiff_tiled_rgba16", "a.tif", "convert $ALPHA16 -depth 16 -define tiff:tile-geometry=32x32 $OUT", "bits=16 spp=4 photometric=2 planar=1 tiled=1", "0,1,2", "3", 4, 16},
    {"tiff_tiled_palette8", "a.tif", "convert $BASE -colors 200 -type Palette -depth 8 -define tiff:tile-geometry=48x16 $OUT", "bits=8 spp=1 photometric=3 tiled=1", "0,1,2", nullptr, 3, 8},
    // TIFF through libtiff's RGBA interface: always four channels.
    {"tiff_grey8", "a.tif", "convert $BASE -type Grayscale -depth 8 $OUT", "bits=8 spp=1 photometric=1", "0,0,0", nullptr, 4, 8},
    {"tiff_grey16", "a.tif", "convert $BASE16 -type Grayscale -depth 16 $OUT", "bits=16 spp=1 photometric=1", "0,0,0", nullptr, 4, 16},
    {"tiff_bilevel", "a.tif", "convert $BASE -monochrome -compress Group4 $OUT", "bits=1 spp=1", "0,0,0", nullptr, 4, 1},
    {"tiff_palette4", "a.tif", "convert $BASE -colors 16 -type Palette -depth 4 $OUT", "bits=4 spp=1 photometric=3", "0,1,2", nullptr, 4, 4},
    {"tiff_separate_planes_rgba8", "a.tif", "convert $ALPHA -depth 8 -interlace Plane $OUT", "bits=8 spp=4 photometric=2 planar=2", "0,1,2", "3", 4, 8},
    {"tiff_separate_planes_rgb16", "a.tif", "convert $BASE16 -depth 16 -interlace Plane -compress zip $OUT", "bits=16 spp=3 photometric=2 planar=2", "0,1,2", nullptr, 4, 16},
    {"tiff_jpeg_rgb", "a.tif", "convert $BASE -compress jpeg -quality 90 $OUT", "bits=8 spp=3 photometric=2 compression=7 tiled=0", "0,1,2", nullptr, 3, 8},
    {"tiff_jpeg_ycbcr", "a.tif", "oiiotool $BASE --compression jpeg -o $OUT", "bits=8 spp=3 photometric=6 compression=7", "0,1,2", nullptr, 4, 8},
    // BMP: 24-bit, bottom-up, with the classic 40-byte header and the 124-byte V5 header.
    {"bmp_header40", "a.bmp", "convert $BASE -type TrueColor BMP3:$OUT", "offset=54 header=40 width=203 bpp=24", "0,1,2", nullptr, 3, 8},
    {"bmp_header124", "a.bmp", "convert $BASE -type TrueColor BMP:$OUT", "offset=138 header=124 width=203 bpp=24", "0,1,2", nullptr, 3, 8},
    {"bmp_width1", "a.bmp", "convert $BASE -resize 1x9! -type TrueColor BMP3:$OUT", "header=40 width=1 bpp=24", "0,1,2", nullptr, 3, 8},
    {"bmp_width2", "a.bmp", "convert $BASE -resize 2x5! -type TrueColor BMP3:$OUT", "width=2 bpp=24", "0,1,2", nullptr, 3, 8},
    {"bmp_width3", "a.bmp", "convert $BASE -resize 3x4! -type TrueColor BMP3:$OUT", "width=3 bpp=24", "0,1,2", nullptr, 3, 8},
    {"bmp_width5", "a.bmp", "convert $BASE -resize 5x3! -type TrueColor BMP:$OUT", "header=124 width=5 bpp=24", "0,1,2", nullptr, 3, 8},
    {"bmp_width7", "a.bmp", "convert $BASE -resize 7x2! -type TrueColor BMP3:$OUT", "width=7 bpp=24", "0,1,2", nullptr, 3, 8},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DecodeCase& decodeCase, std::ostream* out)
{
    *out << decodeCase.name;
}

// Makes the fixture from the shared sources its command refers to.
bool makeFixture(const ScratchFolder& folder, const DecodeCase& decodeCase, std::string& fixture)
{
    // An empty shared folder means the source pictures could not be made. The case fails instead
    // of running a command with nothing substituted.
    if (shared_fixtures::folder().empty()) {
        ADD_FAILURE() << "the shared test pictures could not be made";
        return false;
    }
    fixture = folder.file(decodeCase.file);
    // The result is whether the shell command succeeded.
    return run(fixtureCommand(decodeCase.make, fixture));
}

// The reference decode as 8-bit RGBA, top row first, from the values oiiotool prints in the
// file's own sample type (the high byte of 16-bit samples).
bool referenceRgba(const std::string& fixture, const DecodeCase& decodeCase, int& width, int& height,
                   std::vector<uint8_t>& rgba)
{
    OiioDecode image;
    if (!decodeWithOiiotool(fixture, image))
        return false;
    // The shift reduces uint16 samples to their high byte, e.g. 0xABCD to 0xAB. Samples of other
    // types are used unshifted.
    const int shift = image.type.starts_with("uint16") ? 8 : 0;
    int colourIndex[3];
    if (std::sscanf(decodeCase.colour, "%d,%d,%d", &colourIndex[0], &colourIndex[1], &colourIndex[2]) != 3) {
        ADD_FAILURE() << "bad colour indices " << decodeCase.colour;
        return false;
    }
    // A null alpha index becomes -1, which writes 255 for every pixel.
    const int alphaIndex = decodeCase.alpha ? std::atoi(decodeCase.alpha) : -1;
    width = image.width;
    height = image.height;
    rgba.assign(std::size_t(width) * height * 4, 0);
    for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) {
        // oiiotool's samples are interleaved, so pixel i starts at i * channels.
        const double* samples = &image.samples[i * std::size_t(image.channels)];
        for (int c = 0; c < 3; ++c)
            rgba[i * 4 + std::size_t(c)] = uint8_t(int(samples[colourIndex[c]]) >> shift);
        rgba[i * 4 + 3] = alphaIndex >= 0 ? uint8_t(int(samples[alphaIndex]) >> shift) : 255;
    }
    return true;
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, MatchesOiiotool)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    const DecodeCase& decodeCase = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    std::string fixture;
    ASSERT_TRUE(makeFixture(folder, decodeCase, fixture));

    std::string description = describe(fixture);
    std::istringstream tokens(decodeCase.expect);
    // The description and each token are padded with spaces before searching. This stops "depth=1"
    // from matching inside "depth=16".
    for (std::string token; tokens >> token;)
        ASSERT_NE((" " + description + " ").find(" " + token + " "), std::string::npos)
            << "fixture is not what the case says: " << description << " lacks " << token;

    int referenceWidth = 0, referenceHeight = 0;
    std::vector<uint8_t> reference;
    ASSERT_TRUE(referenceRgba(fixture, decodeCase, referenceWidth, referenceHeight, reference));

    int32_t width = 0, height = 0, channels = 0, queriedChannels = 0;
    // The size is queried before the full read. Its channel count is checked separately below,
    // because it may differ from the decode's count.
    ASSERT_EQ(queryImageSize(fixture.c_str(), width, height, queriedChannels), 0) << imageLastError();
    EXPECT_EQ(width, referenceWidth);
    EXPECT_EQ(height, referenceHeight);

    ImageReadInfo info;
    // The buffer returned by readImage is released with std::free.
    std::unique_ptr<uint8_t, decltype(&std::free)> pixels(
        readImage(fixture.c_str(), width, height, channels, 0, 1, nullptr, nullptr, &info), &std::free);
    ASSERT_TRUE(pixels) << imageLastError();
    // After a successful read, the last error must be empty.
    EXPECT_STREQ(imageLastError(), "");
    ASSERT_EQ(width, referenceWidth);
    ASSERT_EQ(height, referenceHeight);
    EXPECT_EQ(channels, decodeCase.channels);
    // The allocation reserves four bytes per pixel, so a size query may report fewer channels
    // than the reader produces, never more than four.
    EXPECT_LE(queriedChannels, 4);
    EXPECT_EQ(info.sourceBits, decodeCase.sourceBits);
    // The reported format must match what the fixture's extension classifies as.
    EXPECT_EQ(info.format, formatFromExtension(fixture.c_str()));

    // Ours is bottom row first, the reference top row first; a grey decode is compared
    // with the reference's first channel.
    EXPECT_TRUE(samePixels(bottomRowFirst(pixels.get(), width, height, channels),
                           topRowFirst(reference, referenceWidth, referenceHeight, 4)));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecodeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

}  // namespace

// --- Pictures that compress very well ------------------------------------------------------

// Valid files whose pixels outnumber their bytes by far more than a fixed ratio would allow:
// flat colours at 8192 x 4096 in every codec without a hard expansion bound, and in those
// with one (deflate, PackBits) close to it. Each must open, whatever its size on disk.

namespace {

// The frame header's marker (0xC0 baseline ... 0xC9 arithmetic sequential, 0xCA arithmetic
// progressive), or 0.
int jpegFrameMarker(const std::vector<uint8_t>& bytes)
{
    // The walk runs over the segments as in describeJpeg. It returns the first frame header
    // marker: C0..CF except C4 (Huffman tables), C8 and CC (arithmetic conditioning).
    std::size_t position = 2;
    while (position + 4 <= bytes.size() && bytes[position] == 0xFF) {
        int marker = bytes[position + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker;
        // The next segment is past the FF, the marker and the big-endian length, which counts its
        // own two bytes.
        position += 2 + (std::size_t(bytes[position + 2]) << 8 | bytes[position + 3]);
    }
    return 0;
}

struct WellCompressedCase {
    const char* name;
    const char* make;    // $OUT is the fixture
    const char* expect;  // TIFF: tokens of its description; JPEG: "sof=<marker>"; PNG: none
    int channels;        // as readImage reports them
    // JPEG cases are checked against djpeg's decode, so their colour stays empty. The other cases
    // must decode to colour at every pixel.
    bool jpeg;           // compared with djpeg's decode; the others are one known colour
    uint8_t colour[4];
};

// The "sof=" values are the decimal markers: 192 = 0xC0 baseline Huffman, 201 = 0xC9 arithmetic
// sequential, 202 = 0xCA arithmetic progressive.
const WellCompressedCase kWellCompressed[] = {
    {"tiff_zstd", "convert -size 8192x4096 xc:'#4080c0' -depth 8 -compress Zstd $OUT", "bits=8 spp=3 compression=50000", 3, false, {0x40, 0x80, 0xc0, 255}},
    {"tiff_lzma", "convert -size 8192x4096 xc:'#4080c0' -depth 8 -compress LZMA $OUT", "bits=8 spp=3 compression=34925", 3, false, {0x40, 0x80, 0xc0, 255}},
    {"tiff_lzw", "convert -size 8192x4096 xc:'#4080c0' -depth 8 -compress LZW $OUT", "bits=8 spp=3 compression=5", 3, false, {0x40, 0x80, 0xc0, 255}},
    {"tiff_deflate", "convert -size 8192x4096 xc:'#4080c0' -depth 8 -compress Zip $OUT", "bits=8 spp=3 compression=8", 3, false, {0x40, 0x80, 0xc0, 255}},
    // A white bitmap (PBM's 0 bits) in one strip.
    {"tiff_group4_blank", "(printf 'P4\\n8192 4096\\n'; head -c 4194304 /dev/zero) | convert pbm:- -compress Group4 $OUT", "bits=1 spp=1 compression=4", 4, false, {255, 255, 255, 255}},
    // PackBits codes a run of 128 in two bytes: a flat grey row sits right at its 64:1 bound.
    {"tiff_packbits_grey", "convert -size 8192x4096 xc:'#808080' -colorspace Gray -depth 8 -compress RLE $OUT", "bits=8 spp=1 compression=32773", 4, false, {128, 128, 128, 255}},
    {"png_rgb", "convert -size 8192x4096 xc:'#4080c0' PNG24:$OUT", "", 4, false, {0x40, 0x80, 0xc0, 255}},
    {"png_grey", "convert -size 8192x4096 xc:'#808080' -define png:color-type=0 -define png:bit-depth=8 $OUT", "", 4, false, {128, 128, 128, 255}},
    {"jpeg_arithmetic", "convert -size 8192x4096 xc:'#4080c0' ppm:- | cjpeg -arithmetic > $OUT", "sof=201", 3, true, {}},
    {"jpeg_arithmetic_progressive", "convert -size 8192x4096 xc:'#4080c0' ppm:- | cjpeg -arithmetic -progressive > $OUT", "sof=202", 3, true, {}},
    {"jpeg_huffman", "convert -size 8192x4096 xc:'#4080c0' ppm:- | cjpeg > $OUT", "sof=192", 3, true, {}},
};

void PrintTo(const WellCompressedCase& wellCompressed, std::ostream* out)
{
    *out << wellCompressed.name;
}

class WellCompressedTest : public ::testing::TestWithParam<WellCompressedCase> {};

TEST_P(WellCompressedTest, Opens)
{
    const WellCompressedCase& testCase = GetParam();
    // The test fails when ImageMagick is missing, and for JPEG cases also when cjpeg or djpeg is
    // missing.
    ASSERT_FALSE(!commandExists("convert") || (testCase.jpeg && (!commandExists("cjpeg") || !commandExists("djpeg")))) << "needs ImageMagick, and cjpeg and djpeg for the JPEG cases";
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    // The extension decides which reader runs, so it comes from the case: JPEG cases get .jpg,
    // names starting with 'p' get .png, and all others get .tif.
    std::string fixture = folder.file(testCase.jpeg ? "flat.jpg" : std::string("flat.") + (testCase.name[0] == 'p' ? "png" : "tif"));
    ASSERT_TRUE(run(replaceAll(testCase.make, "$OUT", fixture)));
    std::vector<uint8_t> bytes = readBytes(fixture);
    // PNG cases have an empty description and an empty expect, so the token loop checks nothing
    // for them.
    std::string description = testCase.jpeg ? "sof=" + std::to_string(jpegFrameMarker(bytes))
                                             : fixture.ends_with(".tif") ? describeTiff(fixture) : "";
    std::istringstream tokens(testCase.expect);
    for (std::string token; tokens >> token;)
        ASSERT_NE((" " + description + " ").find(" " + token + " "), std::string::npos)
            << "fixture is not what the case says: " << description << " lacks " << token;
    // Far beyond any fixed ratio of pixels to bytes short of the codec's own bound.
    EXPECT_LT(bytes.size(), std::size_t(8192) * 4096 / 60) << "the fixture does not compress as the case means";

    int32_t width = 0, height = 0, channels = 0;
    ASSERT_EQ(queryImageSize(fixture.c_str(), width, height, channels), 0) << imageLastError();
    PixelBlock pixels(readImage(fixture.c_str(), width, height, channels, 0, 1, nullptr, nullptr, nullptr));
    ASSERT_TRUE(pixels) << imageLastError();
    ASSERT_EQ(width, 8192);
    ASSERT_EQ(height, 4096);
    // 8-bit RGB TIFFs and JPEGs come out as 3 channels. Group 4 and PackBits grey TIFFs and both
    // PNGs come out as 4.
    ASSERT_EQ(channels, testCase.channels);

    Netpbm reference;
    // Only the JPEG cases need djpeg's decode as a reference. The lossless cases are compared with
    // the case's single colour.
    if (testCase.jpeg) {
        std::string referencePath = folder.file("reference.ppm");
        ASSERT_TRUE(run("djpeg -ppm -outfile " + referencePath + " " + fixture));
        ASSERT_TRUE(readNetpbm(referencePath, reference));
        ASSERT_EQ(reference.width, width);
        ASSERT_EQ(reference.height, height);
    }
    // The expected picture is built top row first with four bytes per pixel, the layout
    // topRowFirst is given below.
    std::vector<uint8_t> expected(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        if (testCase.jpeg) {
            for (int c = 0; c < 3; ++c)
                expected[i * 4 + c] = uint8_t(reference.samples[i * 3 + c]);
        } else {
            std::copy(testCase.colour, testCase.colour + 4, &expected[i * 4]);
        }
    }
    EXPECT_TRUE(samePixels(bottomRowFirst(pixels.get(), width, height, channels), topRowFirst(expected, width, height, 4)));
}

INSTANTIATE_TEST_SUITE_P(Flat8192x4096, WellCompressedTest, ::testing::ValuesIn(kWellCompressed),
                         [](const ::testing::TestParamInfo<WellCompressedCase>& info) { return std::string(info.param.name); });

}  // namespace

// --- Large progressive JPEGs ---------------------------------------------------------------

// A progressive file keeps every coefficient until its last scan: 2 bytes a sample at 4:4:4.
// The memory budget libjpeg gets must still let pictures this large through.

namespace {

struct LargeJpegCase {
    const char* name;
    const char* sampling;  // cjpeg -sample
};

const LargeJpegCase kLargeJpegs[] = {
    {"progressive_444", "1x1"},
    {"progressive_420", "2x2"},
};

void PrintTo(const LargeJpegCase& largeJpeg, std::ostream* out)
{
    *out << largeJpeg.name;
}

class LargeJpegTest : public ::testing::TestWithParam<LargeJpegCase> {};

// Writes a smooth 16384 x 8192 picture straight into cjpeg.
bool encodeLargeJpeg(const std::string& path, const char* sampling, int width, int height)
{
    // cjpeg reads the PPM from its standard input through the pipe and writes the progressive JPEG
    // to path.
    std::string command = std::string("cjpeg -progressive -quality 90 -sample ") + sampling + " -outfile " + path;
    FILE* encoder = popen(command.c_str(), "w");
    if (!encoder)
        return false;
    // The P6 header gives width, height and a maximum of 255. Binary rows of three bytes per pixel
    // follow.
    std::fprintf(encoder, "P6\n%d %d\n255\n", width, height);
    std::vector<uint8_t> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red rises once every 64 columns, reaching 255 at x = 16383. Green rises every 32
            // rows, reaching 255 at y = 8191. Blue follows the diagonal, with 0x40 toggled every
            // 512 columns to add sharp edges.
            row[std::size_t(x) * 3] = uint8_t(x >> 6);
            row[std::size_t(x) * 3 + 1] = uint8_t(y >> 5);
            row[std::size_t(x) * 3 + 2] = uint8_t(((x + y) >> 7) ^ ((x >> 9) & 1 ? 0x40 : 0));
        }
        std::fwrite(row.data(), 1, row.size(), encoder);
    }
    // pclose waits for cjpeg, and a status of 0 means it succeeded.
    return pclose(encoder) == 0;
}

TEST_P(LargeJpegTest, DecodesLikeDjpeg)
{
    ASSERT_FALSE(!commandExists("cjpeg") || !commandExists("djpeg")) << "needs cjpeg and djpeg";
    constexpr int kWidth = 16384, kHeight = 8192;
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    std::string fixture = folder.file("large.jpg");
    ASSERT_TRUE(encodeLargeJpeg(fixture, GetParam().sampling, kWidth, kHeight));
    // 0xC2 is the progressive Huffman frame header, so the fixture really is progressive.
    EXPECT_EQ(jpegFrameMarker(readBytes(fixture)), 0xC2);

    int32_t width = 0, height = 0, channels = 0;
    PixelBlock pixels(readImage(fixture.c_str(), width, height, channels, 0, 1, nullptr, nullptr, nullptr));
    ASSERT_TRUE(pixels) << imageLastError();
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    ASSERT_EQ(channels, 3);

    // djpeg's rows, top first, streamed rather than held.
    FILE* reference = popen(("djpeg -ppm " + fixture).c_str(), "r");
    ASSERT_NE(reference, nullptr);
    int referenceWidth = 0, referenceHeight = 0, maxValue = 0;
    // The spaces in the format skip any whitespace in the header. The single fgetc then consumes
    // the one whitespace byte after the maximum value, so the binary rows begin exactly at the
    // next read.
    bool header = std::fscanf(reference, "P6 %d %d %d", &referenceWidth, &referenceHeight, &maxValue) == 3 &&
                  std::fgetc(reference) != EOF;
    std::vector<uint8_t> row(std::size_t(kWidth) * 3);
    int differentRows = 0;
    std::string firstDifferent;
    // A failed header skips the loop. A short read clears header, which makes the assert below
    // fail.
    for (int y = 0; header && y < kHeight; ++y) {
        if (std::fread(row.data(), 1, row.size(), reference) != row.size()) {
            header = false;
            break;
        }
        // Our buffer is bottom row first, so djpeg's row y from the top is at row kHeight - 1 - y.
        const uint8_t* ours = pixels.get() + std::size_t(kHeight - 1 - y) * row.size();
        ::testing::AssertionResult same = samePixels(topRowFirst(ours, kWidth, 1, 3), topRowFirst(row, kWidth, 1, 3));
        // Every differing row is counted, but only the first one's message is kept.
        if (!same && differentRows++ == 0)
            firstDifferent = "row " + std::to_string(y) + " from the top: " + same.message();
    }
    // The pipe is closed before the asserts, so djpeg is waited for even when the test fails.
    pclose(reference);
    ASSERT_TRUE(header) << "djpeg gave no picture";
    EXPECT_EQ(referenceWidth, kWidth);
    EXPECT_EQ(differentRows, 0) << "first different " << firstDifferent;
}

INSTANTIATE_TEST_SUITE_P(Jpeg16384x8192, LargeJpegTest, ::testing::ValuesIn(kLargeJpegs),
                         [](const ::testing::TestParamInfo<LargeJpegCase>& info) { return std::string(info.param.name); });

}  // namespace
