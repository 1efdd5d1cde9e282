// JPEG 2000 reader: code streams made from the Earth picture by oiiotool, compared with
// oiiotool's decode; code streams made here with OpenJPEG's encoder for the depths, origins,
// component counts and layouts the tools cannot make; broken files.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <openjpeg.h>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// One component of a hand-made picture: its depth, sign, subsampling and the sample at each
// of its own (x, y), top row first.
struct Component {
    // Bits per sample, passed to OpenJPEG as prec.
    uint32_t precision = 8;
    bool isSigned = false;
    // Subsampling factors; 1 means one sample for each pixel of the image.
    uint32_t dx = 1, dy = 1;
    // Called with the component's own grid coordinates starting at 0, not with image coordinates.
    std::function<int32_t(uint32_t x, uint32_t y)> sample;
};

// Encodes a lossless code stream (or a JP2 file) of the image area (x0, y0)-(x1, y1).
std::vector<uint8_t> encode(const ScratchFolder& folder, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                            const std::vector<Component>& components, OPJ_CODEC_FORMAT codecFormat = OPJ_CODEC_J2K)
{
    std::vector<opj_image_cmptparm_t> parameters(components.size());
    for (std::size_t c = 0; c < components.size(); ++c) {
        opj_image_cmptparm_t& p = parameters[c];
        std::memset(&p, 0, sizeof p);
        p.dx = components[c].dx;
        p.dy = components[c].dy;
        // Each component grid starts at the area's origin divided by the subsampling and rounded
        // up, and its size is the rounded-up far corner minus that start: for the area (0, 0)-(8,
        // 4) with dx 2 the width is 4, and for (5, 3)-(12, 7) with dx 1 the origin is (5, 3) and
        // the size 7 × 4.
        p.x0 = (x0 + p.dx - 1) / p.dx;
        p.y0 = (y0 + p.dy - 1) / p.dy;
        p.w = (x1 + p.dx - 1) / p.dx - p.x0;
        p.h = (y1 + p.dy - 1) / p.dy - p.y0;
        p.prec = components[c].precision;
        p.sgnd = components[c].isSigned;
    }
    // Three or more components are tagged sRGB and fewer are tagged grey; the tests give the
    // reader streams of one to five components.
    opj_image_t* image = opj_image_create(OPJ_UINT32(components.size()), parameters.data(),
                                          components.size() >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    EXPECT_TRUE(image);
    if (!image)
        return {};
    // Sets the area again after creation, so the image's origin and far corner are exactly the
    // ones passed in.
    image->x0 = x0;
    image->y0 = y0;
    image->x1 = x1;
    image->y1 = y1;
    for (std::size_t c = 0; c < components.size(); ++c) {
        opj_image_comp_t& component = image->comps[c];
        // Fills every sample in row-major order from the component's own function.
        for (uint32_t y = 0; y < component.h; ++y)
            for (uint32_t x = 0; x < component.w; ++x)
                component.data[y * component.w + x] = components[c].sample(x, y);
    }
    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    // One resolution level and one quality layer at rate 0 keep the stream lossless, so decoded
    // samples equal the ones written.
    settings.numresolution = 1;
    settings.tcp_numlayers = 1;
    settings.tcp_rates[0] = 0;  // lossless
    settings.cp_disto_alloc = 1;
    opj_codec_t* codec = opj_create_compress(codecFormat);
    // Every call writes the same file name in the folder and reads it back at once, so a later
    // encode replaces the file without touching bytes already returned.
    std::string path = folder.file(codecFormat == OPJ_CODEC_JP2 ? "made.jp2" : "made.j2k");
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    // A failing step stops the chain; the objects are still destroyed below, and a failed encode
    // is reported through EXPECT_TRUE rather than ending the test.
    bool encoded = codec && stream && opj_setup_encoder(codec, &settings, image) &&
                   opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                   opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    EXPECT_TRUE(encoded);
    return readBytes(path);
}

// A full-resolution unsigned component in which every sample is value.
Component constant(uint32_t precision, int32_t value)
{
    Component component;
    component.precision = precision;
    component.sample = [value](uint32_t, uint32_t) { return value; };
    return component;
}

PixelBlock decode(const std::vector<uint8_t>& bytes, int32_t& width, int32_t& height, int32_t& channels,
                  ImageReadInfo* info = nullptr)
{
    // Asks for 0 wanted channels, so the file's own component count decides the output channels.
    return PixelBlock(decodeImageFromMemory(kFormatJpeg2000, bytes, width, height, channels, 0, nullptr, 0, info));
}

// oiiotool's decoded samples as integers, top row first.
struct Reference {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> samples;
};

// Fails when oiiotool cannot decode the file or reports another channel count, so a comparison
// never mixes layouts.
bool dumpSamples(const std::string& path, int channels, Reference& reference)
{
    OiioDecode image;
    if (!decodeWithOiiotool(path, image) || image.channels != channels)
        return false;
    reference.width = image.width;
    reference.height = image.height;
    // Copies oiiotool's samples as integers, top row first as oiiotool gives them.
    reference.samples.assign(image.samples.begin(), image.samples.end());
    return true;
}

struct EarthFixture {
    const char* name;
    // oiiotool options that resize the picture and, through --ch, build alpha from a colour
    // channel.
    const char* options;
    int channels;
    int bits;
};

TEST(Jpeg2000Reader, MatchesReferenceDecoder)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs oiiotool and the Earth picture";
    ScratchFolder folder;
    const EarthFixture fixtures[] = {
        {"rgb8.j2k", "--resize 64x32 -d uint8", 3, 8},
        {"rgb16.j2k", "--resize 64x32 -d uint16", 3, 16},
        {"rgba8.j2k", "--resize 72x40 --ch R,G,B,A=G -d uint8", 4, 8},
        {"rgba16.j2k", "--resize 48x36 --ch R,G,B,A=R -d uint16", 4, 16},
    };
    for (const EarthFixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        std::string path = folder.file(fixture.name);
        ASSERT_TRUE(run(std::string("oiiotool '") + kEarthPicture + "' " + fixture.options + " -o '" + path + "'"));
        Reference reference;
        ASSERT_TRUE(dumpSamples(path, fixture.channels, reference));
        // Reference samples are brought to 8 bits by dropping low bits: at 16 bits the shift is 8,
        // so 0xABCD becomes 0xAB; at 8 bits nothing moves.
        int shift = fixture.bits - 8;

        // 0 keeps the file's channels, 3 on an RGBA file drops alpha and 4 on an RGB file adds it;
        // channels still reports the file's own count in every case.
        for (int32_t want : {0, 3, 4}) {
            SCOPED_TRACE("wanted channels " + std::to_string(want));
            ImageReadInfo info;
            int32_t width = 0, height = 0, channels = 0;
            PixelBlock pixels(readImage(path.c_str(), width, height, channels, want, 0, nullptr, nullptr, &info));
            ASSERT_TRUE(pixels) << imageLastError();
            ASSERT_EQ(width, reference.width);
            ASSERT_EQ(height, reference.height);
            EXPECT_EQ(channels, fixture.channels);
            EXPECT_EQ(info.sourceBits, fixture.bits);
            EXPECT_EQ(info.format, kFormatJpeg2000);
            int stored = want == 0 ? fixture.channels : want;
            // The reference's samples at 8 bits; an alpha the file lacks is opaque.
            std::vector<uint8_t> expected;
            // Builds the expected buffer with stored channels per pixel: channels the file has
            // come from the reference, and any extra channel is 255.
            for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) {
                for (int c = 0; c < stored; ++c)
                    expected.push_back(c < fixture.channels
                                           ? uint8_t(reference.samples[i * std::size_t(fixture.channels) + std::size_t(c)] >> shift)
                                           : 255);
            }
            EXPECT_TRUE(samePixels(bottomRowFirst(pixels.get(), width, height, stored), topRowFirst(expected, width, height, stored)));
        }
        int32_t width = 0, height = 0, channels = 0;
        // The size query returns 0 on success and gives the same sizes without decoding.
        EXPECT_EQ(queryImageSize(path.c_str(), width, height, channels), 0);
        EXPECT_EQ(width, reference.width);
        EXPECT_EQ(channels, fixture.channels);
    }
}

