// readImage around the readers: channel conversion, caller-supplied pixel blocks, the
// per-read file image, gzip files, directories, unknown formats, the ImageReadInfo
// results and the per-thread failure text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "imageio/image_io.h"
#include "imageio/preload.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// Fill value for every caller's block. Any byte that differs from it after a read was written by
// that read.
constexpr uint8_t kUntouched = 0xA5;

// Owns the pixels through PixelBlock; the sizes are whatever readImage reported.
struct Read {
    PixelBlock pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
};

// Passes no caller block and no file image, so readImage allocates. The block is released when the
// Read goes out of scope.
Read readAllocating(const std::string& path, int32_t wantChannels, ImageReadInfo* info = nullptr)
{
    Read result;
    result.pixels.reset(readImage(path.c_str(), result.width, result.height, result.channels, wantChannels, 1,
                                  nullptr, nullptr, info));
    return result;
}

// Writes the bytes as a gzip file through zlib. A failed ASSERT here ends only this helper, not
// the calling test.
void writeGzip(const std::string& path, const std::vector<uint8_t>& bytes)
{
    gzFile stream = gzopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(gzwrite(stream, bytes.data(), unsigned(bytes.size())), int(bytes.size()));
    ASSERT_EQ(gzclose(stream), Z_OK);
}

// --- Channel conversion --------------------------------------------------------------------

TEST(ReadImage, BitmapWidensToRgbaAndKeepsChannelsThree)
{
    ScratchFolder folder;
    std::string path = folder.file("pattern.bmp");
    writeBytes(path, makeBmp(7, 5));
    Read rgba = readAllocating(path, 4);
    ASSERT_TRUE(rgba.pixels) << imageLastError();
    EXPECT_EQ(rgba.channels, 3);
    ASSERT_EQ(rgba.width, 7);
    ASSERT_EQ(rgba.height, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            uint8_t rgb[3];
            patternPixel(x, y, rgb);
            const uint8_t* pixel = rgba.pixels.get() + (std::size_t(y) * 7 + x) * 4;
            EXPECT_EQ(pixel[0], rgb[0]);
            EXPECT_EQ(pixel[1], rgb[1]);
            EXPECT_EQ(pixel[2], rgb[2]);
            EXPECT_EQ(pixel[3], 255);
        }
    }
}

// Every reader and conversion pair: wantChannels 3 and 4 give exactly the decoded picture
// widened or narrowed, whether readImage converts afterwards or the reader stores the wanted
// layout itself, and nothing beyond the picture is written.
struct LayoutCase {
    // Output name; ImageMagick picks the format from its extension unless make names a coder.
    const char* file;
    const char* make;  // from $SRC, a 37 x 23 8-bit RGB picture
    // The channel count readImage reports for this file with wantChannels 0.
    int channels;
};

const LayoutCase kLayoutCases[] = {
    {"rgb.bmp", "convert $SRC -type TrueColor BMP3:$OUT", 3},
    {"rgb.jpg", "convert $SRC $OUT", 3},
    {"cmyk.jpg", "convert $SRC -colorspace CMYK $OUT", 3},
    {"grey.jpg", "convert $SRC -type Grayscale $OUT", 1},
    {"rgb.png", "convert $SRC PNG24:$OUT", 4},
    {"rgba.png", "convert $SRC -alpha set -channel A -fx 'i/w' +channel PNG32:$OUT", 4},
    {"rgb8.tif", "convert $SRC -depth 8 $OUT", 3},
    {"rgb16.tif", "convert $SRC -depth 16 $OUT", 3},
    {"rgba8.tif", "convert $SRC -alpha set -channel A -fx 'i/w' +channel -depth 8 $OUT", 4},
    {"rgba16.tif", "convert $SRC -alpha set -channel A -fx 'i/w' +channel -depth 16 $OUT", 4},
    {"palette.tif", "convert $SRC -colors 50 -type Palette $OUT", 3},
    {"grey.tif", "convert $SRC -type Grayscale $OUT", 4},
};

