// The IFF tiled image reader: oiiotool's tiled pictures of the Earth against oiiotool's own
// decoding, hand-made pictures for each rule, and broken files that must fail cleanly.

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

// Appends the low size bytes of value, most significant first, so every number in these files is
// big-endian; for size 2 and value 0x0102 it appends 0x01 then 0x02, and any bits above size bytes
// are dropped.
void putBig(std::vector<uint8_t>& out, std::size_t size, uint32_t value)
{
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(uint8_t(value >> (8 * (size - 1 - i))));
}

// A chunk with its padding to a multiple of 4 bytes.
std::vector<uint8_t> chunk(const std::string& tag, const std::vector<uint8_t>& data)
{
    // Every caller passes a four-letter tag, so the size field always starts at byte 4 of the
    // chunk.
    std::vector<uint8_t> out(tag.begin(), tag.end());
    // The size field counts only the data and not the padding added below, so a reader has to
    // round up by itself; the "odd chunk sizes are padded" case depends on this.
    putBig(out, 4, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // Rounds the whole chunk up to a multiple of 4 with zero bytes: "XTRA" with one data byte is 4
    // + 4 + 1 = 9 bytes, grown to 12.
    out.resize((out.size() + 3) / 4 * 4, 0);
    return out;
}

// Wraps a type name and already built chunks in a FOR4 chunk whose size covers the type and every
// inner chunk with its padding; forms nest by passing one form as a chunk of another.
std::vector<uint8_t> form(const std::string& type, const std::vector<std::vector<uint8_t>>& chunks)
{
    std::vector<uint8_t> data(type.begin(), type.end());
    for (const auto& inner : chunks)
        data.insert(data.end(), inner.begin(), inner.end());
    return chunk("FOR4", data);
}

// Builds the 28-byte header: width, height, two 16-bit fields set to 1, flags, a 16-bit zero, the
// tile count and the compression. Inside picture() these land at file offsets 20, 24, 28, 30, 32,
// 36, 38 and 40, which is why the fixtures read flags at byte 35, the tile count at byte 39 and
// the compression at byte 43. The cases use flags 1 for colour, 2 for alpha and 4 for depth,
// combined as 3 or 5.
std::vector<uint8_t> tbhd(uint32_t width, uint32_t height, uint32_t flags, uint16_t tiles, uint32_t compression)
{
    std::vector<uint8_t> data;
    putBig(data, 4, width);
    putBig(data, 4, height);
    putBig(data, 2, 1);
    putBig(data, 2, 1);
    putBig(data, 4, flags);
    // This zero is the field the "16-bit samples" case sets to 1 through its low byte, byte 37 of
    // the file.
    putBig(data, 2, 0);
    putBig(data, 2, tiles);
    putBig(data, 4, compression);
    return chunk("TBHD", data);
}

// Coordinates are inclusive pixel corners, so a one-row tile two pixels wide at the origin is (0,
// 0, 1, 0); the pixel data has no size of its own, its length being the chunk size minus the 8
// coordinate bytes.
std::vector<uint8_t> tile(const std::string& tag, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                          const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> body;
    putBig(body, 2, x1);
    putBig(body, 2, y1);
    putBig(body, 2, x2);
    putBig(body, 2, y2);
    body.insert(body.end(), data.begin(), data.end());
    return chunk(tag, body);
}

std::vector<uint8_t> picture(uint32_t width, uint32_t height, uint32_t flags, uint32_t compression,
                             const std::vector<std::vector<uint8_t>>& tiles, std::vector<std::vector<uint8_t>> after = {})
{
    // Counts in the header only the chunks whose first byte, the tag's first letter, is 'R', so
    // RGBA tiles count and ZBUF depth tiles do not; the "one tile of the two claimed" case builds
    // its header by hand to get a different count.
    std::vector<std::vector<uint8_t>> chunks = {tbhd(width, height, flags, uint16_t(std::count_if(tiles.begin(), tiles.end(), [](const auto& t) { return t[0] == 'R'; })), compression),
                                                form("TBMP", tiles)};
    // Extra chunks go after the TBMP form but still inside CIMG, to show that trailing data is
    // skipped.
    chunks.insert(chunks.end(), after.begin(), after.end());
    return form("CIMG", chunks);
}

// The result of one whole-picture decode; pixels holds width × height × channels bytes in the
// reader's order, bottom row first.
struct Decoded {
    bool ok = false;
    int32_t width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
};

Decoded decode(const std::vector<uint8_t>& bytes)
{
    Decoded result;
    // Asks for 0 wanted channels, so the channel count comes from the file's flags.
    PixelBlock pixels(decodeImageFromMemory(kFormatIff, bytes, result.width, result.height, result.channels, 0,
                                            nullptr, 0, nullptr));
    result.ok = pixels != nullptr;
    // Copies only after a successful decode; on failure pixels stays empty and ok stays false.
    if (pixels)
        result.pixels.assign(pixels.get(), pixels.get() + std::size_t(result.width) * result.height * result.channels);
    return result;
}

// --- Hand-made pictures --------------------------------------------------------------------

TEST(IffReader, TileRules)
{
    // Eight zero bytes that serve as the body of chunks the reader has to pass over.
    const std::vector<uint8_t> depth = {0, 0, 0, 0, 0, 0, 0, 0};
    // Raw tiles hold each pixel as A, B, G, R or B, G, R; run-length tiles hold one whole plane
    // after another in that order, each plane a series of header bytes whose high bit marks a run
    // and whose low seven bits give the count minus 1, so 0x82, 9 gives three 9s and 0x02, 7, 8, 9
    // gives 7, 8, 9 literally. In the overwrite case the second tile sets row 0 again to A 9, B 8,
    // G 7, R 6, which reads back as 6, 7, 8, 9.
    const struct {
        const char* rule;
        std::vector<uint8_t> file;
        int width, height, channels;
        std::vector<uint8_t> expected;  // bottom row first
    } cases[] = {
        {"raw RGBA pixels are stored A, B, G, R",
         picture(2, 1, 3, 0, {tile("RGBA", 0, 0, 1, 0, {255, 3, 2, 1, 255, 6, 5, 4})}), 2, 1, 4, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"raw RGB pixels are stored B, G, R", picture(1, 1, 1, 0, {tile("RGBA", 0, 0, 0, 0, {3, 2, 1})}), 1, 1, 3, {1, 2, 3}},
        {"run-length RGBA planes A, B, G, R",
         picture(1, 3, 3, 1, {tile("RGBA", 0, 0, 0, 2, {0x82, 9, 0x02, 7, 8, 9, 0x82, 5, 0x82, 6})}), 1, 3, 4,
         {6, 5, 7, 9, 6, 5, 8, 9, 6, 5, 9, 9}},
        {"run-length RGB planes B, G, R", picture(3, 1, 1, 1, {tile("RGBA", 0, 0, 2, 0, {0x82, 3, 0x02, 2, 4, 6, 0x82, 1})}), 3, 1, 3,
         {1, 2, 3, 1, 4, 3, 1, 6, 3}},
        {"a tile holding its raw size is raw even when compression is on",
         picture(1, 1, 1, 1, {tile("RGBA", 0, 0, 0, 0, {3, 2, 1})}), 1, 1, 3, {1, 2, 3}},
        {"two tiles side by side", picture(2, 1, 1, 0, {tile("RGBA", 1, 0, 1, 0, {6, 5, 4}), tile("RGBA", 0, 0, 0, 0, {3, 2, 1})}), 2, 1, 3,
         {1, 2, 3, 4, 5, 6}},
        {"a tile with y1 = 0 fills the bottom row",
         picture(1, 2, 1, 0, {tile("RGBA", 0, 1, 0, 1, {9, 9, 9}), tile("RGBA", 0, 0, 0, 0, {3, 2, 1})}), 1, 2, 3, {1, 2, 3, 9, 9, 9}},
        {"areas without a tile stay black", picture(2, 1, 1, 0, {tile("RGBA", 1, 0, 1, 0, {6, 5, 4})}), 2, 1, 3, {0, 0, 0, 4, 5, 6}},
        {"one tile of the two claimed is read, the rest stays black",
         form("CIMG", {tbhd(2, 1, 1, 2, 0), form("TBMP", {tile("RGBA", 1, 0, 1, 0, {6, 5, 4})})}), 2, 1, 3, {0, 0, 0, 4, 5, 6}},
        {"depth tiles and trailing chunks are passed over",
         picture(1, 1, 5, 0, {tile("ZBUF", 0, 0, 0, 0, {0, 0, 0, 0}), tile("RGBA", 0, 0, 0, 0, {3, 2, 1})},
                 {chunk("CLPZ", depth), chunk("ESXY", depth), form("BLUR", {chunk("BLRT", depth)})}),
         1, 1, 3, {1, 2, 3}},
        {"alpha alone is one channel", picture(2, 1, 2, 0, {tile("RGBA", 0, 0, 1, 0, {7, 8})}), 2, 1, 1, {7, 8}},
        {"odd chunk sizes are padded", picture(1, 1, 1, 0, {tile("RGBA", 0, 0, 0, 0, {3, 2, 1}), chunk("XTRA", {1})}), 1, 1, 3, {1, 2, 3}},
        {"rows below, between and above bands of tiles stay black",
         picture(2, 5, 1, 0, {tile("RGBA", 0, 1, 0, 1, {3, 2, 1}), tile("RGBA", 1, 1, 1, 1, {6, 5, 4}), tile("RGBA", 1, 3, 1, 3, {9, 8, 7})}),
         2, 5, 3, {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0, 0}},
        {"a later tile over an earlier band's rows overwrites them",
         picture(1, 2, 3, 0, {tile("RGBA", 0, 0, 0, 1, {1, 1, 1, 1, 2, 2, 2, 2}), tile("RGBA", 0, 0, 0, 0, {9, 8, 7, 6})}), 1, 2, 4,
         {6, 7, 8, 9, 2, 2, 2, 2}},
    };
    // Each case is checked three ways: by the whole-picture decode, by the size query and by the
    // row-by-row route.
    for (const auto& rule : cases) {
        SCOPED_TRACE(rule.rule);
        Decoded decoded = decode(rule.file);
        ASSERT_TRUE(decoded.ok) << imageLastError();
        EXPECT_EQ(decoded.width, rule.width);
        EXPECT_EQ(decoded.height, rule.height);
        EXPECT_EQ(decoded.channels, rule.channels);
        EXPECT_EQ(decoded.pixels, rule.expected);
        PictureSize size;
        // The size query has to agree with the full decode on the channel count, for example 1 for
        // alpha alone.
        ASSERT_TRUE(queryImageSizeFromMemory(kFormatIff, rule.file, 0, size)) << imageLastError();
        EXPECT_EQ(size.channels, rule.channels);

        // Handed over as rows (RGB widened to RGBA), bottom row first, whichever route the
        // tiles' order allows.
        class Collecting final : public ImageRowSink {
        public:
            // Keeps only the stored bytes per pixel and the row order; the width and height
            // arguments are ignored because takeRows uses the width the test sets before decoding.
            bool beginRows(int32_t, int32_t, int32_t bytesPerPixel, bool topRowFirst) override
            {
                stored = bytesPerPixel;
                topFirst = topRowFirst;
                return true;
            }
            bool takeRows(const uint8_t* data, int32_t count) override
            {
                // Appends count rows of width × stored bytes each; the test sets width before
                // decoding starts, and while it is 0 nothing is copied.
                rows.insert(rows.end(), data, data + std::size_t(count) * width * std::size_t(stored));
                return true;
            }
            std::size_t width = 0;
            int32_t stored = 0;
            bool topFirst = true;
            std::vector<uint8_t> rows;
        } sink;
        sink.width = std::size_t(rule.width);
        int32_t channels = 0;
        ASSERT_TRUE(decodeImageRowsFromMemory(kFormatIff, rule.file, sink, channels, nullptr)) << imageLastError();
        // The row route has to give the same bottom-row-first order as the whole-picture decode.
        EXPECT_FALSE(sink.topFirst);
        std::vector<uint8_t> widened;
        // Builds the expected rows from the case's pixels and adds an opaque alpha of 255 after
        // each three-channel pixel; one- and four-channel pixels pass through unchanged.
        for (std::size_t i = 0; i < rule.expected.size(); i += std::size_t(rule.channels)) {
            widened.insert(widened.end(), rule.expected.begin() + std::ptrdiff_t(i),
                           rule.expected.begin() + std::ptrdiff_t(i) + rule.channels);
            if (rule.channels == 3)
                widened.push_back(255);
        }
        EXPECT_EQ(sink.rows, widened);
    }
}

TEST(IffReader, BrokenFilesFailCleanly)
{
    // A valid 2 × 1 RGB picture that several cases damage by changing bytes or removing them.
    const std::vector<uint8_t> good = picture(2, 1, 1, 0, {tile("RGBA", 0, 0, 1, 0, {3, 2, 1, 6, 5, 4})});
    // Takes the bytes by value, applies the change to that copy and returns it, so good itself is
    // never altered.
    auto with = [](std::vector<uint8_t> bytes, auto change) {
        change(bytes);
        return bytes;
    };
    // Forms nested 33 deep around the picture's tiles.
    std::vector<uint8_t> deep = tile("RGBA", 0, 0, 1, 0, {3, 2, 1, 6, 5, 4});
    // The 32 NEST forms, together with the CIMG form around them, make the 33 levels.
    for (int level = 0; level < 32; ++level)
        deep = form("NEST", {deep});
    // Byte 7 is the low byte of the outer FOR4 size, so 0xF0 there claims more than the file
    // holds. Each run-length case fails on a plane of 2 samples: 0x82 asks for a run of 3, 0x02
    // for 3 literals, and 0x81, 1, 0x81 fills the first plane and then ends without the value of
    // the next run. A tile of 4 bytes where raw data needs 6 also ends in a run-length error, even
    // with compression off.
    const struct {
        const char* fault;
        std::vector<uint8_t> bytes;
        const char* text;  // part of the failure text
    } cases[] = {
        {"empty file", {}, "cannot read file"},
        {"not a form", chunk("TBHD", {1, 2, 3}), "unexpected tag"},
        {"a form of another type", form("ILBM", {tbhd(1, 1, 1, 1, 0)}), "unexpected tag"},
        {"compression 2", picture(2, 1, 1, 2, {}), "unknown compression format"},
        {"an unexpected chunk among the tiles",
         form("CIMG", {tbhd(2, 1, 1, 1, 0), form("TBMP", {chunk("JUNK", {1, 2, 3, 4})})}), "unexpected chunk"},
        {"a tag stack 33 deep", form("CIMG", {tbhd(2, 1, 1, 1, 0), deep}), "tag stack corrupt"},
        {"no header", form("CIMG", {form("TBMP", {})}), "cannot read file"},
        {"header cut short", form("CIMG", {chunk("TBHD", {0, 0, 0, 1})}), "cannot read file"},
        {"file cut short", std::vector<uint8_t>(good.begin(), good.end() - 8), "cannot read file"},
        {"chunk size past the end", with(good, [](auto& b) { b[7] = 0xF0; }), "cannot read file"},
        {"no colour and no alpha", picture(2, 1, 4, 0, {}), "without colour"},
        {"16-bit samples", with(good, [](auto& b) { b[37] = 1; }), "16-bit"},
        {"zero width", picture(0, 1, 1, 0, {}), ""},
        {"10000 x 10000 claimed by a small file", picture(10000, 10000, 3, 1, {}), "too short"},
        {"tile right of the picture", picture(2, 1, 1, 0, {tile("RGBA", 1, 0, 2, 0, {3, 2, 1, 6, 5, 4})}), "outside"},
        {"tile above the picture", picture(2, 1, 1, 0, {tile("RGBA", 0, 1, 1, 1, {3, 2, 1, 6, 5, 4})}), "outside"},
        {"tile corners swapped", picture(2, 1, 1, 0, {tile("RGBA", 1, 0, 0, 0, {3, 2, 1, 6, 5, 4})}), "outside"},
        {"depth tile outside the picture", picture(2, 1, 5, 0, {tile("ZBUF", 0, 0, 5, 5, {}), tile("RGBA", 0, 0, 1, 0, {3, 2, 1, 6, 5, 4})}), "outside"},
        // Nothing to show is a failure, not a black picture.
        {"header claims no tile", picture(2, 1, 1, 0, {}), "no colour tile"},
        {"header claims tiles, the tile form is empty", form("CIMG", {tbhd(2, 1, 1, 2, 0), form("TBMP", {})}), "no colour tile"},
        {"header claims tiles, there is no tile form", form("CIMG", {tbhd(2, 1, 1, 2, 0)}), "no colour tile"},
        {"only depth tiles", picture(2, 1, 5, 0, {tile("ZBUF", 0, 0, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0})}), "no colour tile"},
        {"the only tile cut short", picture(2, 1, 1, 0, {tile("RGBA", 0, 0, 1, 0, {3, 2, 1, 6})}), "run-length"},
        {"tile without coordinates", picture(2, 1, 1, 0, {chunk("RGBA", {0, 0})}), "cannot read file"},
        {"run past the end of a plane", picture(2, 1, 1, 1, {tile("RGBA", 0, 0, 1, 0, {0x82, 1})}), "run-length"},
        {"literal past the end of a plane", picture(2, 1, 1, 1, {tile("RGBA", 0, 0, 1, 0, {0x02, 1, 2, 3})}), "run-length"},
        {"run-length data ends early", picture(2, 1, 1, 1, {tile("RGBA", 0, 0, 1, 0, {0x81, 1, 0x81})}), "run-length"},
    };
    for (const auto& broken : cases) {
        SCOPED_TRACE(broken.fault);
        // The decoder gets a span over a separate heap copy whose length is exactly the file's,
        // not the vector itself.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[broken.bytes.size() + 1]);
        std::copy(broken.bytes.begin(), broken.bytes.end(), copy.get());
        std::span<const uint8_t> exact(copy.get(), broken.bytes.size());
        int32_t width = 0, height = 0, channels = 0;
        // Clears the error first, so the text checked below comes from this decode and not from an
        // earlier one.
        clearImageError();
        // Asks for 4 channels here, unlike the rules test.
        PixelBlock pixels(decodeImageFromMemory(kFormatIff, exact, width, height, channels, 4, nullptr, 0, nullptr));
        EXPECT_FALSE(pixels);
        std::string error = imageLastError();
        EXPECT_NE(error, "");
        // An empty expected text, as in the zero-width case, is found at position 0, so for that
        // case only a non-empty message is required.
        EXPECT_NE(error.find(broken.text), std::string::npos) << error;
        expectMemoryDecodeFails(kFormatIff, broken.bytes);
    }
}

