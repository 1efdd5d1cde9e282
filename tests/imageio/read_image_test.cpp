// readImage around the readers: channel conversion, caller-supplied pixel blocks, the
// preload block, gzip files, directories, formats without a reader yet, the ImageReadInfo
// results and the per-thread failure text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "imageio/image_io.h"
#include "imageio/preload.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

constexpr uint8_t kUntouched = 0xA5;

struct Read {
    PixelBlock pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
};

Read readAllocating(const std::string& path, int32_t wantChannels, ImageReadInfo* info = nullptr)
{
    Read result;
    result.pixels.reset(readImage(path.c_str(), result.width, result.height, result.channels, wantChannels, 1,
                                  nullptr, nullptr, info));
    return result;
}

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
    const char* file;
    const char* make;  // from $SRC, a 37 x 23 8-bit RGB picture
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
    if (!fixtureToolsAvailable())
        GTEST_SKIP() << "needs ImageMagick and " << kEarthPicture;
    ScratchFolder folder;
    std::string source = folder.file("source.ppm");
    ASSERT_TRUE(run("convert " + std::string(kEarthPicture) + " -resize 37x23! -depth 8 " + source));
    for (const LayoutCase& layoutCase : kLayoutCases) {
        SCOPED_TRACE(layoutCase.file);
        std::string path = folder.file(layoutCase.file);
        std::string command = layoutCase.make;
        command.replace(command.find("$SRC"), 4, source);
        command.replace(command.find("$OUT"), 4, path);
        ASSERT_TRUE(run(command));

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
            uint8_t* result = readImage(path.c_str(), width, height, channels, want, 0, block.data(), nullptr, nullptr);
            ASSERT_EQ(result, block.data()) << imageLastError();
            EXPECT_EQ(channels, decoded.channels);
            int stored = decoded.channels;
            if (want == 4 && decoded.channels == 3)
                stored = 4;
            if (want == 3 && decoded.channels == 4)
                stored = 3;
            for (std::size_t i = 0; i < count; ++i) {
                for (int c = 0; c < stored; ++c) {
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
    if (!fixtureToolsAvailable())
        GTEST_SKIP() << "needs ImageMagick and " << kEarthPicture;
    ScratchFolder folder;
    std::string path = folder.file("grey.jpg");
    ASSERT_TRUE(run("convert " + std::string(kEarthPicture) + " -resize 40x20! -type Grayscale " + path));
    Read grey = readAllocating(path, 4);
    ASSERT_TRUE(grey.pixels);
    EXPECT_EQ(grey.channels, 1);
    Read plain = readAllocating(path, 0);
    ASSERT_TRUE(plain.pixels);
    EXPECT_EQ(std::memcmp(grey.pixels.get(), plain.pixels.get(), 40 * 20), 0);
}

// --- Size queries --------------------------------------------------------------------------

TEST(QueryImageSize, ReportsTheHeaderSizeAndChannels)
{
    if (!fixtureToolsAvailable())
        GTEST_SKIP() << "needs ImageMagick and " << kEarthPicture;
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
        ASSERT_TRUE(run("convert " + source + " " + options + (coder ? "" : " ") + path));
        int32_t width = 0, height = 0, channels = 0;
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
    for (const char* name : {"folder.tga", "folder.sgi", "folder.gz", "folder.jpg", "folder.png", "folder.tif", "folder.bmp"}) {
        SCOPED_TRACE(name);
        std::string path = folder.file(name);
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        std::vector<uint8_t> block(64, kUntouched);
        int32_t width = -7, height = -7, channels = -7;
        EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr), nullptr);
        EXPECT_NE(std::string(imageLastError()), "");
        EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
        EXPECT_EQ(block, std::vector<uint8_t>(64, kUntouched));
        EXPECT_EQ(queryImageSize(path.c_str(), width, height, channels), -1);
    }
    // A preloaded format finds the directory while preloading.
    int32_t width = 0, height = 0, channels = 0;
    EXPECT_EQ(readImage(folder.file("folder.tga").c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_STREQ(imageLastError(), "is a directory");
}

TEST(ReadImage, MissingFilesFail)
{
    ScratchFolder folder;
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
    writeGzip(folder.file("picture.bmp.gz"), makeBmp(4, 4));
    for (const char* name : {"deep.bmp", "junk.png", "junk.jpg", "junk.tif", "picture.sgi", "picture.unknown", "picture.bmp.gz"}) {
        SCOPED_TRACE(name);
        // The block lives in a vector: were readImage to free it, the test would crash.
        std::vector<uint8_t> block(4 * 4 * 4 + 64, kUntouched);
        int32_t width = 0, height = 0, channels = 0;
        EXPECT_EQ(readImage(folder.file(name).c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
        EXPECT_EQ(block, std::vector<uint8_t>(block.size(), kUntouched));
        EXPECT_NE(std::string(imageLastError()), "");
    }
}

TEST(ReadImage, FormatsWithoutAReaderFailCleanly)
{
    ScratchFolder folder;
    for (const char* name : {"a.sgi", "a.rgb", "a.tga", "a.iff", "a.yuv", "a.cin", "a.dpx", "a.j2k", "a.psd", "a.exr", "a.hdr", "a.sqf"}) {
        SCOPED_TRACE(name);
        std::string path = folder.file(name);
        writeBytes(path, std::vector<uint8_t>(5000, 1));
        int32_t width = 0, height = 0, channels = 0;
        EXPECT_EQ(queryImageSize(path.c_str(), width, height, channels), -1);
        EXPECT_NE(std::string(imageLastError()).find("not supported yet"), std::string::npos) << imageLastError();
        std::vector<uint8_t> block(256, kUntouched);
        EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
        EXPECT_NE(std::string(imageLastError()).find("not supported yet"), std::string::npos) << imageLastError();
        EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr), nullptr);
    }
}

TEST(ReadImage, JpegAndTiffRefuseAFileImage)
{
    if (!fixtureToolsAvailable())
        GTEST_SKIP() << "needs ImageMagick and " << kEarthPicture;
    ScratchFolder folder;
    for (const char* name : {"a.jpg", "a.tif", "a.png", "a.bmp"}) {
        SCOPED_TRACE(name);
        std::string path = folder.file(name);
        ASSERT_TRUE(run("convert " + std::string(kEarthPicture) + " -resize 16x8! -type TrueColor " + path));
        std::vector<uint8_t> fileImage = readBytes(path);
        std::vector<uint8_t> block(16 * 8 * 4 + 64, kUntouched);
        int32_t width = 0, height = 0, channels = 0;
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
        int64_t count = preloadFileImage(path.c_str(), format, 0);
        ASSERT_EQ(count, int64_t(bitmap.size()));
        EXPECT_EQ(format, c.inner);
        EXPECT_EQ(std::memcmp(preloadBlockData(), bitmap.data(), bitmap.size()), 0);
    }
}

TEST(ReadImage, GzipFailsAtTheSizeQueryAndWithEveryCurrentReader)
{
    ScratchFolder folder;
    std::string path = folder.file("picture.bmp.gz");
    writeGzip(path, makeBmp(9, 4));
    int32_t width = 0, height = 0, channels = 0;
    // readImage allocating: there is no size query for a compressed file.
    EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(queryImageSize(path.c_str(), width, height, channels), -1);
    // With the caller's block the bitmap reader runs, but it reads the path, which holds the
    // compressed bytes.
    std::vector<uint8_t> block(9 * 4 * 4 + 64, kUntouched);
    EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
    EXPECT_EQ(block, std::vector<uint8_t>(block.size(), kUntouched));

    // A gzip file that cannot be opened, and one that is empty.
    EXPECT_EQ(readImage(folder.file("missing.sgi.gz").c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
    writeBytes(folder.file("empty.sgi.gz"), {});
    EXPECT_EQ(readImage(folder.file("empty.sgi.gz").c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
    EXPECT_EQ(block, std::vector<uint8_t>(block.size(), kUntouched));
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
        for (std::size_t size : {std::size_t(1), std::size_t(4095), std::size_t(4096), std::size_t(4097), std::size_t(1 << 20) + 3}) {
            SCOPED_TRACE(base + " " + std::to_string(size));
            std::string path = base + "/rolvex-preload-test-" + std::to_string(::getpid()) + ".tga";
            std::vector<uint8_t> bytes(size);
            for (std::size_t i = 0; i < size; ++i)
                bytes[i] = uint8_t(i * 7 + i / 256);
            writeBytes(path, bytes);
            for (int32_t cachedRead : {0, 1}) {
                ImageFormatId format = kFormatTga;
                ASSERT_EQ(preloadFileImage(path.c_str(), format, cachedRead), int64_t(size));
                EXPECT_EQ(format, kFormatTga);
                EXPECT_EQ(std::memcmp(preloadBlockData(), bytes.data(), size), 0);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(preloadBlockData()) % 4096, 0u);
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
    EXPECT_EQ(preloadFileImage(path.c_str(), format, 0), 0);
    // The file exists, so readImage goes on and fails for want of a reader.
    int32_t width = 0, height = 0, channels = 0;
    std::vector<uint8_t> block(16);
    EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
    EXPECT_NE(std::string(imageLastError()).find("not supported yet"), std::string::npos) << imageLastError();
}

// --- ImageReadInfo and the failure text ------------------------------------------------------

TEST(ReadImage, ResetsTheResultFieldsAndKeepsTheRequests)
{
    ScratchFolder folder;
    std::string path = folder.file("pattern.bmp");
    writeBytes(path, makeBmp(3, 3));
    ImageReadInfo info;
    info.filmGamma = 1.7f;
    info.exposure = -2.0f;
    info.toneMode = 3;
    info.dciConvert = 1;
    info.applyChangeList = 1;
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

    // Without a record the process-wide one takes the results.
    defaultImageReadInfo().format = 77;
    Read again = readAllocating(path, 4);
    ASSERT_TRUE(again.pixels);
    EXPECT_EQ(defaultImageReadInfo().format, kFormatBmp);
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
    std::thread other([&] {
        otherThreadError = imageLastError();
        PixelBlock pixels(readImage(good.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
    });
    other.join();
    EXPECT_EQ(otherThreadError, "");
    EXPECT_EQ(imageLastError(), mainThreadError);

    Read read = readAllocating(good, 4);
    ASSERT_TRUE(read.pixels);
    EXPECT_STREQ(imageLastError(), "");
}

}  // namespace