TEST(ReadImage, WantedLayoutsMatchTheDecodedPicture)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    ScratchFolder folder;
    std::string source = folder.file("source.ppm");
    // The ! forces exactly 37 x 23, ignoring the aspect ratio.
    ASSERT_TRUE(run("convert " + std::string(kEarthPicture) + " -resize 37x23! -depth 8 " + source));
    for (const LayoutCase& layoutCase : kLayoutCases) {
        SCOPED_TRACE(layoutCase.file);
        std::string path = folder.file(layoutCase.file);
        std::string command = layoutCase.make;
        // Each template holds one $SRC and one $OUT, and replace substitutes only the first
        // occurrence of each.
        command.replace(command.find("$SRC"), 4, source);
        command.replace(command.find("$OUT"), 4, path);
        ASSERT_TRUE(run(command));

        // The read with wantChannels 0 is the baseline every wanted layout is checked against.
        Read decoded = readAllocating(path, 0);
        ASSERT_TRUE(decoded.pixels) << imageLastError();
        ASSERT_EQ(decoded.channels, layoutCase.channels);
        const std::size_t count = std::size_t(decoded.width) * std::size_t(decoded.height);
        const uint8_t* original = decoded.pixels.get();

        for (int32_t want : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE("wantChannels " + std::to_string(want));
            // Caller's block with room to spare, so stray writes show.
            std::vector<uint8_t> block(count * 4 + 256, kUntouched);
            int32_t width = 0, height = 0, channels = 0;
            // The picture must go into the caller's block, and the block itself must be returned.
            uint8_t* result = readImage(path.c_str(), width, height, channels, want, 0, block.data(), nullptr, nullptr);
            ASSERT_EQ(result, block.data()) << imageLastError();
            // The reported channel count stays the decoded one, whatever is wanted.
            EXPECT_EQ(channels, decoded.channels);
            // Only 3 widened to 4 and 4 narrowed to 3 change the stored layout. wantChannels 1 and
            // 2, and 4 for a grey JPEG, keep the decoded layout.
            int stored = decoded.channels;
            if (want == 4 && decoded.channels == 3)
                stored = 4;
            if (want == 3 && decoded.channels == 4)
                stored = 3;
            for (std::size_t i = 0; i < count; ++i) {
                for (int c = 0; c < stored; ++c) {
                    // A widened fourth sample must be 255; narrowing keeps the first three samples
                    // of each pixel.
                    uint8_t expected = c < decoded.channels ? original[i * decoded.channels + c] : 255;
                    ASSERT_EQ(block[i * stored + c], expected) << "pixel " << i << " sample " << c;
                }
            }
            // A conversion in place leaves the decoded layout's tail behind it.
            for (std::size_t i = count * std::max(stored, decoded.channels); i < block.size(); ++i)
                ASSERT_EQ(block[i], kUntouched) << "written past the picture at byte " << i;
        }
    }
}

TEST(ReadImage, GreyJpegStaysOneBytePerPixelWhenRgbaIsWanted)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    ScratchFolder folder;
    std::string path = folder.file("grey.jpg");
    ASSERT_TRUE(run("convert " + std::string(kEarthPicture) + " -resize 40x20! -type Grayscale " + path));
    Read grey = readAllocating(path, 4);
    ASSERT_TRUE(grey.pixels);
    EXPECT_EQ(grey.channels, 1);
    Read plain = readAllocating(path, 0);
    ASSERT_TRUE(plain.pixels);
    // Only 40 x 20 = 800 bytes are compared, because both reads store one byte per pixel.
    EXPECT_EQ(std::memcmp(grey.pixels.get(), plain.pixels.get(), 40 * 20), 0);
}

// --- Size queries --------------------------------------------------------------------------

TEST(QueryImageSize, ReportsTheHeaderSizeAndChannels)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    ScratchFolder folder;
    std::string source = folder.file("source.ppm");
    ASSERT_TRUE(run("convert " + std::string(kEarthPicture) + " -resize 31x17! -depth 8 " + source));
    struct {
        const char* file;
        const char* options;
        int channels;
    } cases[] = {
        // Every valid PNG decodes to RGBA, and its size query says so.
        {"grey.png", "-colorspace Gray -define png:color-type=0", 4},
        {"grey2.png", "-colorspace Gray -posterize 4 -define png:bit-depth=2 -define png:color-type=0", 4},
        {"palette.png", "-colors 20 PNG8:", 4},
        {"rgb.png", "PNG24:", 4},
        {"grey.jpg", "-type Grayscale", 1},
        {"rgb.jpg", "", 3},
        {"palette.tif", "-colors 20 -type Palette", 3},
        {"rgb.tif", "-depth 8", 3},
        {"grey.tif", "-type Grayscale", 4},
        {"rgb.bmp", "-type TrueColor BMP3:", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string options = c.options;
        std::string path = folder.file(c.file);
        // A trailing "XXX:" names the output coder.
        bool coder = !options.empty() && options.back() == ':';
        // A coder prefix is joined to the path with no space, as in PNG24:/folder/rgb.png; other
        // options are followed by a space.
        ASSERT_TRUE(run("convert " + source + " " + options + (coder ? "" : " ") + path));
        int32_t width = 0, height = 0, channels = 0;
        // 0 means success; the failing queries elsewhere in this file return -1.
        ASSERT_EQ(queryImageSize(path.c_str(), width, height, channels), 0) << imageLastError();
        EXPECT_EQ(width, 31);
        EXPECT_EQ(height, 17);
        EXPECT_EQ(channels, c.channels);
    }
}