struct DepthCase {
    uint32_t precision;
    int32_t sample;
    int expected;
};

// Expected values follow sample >> (precision - 8): 1023 >> 2 = 255, 514 >> 2 = 128, 256 >> 8 = 1,
// and depths of 8 bits or fewer are copied.
TEST(Jpeg2000Reader, DeepSamplesShiftToEightBits)
{
    ScratchFolder folder;
    const DepthCase cases[] = {
        {8, 200, 200},        // copied
        {8, 7, 7},
        {10, 1023, 255},
        {10, 514, 128},
        {12, 4095, 255},
        {12, 2048, 128},
        {16, 65535, 255},
        {16, 256, 1},
        {9, 511, 255},        // other depths shift by depth - 8 as well, rather than wrap
        {14, 16383, 255},
        {4, 15, 15},          // shallower samples are copied
    };
    for (const DepthCase& depth : cases) {
        SCOPED_TRACE(std::to_string(depth.precision) + " bits, sample " + std::to_string(depth.sample));
        // Red and blue carry the sample and green carries 0, so a swapped channel would show.
        std::vector<uint8_t> bytes =
            encode(folder, 0, 0, 5, 3, {constant(depth.precision, depth.sample), constant(depth.precision, 0),
                                        constant(depth.precision, depth.sample)});
        ImageReadInfo info;
        int32_t width = 0, height = 0, channels = 0;
        PixelBlock pixels = decode(bytes, width, height, channels, &info);
        ASSERT_TRUE(pixels) << imageLastError();
        // sourceBits reports the file's depth, not the 8 bits handed back.
        EXPECT_EQ(info.sourceBits, int(depth.precision));
        for (int i = 0; i < width * height; ++i) {
            EXPECT_EQ(pixels.get()[i * 3], depth.expected);
            EXPECT_EQ(pixels.get()[i * 3 + 1], 0);
            EXPECT_EQ(pixels.get()[i * 3 + 2], depth.expected);
        }
    }
}

