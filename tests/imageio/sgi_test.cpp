// The SGI reader: fixtures made from the Earth picture against oiiotool (16-bit run-length
// and little-endian files are rewritten from ImageMagick's by the encoder here), small
// hand-made files for each rule, and broken files that must fail cleanly.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "tests/fixtures/shared_fixtures.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// An SGI picture as samples: planes one after the other, rows bottom first.
struct SgiPicture {
    // sampleBytes is 1 or 2, but every sample takes one uint16_t entry either way, so samples
    // holds width x height x channels values.
    int width = 0, height = 0, channels = 0, sampleBytes = 1;
    std::vector<uint16_t> samples;
    // Plane z comes first, then row y counted from the bottom, then column x; in a 2 x 2 x 3
    // picture, at(1, 0, 2) reads entry (2 x 2 + 0) x 2 + 1 = 9.
    uint16_t at(int x, int y, int z) const { return samples[(std::size_t(z) * height + y) * width + x]; }
};

// Builds a file byte by byte in one byte order, which is chosen by little and applies to every
// field and sample.
struct Writer {
    bool little = false;
    std::vector<uint8_t> bytes;
    // Appends the low `size` bytes of value, most significant first unless little; put(2, 474)
    // gives 0x01 0xDA big-endian and 0xDA 0x01 little-endian, which is why the fixture test reads
    // a first byte of 0xDA as little-endian.
    void put(std::size_t size, uint32_t value)
    {
        for (std::size_t i = 0; i < size; ++i)
            bytes.push_back(uint8_t(value >> (8 * (little ? i : size - 1 - i))));
    }
    // Overwrites four bytes that must already exist; the row tables are filled this way after each
    // row's packets have been appended.
    void set32(std::size_t at, uint32_t value)
    {
        for (std::size_t i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(value >> (8 * (little ? i : 3 - i)));
    }
};

// Writes `picture` verbatim or run-length encoded (runs of three or more equal samples become
// repeat packets), in either byte order.
std::vector<uint8_t> writeSgi(const SgiPicture& picture, bool runLength, bool little)
{
    Writer out{little, {}};
    // The magic 474 goes first, so its byte order tells a reader the order of the whole file.
    out.put(2, 474);
    // The storage byte is 1 for run-length and 0 for verbatim; the fixture test checks it at byte
    // 2.
    out.put(1, runLength ? 1 : 0);
    out.put(1, uint32_t(picture.sampleBytes));
    out.put(2, 3);
    out.put(2, uint32_t(picture.width));
    out.put(2, uint32_t(picture.height));
    out.put(2, uint32_t(picture.channels));
    out.put(4, 0);
    // The largest sample value: 255 at 8 bits, 65535 at 16.
    out.put(4, picture.sampleBytes == 2 ? 65535 : 255);
    // The header is zero-padded to 512 bytes, and both the row tables and the verbatim samples
    // start there.
    out.bytes.resize(512, 0);
    const std::size_t size = std::size_t(picture.sampleBytes);
    if (!runLength) {
        // SgiPicture keeps the file's own order, planes then rows bottom first, so verbatim
        // samples are written in storage order.
        for (uint16_t sample : picture.samples)
            out.put(size, sample);
        return out.bytes;
    }
    // There is one table entry for every row of every channel.
    const std::size_t rows = std::size_t(picture.height) * picture.channels;
    // This reserves an offset table and a length table of 4-byte entries each, so the first row's
    // packets start at 512 + rows x 8.
    out.bytes.resize(512 + rows * 8, 0);
    for (int z = 0; z < picture.channels; ++z) {
        for (int y = 0; y < picture.height; ++y) {
            std::size_t start = out.bytes.size();
            int x = 0;
            while (x < picture.width) {
                int same = 1;
                // Counts the samples equal to the one at x, stopping at the row's end or at 127;
                // the packet code has 7 bits for its count, and its top bit marks a copy.
                while (x + same < picture.width && same < 127 && picture.at(x + same, y, z) == picture.at(x, y, z))
                    ++same;
                // Three or more equal samples become a repeat packet, a count followed by one
                // value; the row 5 5 5 5 becomes 0x04 5.
                if (same >= 3) {
                    out.put(size, uint32_t(same));
                    out.put(size, picture.at(x, y, z));
                    x += same;
                    continue;
                }
                int count = 0;
                // Gathers literal samples until a run of three equal samples would start at x +
                // count, the row ends, or 127 are taken.
                while (x + count < picture.width && count < 127 &&
                       !(x + count + 2 < picture.width && picture.at(x + count, y, z) == picture.at(x + count + 1, y, z) &&
                         picture.at(x + count, y, z) == picture.at(x + count + 2, y, z)))
                    ++count;
                // Keeps at least one sample in every copy packet, so x always moves on.
                count = std::max(count, 1);
                // The 0x80 bit marks a copy packet, and `count` literal samples follow it.
                out.put(size, uint32_t(0x80 | count));
                for (int i = 0; i < count; ++i)
                    out.put(size, picture.at(x + i, y, z));
                x += count;
            }
            // A zero code ends the row, and it is counted in the row's length.
            out.put(size, 0);
            // Table entries are ordered plane by plane, in the same order as the samples.
            std::size_t row = std::size_t(z) * picture.height + std::size_t(y);
            out.set32(512 + row * 4, uint32_t(start));
            // The length entry sits one whole table further on, at 512 + (rows + row) x 4, and
            // spans from the row's first packet through its end code.
            out.set32(512 + (rows + row) * 4, uint32_t(out.bytes.size() - start));
        }
    }
    return out.bytes;
}

// The samples of a big-endian verbatim file.
SgiPicture readVerbatim(const std::vector<uint8_t>& bytes)
{
    SgiPicture picture;
    picture.sampleBytes = bytes[3];
    picture.width = bytes[6] << 8 | bytes[7];
    picture.height = bytes[8] << 8 | bytes[9];
    picture.channels = bytes[10] << 8 | bytes[11];
    std::size_t count = std::size_t(picture.width) * picture.height * picture.channels;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* sample = &bytes[512 + i * std::size_t(picture.sampleBytes)];
        picture.samples.push_back(picture.sampleBytes == 2 ? uint16_t(sample[0] << 8 | sample[1]) : sample[0]);
    }
    return picture;
}

