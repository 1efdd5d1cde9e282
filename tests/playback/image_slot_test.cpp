/*
 * Checks ImageSlot::load and ImageSlot::fitPicture against independent expectations. Pictures
 * already 2048 x 1024 must be copied byte for byte with no filter table built. Other sizes must
 * equal resample_reference's slow resampler, and grey pictures must be widened to RGBA. The shared
 * slotResampler must build its tap tables once per source size. A successful load replaces the
 * pixels, name and thumbnail but keeps playback values. A failed load changes nothing at all. The
 * fixture makes one scratch folder for the whole suite, and files that tests write go there.
 */
#include "core/image_slot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "playback/resampler.h"
#include "tests/fixtures/shared_fixtures.h"
#include "tests/imageio/test_support.h"
#include "tests/playback/resample_reference.h"

namespace {

namespace fs = std::filesystem;
using resample_reference::referenceResample;

// Reads the whole file as bytes; if the file cannot be opened, the iterators meet at once and the
// vector is empty.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Pictures made once per test run by ImageMagick, with its own decoding of several as raw
// RGBA, bottom row first (the slot's order), as the independent expectation. Files a test
// writes itself go to a scratch folder of the suite.
class ImageSlotLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the string's own writable buffer is
        // passed and the rewritten string becomes the folder's name.
        std::string pattern = (fs::temp_directory_path() / "rolvex-slot-XXXXXX").string();
        // If mkdtemp fails, scratch_ stays null and SetUp stops every test of the suite.
        if (mkdtemp(pattern.data()))
            scratch_ = new std::string(pattern);
    }
    static void TearDownTestSuite()
    {
        if (scratch_) {
            // The error_code overload reports failures into ignored instead of throwing, so
            // cleanup cannot end the run.
            std::error_code ignored;
            fs::remove_all(*scratch_, ignored);
            delete scratch_;
            scratch_ = nullptr;
        }
    }
    void SetUp() override
    {
        ASSERT_FALSE(shared_fixtures::folder().empty()) << "the shared test pictures could not be made";
        ASSERT_NE(scratch_, nullptr);
    }
    // The shared fixture pictures for this suite carry the "slot-" prefix.
    static std::string file(const std::string& name) { return shared_fixtures::file("slot-" + name); }
    static std::string scratch(const std::string& name) { return *scratch_ + "/" + name; }

    // One heap string shared by every test of the suite, created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static std::string* scratch_;
};

std::string* ImageSlotLoad::scratch_ = nullptr;

std::vector<uint8_t> slotPixels(const ImageSlot& slot)
{
    // Copies kPixelBytes from the slot's pixels, so the slot must already hold a picture.
    return std::vector<uint8_t>(slot.pixels(), slot.pixels() + ImageSlot::kPixelBytes);
}

// Two slot-size pictures, RGBA bottom row first.
::testing::AssertionResult sameSlotPixels(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& expected)
{
    // Compares as kWidth x kHeight pixels of 4 channels each.
    return imageio_test::samePixels(ours, expected, ImageSlot::kWidth, ImageSlot::kHeight, 4);
}

TEST_F(ImageSlotLoad, PictureOfTheSlotSizeIsCopiedByteForByte)
{
    ImageSlot slot;
    // The count before the load; a picture of the slot's own size must not make the resampler
    // build a table.
    const int builds = slotResampler().tableBuildCount();
    ASSERT_NE(slot.load(file("earth.png").c_str()), nullptr);
    EXPECT_EQ(slot.width, 2048);
    EXPECT_EQ(slot.height, 1024);
    EXPECT_TRUE(sameSlotPixels(slotPixels(slot), readFile(file("earth.png.rgba"))));
    EXPECT_EQ(slotResampler().tableBuildCount(), builds);  // no filtering at all
}

