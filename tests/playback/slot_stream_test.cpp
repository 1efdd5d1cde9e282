// The streamed fit (rows handed from the decoder straight to the resampler) against the
// whole-picture fit (the decoded block, then the resampler), on pictures of every layout and
// of sizes above, at and below the slot's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/image_slot.h"
#include "imageio/image_io.h"
#include "playback/resampler.h"
#include "playback/slot_picture.h"
#include "tests/fixtures/shared_fixtures.h"
#include "tests/imageio/test_support.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file into memory as raw bytes; the default-constructed iterator marks end of
// stream, so a file that cannot be opened gives an empty vector.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Keeps every row handed over, and how they came.
class CollectingSink final : public ImageRowSink {
public:
    // Counts its calls so the test can demand exactly one, and keeps the geometry that takeRows
    // needs to size each batch; it returns true so the read goes on.
    bool beginRows(int32_t width, int32_t height, int32_t bytesPerPixel, bool topRowFirst) override
    {
        ++begins;
        this->width = width;
        this->height = height;
        this->bytesPerPixel = bytesPerPixel;
        this->topRowFirst = topRowFirst;
        return true;
    }
    // Each batch is count rows of width * bytesPerPixel bytes, e.g. 16 rows of a 2100-wide, 4-byte
    // picture copy 134400 bytes; this needs beginRows to have stored the width first, or nothing
    // is copied.
    bool takeRows(const uint8_t* rows, int32_t count) override
    {
        // Records the biggest batch, so the test can tell readers that stream a few rows at a time
        // from those that hand over the whole block in one call.
        largestBatch = std::max(largestBatch, count);
        this->rows.insert(this->rows.end(), rows, rows + std::size_t(width) * bytesPerPixel * count);
        return true;
    }
    // The rows bottom row first, as readImage stores them.
    std::vector<uint8_t> bottomUp() const
    {
        // Rows that came bottom row first are already in readImage's order and are returned as
        // they are.
        if (!topRowFirst)
            return rows;
        const std::size_t rowBytes = std::size_t(width) * bytesPerPixel;
        std::vector<uint8_t> flipped(rows.size());
        // Output row y takes source row height - 1 - y: with height 3, row 0 takes row 2, row 1
        // stays and row 2 takes row 0.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(&flipped[rowBytes * y], &rows[rowBytes * (height - 1 - y)], rowBytes);
        return flipped;
    }

    // How many times beginRows ran; a reader that began twice would show here.
    int begins = 0;
    // Geometry as the reader reported it, and the most rows handed over in one takeRows call.
    int32_t width = 0, height = 0, bytesPerPixel = 0, largestBatch = 0;
    bool topRowFirst = false;
    // Every row's bytes, appended in the order the batches arrived.
    std::vector<uint8_t> rows;
};