struct Decoded {
    bool ok = false;
    int32_t width = 0, height = 0, channels = 0, sourceBits = 0;
    std::vector<uint8_t> pixels;
};

// Decodes from memory and copies out one byte per sample when decoding succeeds; sourceBits is
// read from info whether or not decoding succeeded.
Decoded decode(const std::vector<uint8_t>& bytes)
{
    Decoded result;
    ImageReadInfo info;
    PixelBlock pixels(decodeImageFromMemory(kFormatSgi, bytes, result.width, result.height, result.channels, 0,
                                            nullptr, 0, &info));
    result.ok = pixels != nullptr;
    result.sourceBits = info.sourceBits;
    if (pixels)
        result.pixels.assign(pixels.get(), pixels.get() + std::size_t(result.width) * result.height * result.channels);
    return result;
}

// A 2 x 2 RGB picture of distinct samples, 8 or 16 bits.
SgiPicture smallPicture(int sampleBytes)
{
    SgiPicture picture{2, 2, 3, sampleBytes, {}};
    // The 8-bit samples are 1, 11, … 111. The 16-bit samples run from 0x1145 to 0xCD00: their high
    // bytes all differ and their low bytes differ from them, so a reader that takes the low byte
    // or swaps the byte order gives a different result.
    for (uint16_t i = 0; i < 12; ++i)
        picture.samples.push_back(sampleBytes == 2 ? uint16_t((i + 1) * 0x1111 + 0x0034) : uint16_t(10 * i + 1));
    return picture;
}

// The expected decode of a picture: rows bottom first, channels interleaved, high bytes.
std::vector<uint8_t> interleaved(const SgiPicture& picture)
{
    // The loops run y, then x, then z innermost, which turns separate planes into interleaved
    // pixels while keeping the bottom row first; 16-bit samples keep only their high byte.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int z = 0; z < picture.channels; ++z)
                pixels.push_back(uint8_t(picture.sampleBytes == 2 ? picture.at(x, y, z) >> 8 : picture.at(x, y, z)));
    return pixels;
}

// --- Hand-made files -----------------------------------------------------------------------