// --- Failures and the caller's block ------------------------------------------------------

TEST(ReadImage, DirectoriesFailWithoutARead)
{
    ScratchFolder folder;
    // Every extension, preloaded or not, must fail on a directory with that name.
    for (const char* name : {"folder.tga", "folder.sgi", "folder.gz", "folder.jpg", "folder.png", "folder.tif", "folder.bmp"}) {
        SCOPED_TRACE(name);
        std::string path = folder.file(name);
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        std::vector<uint8_t> block(64, kUntouched);
        int32_t width = -7, height = -7, channels = -7;
        // Both the allocating read and the read into a block must fail, and the block must come
        // back unchanged.
        EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr), nullptr);
        EXPECT_NE(std::string(imageLastError()), "");
        EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
        EXPECT_EQ(block, std::vector<uint8_t>(64, kUntouched));
        EXPECT_EQ(queryImageSize(path.c_str(), width, height, channels), -1);
    }
    // A preloaded format finds the directory while preloading.
    int32_t width = 0, height = 0, channels = 0;
    EXPECT_EQ(readImage(folder.file("folder.tga").c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr), nullptr);
    // The exact text is checked only for the TGA name.
    EXPECT_STREQ(imageLastError(), "is a directory");
}

TEST(ReadImage, MissingFilesFail)
{
    ScratchFolder folder;
    // "missing" has no extension at all, so it goes through no format's name.
    for (const char* name : {"missing.tga", "missing.gz", "missing.jpg", "missing.png", "missing.tif", "missing.bmp", "missing"}) {
        SCOPED_TRACE(name);
        int32_t width = 0, height = 0, channels = 0;
        EXPECT_EQ(readImage(folder.file(name).c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr), nullptr);
        EXPECT_NE(std::string(imageLastError()), "");
    }
}

TEST(ReadImage, FailedReadLeavesTheCallersBlockAlone)
{
    ScratchFolder folder;
    std::vector<uint8_t> notABitmap = makeBmp(4, 4);
    notABitmap[28] = 32;  // 32 bits per pixel: refused before any pixel is written
    writeBytes(folder.file("deep.bmp"), notABitmap);
    writeBytes(folder.file("junk.png"), std::vector<uint8_t>(100, 7));
    writeBytes(folder.file("junk.jpg"), std::vector<uint8_t>(100, 7));
    writeBytes(folder.file("junk.tif"), std::vector<uint8_t>(100, 7));
    writeBytes(folder.file("picture.sgi"), std::vector<uint8_t>(100, 7));
    writeBytes(folder.file("picture.unknown"), std::vector<uint8_t>(100, 7));
    // The same refused bitmap, reached through gzip.
    writeGzip(folder.file("deep.bmp.gz"), notABitmap);
    for (const char* name : {"deep.bmp", "junk.png", "junk.jpg", "junk.tif", "picture.sgi", "picture.unknown", "deep.bmp.gz"}) {
        SCOPED_TRACE(name);
        // The block lives in a vector: were readImage to free it, the test would crash.
        std::vector<uint8_t> block(4 * 4 * 4 + 64, kUntouched);
        int32_t width = 0, height = 0, channels = 0;
        EXPECT_EQ(readImage(folder.file(name).c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
        EXPECT_EQ(block, std::vector<uint8_t>(block.size(), kUntouched));
        EXPECT_NE(std::string(imageLastError()), "");
    }
}

// Every format of the table has a reader now: bytes that are no picture of any kind fail in
// each of them, with a failure text, and a caller's block is left as it was.
TEST(ReadImage, JunkFailsCleanlyInEveryFormat)
{
    ScratchFolder folder;
    for (const char* name : {"a.sgi", "a.rgb", "a.tga", "a.iff", "a.yuv", "a.cin", "a.dpx", "a.jpg", "a.j2k",
                             "a.tif", "a.png", "a.bmp", "a.psd", "a.exr", "a.hdr", "a.sqf"}) {
        SCOPED_TRACE(name);
        std::string path = folder.file(name);
        // 5000 bytes of value 1, tried for each extension with the size query, a read into a block
        // and an allocating read.
        writeBytes(path, std::vector<uint8_t>(5000, 1));
        int32_t width = 0, height = 0, channels = 0;
        EXPECT_EQ(queryImageSize(path.c_str(), width, height, channels), -1);
        EXPECT_NE(std::string(imageLastError()), "");
        std::vector<uint8_t> block(256, kUntouched);
        EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
        EXPECT_NE(std::string(imageLastError()), "");
        EXPECT_EQ(block, std::vector<uint8_t>(block.size(), kUntouched));
        EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr), nullptr);
    }
}