// The pictures are made once for the whole suite in a scratch folder, and every test reads them
// from there by name.
class SlotStream : public ::testing::Test {
protected:
    // JPEG, PNG and TIFF files of every layout the slot meets, made by ImageMagick from the
    // Earth picture, and files of our own readers' formats (make_row_fixtures.py): larger than the slot, with a height or width below it, at and below its
    // size, and the longest sides (65500 x 4 and 4 x 65500 for JPEG, 65535 x 4 for PNG; a
    // 4-pixel-wide picture takes seconds to fit, so only one).
    static void SetUpTestSuite()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so it gets the string's writable buffer;
        // if it fails, scratch_ stays null and SetUp fails each test.
        std::string pattern = (fs::temp_directory_path() / "rolvex-stream-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        // The one source picture that every generated file is resized or re-encoded from.
        const std::string earth = "/usr/share/xplanet/images/earth.jpg";
        // A single shell chain joined by &&, so the first step that fails stops the rest and
        // std::system returns non-zero; a size ending in '!' forces those exact dimensions
        // whatever the aspect, and the file names made here are the ones the tests look up.
        const std::string command =
            "cd '" + pattern + "' && e=" + earth +
            " && convert $e -resize '2600x1301!' -quality 85 baseline.jpg"
            " && convert $e -resize '2300x1150!' -interlace JPEG progressive.jpg"
            " && convert $e -resize '3001x1600!' -type Grayscale grey.jpg"
            " && convert $e -resize '2200x1100!' -colorspace CMYK cmyk.jpg"
            " && convert $e -resize '2100x1050!' -sampling-factor 2x2 h2v2.jpg"
            " && convert $e -quality 90 slot.jpg"
            " && convert $e -resize '333x167!' small.jpg"
            " && convert $e -resize '3000x600!' wide_low.jpg"
            " && convert $e -resize '1000x3000!' narrow_high.jpg"
            // ImageMagick's policy stops at 16384 a side; libvips makes the longest ones.
            " && vips resize $e long.jpg 31.982421875 --vscale 0.00390625 --kernel linear"
            " && vips resize $e tall_rgb.jpg 0.001953125 --vscale 63.96484375 --kernel linear"
            " && vips colourspace tall_rgb.jpg tall.jpg b-w"
            // PNG and TIFF of every layout their readers take row by row, and the ones read
            // whole (interlaced PNG, tiled TIFF).
            " && convert $e -resize '2500x1250!' PNG24:png_big.png"
            " && convert $e -resize '2300x1100!' -type Grayscale -depth 16 png_grey16.png"
            " && convert $e -resize '2200x1100!' -colors 200 PNG8:png_palette.png"
            " && convert $e -resize '2200x1100!' -interlace PNG PNG24:png_interlaced.png"
            " && convert $e -resize '2200x1100!' -alpha set -channel A -fx 'i/w' +channel -depth 16"
            "    -compress zip tif_rgba16.tif"
            " && convert $e -resize '2100x1050!' -colors 100 -type Palette tif_palette.tif"
            " && convert $e -resize '2100x1050!' -define tiff:tile-geometry=256x256 tif_tiled.tif"
            " && convert $e -resize '2200x1100!' -alpha set -channel A -fx 'j/h' +channel -depth 16"
            "    -compress zip -define tiff:tile-geometry=112x48 tif_tiled_rgba16.tif"
            " && convert $e -resize '1900x900!' -colors 100 -type Palette -define tiff:tile-geometry=128x128"
            "    tif_tiled_palette.tif"
            " && convert $e -resize '2100x1050!' -type Grayscale -define tiff:tile-geometry=256x256 tif_tiled_grey.tif"
            " && vips resize $e long.png 31.99951171875 --vscale 0.00390625 --kernel linear"
            " && convert $e -resize '2100x1050!' bmp_big.bmp"
            // Our own readers' formats in both row orders and every coding they stream.
            " && python3 '" ROLVEX_SOURCE_DIR "/tests/playback/make_row_fixtures.py' ."
            // Photoshop documents row by row (raw, PackBits, 16 bits, CMYK, grey with alpha,
            // and ZIP planes of flat colours), IFF tiles in bands and out of them, OpenEXR
            // scan lines and tiles, JPEG 2000 of one tile and of tiles 512 x 384.
            " && convert $e -resize '2300x1150!' -compress RLE psd_rle.psd"
            " && convert $e -resize '2100x1300!' -compress None psd_raw.psd"
            " && convert $e -resize '2200x1100!' -depth 16 -compress RLE psd_16.psd"
            " && convert $e -resize '2100x1050!' -colorspace CMYK -compress RLE psd_cmyk.psd"
            " && convert $e -resize '2100x1050!' -colorspace Gray -alpha set -channel A -fx 'j/h' +channel psd_grey_alpha.psd"
            " && convert $e -compress RLE psd_slot.psd && convert $e -resize '333x167!' psd_small.psd"
            " && python3 " ROLVEX_SOURCE_DIR "/bench/hostile_files flat 2100"
            " && oiiotool $e --resize 2300x1150 -o iff_big.iff"
            " && oiiotool $e --resize 2100x1050 --ch R,G,B,A=G -o iff_rgba.iff"
            " && oiiotool $e -o iff_slot.iff && oiiotool $e --resize 333x167 -o iff_small.iff"
            " && python3 " ROLVEX_SOURCE_DIR "/tests/playback/fixture_rewrite.py reverse-tiles iff_big.iff iff_reversed.iff"
            " && oiiotool $e --resize 2300x1150 -d half --compression zip -o exr_zip.exr"
            " && oiiotool $e --resize 2100x1050 --ch R,G,B,A=G -d half --tile 64 64 --compression piz -o exr_tiled.exr"
            " && oiiotool $e -d half --compression rle -o exr_slot.exr"
            " && oiiotool $e --resize 333x167 -d half -o exr_small.exr"
            " && oiiotool $e --resize 2300x1150 -d uint8 -o j2k_one.j2k"
            " && vips resize $e j2k.v 1.123046875 --kernel linear"
            " && vips jp2ksave j2k.v j2k_tiles.jp2 --tile-width 512 --tile-height 384"
            " && python3 " ROLVEX_SOURCE_DIR "/tests/playback/fixture_rewrite.py code-stream j2k_tiles.jp2 j2k_tiles.j2k";
        // The folder is kept only when every step succeeded; a partial set is removed, leaving
        // scratch_ null.
        if (std::system(command.c_str()) == 0)
            scratch_ = new std::string(pattern);
        else
            fs::remove_all(pattern);
    }
    // The error_code form of remove_all reports failure through the code instead of throwing, so
    // teardown cannot throw.
    static void TearDownTestSuite()
    {
        // Null when SetUpTestSuite could not make the pictures; there is then nothing to remove.
        if (scratch_) {
            std::error_code ignored;
            fs::remove_all(*scratch_, ignored);
            delete scratch_;
            scratch_ = nullptr;
        }
    }
    // ASSERT in SetUp ends the test before its body runs, so no test reads from a missing folder.
    void SetUp() override
    {
        ASSERT_NE(scratch_, nullptr) << "the test pictures could not be made";
        ASSERT_FALSE(shared_fixtures::folder().empty()) << "the shared test pictures could not be made";
    }
    // Dereferences scratch_, so it is only valid once SetUp has passed; the test bodies call it
    // after that.
    static std::string scratch(const std::string& name) { return *scratch_ + "/" + name; }