TEST_F(ImageSlotLoad, OtherSizesMatchTheReferenceResampler)
{
    struct Case {
        const char* name;
        int width, height;
    };
    // Halving (4096 x 2048), enlarging an odd size (333 x 167), and a picture with alpha (1000 x
    // 500).
    const Case cases[] = {{"big.tif", 4096, 2048}, {"small.png", 333, 167}, {"alpha.png", 1000, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSlot slot;
        ASSERT_NE(slot.load(file(c.name).c_str()), nullptr);
        const std::vector<uint8_t> decoded = readFile(file(std::string(c.name) + ".rgba"));
        // Guards the fixture, so referenceResample is given dimensions that match the bytes.
        ASSERT_EQ(decoded.size(), std::size_t(c.width) * c.height * 4);
        EXPECT_TRUE(sameSlotPixels(slotPixels(slot), referenceResample(decoded, c.width, c.height, 4, 2048, 1024)));
    }
}

TEST_F(ImageSlotLoad, GreyPicturesAreWidenedToRgba)
{
    for (const char* name : {"grey.jpg", "grey_small.jpg"}) {
        SCOPED_TRACE(name);
        // The library's own decoding, one byte per pixel.
        int32_t width = 0, height = 0, channels = 0;
        uint8_t* grey = readImage(file(name).c_str(), width, height, channels, 0, 1, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(grey, nullptr);
        ASSERT_EQ(channels, 1);
        const std::vector<uint8_t> decoded(grey, grey + std::size_t(width) * height);
        // The decoded buffer is released with std::free once it has been copied into decoded.
        std::free(grey);

        ImageSlot slot;
        ASSERT_NE(slot.load(file(name).c_str()), nullptr);
        const std::vector<uint8_t> pixels = slotPixels(slot);
        // Only a picture of the slot's size takes the copy path, where each grey byte g becomes g,
        // g, g, 255; any other size goes through the reference resampler with one channel.
        if (width == 2048 && height == 1024) {
            std::vector<uint8_t> expected;
            for (uint8_t grey : decoded)
                expected.insert(expected.end(), {grey, grey, grey, 255});
            EXPECT_TRUE(sameSlotPixels(pixels, expected));
        } else {
            EXPECT_TRUE(sameSlotPixels(pixels, referenceResample(decoded, width, height, 1, 2048, 1024)));
        }
    }
}

TEST_F(ImageSlotLoad, TapTablesAreBuiltOncePerSourceSize)
{
    ImageSlot first, second;
    // Start from another cached size, whatever ran before.
    ASSERT_NE(first.load(file("small.png").c_str()), nullptr);
    // small.png has just been loaded, so the cached size is 333 x 167 whatever ran before, and
    // alpha.png must cause exactly one build.
    const int builds = slotResampler().tableBuildCount();
    ASSERT_NE(first.load(file("alpha.png").c_str()), nullptr);  // 1000 x 500
    EXPECT_EQ(slotResampler().tableBuildCount(), builds + 1);
    // A second slot shares slotResampler, so the cached 1000 x 500 tables are reused without
    // another build.
    ASSERT_NE(second.load(file("alpha.png").c_str()), nullptr);
    EXPECT_EQ(slotResampler().tableBuildCount(), builds + 1);
    EXPECT_TRUE(sameSlotPixels(slotPixels(first), slotPixels(second)));
    // A single extra row is a new source size, so the tables are built again and the cache reports
    // 1000 x 501.
    ASSERT_NE(second.load(file("other.png").c_str()), nullptr);  // 1000 x 501
    EXPECT_EQ(slotResampler().tableBuildCount(), builds + 2);
    EXPECT_EQ(slotResampler().cachedSourceWidth(), 1000);
    EXPECT_EQ(slotResampler().cachedSourceHeight(), 501);
}

TEST_F(ImageSlotLoad, SuccessReplacesPixelsNameAndThumbnail)
{
    ImageSlot slot;
    ASSERT_NE(slot.load(file("small.png").c_str()), nullptr);
    // A 64-byte malloc'd block handed to the slot through PixelBlock, so the test can see whether
    // load drops the thumbnail.
    slot.setThumbnail(PixelBlock(static_cast<uint8_t*>(std::malloc(64))));
    // Set before the load, to show that load leaves duration alone.
    slot.duration = 4.5;
    const uint64_t generation = slot.pixelsGeneration();

    const uint8_t* pixels = slot.load(file("earth.png").c_str());
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels, slot.pixels());
    // A new picture clears the old thumbnail.
    EXPECT_EQ(slot.thumbnailPixels(), nullptr);
    EXPECT_STREQ(slot.name, file("earth.png").c_str());
    EXPECT_NE(slot.pixelsGeneration(), generation);
    EXPECT_EQ(slot.duration, 4.5);  // playback values are not the loader's

    // Reloading from the slot's own name.
    ASSERT_NE(slot.load(slot.name), nullptr);
    EXPECT_STREQ(slot.name, file("earth.png").c_str());
    EXPECT_TRUE(sameSlotPixels(slotPixels(slot), readFile(file("earth.png.rgba"))));
}

TEST_F(ImageSlotLoad, LongNamesAreCutTo1023Bytes)
{
    // A real file more than 1023 bytes deep: folders of 200-character names.
    fs::path deep = *scratch_;
    // Each step adds 201 bytes (a separator and 200 characters) until the path passes 1100 bytes.
    while (deep.string().size() < 1100)
        deep /= std::string(200, 'd');
    fs::create_directories(deep);
    const std::string path = (deep / "small.png").string();
    fs::copy_file(file("small.png"), path);

    ImageSlot slot;
    ASSERT_NE(slot.load(path.c_str()), nullptr);
    // The name holds at most 1023 bytes and a terminator; the file is still loaded from the full
    // path.
    EXPECT_EQ(std::string(slot.name), path.substr(0, 1023));
    EXPECT_EQ(slot.name[1023], '\0');
}

TEST_F(ImageSlotLoad, FailureLeavesTheSlotUnchanged)
{
    // Files the library refuses, each for another reason.
    std::ofstream(scratch("empty.png"), std::ios::binary);
    std::ofstream(scratch("text.jpg"), std::ios::binary) << "not a picture at all";
    std::vector<uint8_t> png = readFile(file("small.png"));
    png.resize(png.size() / 2);
    std::ofstream(scratch("truncated.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // A folder and a file that is really a PNG but has an unknown extension; both must be refused.
    fs::create_directories(scratch("folder.png"));
    fs::copy_file(file("small.png"), scratch("small.unknown"));

    ImageSlot slot;
    ASSERT_NE(slot.load(file("small.png").c_str()), nullptr);
    slot.setThumbnail(PixelBlock(static_cast<uint8_t*>(std::malloc(64))));
    const std::vector<uint8_t> before = slotPixels(slot);
    // Pointers kept to show that a failed load neither frees nor replaces the buffers.
    const uint8_t* const pixels = slot.pixels();
    const uint8_t* const thumbnail = slot.thumbnailPixels();
    const uint64_t generation = slot.pixelsGeneration();
    const std::string name = slot.name;

    for (const char* bad : {"missing.png", "empty.png", "text.jpg", "truncated.png",
                            "folder.png", "small.unknown"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(slot.load(scratch(bad).c_str()), nullptr);
        EXPECT_EQ(slot.pixels(), pixels);
        EXPECT_EQ(slot.thumbnailPixels(), thumbnail);
        EXPECT_EQ(slot.name, name);
        EXPECT_EQ(slot.width, 2048);
        EXPECT_EQ(slot.height, 1024);
        EXPECT_EQ(slot.pixelsGeneration(), generation);
        EXPECT_TRUE(sameSlotPixels(slotPixels(slot), before));
    }
    // A null path is refused in the same way.
    EXPECT_EQ(slot.load(nullptr), nullptr);

    // A slot that never loaded keeps its empty state: null pixels, width 0 and an empty name.
    ImageSlot empty;
    EXPECT_EQ(empty.load(scratch("missing.png").c_str()), nullptr);
    EXPECT_EQ(empty.pixels(), nullptr);
    EXPECT_EQ(empty.width, 0);
    EXPECT_STREQ(empty.name, "");
}

// The copy path for the layouts the folder formats don't produce today (grey + alpha) and
// the refusal of unknown layouts.
TEST(ImageSlotFit, WidensEveryLayoutOnTheCopyPath)
{
    const std::size_t pixels = std::size_t(ImageSlot::kWidth) * ImageSlot::kHeight;
    // A fixed seed, so the random picture is the same on every run.
    std::mt19937 random(5);
    std::vector<uint8_t> target(ImageSlot::kPixelBytes);
    // 1, 2 and 4 bytes per pixel are the layouts fitPicture widens at the slot's size.
    for (int bytesPerPixel : {1, 2, 4}) {
        SCOPED_TRACE(bytesPerPixel);
        std::vector<uint8_t> picture(pixels * bytesPerPixel);
        for (auto& sample : picture)
            sample = uint8_t(random());
        ASSERT_TRUE(ImageSlot::fitPicture(picture.data(), ImageSlot::kWidth, ImageSlot::kHeight,
                                          bytesPerPixel, target.data()));
        EXPECT_EQ(target, resample_reference::widenToRgba(picture, bytesPerPixel));
    }
    std::vector<uint8_t> rgb(pixels * 3);
    // Three bytes per pixel is not a layout fitPicture accepts, so it returns false.
    EXPECT_FALSE(ImageSlot::fitPicture(rgb.data(), ImageSlot::kWidth, ImageSlot::kHeight, 3,
                                       target.data()));
}

}  // namespace