TEST(SgiReader, EveryStorageAndByteOrderDecodesTheSamePicture)
{
    // Covers all eight combinations of sample size, storage and byte order; each must decode to
    // the same interleaved bytes.
    for (int sampleBytes : {1, 2}) {
        SgiPicture picture = smallPicture(sampleBytes);
        for (bool runLength : {false, true}) {
            for (bool little : {false, true}) {
                SCOPED_TRACE(std::to_string(sampleBytes * 8) + " bits, " + (runLength ? "encoded" : "verbatim") +
                             (little ? ", little-endian" : ", big-endian"));
                std::vector<uint8_t> file = writeSgi(picture, runLength, little);
                Decoded decoded = decode(file);
                ASSERT_TRUE(decoded.ok) << imageLastError();
                EXPECT_EQ(decoded.width, 2);
                EXPECT_EQ(decoded.height, 2);
                EXPECT_EQ(decoded.channels, 3);
                // sourceBits reports the file's own depth, 8 or 16, although every decode here
                // yields bytes.
                EXPECT_EQ(decoded.sourceBits, sampleBytes * 8);
                EXPECT_EQ(decoded.pixels, interleaved(picture));
                PictureSize size;
                ASSERT_TRUE(queryImageSizeFromMemory(kFormatSgi, file, 0, size));
                EXPECT_EQ(size.channels, 3);
            }
        }
    }
    // 0x1234 keeps its high byte.
    SgiPicture one{1, 1, 3, 2, {0x1234, 0xABCD, 0x00FF}};
    EXPECT_EQ(decode(writeSgi(one, false, true)).pixels, (std::vector<uint8_t>{0x12, 0xAB, 0x00}));
}

// An encoded 8-bit RGB picture of one row of `width` whose three channels share `row`.
std::vector<uint8_t> encodedRow(int width, const std::vector<uint8_t>& row)
{
    // writeSgi on an all-zero picture supplies the header and both row tables; truncating after
    // them drops its packets.
    SgiPicture shape{width, 1, 3, 1, std::vector<uint16_t>(std::size_t(width) * 3, 0)};
    std::vector<uint8_t> file = writeSgi(shape, true, false);
    // Only the offset entries are rewritten below. The length entries stay as writeSgi set them
    // for the zero row; at width 4 that row is 0x04 0 0, a length of 3.
    file.resize(512 + 3 * 8);
    for (int z = 0; z < 3; ++z) {
        // Each channel's offset is written big-endian to point at its own copy of `row` appended
        // at the end, so all three channels decode the same packets.
        uint32_t start = uint32_t(file.size());
        file[512 + z * 4] = uint8_t(start >> 24);
        file[513 + z * 4] = uint8_t(start >> 16);
        file[514 + z * 4] = uint8_t(start >> 8);
        file[515 + z * 4] = uint8_t(start);
        file.insert(file.end(), row.begin(), row.end());
    }
    return file;
}

