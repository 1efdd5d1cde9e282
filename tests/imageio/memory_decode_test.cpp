// decodeImageFromMemory and queryImageSizeFromMemory: readImage's steps over bytes in
// memory give the same picture as reading the file, size the pixel block exactly, and fail
// cleanly for blocks too small and formats without a reader; exceptions end in a failure text.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// Fill byte for blocks a failing call must not write to; the tests compare the whole block against
// it afterwards.
constexpr uint8_t kUntouched = 0xA5;

// An exact-size heap copy, so AddressSanitizer sees any read past the end.
struct HeapCopy {
    // new[] of exactly the input's size; a zero-length input gives a valid empty allocation.
    explicit HeapCopy(const std::vector<uint8_t>& bytes) : data(new uint8_t[bytes.size()]), size(bytes.size())
    {
        std::memcpy(data.get(), bytes.data(), bytes.size());
    }
    // The span views data, so it is valid only while this HeapCopy lives.
    std::span<const uint8_t> span() const { return {data.get(), size}; }
    std::unique_ptr<uint8_t[]> data;
    std::size_t size;
};

// Decodes `bytes` into a block of exactly the queried size and compares with readImage on
// `path`.
void expectSameAsFileRead(ImageFormatId format, const std::string& path, int32_t want)
{
    SCOPED_TRACE(path + " wantChannels " + std::to_string(want));
    HeapCopy input(readBytes(path));
    PictureSize size;
    // The size is queried with the same wantChannels as the decode, and pixelBytes becomes the
    // block's exact capacity.
    if (!queryImageSizeFromMemory(format, input.span(), want, size)) {
        ADD_FAILURE() << imageLastError();
        return;
    }
    int32_t fileWidth = 0, fileHeight = 0, fileChannels = 0;
    PixelBlock fromFile(readImage(path.c_str(), fileWidth, fileHeight, fileChannels, want, 1, nullptr, nullptr, nullptr));
    EXPECT_TRUE(fromFile) << imageLastError();
    if (!fromFile)
        return;
    EXPECT_EQ(size.width, fileWidth);
    EXPECT_EQ(size.height, fileHeight);
    EXPECT_EQ(size.channels, fileChannels);

    // A heap block of exactly pixelBytes, so any write past the queried size lands outside it.
    std::unique_ptr<uint8_t[]> block(new uint8_t[size.pixelBytes()]);
    int32_t width = 0, height = 0, channels = 0;
    ImageReadInfo info;
    uint8_t* result = decodeImageFromMemory(format, input.span(), width, height, channels, want, block.get(),
                                            size.pixelBytes(), &info);
    // Success returns the caller's block itself, not a new allocation.
    EXPECT_EQ(result, block.get()) << imageLastError();
    if (result != block.get())
        return;
    EXPECT_EQ(width, fileWidth);
    EXPECT_EQ(height, fileHeight);
    EXPECT_EQ(channels, fileChannels);
    EXPECT_EQ(info.format, format);
    // The layout after conversion: the wanted one between RGB and RGBA, else as decoded.
    std::size_t perPixel = (want == 3 || want == 4) && channels >= 3 ? std::size_t(want) : std::size_t(channels);
    EXPECT_EQ(std::memcmp(block.get(), fromFile.get(), std::size_t(width) * height * perPixel), 0);
    return;
}

TEST(DecodeImageFromMemory, BitmapMatchesTheFileRead)
{
    ScratchFolder folder;
    // A single column and a single row are among the sizes.
    for (auto [width, height] : {std::pair{7, 5}, std::pair{1, 9}, std::pair{64, 1}}) {
        std::string path = folder.file("pattern.bmp");
        writeBytes(path, makeBmp(width, height, 40, 6));
        for (int32_t want : {0, 3, 4})
            expectSameAsFileRead(kFormatBmp, path, want);
    }
}

// The library adapters decode the bytes in memory exactly as they decode the file.
TEST(DecodeImageFromMemory, LibraryFormatsMatchTheFileRead)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    ScratchFolder folder;
    const struct {
        const char* file;
        const char* options;
        ImageFormatId format;
    } cases[] = {
        {"rgb.jpg", "", kFormatJpeg},
        {"grey.jpg", "-type Grayscale", kFormatJpeg},
        {"rgb.png", "PNG24:", kFormatPng},
        {"rgba.png", "-alpha set -channel A -fx 'i/w' +channel PNG32:", kFormatPng},
        {"rgb.tif", "-depth 8", kFormatTiff},
        {"palette.tif", "-colors 20 -type Palette", kFormatTiff},
        {"grey.tif", "-type Grayscale", kFormatTiff},
    };
    for (const auto& c : cases) {
        std::string path = folder.file(c.file);
        std::string options = c.options;
        // Options ending in ':' are an output format prefix written straight before the path, e.g.
        // "PNG24:" + path; other options need a space.
        bool coder = !options.empty() && options.back() == ':';
        ASSERT_TRUE(run("convert " + std::string(kEarthPicture) + " -resize 33x17! " + options + (coder ? "" : " ") + path));
        for (int32_t want : {0, 3, 4})
            expectSameAsFileRead(c.format, path, want);
    }
}