    // Heap-held so that null can mean the pictures were not made; it is freed in
    // TearDownTestSuite.
    static std::string* scratch_;
};

std::string* SlotStream::scratch_ = nullptr;

// The whole-picture fit: the block readImage returns, fitted as the slot fitted it before
// rows were streamed.
std::vector<uint8_t> wholePictureFit(const std::string& path, int32_t& width, int32_t& height)
{
    // Returns an empty vector when either the read or the fit fails, so the caller's one check
    // covers both; width and height are set by readImage for the caller to reuse.
    int32_t channels = 0;
    // The block comes from readImage and is released with std::free below.
    uint8_t* decoded = readImage(path.c_str(), width, height, channels, 4, 1, nullptr, nullptr, nullptr);
    if (!decoded)
        return {};
    // Three or more channels are stored as 4 bytes a pixel, and one or two keep their count: grey
    // gives 1, grey with alpha 2, RGB or CMYK 4.
    const int32_t bytesPerPixel = channels >= 3 ? 4 : channels;
    // The target holds exactly one slot picture's bytes, the same size the streamed fit produces.
    std::vector<uint8_t> target(ImageSlot::kPixelBytes);
    const bool fitted = ImageSlot::fitPicture(decoded, width, height, bytesPerPixel, target.data());
    // Freed before returning on both the success and failure paths.
    std::free(decoded);
    return fitted ? target : std::vector<uint8_t>();
}