TEST(ReadImage, JpegAndTiffRefuseAFileImage)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    ScratchFolder folder;
    for (const char* name : {"a.jpg", "a.tif", "a.png", "a.bmp"}) {
        SCOPED_TRACE(name);
        std::string path = folder.file(name);
        ASSERT_TRUE(run("convert " + std::string(kEarthPicture) + " -resize 16x8! -type TrueColor " + path));
        std::vector<uint8_t> fileImage = readBytes(path);
        std::vector<uint8_t> block(16 * 8 * 4 + 64, kUntouched);
        int32_t width = 0, height = 0, channels = 0;
        // The file's own bytes are passed as the file image along with its path.
        uint8_t* result = readImage(path.c_str(), width, height, channels, 4, 0, block.data(), fileImage.data(), nullptr);
        bool pathOnly = std::string(name) == "a.jpg" || std::string(name) == "a.tif";
        // JPEG and TIFF read the path only; PNG and BMP read the path whatever they are handed.
        EXPECT_EQ(result == nullptr, pathOnly) << imageLastError();
    }
}

// --- Gzip ----------------------------------------------------------------------------------

TEST(ReadImage, GzipIsDecompressedAndClassifiedByTheInnerName)
{
    ScratchFolder folder;
    std::vector<uint8_t> bitmap = makeBmp(9, 4);
    struct {
        const char* name;
        ImageFormatId inner;
    } cases[] = {{"picture.bmp.gz", kFormatBmp}, {"picture.dpx.gz", kFormatDpx}, {"picture.SGI.GZ", kFormatSgi}, {"picture.gz", kFormatUnknown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder.file(c.name);
        writeGzip(path, bitmap);
        ImageFormatId format = formatFromExtension(path.c_str());
        ASSERT_EQ(format, kFormatGzip);
        FileImage image;
        // load inflates the file, rewrites format to the inner one and returns the inflated byte
        // count, which must equal the bitmap's size.
        int64_t count = image.load(path.c_str(), format, 0);
        ASSERT_EQ(count, int64_t(bitmap.size()));
        EXPECT_EQ(format, c.inner);
        EXPECT_EQ(std::memcmp(image.data(), bitmap.data(), bitmap.size()), 0);
    }
}

// Every format that reads from memory opens from its gzip-compressed file as from the plain
// one: same size query, same pixels for every wanted layout, the library allocating.
TEST(ReadImage, GzipFilesReadLikeThePlainFile)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    ScratchFolder folder;
    const struct {
        const char* name;
        const char* options;  // ImageMagick's; null: the hand-made bitmap
        int32_t channels;     // the size query's
    } cases[] = {
        {"picture.bmp", nullptr, 3},
        {"picture.png", "PNG24:", 4},
        {"picture.sgi", "", 3},
        {"picture.tga", "-compress RLE", 3},
        {"picture.dpx", "-depth 10", 3},
        {"picture.cin", "-depth 10", 3},
        {"picture.psd", "-compress RLE", 4},
        {"picture.hdr", "", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        if (c.options) {
            // An option ending in ":" names ImageMagick's coder, which prefixes the file name.
            const std::string options = c.options;
            const bool coder = options.ends_with(":");
            // A coder goes inside the quoted output name, as in 'PNG24:/folder/picture.png'; other
            // options come before it.
            ASSERT_TRUE(run("convert '" + std::string(kEarthPicture) + "' -resize 9x4! " + (coder ? "" : options) +
                            " '" + (coder ? options : "") + path + "'"));
        } else {
            writeBytes(path, makeBmp(9, 4));
        }
        // The .gz sits next to the plain file, so both reads see the same picture.
        writeGzip(path + ".gz", readBytes(path));
        int32_t width = 0, height = 0, channels = 0;
        ASSERT_EQ(queryImageSize((path + ".gz").c_str(), width, height, channels), 0) << imageLastError();
        EXPECT_EQ(width, 9);
        EXPECT_EQ(height, 4);
        EXPECT_EQ(channels, c.channels);
        for (int32_t want : {0, 3, 4}) {
            SCOPED_TRACE("wantChannels " + std::to_string(want));
            Read plain = readAllocating(path, want);
            ImageReadInfo info;
            Read inflated = readAllocating(path + ".gz", want, &info);
            ASSERT_TRUE(plain.pixels) << imageLastError();
            ASSERT_TRUE(inflated.pixels) << imageLastError();
            // The record must name the inner format, not gzip.
            EXPECT_EQ(info.format, formatFromExtension(c.name));
            EXPECT_EQ(inflated.width, plain.width);
            EXPECT_EQ(inflated.height, plain.height);
            EXPECT_EQ(inflated.channels, plain.channels);
            // Compares 9 x 4 pixels times the stored samples. Example: 144 bytes for a
            // four-channel picture with wantChannels 0, and 108 with wantChannels 3.
            const int32_t stored = want == 0 ? plain.channels : want;
            EXPECT_EQ(std::memcmp(plain.pixels.get(), inflated.pixels.get(), std::size_t(9 * 4 * stored)), 0);
        }
    }
}

TEST(ReadImage, GzipJpegAndTiffStayRefused)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    ScratchFolder folder;
    for (const char* name : {"picture.jpg", "picture.tif"}) {
        SCOPED_TRACE(name);
        std::string path = folder.file(name);
        ASSERT_TRUE(run("convert " + std::string(kEarthPicture) + " -resize 16x8! " + path));
        writeGzip(path + ".gz", readBytes(path));
        // Without a caller's block, the read of the .gz fails as well.
        Read allocated = readAllocating(path + ".gz", 4);
        EXPECT_FALSE(allocated.pixels);
        EXPECT_NE(std::string(imageLastError()), "");
        // With the caller's block the reader itself refuses the file image.
        std::vector<uint8_t> block(16 * 8 * 4 + 64, kUntouched);
        int32_t width = 0, height = 0, channels = 0;
        EXPECT_EQ(readImage((path + ".gz").c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
        EXPECT_NE(std::string(imageLastError()).find("path only"), std::string::npos) << imageLastError();
        EXPECT_EQ(block, std::vector<uint8_t>(block.size(), kUntouched));
    }
}

TEST(ReadImage, GzipFilesThatCannotBeInflatedFail)
{
    ScratchFolder folder;
    std::vector<uint8_t> block(9 * 4 * 4 + 64, kUntouched);
    int32_t width = 0, height = 0, channels = 0;
    EXPECT_EQ(readImage(folder.file("missing.sgi.gz").c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
    // A missing gzip file reports exactly this text.
    EXPECT_STREQ(imageLastError(), "cannot open the file");
    writeBytes(folder.file("empty.bmp.gz"), {});
    EXPECT_EQ(readImage(folder.file("empty.bmp.gz").c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
    EXPECT_NE(std::string(imageLastError()), "");
    // A gzip stream cut in the middle inflates to a bitmap whose rows are missing.
    std::string whole = folder.file("whole.bmp.gz");
    writeGzip(whole, makeBmp(40, 40));
    std::vector<uint8_t> compressed = readBytes(whole);
    // Keeps only the first half of the compressed bytes.
    compressed.resize(compressed.size() / 2);
    writeBytes(folder.file("cut.bmp.gz"), compressed);
    Read cut = readAllocating(folder.file("cut.bmp.gz"), 4);
    EXPECT_FALSE(cut.pixels);
    EXPECT_NE(std::string(imageLastError()), "");
    // The block was passed only to the first two reads, and both must have left it alone.
    EXPECT_EQ(block, std::vector<uint8_t>(block.size(), kUntouched));
}

// Damaged compressed data are named as such, not as a file of an unreadable kind, and what
// inflated before the damage is not read as the picture.
TEST(ReadImage, CorruptGzipDataAreReportedAsCorrupt)
{
    ScratchFolder folder;
    std::string whole = folder.file("whole.bmp.gz");
    writeGzip(whole, makeBmp(40, 40));
    const std::vector<uint8_t> good = readBytes(whole);
    const struct {
        const char* fault;
        std::size_t at;
        uint8_t value;
    } cases[] = {
        // The first deflate byte after the 10-byte gzip header: a last block of type 3.
        {"a block of a type that does not exist", 10, 0xFF},
        // The CRC-32 of the inflated bytes, in the last eight: everything inflates, then the
        // check fails.
        {"a wrong check value", good.size() - 8, uint8_t(good[good.size() - 8] ^ 0x5A)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        std::vector<uint8_t> damaged = good;
        damaged[c.at] = c.value;
        writeBytes(folder.file("damaged.bmp.gz"), damaged);
        Read read = readAllocating(folder.file("damaged.bmp.gz"), 4);
        EXPECT_FALSE(read.pixels);
        EXPECT_STREQ(imageLastError(), "gzip-compressed data are corrupt");
    }
}

// A small file that inflates without end stops at the preload block's capacity.
TEST(ReadImage, GzipInflationStopsAtThePreloadCapacity)
{
    ScratchFolder folder;
    std::string path = folder.file("endless.bmp.gz");
    // wb1 is zlib's fastest level; the zeros still shrink to a small file.
    gzFile stream = gzopen(path.c_str(), "wb1");
    ASSERT_NE(stream, nullptr);
    std::vector<uint8_t> zeros(1 << 20, 0);
    // Writes 1 MiB chunks until the total passes kPreloadCapacity, ending at the first multiple of
    // 1 MiB above it. Inflation therefore always has more than the capacity to give.
    for (std::size_t written = 0; written <= kPreloadCapacity; written += zeros.size())
        ASSERT_EQ(gzwrite(stream, zeros.data(), unsigned(zeros.size())), int(zeros.size()));
    ASSERT_EQ(gzclose(stream), Z_OK);
    ImageFormatId format = kFormatGzip;
    FileImage image;
    // The file image is cut at the capacity, the load still succeeds, and format becomes the inner
    // BMP.
    EXPECT_EQ(image.load(path.c_str(), format, 0), int64_t(kPreloadCapacity));
    EXPECT_EQ(format, kFormatBmp);
    Read read = readAllocating(path, 4);
    EXPECT_FALSE(read.pixels);
    // The zeros carry no BM signature, and the BMP reader's failure text names it.
    EXPECT_NE(std::string(imageLastError()).find("BM signature"), std::string::npos) << imageLastError();
}

// --- Pixel block size ----------------------------------------------------------------------

// readImage allocates the samples the reader stores (plus 8192 bytes), not four per pixel
// whatever the picture: a grey JPEG takes one byte per pixel.
TEST(ReadImage, AllocatesForTheSamplesTheReaderStores)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    ScratchFolder folder;
    // The PNG with wantChannels 3 and the grey TIFF still take four bytes per pixel. The bitmap
    // and the RGB JPEG take what is wanted, and the grey JPEG takes one byte.
    const struct {
        const char* file;
        const char* options;
        int32_t want;
        std::size_t bytesPerPixel;
    } cases[] = {
        {"rgb.bmp", "-type TrueColor BMP3:", 0, 3},
        {"rgb.bmp", "-type TrueColor BMP3:", 3, 3},
        {"rgb.bmp", "-type TrueColor BMP3:", 4, 4},
        {"grey.jpg", "-type Grayscale", 4, 1},
        {"rgb.jpg", "", 0, 3},
        {"rgb.jpg", "", 4, 4},
        {"rgb.png", "PNG24:", 3, 4},
        // Read through libtiff's RGBA interface, narrowed afterwards.
        {"grey.tif", "-type Grayscale", 3, 4},
        {"rgb.tif", "-depth 8", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " wantChannels " + std::to_string(c.want));
        std::string path = folder.file(c.file);
        std::string options = c.options;
        bool coder = !options.empty() && options.back() == ':';
        ASSERT_TRUE(run("convert " + std::string(kEarthPicture) + " -resize 300x200! " + options + (coder ? "" : " ") + path));
        Read read = readAllocating(path, c.want);
        ASSERT_TRUE(read.pixels) << imageLastError();
        // Example: the grey JPEG with wantChannels 4 asks for 300 x 200 x 1 + 8192 = 68192 bytes.
        // The bitmap with 4 asks for 248192.
        std::size_t requested = 300 * 200 * c.bytesPerPixel + 8192;
        // malloc_usable_size is glibc's, from malloc.h, and gives the size of the allocation
        // actually made.
        std::size_t usable = malloc_usable_size(read.pixels.get());
        EXPECT_GE(usable, requested);
        // malloc rounds up by less than a page.
        EXPECT_LT(usable, requested + 4096);
    }
}

// --- Paths that are not regular files ------------------------------------------------------

// Opening a FIFO waits for a writer and a device may never end: every format must refuse
// them before opening. The reads run in a child process, so a hang fails the test instead of
// stopping it.
TEST(ReadImage, PathsThatAreNotRegularFilesFailAtOnce)
{
    ScratchFolder folder;
    std::vector<std::string> paths;
    for (const char* name : {"fifo.jpg", "fifo.png", "fifo.tif", "fifo.bmp", "fifo.tga", "fifo.sgi", "fifo.dpx",
                             "fifo.bmp.gz", "fifo.hdr", "fifo.psd", "fifo.exr"}) {
        paths.push_back(folder.file(name));
        // No process writes to these FIFOs, so opening one for reading would wait.
        ASSERT_EQ(mkfifo(paths.back().c_str(), 0600), 0) << name;
    }
    // A device behind a picture's name: /dev/zero never ends.
    for (const char* name : {"zero.bmp", "zero.tga", "zero.jpg", "zero.bmp.gz"}) {
        paths.push_back(folder.file(name));
        ASSERT_EQ(symlink("/dev/zero", paths.back().c_str()), 0) << name;
    }

    // The child reports failing paths through this pipe. An empty report and a clean exit mean
    // every path passed.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child keeps only the write end.
        close(report[0]);
        std::string failures;
        for (const std::string& path : paths) {
            int32_t width = 0, height = 0, channels = 0;
            std::vector<uint8_t> block(1024, kUntouched);
            // Each path is tried allocating, into a block and by the size query. All three must
            // fail with exactly "not a regular file".
            uint8_t* allocated = readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr);
            std::string allocatingError = imageLastError();
            uint8_t* intoBlock = readImage(path.c_str(), width, height, channels, 4, 1, block.data(), nullptr, nullptr);
            std::string blockError = imageLastError();
            int queried = queryImageSize(path.c_str(), width, height, channels);
            std::string queryError = imageLastError();
            if (allocated || intoBlock || queried != -1 || allocatingError != "not a regular file" ||
                blockError != "not a regular file" || queryError != "not a regular file")
                failures += path + ": " + allocatingError + " / " + blockError + " / " + queryError + "\n";
        }
        ssize_t ignored = write(report[1], failures.data(), failures.size());
        (void)ignored;
        // _exit ends the forked copy without running atexit handlers or static destructors.
        _exit(0);
    }
    // Once the parent's write end is closed, read below returns 0 after the child has exited.
    close(report[1]);
    int status = 0;
    bool finished = false;
    // Polls up to 1000 times at 10 ms intervals, 10 s in all.
    for (int waited = 0; waited < 1000 && !finished; ++waited) {
        finished = waitpid(child, &status, WNOHANG) == child;
        if (!finished)
            usleep(10000);
    }
    // A hung child is killed and then reaped, so no zombie remains.
    if (!finished) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    std::string failures;
    char buffer[512];
    // Reads until end of file, collecting everything the child wrote.
    for (ssize_t count; (count = read(report[0], buffer, sizeof buffer)) > 0;)
        failures.append(buffer, std::size_t(count));
    close(report[0]);
    // Asserted only after the pipe is drained and closed, so the report is never lost.
    ASSERT_TRUE(finished) << "a read hung for 10 s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failures, "");
}

// --- Preload -------------------------------------------------------------------------------

TEST(Preload, ReadsWholeFilesWithAndWithoutTheCache)
{
    // The build folder usually allows unbuffered reads; /dev/shm (tmpfs) may not, which takes
    // the fallback.
    std::vector<std::string> folders = {ROLVEX_BINARY_DIR};
    if (fs::is_directory("/dev/shm"))
        folders.push_back("/dev/shm");
    for (const std::string& base : folders) {
        // Sizes around the 4096-byte page: below it, at it, just above it, and 1 MiB ending 3
        // bytes into a page.
        for (std::size_t size : {std::size_t(1), std::size_t(4095), std::size_t(4096), std::size_t(4097), std::size_t(1 << 20) + 3}) {
            SCOPED_TRACE(base + " " + std::to_string(size));
            // The process id in the name keeps concurrent runs from sharing a file.
            std::string path = base + "/rolvex-preload-test-" + std::to_string(::getpid()) + ".tga";
            std::vector<uint8_t> bytes(size);
            for (std::size_t i = 0; i < size; ++i)
                bytes[i] = uint8_t(i * 7 + i / 256);
            writeBytes(path, bytes);
            // Both the cached and the uncached read must give the whole file.
            for (int32_t cachedRead : {0, 1}) {
                ImageFormatId format = kFormatTga;
                FileImage image;
                ASSERT_EQ(image.load(path.c_str(), format, cachedRead), int64_t(size));
                EXPECT_EQ(format, kFormatTga);
                EXPECT_EQ(image.size(), size);
                EXPECT_EQ(std::memcmp(image.data(), bytes.data(), size), 0);
                // The file image must start on a 4096-byte boundary in both cases.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(image.data()) % 4096, 0u);
            }
            std::remove(path.c_str());
        }
    }
}

TEST(Preload, EmptyFileGivesNoFileImage)
{
    ScratchFolder folder;
    std::string path = folder.file("empty.tga");
    writeBytes(path, {});
    ImageFormatId format = kFormatTga;
    FileImage image;
    // load gives 0 for an empty file.
    EXPECT_EQ(image.load(path.c_str(), format, 0), 0);
    // The file exists, so readImage goes on and the reader finds no header in it.
    int32_t width = 0, height = 0, channels = 0;
    std::vector<uint8_t> block(16);
    EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
    EXPECT_NE(std::string(imageLastError()).find("too short for a TGA header"), std::string::npos) << imageLastError();
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature.
#define ROLVEX_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ instead.
#define ROLVEX_TEST_ADDRESS_SANITIZER 1
#endif

#ifdef ROLVEX_TEST_ADDRESS_SANITIZER
// The preload block is mapped memory, which AddressSanitizer does not watch by itself: a
// reader reading past the file image must still be caught.
TEST(PreloadDeathTest, ReadingPastTheFileImageIsCaught)
{
    ScratchFolder folder;
    std::string path = folder.file("small.tga");
    writeBytes(path, std::vector<uint8_t>(100, 7));
    ImageFormatId format = kFormatTga;
    FileImage image;
    ASSERT_EQ(image.load(path.c_str(), format, 0), 100);
    // volatile keeps the compiler from dropping reads whose values are unused.
    const volatile uint8_t* block = image.data();
    EXPECT_EQ(block[99], 7);
    // Byte 100 is the first one past the 100-byte file image.
    EXPECT_DEATH((void)block[100], "use-after-poison");
    // Loading again gives a block whose whole file image is readable.
    writeBytes(path, std::vector<uint8_t>(5000, 9));
    // The same FileImage reloaded with a 5000-byte file; the poisoned boundary must move to 5000.
    ASSERT_EQ(image.load(path.c_str(), format, 0), 5000);
    block = image.data();
    EXPECT_EQ(block[4999], 9);
    EXPECT_DEATH((void)block[5000], "use-after-poison");
}
#endif

// --- ImageReadInfo and the failure text ------------------------------------------------------

TEST(ReadImage, ResetsTheResultFieldsAndKeepsTheRequests)
{
    ScratchFolder folder;
    std::string path = folder.file("pattern.bmp");
    writeBytes(path, makeBmp(3, 3));
    ImageReadInfo info;
    // Request fields set to non-default values must come back exactly as set.
    info.filmGamma = 1.7f;
    info.exposure = -2.0f;
    info.toneMode = 3;
    info.dciConvert = 1;
    info.applyChangeList = 1;
    // Result fields set to 99 must all be overwritten. A bitmap sets timeCode to -1 and isYuv to
    // 0.
    info.format = 99;
    info.sourceBits = 99;
    info.timeCode = 99;
    info.isYuv = 99;
    Read read = readAllocating(path, 4, &info);
    ASSERT_TRUE(read.pixels);
    EXPECT_EQ(info.format, kFormatBmp);
    EXPECT_EQ(info.sourceBits, 8);
    EXPECT_EQ(info.timeCode, -1);
    EXPECT_EQ(info.isYuv, 0);
    EXPECT_EQ(info.filmGamma, 1.7f);
    EXPECT_EQ(info.exposure, -2.0f);
    EXPECT_EQ(info.toneMode, 3);
    EXPECT_EQ(info.dciConvert, 1);
    EXPECT_EQ(info.applyChangeList, 1);

    // Without a record the calling thread's own takes the results.
    defaultImageReadInfo().format = 77;
    Read again = readAllocating(path, 4);
    ASSERT_TRUE(again.pixels);
    EXPECT_EQ(defaultImageReadInfo().format, kFormatBmp);
    // The default record's filmGamma must still be 0 in this thread.
    EXPECT_EQ(defaultImageReadInfo().filmGamma, 0.0f);
}

TEST(ImageLastError, IsKeptPerThreadAndClearedBySuccess)
{
    ScratchFolder folder;
    std::string good = folder.file("pattern.bmp");
    writeBytes(good, makeBmp(2, 2));
    std::string bad = folder.file("missing.bmp");
    int32_t width = 0, height = 0, channels = 0;
    EXPECT_EQ(readImage(bad.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr), nullptr);
    std::string mainThreadError = imageLastError();
    EXPECT_NE(mainThreadError, "");

    std::string otherThreadError = "unset";
    // The new thread must start with an empty failure text, and its successful read must not touch
    // the main thread's text.
    std::thread other([&] {
        otherThreadError = imageLastError();
        // width, height and channels are shared by reference, but the thread is joined before the
        // main thread uses them again.
        PixelBlock pixels(readImage(good.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
    });
    other.join();
    EXPECT_EQ(otherThreadError, "");
    EXPECT_EQ(imageLastError(), mainThreadError);

    // A successful read empties the calling thread's failure text.
    Read read = readAllocating(good, 4);
    ASSERT_TRUE(read.pixels);
    EXPECT_STREQ(imageLastError(), "");
}

}  // namespace