TEST(SgiReader, PacketRules)
{
    const struct {
        const char* rule;
        std::vector<uint8_t> row;
        std::vector<uint8_t> expected;  // the row of each channel
    } cases[] = {
        {"0x84 copies four samples", {0x84, 1, 2, 3, 4, 0}, {1, 2, 3, 4}},
        {"0x04 repeats one sample four times", {0x04, 9, 0}, {9, 9, 9, 9}},
        {"runs and copies mix", {0x02, 5, 0x82, 6, 7, 0}, {5, 5, 6, 7}},
        {"no end code needed once the row is full", {0x84, 1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& packet : cases) {
        SCOPED_TRACE(packet.rule);
        Decoded decoded = decode(encodedRow(4, packet.row));
        ASSERT_TRUE(decoded.ok) << imageLastError();
        // Every channel shares one row, so sample z of pixel x, at x x 3 + z, must equal
        // expected[x].
        for (int x = 0; x < 4; ++x)
            for (int z = 0; z < 3; ++z)
                EXPECT_EQ(decoded.pixels[std::size_t(x) * 3 + z], packet.expected[std::size_t(x)]);
    }
}

TEST(SgiReader, BrokenFilesFailCleanly)
{
    // The verbatim file is 512 + 12 = 524 bytes; the encoded one has 512 + 6 x 8 table bytes ahead
    // of its rows.
    SgiPicture picture = smallPicture(1);
    const std::vector<uint8_t> verbatim = writeSgi(picture, false, false);
    const std::vector<uint8_t> encoded = writeSgi(picture, true, false);
    // Takes the bytes by value, so each case edits its own copy.
    auto with = [](std::vector<uint8_t> bytes, auto change) {
        change(bytes);
        return bytes;
    };
    SgiPicture grey{2, 2, 1, 1, {1, 2, 3, 4}};
    // In the cases below: b[0] = 0x02 turns the magic into 0x02DA big-endian and 0xDA02
    // little-endian, neither of them 474. Bytes 0x27 0x10 make each dimension 10000. The
    // encodedRow cases end a row before any sample (0x00), copy five samples into four (0x85),
    // repeat five (0x05), or stop at the end of the file after two of four samples.
    const struct {
        const char* fault;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty file", {}},
        {"header cut short", std::vector<uint8_t>(verbatim.begin(), verbatim.begin() + 100)},
        {"wrong magic in both byte orders", with(verbatim, [](auto& b) { b[0] = 0x02; })},
        {"grey picture", writeSgi(grey, false, false)},
        {"two channels", with(verbatim, [](auto& b) { b[11] = 2; })},
        {"three bytes per sample", with(verbatim, [](auto& b) { b[3] = 3; })},
        {"storage 2", with(verbatim, [](auto& b) { b[2] = 2; })},
        {"zero width", with(verbatim, [](auto& b) { b[7] = 0; })},
        {"verbatim data one sample short", std::vector<uint8_t>(verbatim.begin(), verbatim.end() - 1)},
        {"10000 x 10000 claimed by a 600-byte file", with(verbatim, [](auto& b) { b[6] = b[8] = 0x27; b[7] = b[9] = 0x10; })},
        {"10000 x 10000 encoded rows claimed by a 700-byte file", with(encoded, [](auto& b) { b[6] = b[8] = 0x27; b[7] = b[9] = 0x10; })},
        {"row table cut short", std::vector<uint8_t>(encoded.begin(), encoded.begin() + 520)},
        {"row offset past the end", with(encoded, [](auto& b) { b[512] = 0x7F; })},
        {"row offset of 2^32 - 1", with(encoded, [](auto& b) { b[512] = b[513] = b[514] = b[515] = 0xFF; })},
        {"first code is zero", encodedRow(4, {0x00, 0x84, 1, 2, 3, 4})},
        {"copy longer than the row", encodedRow(4, {0x85, 1, 2, 3, 4, 5})},
        {"run longer than the row", encodedRow(4, {0x05, 1})},
        {"row ends at the end of the file", encodedRow(4, {0x82, 1, 2})},
    };
    for (const auto& broken : cases) {
        SCOPED_TRACE(broken.fault);
        // Each file is decoded from an exact-size heap copy in a child process under the memory
        // limit, and the failure text must not be "out of memory".
        expectMemoryDecodeFails(kFormatSgi, broken.bytes);
    }
}

// --- Fixtures against oiiotool -------------------------------------------------------------

struct FixtureCase {
    // A shell command whose placeholders fixtureCommand fills in.
    const char* name;
    const char* make;     // ImageMagick's file
    const char* rewrite;  // "" keeps it; "rle" or "little" rewrites it here
    // These give the expected storage byte (byte 2), bytes per sample (byte 3) and channel count
    // of the file the reader opens.
    int storage, sampleBytes, channels;
};

// The 16-bit run-length and little-endian cases start from an ImageMagick verbatim file and are
// re-encoded by writeSgi.
const FixtureCase kFixtures[] = {
    {"verbatim8_rgb", "convert $BASE -compress None $OUT", "", 0, 1, 3},
    {"verbatim8_rgba", "convert $ALPHA -compress None $OUT", "", 0, 1, 4},
    {"rle8_rgb", "convert $BASE -compress RLE $OUT", "", 1, 1, 3},
    {"rle8_rgba", "convert $ALPHA -compress RLE $OUT", "", 1, 1, 4},
    {"verbatim16_rgb", "convert $BASE16 -depth 16 -compress None $OUT", "", 0, 2, 3},
    {"verbatim16_rgba", "convert $ALPHA16 -depth 16 -compress None $OUT", "", 0, 2, 4},
    {"rle16_rgb", "convert $BASE16 -depth 16 -compress None $OUT", "rle", 1, 2, 3},
    {"rle16_rgba", "convert $ALPHA16 -depth 16 -compress None $OUT", "rle", 1, 2, 4},
    {"little_verbatim8_rgb", "convert $BASE -compress None $OUT", "little", 0, 1, 3},
    {"little_rle8_rgba", "convert $ALPHA -compress None $OUT", "little-rle", 1, 1, 4},
    {"little_verbatim16_rgba", "convert $ALPHA16 -depth 16 -compress None $OUT", "little", 0, 2, 4},
    {"little_rle16_rgb", "convert $BASE16 -depth 16 -compress None $OUT", "little-rle", 1, 2, 3},
};

class SgiFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(SgiFixture, MatchesOiiotool)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    const FixtureCase& fixture = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    std::string made = folder.file("made.sgi");
    ASSERT_TRUE(run(fixtureCommand(fixture.make, made)));
    // The reference reads the big-endian file: oiiotool knows only that byte order.
    std::string path = made;
    std::string rewrite = fixture.rewrite;
    if (!rewrite.empty()) {
        // readVerbatim only understands big-endian verbatim files, which is why every rewritten
        // case is made with -compress None.
        SgiPicture picture = readVerbatim(readBytes(made));
        // rfind at position 0 tests for a prefix, so "little-rle" is both little-endian and
        // run-length.
        bool little = rewrite.rfind("little", 0) == 0;
        bool runLength = rewrite.find("rle") != std::string::npos;
        // For "rle", oiiotool reads the re-encoded big-endian file. For little-endian cases, it
        // keeps reading the original verbatim file with the same samples.
        if (!little) {
            made = folder.file("rewritten.sgi");
            writeBytes(made, writeSgi(picture, runLength, false));
        }
        path = folder.file("a.rgb");
        writeBytes(path, writeSgi(picture, runLength, little));
    }
    std::vector<uint8_t> bytes = readBytes(path);
    ASSERT_GE(bytes.size(), 512u);
    // 0xDA is the low byte of 474, which comes first only in little-endian order.
    bool little = bytes[0] == 0xDA;
    EXPECT_EQ(little, rewrite.rfind("little", 0) == 0);
    // Storage and bytes per sample are single bytes, so they sit at the same offsets in either
    // byte order.
    ASSERT_EQ(bytes[2], fixture.storage) << "fixture is not stored as the case says";
    ASSERT_EQ(bytes[3], fixture.sampleBytes);
    // The channel count is a 2-byte field at 10-11, and its low byte lies at 10 in little-endian
    // order.
    ASSERT_EQ(little ? bytes[10] : bytes[11], fixture.channels);

    OiioDecode reference;
    ASSERT_TRUE(decodeWithOiiotool(made, reference));
    // A uint16 reference is cut to its high byte to match the reader's 8-bit output.
    int shift = reference.type == "uint16" ? 8 : 0;
    int32_t width = 0, height = 0, channels = 0;
    ImageReadInfo info;
    PixelBlock pixels(readImage(path.c_str(), width, height, channels, 0, 1, nullptr, nullptr, &info));
    ASSERT_TRUE(pixels) << imageLastError();
    ASSERT_EQ(width, reference.width);
    ASSERT_EQ(height, reference.height);
    ASSERT_EQ(channels, fixture.channels);
    ASSERT_EQ(reference.channels, channels);
    EXPECT_EQ(info.format, kFormatSgi);
    EXPECT_EQ(info.sourceBits, fixture.sampleBytes * 8);
    // The reader's pixels come bottom row first and oiiotool's top row first, so matching them
    // also checks the row order.
    EXPECT_TRUE(samePixels(bottomRowFirst(pixels.get(), width, height, channels),
                           topRowFirst(oiioBytes(reference, shift), width, height, reference.channels)));
}

// Each instance is named after its fixture.
INSTANTIATE_TEST_SUITE_P(Earth, SgiFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

}  // namespace
