// The raw video frame reader: the four frame sizes it recognises by length, worked values,
// a round trip from the Earth picture through an independent RGB to Y'CbCr converter, and
// lengths that are no frame.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// One frame size the reader tells apart by byte length: the picture size it decodes to and its
// sample depth.
struct FrameSize {
    std::size_t length;
    int width;
    int height;
    int bits;
};

// Each length is width × height × 2 bytes at 8 bits and × 8/3 at 10 bits: 720 × 486 × 2 = 699,840
// and 1920 × 1080 × 8/3 = 5,529,600.
const FrameSize kFrameSizes[] = {
    {699'840, 720, 486, 8},
    {933'120, 720, 486, 10},
    {4'147'200, 1920, 1080, 8},
    {5'529'600, 1920, 1080, 10},
};

// A frame of `size` whose every group is `group` (Cb, Y, Cr, Y at the frame's depth).
std::vector<uint8_t> uniformFrame(const FrameSize& size, std::vector<uint16_t> group)
{
    std::vector<uint16_t> samples;
    samples.reserve(std::size_t(size.width) * std::size_t(size.height) * 2);
    // Each four-sample group covers two pixels, so width × height / 2 copies give the two samples
    // per pixel reserved above.
    for (int i = 0; i < size.width * size.height / 2; ++i)
        samples.insert(samples.end(), group.begin(), group.end());
    return packYcbcrSamples(samples, size.bits);
}

TEST(RawFrame, SizesByLength)
{
    ScratchFolder folder;
    for (const FrameSize& size : kFrameSizes) {
        SCOPED_TRACE(size.length);
        // 10-bit samples are the 8-bit codes times 4, so both depths describe the same colour.
        uint16_t scale = size.bits == 10 ? 4 : 1;
        // Full red difference: 202 with the standard-definition matrix, 227 with the other.
        std::vector<uint8_t> frame = uniformFrame(size, {uint16_t(128 * scale), uint16_t(16 * scale),
                                                         uint16_t(255 * scale), uint16_t(16 * scale)});
        // The packed frame must be exactly the length the reader recognises, or it would be
        // refused.
        ASSERT_EQ(frame.size(), size.length);
        std::string path = folder.file("frame.yuv");
        writeBytes(path, frame);
        int32_t width = 0, height = 0, channels = 0;
        ASSERT_EQ(queryImageSize(path.c_str(), width, height, channels), 0) << imageLastError();
        EXPECT_EQ(width, size.width);
        EXPECT_EQ(height, size.height);
        EXPECT_EQ(channels, 4);

        DecodedFile decoded = decodeBytes(folder, "frame.yuv", frame);
        ASSERT_TRUE(decoded.pixels) << imageLastError();
        EXPECT_EQ(decoded.width, size.width);
        EXPECT_EQ(decoded.height, size.height);
        EXPECT_EQ(decoded.channels, 4);
        EXPECT_EQ(decoded.info.format, kFormatYuv);
        EXPECT_EQ(decoded.info.sourceBits, size.bits);
        EXPECT_EQ(decoded.info.isYuv, 1);
        // The matrix follows the width: only the 1920-wide frames use the other matrix and expect
        // 227.
        uint8_t red = size.width > 720 ? 227 : 202;
        std::size_t last = std::size_t(size.width) * std::size_t(size.height) - 1;
        // A uniform frame must decode to the same opaque colour at the first, middle and last
        // pixel.
        for (std::size_t pixel : {std::size_t(0), last / 2, last}) {
            const uint8_t* p = decoded.pixels.get() + pixel * 4;
            EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{red, 0, 0, 255})) << "pixel " << pixel;
        }
    }
}

TEST(RawFrame, WorkedValuesOnTheTopRow)
{
    ScratchFolder folder;
    // Only the two 720 × 486 sizes, both read with the standard-definition matrix.
    for (const FrameSize& size : {kFrameSizes[0], kFrameSizes[1]}) {
        SCOPED_TRACE(size.length);
        uint16_t scale = size.bits == 10 ? 4 : 1;
        std::vector<uint8_t> frame = uniformFrame(size, {uint16_t(128 * scale), uint16_t(16 * scale), uint16_t(128 * scale), uint16_t(16 * scale)});  // dark
        // Six samples: the first group (Cb, Y 235, Cr, Y 16) and the Cb and Y 16 of the next, so
        // only the very first pixel is bright.
        std::vector<uint16_t> first = {uint16_t(128 * scale), uint16_t(235 * scale), uint16_t(128 * scale),
                                       uint16_t(16 * scale), uint16_t(128 * scale), uint16_t(16 * scale)};
        std::vector<uint8_t> packed = packYcbcrSamples(first, size.bits);
        std::copy(packed.begin(), packed.end(), frame.begin());
        DecodedFile decoded = decodeBytes(folder, "top.yuv", frame);
        ASSERT_TRUE(decoded.pixels) << imageLastError();
        // The frame's first bytes are the picture's top row, which the decoded buffer holds last.
        const uint8_t* top = decoded.pixels.get() + std::size_t(size.height - 1) * std::size_t(size.width) * 4;
        EXPECT_EQ(std::vector<uint8_t>(top, top + 8), (std::vector<uint8_t>{254, 254, 254, 255, 0, 0, 0, 255}));
        // The bottom row keeps the dark frame.
        EXPECT_EQ(std::vector<uint8_t>(decoded.pixels.get(), decoded.pixels.get() + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
    }
}

TEST(RawFrame, RoundTripFromRgb)
{
    // Fails, rather than skips, when the tools or the Earth picture are missing.
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick and " << kEarthPicture;
    ScratchFolder folder;
    for (const FrameSize& size : kFrameSizes) {
        SCOPED_TRACE(size.length);
        std::vector<uint8_t> rgb = earthRgb(folder, size.width, size.height, true);
        ASSERT_EQ(rgb.size(), std::size_t(size.width) * std::size_t(size.height) * 3);
        // The converter gets the same matrix choice by width as the reader. Its samples at the
        // frame's depth must pack to exactly the recognised length.
        std::vector<uint8_t> frame =
            packYcbcrSamples(ycbcrFromRgb(rgb, size.width, size.height, size.width > 720, size.bits), size.bits);
        ASSERT_EQ(frame.size(), size.length);
        DecodedFile decoded = decodeBytes(folder, "earth.yuv", frame);
        ASSERT_TRUE(decoded.pixels) << imageLastError();
        // The decoded buffer runs bottom row first and the RGB source top row first. Both are put
        // in one order, the source gains alpha 255, and the two are compared within the given
        // tolerance.
        EXPECT_TRUE(samePixels(bottomRowFirst(decoded.pixels.get(), size.width, size.height, 4),
                               topRowFirst(opaqueRgba(rgb), size.width, size.height, 4), SampleTolerance(3, 0)));
    }
}

TEST(RawFrame, OtherLengthsAreNoFrame)
{
    ScratchFolder folder;
    // One byte either side of each frame length, a 10-bit length plus 4, and 1,399,680, which is
    // twice the smallest frame: none of these may decode.
    const std::size_t lengths[] = {0, 1, 699'839, 699'841, 933'119, 933'121, 4'147'201, 5'529'599, 5'529'604, 1'399'680};
    for (std::size_t length : lengths)
        expectRefused(folder, "odd.yuv", std::vector<uint8_t>(length, 0x80), std::to_string(length) + " bytes");
}

}  // namespace