TEST(Jpeg2000Reader, LayoutsOfTheImageArea)
{
    ScratchFolder folder;
    // Each position and channel gets its own value, masked to 0..255 so that 8-bit samples come
    // back unchanged: at (1, 2) in channel 1 it is 17 + 10 + 60 = 87.
    auto pattern = [](int channel) {
        Component component;
        component.sample = [channel](uint32_t x, uint32_t y) { return int32_t((x * 17 + y * 5 + channel * 60) & 255); };
        return component;
    };
    struct Case {
        const char* what;
        uint32_t x0, y0, x1, y1;
        int components;
        int channels;
    };
    const Case cases[] = {
        {"three components at the origin", 0, 0, 9, 4, 3, 3},
        {"four components: RGBA", 0, 0, 6, 5, 4, 4},
        {"five components: the first four", 0, 0, 6, 5, 5, 4},
        // The picture is the image area, not (0, 0) to its far corner.
        {"area starting at (5, 3)", 5, 3, 12, 7, 3, 3},
    };
    for (const Case& layout : cases) {
        SCOPED_TRACE(layout.what);
        std::vector<Component> components;
        for (int c = 0; c < layout.components; ++c)
            components.push_back(pattern(c));
        std::vector<uint8_t> bytes = encode(folder, layout.x0, layout.y0, layout.x1, layout.y1, components);
        int32_t width = 0, height = 0, channels = 0;
        PixelBlock pixels = decode(bytes, width, height, channels);
        ASSERT_TRUE(pixels) << imageLastError();
        // The picture is the image area itself: (5, 3)-(12, 7) decodes as 7 × 4.
        ASSERT_EQ(width, int32_t(layout.x1 - layout.x0));
        ASSERT_EQ(height, int32_t(layout.y1 - layout.y0));
        EXPECT_EQ(channels, layout.channels);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The output is bottom row first, so component row y sits at output row height - 1
                // - y; component sample (0, 0) is the area's top-left pixel.
                const uint8_t* pixel = pixels.get() + (std::size_t(height - 1 - y) * width + x) * layout.channels;
                for (int c = 0; c < layout.channels; ++c)
                    ASSERT_EQ(pixel[c], components[c].sample(uint32_t(x), uint32_t(y))) << x << ", " << y << " c " << c;
            }
        }
    }

    // Signed components are moved to the unsigned range.
    Component low = constant(8, -128), middle = constant(8, 0), high = constant(8, 127);
    // Signed 8-bit values are shifted up by 128: -128 becomes 0, 0 becomes 128 and 127 becomes
    // 255, checked on the three channels of the first pixel.
    for (Component* c : {&low, &middle, &high})
        c->isSigned = true;
    int32_t width = 0, height = 0, channels = 0;
    PixelBlock pixels = decode(encode(folder, 0, 0, 3, 2, {low, middle, high}), width, height, channels);
    ASSERT_TRUE(pixels) << imageLastError();
    EXPECT_EQ(pixels.get()[0], 0);
    EXPECT_EQ(pixels.get()[1], 128);
    EXPECT_EQ(pixels.get()[2], 255);
}