TEST_F(SlotStream, StreamedFitGivesTheWholePictureBytes)
{
    // How the rows come: as decoded, top row first or bottom row first, or as the whole block.
    enum Rows { TopFirst, BottomFirst, Whole };
    // A picture and the row order and batching its reader must report when read row by row.
    struct Case {
        std::string path;
        Rows rows;
    };
    // Whole marks the readers that hand over their whole block in one batch, reported bottom row
    // first; the others stream in the file's own row order.
    const std::vector<Case> cases = {
        {scratch("baseline.jpg"), TopFirst},     {scratch("progressive.jpg"), TopFirst},
        {scratch("grey.jpg"), TopFirst},         {scratch("cmyk.jpg"), TopFirst},
        {scratch("h2v2.jpg"), TopFirst},         {scratch("slot.jpg"), TopFirst},
        {scratch("small.jpg"), TopFirst},        {scratch("wide_low.jpg"), TopFirst},
        {scratch("narrow_high.jpg"), TopFirst},  {scratch("long.jpg"), TopFirst},
        {scratch("tall.jpg"), TopFirst},
        {scratch("png_big.png"), TopFirst},      {scratch("png_grey16.png"), TopFirst},
        {scratch("png_palette.png"), TopFirst},  {scratch("png_interlaced.png"), Whole},
        {scratch("long.png"), TopFirst},
        {shared_fixtures::file("slot-earth.png"), TopFirst}, {shared_fixtures::file("slot-small.png"), TopFirst},
        {shared_fixtures::file("slot-alpha.png"), TopFirst},
        {shared_fixtures::file("slot-big.tif"), TopFirst},   {scratch("tif_rgba16.tif"), TopFirst},
        {scratch("tif_palette.tif"), TopFirst},  {scratch("tif_tiled.tif"), TopFirst},
        {scratch("tif_tiled_rgba16.tif"), TopFirst}, {scratch("tif_tiled_palette.tif"), TopFirst},
        {scratch("tif_tiled_grey.tif"), Whole},
        // Formats of our own, in the file's row order.
        {scratch("bmp_big.bmp"), BottomFirst},   {scratch("bmp_top.bmp"), TopFirst},
        {scratch("bmp_rle8.bmp"), BottomFirst},  {scratch("bmp_rle4.bmp"), BottomFirst},
        {scratch("tga_raw_bottom.tga"), BottomFirst}, {scratch("tga_raw_top.tga"), TopFirst},
        {scratch("tga_rle_bottom.tga"), BottomFirst}, {scratch("tga_rle_top.tga"), TopFirst},
        {scratch("tga_rle_bgra.tga"), BottomFirst},   {scratch("tga_rle_grey.tga"), TopFirst},
        {scratch("tga_rle_mapped.tga"), BottomFirst}, {scratch("tga_long.tga"), TopFirst},
        {scratch("sgi_raw.sgi"), BottomFirst},   {scratch("sgi_rle.sgi"), BottomFirst},
        {scratch("sgi_rgba.sgi"), BottomFirst},
        {scratch("hdr_top.hdr"), TopFirst},      {scratch("hdr_bottom.hdr"), BottomFirst},
        {scratch("dpx_big.dpx"), TopFirst},      {scratch("dpx_slot.dpx"), TopFirst},
        {scratch("cineon_big.cin"), TopFirst},   {scratch("yuv_ntsc.yuv"), TopFirst},
        {scratch("sqf_rgb.sqf"), TopFirst},      {scratch("sqf_ycbcr.sqf"), TopFirst},
        {scratch("psd_rle.psd"), TopFirst},      {scratch("psd_raw.psd"), TopFirst},
        {scratch("psd_16.psd"), TopFirst},       {scratch("psd_cmyk.psd"), TopFirst},
        {scratch("psd_grey_alpha.psd"), TopFirst}, {scratch("psd_slot.psd"), TopFirst},
        {scratch("psd_small.psd"), TopFirst},    {scratch("flat/psd-zip.psd"), TopFirst},
        {scratch("flat/psd-rle.psd"), TopFirst},
        {scratch("iff_big.iff"), BottomFirst},   {scratch("iff_rgba.iff"), BottomFirst},
        {scratch("iff_slot.iff"), BottomFirst},  {scratch("iff_small.iff"), BottomFirst},
        {scratch("flat/iff-rle.iff"), BottomFirst}, {scratch("iff_reversed.iff"), Whole},
        {scratch("exr_zip.exr"), TopFirst},      {scratch("exr_tiled.exr"), TopFirst},
        {scratch("exr_slot.exr"), TopFirst},     {scratch("exr_small.exr"), TopFirst},
        {scratch("flat/exr-zip.exr"), TopFirst},
        {scratch("j2k_one.j2k"), TopFirst},      {scratch("j2k_tiles.j2k"), TopFirst},
        {scratch("flat/j2k-empty.j2k"), TopFirst}, {scratch("flat/j2k-tiles.j2k"), TopFirst},
    };
    // One resampler serves every case and both fit modes, so any state it kept from one picture
    // would spoil the next comparison.
    SlotResampler resampler(ImageSlot::kWidth, ImageSlot::kHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int32_t width = 0, height = 0;
        // width and height from the whole read are reused below to check what the row sink was
        // told.
        const std::vector<uint8_t> whole = wholePictureFit(c.path, width, height);
        ASSERT_FALSE(whole.empty()) << imageLastError();

        // Both fitting modes must give bytes identical to the whole-picture fit.
        for (SlotFit fit : {SlotFit::OneThread, SlotFit::SecondThread}) {
            SCOPED_TRACE(fit == SlotFit::SecondThread ? "fitted on a second thread" : "one thread");
            PixelBlock streamed = decodeSlotPicture(c.path.c_str(), resampler, fit);
            ASSERT_NE(streamed, nullptr) << imageLastError();
            // Both blocks go through the same helper with the same slot size, so the comparison is
            // like for like.
            EXPECT_TRUE(imageio_test::samePixels(
                imageio_test::bottomRowFirst(streamed.get(), ImageSlot::kWidth, ImageSlot::kHeight, 4),
                imageio_test::bottomRowFirst(whole.data(), ImageSlot::kWidth, ImageSlot::kHeight, 4)));
        }

        // The rows themselves are readImage's, in the reader's own order and batches.
        CollectingSink sink;
        int32_t channels = 0;
        // The second half of the case checks the rows before fitting: the same pixels readImage
        // returns, with the order and batch size given in the case.
        ASSERT_TRUE(readImageRows(c.path.c_str(), 1, sink, channels, nullptr)) << imageLastError();
        int32_t blockWidth = 0, blockHeight = 0, blockChannels = 0;
        uint8_t* block = readImage(c.path.c_str(), blockWidth, blockHeight, blockChannels, 4, 1, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(block, nullptr);
        // Sized with the sink's bytes per pixel, since the block holds width * height pixels of
        // that many bytes.
        const std::vector<uint8_t> expected(block, block + std::size_t(blockWidth) * blockHeight * sink.bytesPerPixel);
        std::free(block);
        // The reader must call beginRows once and only once.
        EXPECT_EQ(sink.begins, 1);
        EXPECT_EQ(channels, blockChannels);
        EXPECT_EQ(sink.width, width);
        EXPECT_EQ(sink.height, height);
        // The same rule as wholePictureFit: three or more channels become 4 bytes, fewer keep
        // their count.
        EXPECT_EQ(sink.bytesPerPixel, blockChannels >= 3 ? 4 : blockChannels);
        // Only TopFirst cases may report top row first; BottomFirst and Whole cases must report
        // bottom first.
        EXPECT_EQ(sink.topRowFirst, c.rows == TopFirst);
        // Streaming readers hand at most 16 rows a call, fewer when the picture is shorter: the
        // 4-row-high long pictures give 4; whole-block readers give all the rows at once.
        EXPECT_EQ(sink.largestBatch, c.rows != Whole ? std::min(height, 16) : height);
        // The collected rows, put into bottom-first order, must equal readImage's block byte for
        // byte.
        EXPECT_TRUE(imageio_test::samePixels(sink.bottomUp(), expected, width, height, sink.bytesPerPixel));
    }
}

TEST_F(SlotStream, CutFileFailsAsTheWholePictureReadDoes)
{
    // Row-streamed and whole-read layouts across the formats, each cut to half its length.
    for (const char* name : {"baseline.jpg", "progressive.jpg", "png_big.png", "tif_rgba16.tif", "tif_tiled_rgba16.tif",
                             "tga_rle_bottom.tga", "tga_rle_top.tga", "tga_rle_mapped.tga", "bmp_rle8.bmp",
                             "bmp_rle4.bmp", "sgi_rle.sgi", "hdr_top.hdr", "hdr_bottom.hdr", "psd_rle.psd",
                             "psd_raw.psd", "flat/psd-zip.psd", "iff_big.iff", "iff_reversed.iff", "exr_zip.exr",
                             "exr_tiled.exr", "j2k_one.j2k", "j2k_tiles.j2k"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = readFile(scratch(name));
        // Keeping the first half leaves the header readable, so the failure comes partway through
        // the pixel data.
        bytes.resize(bytes.size() / 2);
        std::string cutName = std::string("cut-") + name;
        // Names under flat/ become flat-..., so each cut file lands directly in the scratch
        // folder.
        std::replace(cutName.begin(), cutName.end(), '/', '-');
        const std::string cut = scratch(cutName);
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before it is read.
        std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

        int32_t width = 0, height = 0, channels = 0;
        // The whole-picture read of the cut file must fail and leave a message, which the streamed
        // reads must then repeat word for word.
        EXPECT_EQ(readImage(cut.c_str(), width, height, channels, 4, 1, nullptr, nullptr, nullptr), nullptr);
        const std::string wholeError = imageLastError();
        EXPECT_FALSE(wholeError.empty());

        // A fresh resampler for each file; the check below makes sure it still works after a
        // failed picture.
        SlotResampler resampler(ImageSlot::kWidth, ImageSlot::kHeight);
        for (SlotFit fit : {SlotFit::OneThread, SlotFit::SecondThread}) {
            // Both fit modes must fail on the cut file, neither returning a partial picture.
            EXPECT_EQ(decodeSlotPicture(cut.c_str(), resampler, fit), nullptr);
            EXPECT_EQ(std::string(imageLastError()), wholeError);
            // The resampler is fine for the next picture.
            EXPECT_NE(decodeSlotPicture(scratch(name).c_str(), resampler, fit), nullptr);
        }
    }
}

// The memory form (fuzzers) reads as the path form does.
TEST_F(SlotStream, BytesInMemoryFitAsTheFileDoes)
{
    // One resampler for every file and both reads of it.
    SlotResampler resampler(ImageSlot::kWidth, ImageSlot::kHeight);
    for (const std::string& path : {scratch("progressive.jpg"), scratch("png_palette.png"), scratch("tif_rgba16.tif"),
                                    scratch("bmp_big.bmp"), scratch("tga_rle_top.tga"), scratch("bmp_rle4.bmp"),
                                    scratch("sgi_rle.sgi"), scratch("flat/psd-zip.psd"), scratch("iff_big.iff"),
                                    scratch("exr_tiled.exr"), scratch("j2k_tiles.j2k")}) {
        SCOPED_TRACE(path);
        // Uses the default fitting mode for both the path read and the memory read.
        PixelBlock fromFile = decodeSlotPicture(path.c_str(), resampler);
        ASSERT_NE(fromFile, nullptr) << imageLastError();
        const std::vector<uint8_t> bytes = readFile(path);
        // The bytes carry no file name, so the format is chosen from the path's extension.
        PixelBlock fromMemory = decodeSlotPictureFromMemory(formatFromExtension(path.c_str()), bytes, resampler);
        ASSERT_NE(fromMemory, nullptr) << imageLastError();
        EXPECT_TRUE(imageio_test::samePixels(
            imageio_test::bottomRowFirst(fromMemory.get(), ImageSlot::kWidth, ImageSlot::kHeight, 4),
            imageio_test::bottomRowFirst(fromFile.get(), ImageSlot::kWidth, ImageSlot::kHeight, 4)));
        // Half of the same bytes must fail in memory just as a cut file does on disk.
        EXPECT_EQ(decodeSlotPictureFromMemory(formatFromExtension(path.c_str()),
                                              std::span<const uint8_t>(bytes).first(bytes.size() / 2), resampler),
                  nullptr);
    }
}

// A sink that refuses stops the read with a failure, whichever route the rows take.
TEST_F(SlotStream, RefusingSinkEndsTheRead)
{
    // Refuses either at beginRows or, when that is allowed, at the first takeRows call.
    class Refusing final : public ImageRowSink {
    public:
        explicit Refusing(bool atBegin) : atBegin_(atBegin) {}
        // Returns false when built to refuse at the start; otherwise the read goes on to the first
        // rows.
        bool beginRows(int32_t, int32_t, int32_t, bool) override { return !atBegin_; }
        bool takeRows(const uint8_t*, int32_t) override { return false; }

    private:
        bool atBegin_;
    };
    // Streamed JPEG, PNG and TIFF, an interlaced PNG read whole, and a bottom-first RLE TGA, so
    // both routes for the rows are covered.
    for (const std::string& path : {scratch("baseline.jpg"), scratch("png_big.png"), shared_fixtures::file("slot-big.tif"),
                                    scratch("png_interlaced.png"), scratch("tga_rle_bottom.tga")}) {
        for (bool atBegin : {true, false}) {
            SCOPED_TRACE(path + (atBegin ? ", refused at the start" : ", refused at the first rows"));
            Refusing sink(atBegin);
            int32_t channels = 0;
            // The read must report failure whichever call refused.
            EXPECT_FALSE(readImageRows(path.c_str(), 1, sink, channels, nullptr));
            // A refusal must also leave a non-empty error message.
            EXPECT_STRNE(imageLastError(), "");
        }
    }
}

}  // namespace