// --- Fixtures against oiiotool -------------------------------------------------------------

// oiiotool writes 64 x 64 tiles, so the 203 x 101 picture takes eight, the last ones cut.
// oiiotool 2.4 misreads the uncompressed files it writes itself, so a raw file is checked
// against oiiotool's decoding of the same picture written run-length encoded.
struct FixtureCase {
    const char* name;
    const char* source;  // $BASE or $ALPHA
    // Selects --compression none for the file under test; otherwise rle is used.
    bool raw;
    // The channel count the reader has to report: 4 for the alpha picture, 3 otherwise.
    int channels;
};

// Each source picture appears once run-length encoded and once raw.
const FixtureCase kFixtures[] = {
    {"rle_rgb", "$BASE", false, 3},
    {"rle_rgba", "$ALPHA", false, 4},
    {"raw_rgb", "$BASE", true, 3},
    {"raw_rgba", "$ALPHA", true, 4},
};

class IffFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(IffFixture, MatchesOiiotool)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    const FixtureCase& fixture = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    // Any source other than "$BASE" selects alpha.png.
    std::string source = shared_fixtures::file(std::string(fixture.source) == "$BASE" ? "base.ppm" : "alpha.png");
    std::string encoded = folder.file("encoded.iff");
    std::string path = folder.file("a.iff");
    // The reference file is written with oiiotool's default settings and is read back only by
    // oiiotool, so in the raw cases the two files differ in compression but hold the same picture.
    ASSERT_TRUE(run("oiiotool '" + source + "' -o '" + encoded + "'"));
    ASSERT_TRUE(run("oiiotool '" + source + "' --compression " + (fixture.raw ? "none" : "rle") + " -o '" + path + "'"));
    std::vector<uint8_t> bytes = readBytes(path);
    // Reads the header bytes directly, to prove oiiotool wrote the kind of file the case names
    // before any failure is put on the reader: TBHD has to follow the CIMG type right away, and
    // flags, tile count and compression have their low bytes at 35, 39 and 43.
    ASSERT_GE(bytes.size(), 52u);
    ASSERT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "TBHD");
    ASSERT_EQ(bytes[35], fixture.channels == 4 ? 3 : 1) << "fixture flags";
    ASSERT_EQ(bytes[43], fixture.raw ? 0 : 1) << "fixture compression";
    // 203 × 101 in 64 × 64 tiles takes 4 columns (256 ≥ 203) by 2 rows (128 ≥ 101), which is 8
    // tiles.
    ASSERT_EQ(bytes[39], 8) << "fixture tile count";

    OiioDecode reference;
    ASSERT_TRUE(decodeWithOiiotool(encoded, reference));
    int32_t width = 0, height = 0, channels = 0;
    ImageReadInfo info;
    // Read through the general file reader, and info.format confirms that the IFF reader handled
    // it.
    PixelBlock pixels(readImage(path.c_str(), width, height, channels, 0, 1, nullptr, nullptr, &info));
    ASSERT_TRUE(pixels) << imageLastError();
    ASSERT_EQ(width, reference.width);
    ASSERT_EQ(height, reference.height);
    ASSERT_EQ(channels, fixture.channels);
    ASSERT_EQ(reference.channels, channels);
    EXPECT_EQ(info.format, kFormatIff);
    // The reader's buffer is bottom row first and oiiotool's is top row first; the two helpers put
    // both in one order before comparing.
    EXPECT_TRUE(samePixels(bottomRowFirst(pixels.get(), width, height, channels),
                           topRowFirst(oiioBytes(reference), width, height, reference.channels)));
}

// Names each instance after its fixture, for example Earth/IffFixture.MatchesOiiotool/raw_rgb.
INSTANTIATE_TEST_SUITE_P(Earth, IffFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

}  // namespace