TEST(Jpeg2000Reader, CodecFromNameOrFirstBytes)
{
    ScratchFolder folder;
    std::vector<Component> grey3 = {constant(8, 10), constant(8, 20), constant(8, 30)};
    // A JP2 file, the boxed form, rather than a bare code stream.
    std::vector<uint8_t> file = encode(folder, 0, 0, 4, 4, grey3, OPJ_CODEC_JP2);
    int32_t width = 0, height = 0, channels = 0;
    // From memory the JP2 signature chooses the JP2 decoder.
    PixelBlock fromMemory = decode(file, width, height, channels);
    ASSERT_TRUE(fromMemory) << imageLastError();
    // Byte 2 is the first pixel's third component, written as 30.
    EXPECT_EQ(fromMemory.get()[2], 30);
    // Named .j2k, it goes to the code stream decoder, which refuses it.
    std::string path = folder.file("wrapped.j2k");
    writeBytes(path, file);
    // Under a .j2k name the bytes are refused, because the name decides the decoder and not the
    // content.
    PixelBlock byName(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
    EXPECT_FALSE(byName);
    // A code stream named .J2C (any case) is read.
    path = folder.file("stream.J2C");
    // A bare code stream under an upper-case .J2C name.
    writeBytes(path, encode(folder, 0, 0, 4, 4, grey3));
    PixelBlock stream(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
    ASSERT_TRUE(stream) << imageLastError();
    EXPECT_EQ(stream.get()[0], 10);
}

TEST(Jpeg2000Reader, BrokenFilesFailCleanly)
{
    ScratchFolder folder;
    std::vector<Component> rgb;
    for (int c = 0; c < 3; ++c) {
        Component component;
        component.precision = 12;
        // 12-bit samples that vary with position and channel and stay below 4096.
        component.sample = [c](uint32_t x, uint32_t y) { return int32_t((x * 97 + y * 31 + uint32_t(c) * 700) % 4096); };
        rgb.push_back(component);
    }
    // A copy of the green component sampled at every second column, which the reader has to
    // refuse.
    Component halfWidth = rgb[1];
    halfWidth.dx = 2;
    struct Case {
        const char* fault;
        std::vector<uint8_t> bytes;
    };
    // A valid 16 × 8 stream that the cut, overwritten and enlarged cases start from.
    std::vector<uint8_t> good = encode(folder, 0, 0, 16, 8, rgb);
    // "code stream magic only" holds just the SOC and SIZ marker codes; one- and two-component
    // streams, subsampled components and 17-bit samples are refused just like damaged streams.
    const Case cases[] = {
        {"zero-length file", {}},
        {"not a code stream", {'h', 'e', 'l', 'l', 'o', 0, 0, 0}},
        {"code stream magic only", {0xff, 0x4f, 0xff, 0x51}},
        {"two components (grey and alpha)", encode(folder, 0, 0, 4, 4, {constant(8, 1), constant(8, 2)})},
        {"one component", encode(folder, 0, 0, 4, 4, {constant(8, 1)})},
        {"subsampled second component", encode(folder, 0, 0, 8, 4, {rgb[0], halfWidth, rgb[2]})},
        {"17-bit components", encode(folder, 0, 0, 4, 4, {constant(17, 1), constant(17, 1), constant(17, 1)})},
        {"header only, no tiles", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
    };
    for (const Case& broken : cases) {
        SCOPED_TRACE(broken.fault);
        int32_t width = 0, height = 0, channels = 0;
        PixelBlock pixels = decode(broken.bytes, width, height, channels);
        EXPECT_FALSE(pixels) << "decoded " << width << " x " << height;
        // Each refusal has to leave an error message.
        EXPECT_NE(std::string(imageLastError()), "");
    }
    // Every cut of a good file fails; bytes overwritten never crash.
    for (std::size_t length = 0; length < good.size(); ++length) {
        // Tries every prefix from empty to one byte short, and each one has to fail.
        std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(length));
        int32_t width = 0, height = 0, channels = 0;
        EXPECT_FALSE(decode(cut, width, height, channels)) << "cut at " << length;
    }
    uint32_t seed = 99;
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> changed = good;
        for (int i = 0; i < 2; ++i) {
            // A linear congruential generator with the classic C rand constants and a fixed seed
            // keeps the 500 rounds repeatable; each round overwrites two bytes, picking the
            // position from the middle bits and the value from the top 8 bits.
            seed = seed * 1103515245 + 12345;
            changed[(seed >> 8) % changed.size()] = uint8_t(seed >> 24);
        }
        int32_t width = 0, height = 0, channels = 0;
        PixelBlock pixels = decode(changed, width, height, channels);
        // A damaged stream may still decode, but then it has to report a picture of positive size.
        if (pixels) {
            EXPECT_GT(width, 0);
            EXPECT_GT(height, 0);
        }
    }
    // A large picture claimed by a small file is refused before anything is decoded.
    std::vector<uint8_t> huge = good;
    // SIZ: marker (4), Lsiz (2), Rsiz (2), Xsiz (4), Ysiz (4).
    for (int i = 0; i < 4; ++i) {
        // Writes 60000 big-endian into Xsiz at bytes 8 to 11 and Ysiz at bytes 12 to 15, claiming
        // 60000 × 60000 while the data still covers 16 × 8.
        huge[8 + i] = uint8_t(60000u >> (24 - 8 * i));
        huge[12 + i] = uint8_t(60000u >> (24 - 8 * i));
    }
    int32_t width = 0, height = 0, channels = 0;
    EXPECT_FALSE(decode(huge, width, height, channels));
    expectMemoryDecodeFails(kFormatJpeg2000, huge);
}

}  // namespace