TEST(DecodeImageFromMemory, BlockTooSmallForTheQueriedSizeFails)
{
    std::vector<uint8_t> bitmap = makeBmp(6, 3);
    HeapCopy input(bitmap);
    for (int32_t want : {0, 4}) {
        SCOPED_TRACE("wantChannels " + std::to_string(want));
        PictureSize size;
        ASSERT_TRUE(queryImageSizeFromMemory(kFormatBmp, input.span(), want, size)) << imageLastError();
        // pixelBytes is width x height x channels: 6 x 3 x 3 = 54 for wantChannels 0, 6 x 3 x 4 =
        // 72 for 4.
        ASSERT_EQ(size.pixelBytes(), std::size_t(6 * 3 * (want == 4 ? 4 : 3)));
        std::vector<uint8_t> block(size.pixelBytes(), kUntouched);
        int32_t width = 0, height = 0, channels = 0;
        // One byte short of the queried size must fail with "too small" before anything is
        // written, as the untouched check below confirms.
        EXPECT_EQ(decodeImageFromMemory(kFormatBmp, input.span(), width, height, channels, want, block.data(),
                                        block.size() - 1, nullptr),
                  nullptr);
        EXPECT_NE(std::string(imageLastError()).find("too small"), std::string::npos) << imageLastError();
        EXPECT_EQ(block, std::vector<uint8_t>(block.size(), kUntouched));
        // The same call with the exact size succeeds into the same block.
        EXPECT_EQ(decodeImageFromMemory(kFormatBmp, input.span(), width, height, channels, want, block.data(),
                                        block.size(), nullptr),
                  block.data());
    }
}

TEST(DecodeImageFromMemory, AllocatesWhenGivenNoBlock)
{
    HeapCopy input(makeBmp(5, 2));
    int32_t width = 0, height = 0, channels = 0;
    // With no block and capacity 0 the function allocates the pixels itself, which PixelBlock then
    // owns.
    PixelBlock pixels(decodeImageFromMemory(kFormatBmp, input.span(), width, height, channels, 4, nullptr, 0, nullptr));
    ASSERT_TRUE(pixels) << imageLastError();
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 2);
    // Byte 3 is the first pixel's alpha, 255 from the RGB to RGBA conversion.
    EXPECT_EQ(pixels.get()[3], 255);
}

TEST(DecodeImageFromMemory, FormatsWithoutAReaderFail)
{
    HeapCopy input(makeBmp(5, 2));
    const struct {
        ImageFormatId format;
        const char* reason;
    } cases[] = {
        {kFormatUnknown, "unknown file type"},
        {kFormatGzip, "gzip"},
        // A bitmap handed over as a raw frame: the wrong length for any frame.
        {kFormatYuv, "length"},
        {ImageFormatId(99), "unknown file type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<uint8_t> block(256, kUntouched);
        int32_t width = 0, height = 0, channels = 0;
        EXPECT_EQ(decodeImageFromMemory(c.format, input.span(), width, height, channels, 4, block.data(), block.size(), nullptr), nullptr);
        EXPECT_NE(std::string(imageLastError()).find(c.reason), std::string::npos) << imageLastError();
        // A format without a reader must fail before writing any pixels.
        EXPECT_EQ(block, std::vector<uint8_t>(block.size(), kUntouched));
        PictureSize size;
        // The size query must refuse the same formats.
        EXPECT_FALSE(queryImageSizeFromMemory(c.format, input.span(), 4, size));
    }
}

// An exception from a reader (a container out of memory, an outside library's own) ends in
// a failure text, never in the caller.
TEST(ImageLibrary, ExceptionsBecomeFailureTexts)
{
    const struct {
        std::function<void()> fail;
        const char* text;
    } cases[] = {
        {[] { throw std::bad_alloc(); }, "out of memory"},
        {[] { (void)std::vector<int>(1).at(5); }, ""},
        {[] { throw std::runtime_error("Iex: cannot read the header"); }, "Iex: cannot read the header"},
        {[] { throw 42; }, "unexpected failure"},
    };
    for (const auto& c : cases) {
        // Cleared so a text from an earlier case cannot satisfy the nonempty check.
        clearImageError();
        // On an exception withoutExceptions returns the given fallback, nullptr; the static block
        // is returned only when fail does not throw, which the next check rejects.
        uint8_t* result = withoutExceptions<uint8_t*>(nullptr, [&]() -> uint8_t* {
            c.fail();
            static uint8_t block[1];
            return block;
        });
        EXPECT_EQ(result, nullptr);
        if (*c.text) {
            EXPECT_STREQ(imageLastError(), c.text);
        } else {
            EXPECT_NE(std::string(imageLastError()), "");
        }
    }
}

}  // namespace