namespace {

// Pictures OpenJPEG would hold whole in more than the reader's budget: one of several tiles is
// decoded tile by tile, one of a single tile area by area; both give libvips's decode of the
// same code stream. Tiles larger than the budget are refused with their size and the budget.
TEST(Jpeg2000Reader, BigPicturesDecodeTileByTileOrAreaByArea)
{
    ASSERT_TRUE(fixtureToolsAvailable() && commandExists("vips")) << "needs vips, oiiotool and the Earth picture";
    ScratchFolder folder;
    // A vips file that serves as the source for both tile layouts.
    const std::string source = folder.file("big.v");
    // 6800 x 3400 x 3 samples of 4 bytes pass the budget of 256 MiB.
    ASSERT_TRUE(run(std::string("vips resize '") + kEarthPicture + "' '" + source + "' 3.3203125 --kernel linear"));
    struct Case {
        const char* name;
        int tileWidth, tileHeight;
    };
    // One tile of 8192 × 4096 covers the whole picture; tiles of 1000 × 700 give 7 columns by 5
    // rows, 35 tiles, with the last column and row cut short.
    for (const Case& c : {Case{"one_tile", 8192, 4096}, Case{"tiles", 1000, 700}}) {
        SCOPED_TRACE(c.name);
        const std::string jp2 = folder.file(std::string(c.name) + ".jp2");
        const std::string path = folder.file(std::string(c.name) + ".j2k");
        const std::string reference = folder.file(std::string(c.name) + ".tif");
        // vips writes a JP2, a script rewrites it as a bare code stream, and vips decodes that
        // code stream to TIFF as the reference, so both readers see the same stream.
        ASSERT_TRUE(run("vips jp2ksave '" + source + "' '" + jp2 + "' --tile-width " + std::to_string(c.tileWidth) +
                        " --tile-height " + std::to_string(c.tileHeight) + " && python3 " ROLVEX_SOURCE_DIR
                        "/tests/playback/fixture_rewrite.py code-stream '" + jp2 + "' '" + path + "' && vips copy '" +
                        path + "' '" + reference + "'"));
        int32_t width = 0, height = 0, channels = 0;
        // Both reads ask for 3 channels, so the buffers can be compared byte for byte.
        PixelBlock pixels(readImage(path.c_str(), width, height, channels, 3, 0, nullptr, nullptr, nullptr));
        ASSERT_TRUE(pixels) << imageLastError();
        int32_t referenceWidth = 0, referenceHeight = 0, referenceChannels = 0;
        PixelBlock expected(readImage(reference.c_str(), referenceWidth, referenceHeight, referenceChannels, 3, 0,
                                      nullptr, nullptr, nullptr));
        ASSERT_TRUE(expected) << imageLastError();
        ASSERT_EQ(width, 6800);
        ASSERT_EQ(height, 3400);
        ASSERT_EQ(referenceWidth, width);
        ASSERT_EQ(referenceHeight, height);
        EXPECT_EQ(channels, 3);
        // Compares all 6800 × 3400 × 3 bytes.
        EXPECT_EQ(0, std::memcmp(pixels.get(), expected.get(), std::size_t(width) * std::size_t(height) * 3));
    }

    // A script writes a stream 16384 pixels wide into the folder "flat".
    ASSERT_TRUE(run("python3 " ROLVEX_SOURCE_DIR "/bench/hostile_files '" + folder.file("flat") +
                    "' 16384 j2k-halves.j2k"));
    const std::string halves = folder.file("flat/j2k-halves.j2k");
    int32_t width = 0, height = 0, channels = 0;
    // The size comes from the header even though decoding is refused below.
    EXPECT_EQ(queryImageSize(halves.c_str(), width, height, channels), 0);
    EXPECT_EQ(width, 16384);
    EXPECT_FALSE(PixelBlock(readImage(halves.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr)));
    // 768 MiB equals 8192 × 8192 × 3 × 4 bytes, three times the 256 MiB budget.
    EXPECT_STREQ(imageLastError(), "JPEG 2000 tiles of 8192 x 8192 need 768 MiB of decoder buffers each, more than "
                                   "the budget of 256 MiB");
}

}  // namespace
