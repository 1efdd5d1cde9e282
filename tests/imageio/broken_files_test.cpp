// Broken files end in a clean failure: a null result and a reason, never a crash, a read or
// write out of bounds, a hang or an allocation the file cannot justify. Each case names the
// fault it reproduces. Run under AddressSanitizer (ROLVEX_SANITIZE=ON) to see the bounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

struct BrokenCase {
    const char* fault;
    std::vector<uint8_t> bytes;
};

// Reads `bytes` saved under `name`, both allocating and into a caller's block, and from an
// exact-size copy in memory (where AddressSanitizer sees a read past the end); all must fail.
void expectCleanFailure(const ScratchFolder& folder, const std::string& name, const BrokenCase& broken)
{
    SCOPED_TRACE(std::string(broken.fault) + " (" + name + ")");
    std::string path = folder.file(name);
    writeBytes(path, broken.bytes);
    int32_t width = 0, height = 0, channels = 0;
    PixelBlock pixels(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
    EXPECT_FALSE(pixels) << "decoded " << width << " x " << height;
    EXPECT_NE(std::string(imageLastError()), "");
    std::vector<uint8_t> block(64 * 64 * 4);
    EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, block.data(), nullptr, nullptr), nullptr);
    expectMemoryDecodeFails(formatFromExtension(name.c_str()), broken.bytes);
}

// --- BMP -----------------------------------------------------------------------------------

TEST(BrokenFiles, Bitmap)
{
    ScratchFolder folder;
    auto with = [](std::function<void(std::vector<uint8_t>&)> change) {
        std::vector<uint8_t> bytes = makeBmp(5, 3);
        change(bytes);
        return bytes;
    };
    const std::size_t size = makeBmp(5, 3).size();
    const BrokenCase cases[] = {
        {"zero-length file", {}},
        {"file header cut short", {'B', 'M', 0, 0}},
        {"information header cut short", with([](auto& b) { b.resize(40); })},
        {"signature is not BM", with([](auto& b) { b[0] = 'M'; b[1] = 'B'; })},
        {"32 bits per pixel: rows past the end of the file", with([](auto& b) { putLittle16(b, 28, 32); })},
        {"8 bits per pixel without a palette", with([](auto& b) { putLittle16(b, 28, 8); })},
        {"OS/2 12-byte header, whose 16-bit height reads 0", with([](auto& b) { putLittle32(b, 14, 12); })},
        {"run-length compression of 24-bit pixels", with([](auto& b) { putLittle32(b, 30, 1); })},
        {"top-down rows, one more than the file holds", with([](auto& b) { putLittle32(b, 22, uint32_t(-4)); })},
        {"zero width", with([](auto& b) { putLittle32(b, 18, 0); })},
        {"zero height", with([](auto& b) { putLittle32(b, 22, 0); })},
        {"negative width", with([](auto& b) { putLittle32(b, 18, uint32_t(-5)); })},
        {"width above 65535", with([](auto& b) { putLittle32(b, 18, 65536); })},
        {"width of 2^31 - 1, whose row length overflows 32 bits", with([](auto& b) { putLittle32(b, 18, 0x7fffffff); })},
        {"40000 x 40000 claimed by a 100-byte file", with([](auto& b) { putLittle32(b, 18, 40000); putLittle32(b, 22, 40000); })},
        {"one row more than the file holds", with([](auto& b) { putLittle32(b, 22, 4); })},
        {"pixel offset past the end of the file", with([&](auto& b) { putLittle32(b, 10, uint32_t(size + 10)); })},
        {"pixel offset of 2^32 - 1", with([](auto& b) { putLittle32(b, 10, 0xffffffff); })},
        {"pixel offset inside the headers", with([](auto& b) { putLittle32(b, 10, 20); })},
        {"last row cut by one byte", with([](auto& b) { b.pop_back(); })},
    };
    for (const BrokenCase& broken : cases)
        expectCleanFailure(folder, "broken.bmp", broken);
}

// --- PNG -----------------------------------------------------------------------------------

void appendChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data)
{
    auto put32 = [&](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(uint8_t(value >> shift));
    };
    put32(uint32_t(data.size()));
    std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(uint32_t(crc32(0, &png[typeAt], uInt(4 + data.size()))));
}

// An 8-bit RGB PNG whose header states `width` x `height` but whose data is `rows` rows of
// `dataWidth` pixels, all correctly checksummed.
std::vector<uint8_t> makePng(uint32_t width, uint32_t height, uint32_t dataWidth, uint32_t rows,
                             uint8_t bitDepth = 8, uint8_t colorType = 2)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header(13, 0);
    for (int i = 0; i < 4; ++i) {
        header[std::size_t(i)] = uint8_t(width >> (24 - 8 * i));
        header[std::size_t(4 + i)] = uint8_t(height >> (24 - 8 * i));
    }
    header[8] = bitDepth;
    header[9] = colorType;
    appendChunk(png, "IHDR", header);
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < rows; ++y) {
        raw.push_back(0);  // filter: none
        for (uint32_t x = 0; x < dataWidth * 3; ++x)
            raw.push_back(uint8_t(x + y));
    }
    std::vector<uint8_t> compressed(compressBound(uLong(raw.size())));
    uLongf compressedSize = uLongf(compressed.size());
    compress(compressed.data(), &compressedSize, raw.data(), uLong(raw.size()));
    compressed.resize(compressedSize);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

TEST(BrokenFiles, Png)
{
    ScratchFolder folder;
    // The builder makes good files too; one is read to show the broken ones fail for their fault.
    {
        std::string path = folder.file("good.png");
        writeBytes(path, makePng(6, 4, 6, 4));
        int32_t width = 0, height = 0, channels = 0;
        PixelBlock pixels(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
        ASSERT_TRUE(pixels) << imageLastError();
        EXPECT_EQ(width, 6);
    }
    std::vector<uint8_t> good = makePng(6, 4, 6, 4);
    std::vector<uint8_t> flippedCrc = good;
    flippedCrc[29] ^= 1;  // last byte of the IHDR checksum
    std::vector<uint8_t> noEnd = good;
    noEnd.resize(noEnd.size() - 12);
    const BrokenCase cases[] = {
        {"zero-length file", {}},
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"signature damaged", [&] { auto b = good; b[1] = 'Q'; return b; }()},
        {"header chunk cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"header checksum wrong", flippedCrc},
        {"zero width", makePng(0, 4, 6, 4)},
        {"zero height", makePng(6, 0, 6, 4)},
        {"width above 65535", makePng(65536, 1, 6, 1)},
        {"width of 2^31, beyond PNG's own limit", makePng(0x80000000u, 1, 6, 1)},
        {"60000 x 60000 claimed by a 100-byte file", makePng(60000, 60000, 6, 4)},
        {"fewer rows than the header states", makePng(6, 40, 6, 4)},
        {"rows shorter than the header states", makePng(60, 4, 6, 4)},
        {"bit depth 3", makePng(6, 4, 6, 4, 3, 2)},
        {"colour type 5", makePng(6, 4, 6, 4, 8, 5)},
        {"palette colour type without a palette", makePng(6, 4, 2, 4, 8, 3)},
        {"end chunk missing", noEnd},
        {"data chunk cut in the middle", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() - 20))},
    };
    for (const BrokenCase& broken : cases)
        expectCleanFailure(folder, "broken.png", broken);
}

// --- TIFF ----------------------------------------------------------------------------------

// A little-endian, uncompressed, single-strip 8-bit RGB TIFF written field by field.
struct TinyTiff {
    uint32_t width = 4;
    uint32_t height = 3;
    uint16_t bitsPerSample = 8;
    uint16_t samplesPerPixel = 3;
    uint16_t photometric = 2;
    uint16_t compression = 1;
    uint32_t stripOffset = 0;     // 0: right after the directory
    uint32_t stripBytes = 0;      // 0: width x height x 3
    uint32_t pixelBytes = 0;      // bytes of pixel data actually written; 0: stripBytes

    std::vector<uint8_t> bytes() const
    {
        struct Entry {
            uint16_t tag, type;
            uint32_t count, value;
        };
        std::vector<Entry> entries = {
            {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, bitsPerSample}, {259, 3, 1, compression},
            {262, 3, 1, photometric}, {273, 4, 1, 0}, {277, 3, 1, samplesPerPixel}, {278, 4, 1, height},
            {279, 4, 1, 0},
        };
        uint32_t directoryAt = 8;
        uint32_t dataAt = directoryAt + 2 + uint32_t(entries.size()) * 12 + 4;
        uint32_t strip = stripBytes ? stripBytes : width * height * 3;
        entries[5].value = stripOffset ? stripOffset : dataAt;
        entries[8].value = strip;
        std::vector<uint8_t> out = {'I', 'I', 42, 0, uint8_t(directoryAt), 0, 0, 0};
        auto put16 = [&](uint32_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
        auto put32 = [&](uint32_t v) { put16(v & 0xffff); put16(v >> 16); };
        put16(uint32_t(entries.size()));
        for (const Entry& e : entries) {
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            put32(e.value);  // short values sit in the low bytes, little-endian
        }
        put32(0);
        uint32_t written = pixelBytes ? pixelBytes : strip;
        for (uint32_t i = 0; i < written; ++i)
            out.push_back(uint8_t(i * 3));
        return out;
    }
};

TEST(BrokenFiles, Tiff)
{
    ScratchFolder folder;
    {
        std::string path = folder.file("good.tif");
        writeBytes(path, TinyTiff{}.bytes());
        int32_t width = 0, height = 0, channels = 0;
        PixelBlock pixels(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
        ASSERT_TRUE(pixels) << imageLastError();
        EXPECT_EQ(width, 4);
        EXPECT_EQ(channels, 3);
    }
    auto tiff = [](std::function<void(TinyTiff&)> change) {
        TinyTiff t;
        change(t);
        return t.bytes();
    };
    std::vector<uint8_t> good = TinyTiff{}.bytes();
    const BrokenCase cases[] = {
        {"zero-length file", {}},
        {"byte-order mark only", {'I', 'I'}},
        {"wrong magic number", [&] { auto b = good; b[2] = 43; return b; }()},
        {"directory offset past the end", [&] { auto b = good; b[4] = 0xF0; b[5] = 0xFF; return b; }()},
        {"directory cut short", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"zero width", tiff([](TinyTiff& t) { t.width = 0; })},
        {"zero height", tiff([](TinyTiff& t) { t.height = 0; })},
        {"width above 65535", tiff([](TinyTiff& t) { t.width = 70000; t.height = 1; t.pixelBytes = 36; })},
        {"60000 x 60000 claimed by a small uncompressed file", tiff([](TinyTiff& t) { t.width = 60000; t.height = 60000; t.stripBytes = 36; })},
        // 768 MB of samples; a 1000-byte LZW strip gives at most 3.6 MB.
        {"16000 x 16000 claimed by a small LZW file",
         tiff([](TinyTiff& t) { t.compression = 5; t.width = 16000; t.height = 16000; t.stripBytes = 1000; })},
        {"strip offset past the end", tiff([](TinyTiff& t) { t.stripOffset = 100000; })},
        {"strip longer than the file", tiff([](TinyTiff& t) { t.stripBytes = 4 * 3 * 3; t.pixelBytes = 10; })},
        {"bits per sample 0", tiff([](TinyTiff& t) { t.bitsPerSample = 0; })},
        {"bits per sample 13", tiff([](TinyTiff& t) { t.bitsPerSample = 13; })},
        {"samples per pixel 0", tiff([](TinyTiff& t) { t.samplesPerPixel = 0; })},
        // (An 8-bit palette picture without a map is read as grey by libtiff, on purpose.)
        {"4-bit palette picture without a colour map", tiff([](TinyTiff& t) { t.photometric = 3; t.samplesPerPixel = 1; t.bitsPerSample = 4; })},
        {"unknown photometric interpretation", tiff([](TinyTiff& t) { t.photometric = 77; })},
    };
    for (const BrokenCase& broken : cases)
        expectCleanFailure(folder, "broken.tif", broken);
}

// --- JPEG ----------------------------------------------------------------------------------

// Offset of the first frame header's height field, or 0.
std::size_t frameHeightOffset(const std::vector<uint8_t>& jpeg)
{
    std::size_t position = 2;
    while (position + 9 < jpeg.size() && jpeg[position] == 0xFF) {
        uint8_t marker = jpeg[position + 1];
        if (marker >= 0xC0 && marker <= 0xC2)
            return position + 5;
        position += 2 + (std::size_t(jpeg[position + 2]) << 8 | jpeg[position + 3]);
    }
    return 0;
}

TEST(BrokenFiles, Jpeg)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    ScratchFolder folder;
    std::string goodPath = folder.file("good.jpg");
    ASSERT_TRUE(run("convert " + std::string(kEarthPicture) + " -resize 64x32! " + goodPath));
    std::vector<uint8_t> good = readBytes(goodPath);
    std::size_t heightAt = frameHeightOffset(good);
    ASSERT_NE(heightAt, 0u);
    auto withSize = [&](unsigned width, unsigned height) {
        auto b = good;
        b[heightAt] = uint8_t(height >> 8);
        b[heightAt + 1] = uint8_t(height);
        b[heightAt + 2] = uint8_t(width >> 8);
        b[heightAt + 3] = uint8_t(width);
        return b;
    };
    const BrokenCase cases[] = {
        {"zero-length file", {}},
        {"start marker only", {0xFF, 0xD8}},
        {"not a JPEG at all", std::vector<uint8_t>(300, 0x41)},
        {"height 0 (rows given later by a DNL marker)", withSize(64, 0)},
        {"width 0", withSize(0, 32)},
        {"60000 x 60000, more pixels than any picture may have", withSize(60000, 60000)},
        {"30000 x 30000 claimed by a small file", withSize(30000, 30000)},
        {"65535 x 65535, beyond libjpeg's own limit", withSize(65535, 65535)},
        {"cut after the headers", std::vector<uint8_t>(good.begin(), good.begin() + long(heightAt + 200))},
        {"cut two bytes before the end", std::vector<uint8_t>(good.begin(), good.end() - 2)},
        {"entropy data cut in half", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))},
    };
    for (const BrokenCase& broken : cases)
        expectCleanFailure(folder, "broken.jpg", broken);

    // A claim refused for its size is refused before the pixels are allocated.
    std::string path = folder.file("huge.jpg");
    writeBytes(path, withSize(30000, 30000));
    int32_t width = 0, height = 0, channels = 0;
    EXPECT_EQ(queryImageSize(path.c_str(), width, height, channels), -1);
    EXPECT_NE(std::string(imageLastError()).find("more than"), std::string::npos) << imageLastError();
}

// --- Truncation of real files ----------------------------------------------------------------

// Small fixtures of every layout a reader handles differently.
const std::pair<const char*, const char*> kSmallFixtures[] = {
    {"baseline.jpg", "-quality 80"},
    {"progressive.jpg", "-interlace JPEG"},
    {"grey.jpg", "-type Grayscale"},
    {"rgb.png", "PNG24:"},
    {"interlaced.png", "-interlace PNG PNG24:"},
    {"palette.png", "-colors 16 PNG8:"},
    {"plain.tif", "-depth 8 -compress none"},
    {"lzw.tif", "-depth 8 -compress lzw"},
    {"tiled.tif", "-depth 8 -define tiff:tile-geometry=16x16"},
    {"palette.tif", "-colors 16 -type Palette"},
    {"rgb.bmp", "-type TrueColor BMP3:"},
};

std::string makeSmallFixture(const ScratchFolder& folder, const char* name, const char* options)
{
    std::string path = folder.file(name);
    std::string optionText = options;
    bool coder = !optionText.empty() && optionText.back() == ':';
    run("convert " + std::string(kEarthPicture) + " -resize 40x20! " + optionText + (coder ? "" : " ") + path);
    return path;
}

TEST(BrokenFiles, TruncatedFilesFail)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    ScratchFolder folder;
    for (const auto& [name, options] : kSmallFixtures) {
        std::string wholePath = makeSmallFixture(folder, name, options);
        std::vector<uint8_t> whole = readBytes(wholePath);
        ASSERT_GT(whole.size(), 100u) << name;
        int32_t width = 0, height = 0, channels = 0;
        PixelBlock wholePixels(readImage(wholePath.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
        ASSERT_TRUE(wholePixels) << name;
        std::string extension = std::string(name).substr(std::string(name).rfind('.'));
        for (std::size_t keep : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(8), std::size_t(16),
                                 std::size_t(60), whole.size() / 4, whole.size() / 2, whole.size() * 3 / 4,
                                 whole.size() - 16, whole.size() - 1}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep) + " bytes");
            std::string path = folder.file("cut" + extension);
            writeBytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + long(keep)));
            int32_t cutWidth = 0, cutHeight = 0, cutChannels = 0;
            PixelBlock pixels(readImage(path.c_str(), cutWidth, cutHeight, cutChannels, 4, 0, nullptr, nullptr, nullptr));
            if (!pixels) {
                EXPECT_NE(std::string(imageLastError()), "");
                continue;
            }
            // ImageMagick writes a TIFF's pixels first and the values of its descriptive tags
            // last; a cut that loses only those still holds the whole picture. Anything else
            // that decodes would be garbage.
            EXPECT_EQ(extension, ".tif") << "a cut file decoded";
            ASSERT_EQ(cutWidth, width);
            ASSERT_EQ(cutHeight, height);
            EXPECT_EQ(std::memcmp(pixels.get(), wholePixels.get(), std::size_t(width) * height * 4), 0)
                << "a cut file decoded to other pixels";
        }
    }
}

// --- Bit flips ----------------------------------------------------------------------------

TEST(BrokenFiles, BitFlipsNeverCrash)
{
    ASSERT_TRUE(fixtureToolsAvailable()) << "needs ImageMagick, oiiotool and " << kEarthPicture;
    ScratchFolder folder;
    for (const auto& [name, options] : kSmallFixtures) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> whole = readBytes(makeSmallFixture(folder, name, options));
        std::string extension = std::string(name).substr(std::string(name).rfind('.'));
        std::string path = folder.file(std::string("flipped") + extension);
        int failures = 0, successes = 0;
        // Every bit of the first 128 bytes (the headers), then one flip every 13 bytes.
        std::vector<std::pair<std::size_t, int>> flips;
        for (std::size_t i = 0; i < std::min<std::size_t>(128, whole.size()); ++i)
            for (int bit = 0; bit < 8; ++bit)
                flips.push_back({i, bit});
        for (std::size_t i = 128; i < whole.size(); i += 13)
            flips.push_back({i, int(i % 8)});
        for (const auto& [at, bit] : flips) {
            std::vector<uint8_t> bytes = whole;
            bytes[at] ^= uint8_t(1 << bit);
            writeBytes(path, bytes);
            int32_t width = 0, height = 0, channels = 0;
            PixelBlock pixels(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
            if (!pixels) {
                ++failures;
                EXPECT_NE(std::string(imageLastError()), "") << "byte " << at << " bit " << bit;
                continue;
            }
            ++successes;
            // Whatever decoded stays within what the file could describe.
            EXPECT_GT(width, 0);
            EXPECT_GT(height, 0);
            EXPECT_LE(int64_t(width) * height, int64_t(whole.size()) * 4096) << "byte " << at << " bit " << bit;
            EXPECT_TRUE(channels == 1 || channels == 3 || channels == 4);
        }
        // Both outcomes occur: flips in pixel data mostly decode, header flips mostly fail.
        EXPECT_GT(failures, 0);
        EXPECT_GT(successes, 0);
    }
}

// --- Files that once broke a reader --------------------------------------------------------

TEST(BrokenFiles, RegressionFilesReadCleanly)
{
    // The folder is part of the sources: without it, or empty, the replay would prove nothing.
    fs::path folder = fs::path(ROLVEX_SOURCE_DIR) / "tests/imageio/regressions";
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    int replayed = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".md")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::string path = entry.path().string();
        for (int32_t want : {0, 3, 4}) {
            int32_t width = 0, height = 0, channels = 0;
            PixelBlock pixels(readImage(path.c_str(), width, height, channels, want, 0, nullptr, nullptr, nullptr));
            if (pixels) {
                EXPECT_GT(width, 0);
                EXPECT_GT(height, 0);
            }
        }
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "no regression files in " << folder;
    std::printf("replayed %d regression files\n", replayed);
}

}  // namespace

// --- JPEG data that end before the picture is complete ---------------------------------------

// libjpeg fills whatever the data never reached with zeros (grey, or smeared colour) and calls
// it a warning; a file cut and closed between two scans draws no warning at all. These must
// fail. Warnings that leave the picture whole must not.

namespace {

// Where a JPEG's scans lie: each SOS marker, each scan's first entropy-coded byte, each
// restart marker, the end marker.
struct JpegScanLayout {
    std::vector<std::size_t> headers;
    std::vector<std::size_t> data;
    std::vector<std::size_t> restarts;
    std::size_t end = 0;
    std::size_t firstSegmentEnd = 0;  // just after the first marker segment (APP0)
};

JpegScanLayout scanLayout(const std::vector<uint8_t>& jpeg)
{
    JpegScanLayout layout;
    std::size_t position = 2;
    while (position + 2 <= jpeg.size() && jpeg[position] == 0xFF) {
        uint8_t marker = jpeg[position + 1];
        if (marker == 0xD9) {
            layout.end = position;
            break;
        }
        if (position + 4 > jpeg.size())
            break;
        std::size_t next = position + 2 + (std::size_t(jpeg[position + 2]) << 8 | jpeg[position + 3]);
        if (layout.firstSegmentEnd == 0)
            layout.firstSegmentEnd = next;
        if (marker == 0xDA) {
            layout.headers.push_back(position);
            layout.data.push_back(next);
            // Entropy-coded data run to the next marker that is neither a stuffed 0xFF nor a
            // restart marker.
            while (next + 1 < jpeg.size() &&
                   !(jpeg[next] == 0xFF && jpeg[next + 1] != 0 && (jpeg[next + 1] < 0xD0 || jpeg[next + 1] > 0xD7))) {
                if (jpeg[next] == 0xFF && jpeg[next + 1] >= 0xD0 && jpeg[next + 1] <= 0xD7)
                    layout.restarts.push_back(next);
                ++next;
            }
        }
        position = next;
    }
    return layout;
}

// The first `length` bytes, closed with an end marker.
std::vector<uint8_t> closedAfter(const std::vector<uint8_t>& jpeg, std::size_t length)
{
    std::vector<uint8_t> bytes(jpeg.begin(), jpeg.begin() + long(length));
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    return bytes;
}

std::vector<uint8_t> withJunkAt(const std::vector<uint8_t>& jpeg, std::size_t at)
{
    std::vector<uint8_t> bytes = jpeg;
    bytes.insert(bytes.begin() + long(at), 37, 0x55);
    return bytes;
}

// The Earth at 64 x 48 (small enough for expectCleanFailure's caller block) through cjpeg.
std::vector<uint8_t> encodeEarth(const ScratchFolder& folder, const std::string& options)
{
    std::string source = folder.file("earth.ppm");
    std::string output = folder.file("encoded.jpg");
    if (!run("convert " + std::string(kEarthPicture) + " -resize 64x48! " + source) ||
        !run("cjpeg " + options + " -outfile " + output + " " + source))
        return {};
    return readBytes(output);
}

TEST(BrokenFiles, IncompleteJpegFails)
{
    ASSERT_FALSE(!fixtureToolsAvailable() || !commandExists("cjpeg")) << "needs ImageMagick, cjpeg and " << kEarthPicture;
    ScratchFolder folder;
    std::string scanScript = folder.file("three.scans");
    writeBytes(scanScript, {'0', ';', '\n', '1', ';', '\n', '2', ';', '\n'});
    const std::vector<uint8_t> baseline = encodeEarth(folder, "-quality 85");
    const std::vector<uint8_t> progressive = encodeEarth(folder, "-progressive");
    const std::vector<uint8_t> arithmetic = encodeEarth(folder, "-arithmetic");
    const std::vector<uint8_t> arithmeticProgressive = encodeEarth(folder, "-arithmetic -progressive");
    const std::vector<uint8_t> threeScans = encodeEarth(folder, "-scans " + scanScript);
    const std::vector<uint8_t> restarts = encodeEarth(folder, "-restart 1");
    const JpegScanLayout baselineScans = scanLayout(baseline);
    const JpegScanLayout progressiveScans = scanLayout(progressive);
    const JpegScanLayout arithmeticScans = scanLayout(arithmetic);
    const JpegScanLayout threeScanLayout = scanLayout(threeScans);
    const JpegScanLayout restartLayout = scanLayout(restarts);
    // cjpeg's progression: DC; Y AC 1-5; Cr AC; Cb AC; Y AC 6-63; then four refinements.
    ASSERT_EQ(progressiveScans.headers.size(), 10u);
    ASSERT_EQ(scanLayout(arithmeticProgressive).headers.size(), 10u);
    ASSERT_EQ(baselineScans.headers.size(), 1u);
    ASSERT_EQ(threeScanLayout.headers.size(), 3u);
    ASSERT_GE(restartLayout.restarts.size(), 2u);
    ASSERT_NE(baselineScans.end, 0u);

    std::vector<uint8_t> wrongRestart = restarts;
    wrongRestart[restartLayout.restarts[0] + 1] = 0xD3;  // RST3 where RST0 belongs
    std::vector<uint8_t> lostInterval = restarts;
    lostInterval.erase(lostInterval.begin() + long(restartLayout.restarts[0]),
                       lostInterval.begin() + long(restartLayout.restarts[1]));
    std::size_t baselineMiddle = (baselineScans.data[0] + baselineScans.end) / 2;
    std::size_t fifthScanMiddle = (progressiveScans.data[4] + progressiveScans.headers[5]) / 2;

    const BrokenCase cases[] = {
        {"baseline cut inside its data and closed with an end marker", closedAfter(baseline, baselineMiddle)},
        {"baseline scan header followed by the end marker", closedAfter(baseline, baselineScans.data[0])},
        {"headers and an end marker, no scan at all", closedAfter(baseline, baselineScans.headers[0])},
        {"progressive file holding only its DC scan", closedAfter(progressive, progressiveScans.headers[1])},
        {"progressive file cut after four scans: luma's AC 6-63 never coded", closedAfter(progressive, progressiveScans.headers[4])},
        {"progressive file cut inside its fifth scan", closedAfter(progressive, fifthScanMiddle)},
        {"arithmetic scan header followed by the end marker", closedAfter(arithmetic, arithmeticScans.data[0])},
        {"arithmetic progressive file holding only its DC scan", closedAfter(arithmeticProgressive, scanLayout(arithmeticProgressive).headers[1])},
        {"sequential file in three scans closed after the first: no colour", closedAfter(threeScans, threeScanLayout.headers[1])},
        {"restart marker out of order", wrongRestart},
        {"restart interval and its marker missing", lostInterval},
    };
    for (const BrokenCase& broken : cases)
        expectCleanFailure(folder, "broken.jpg", broken);

    // The whole files read, so each case fails for its fault.
    for (const std::vector<uint8_t>* whole : {&baseline, &progressive, &arithmetic, &arithmeticProgressive, &threeScans, &restarts}) {
        std::string path = folder.file("whole.jpg");
        writeBytes(path, *whole);
        int32_t width = 0, height = 0, channels = 0;
        PixelBlock pixels(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
        EXPECT_TRUE(pixels) << imageLastError();
    }
}

// The RGBA decode of `bytes` saved as a JPEG, bottom row first; empty when it fails.
std::vector<uint8_t> decodeJpegBytes(const ScratchFolder& folder, const std::vector<uint8_t>& bytes)
{
    std::string path = folder.file("decoded.jpg");
    writeBytes(path, bytes);
    int32_t width = 0, height = 0, channels = 0;
    PixelBlock pixels(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
    if (!pixels)
        return {};
    return std::vector<uint8_t>(pixels.get(), pixels.get() + std::size_t(width) * height * 4);
}

// djpeg's decode of `bytes` in the same layout.
std::vector<uint8_t> djpegBytes(const ScratchFolder& folder, const std::vector<uint8_t>& bytes)
{
    std::string path = folder.file("reference.jpg");
    std::string output = folder.file("reference.ppm");
    writeBytes(path, bytes);
    Netpbm image;
    if (!run("djpeg -ppm -outfile " + output + " " + path) || !readNetpbm(output, image) || image.channels != 3)
        return {};
    std::vector<uint8_t> rgba(std::size_t(image.width) * image.height * 4, 255);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                rgba[(std::size_t(image.height - 1 - y) * image.width + x) * 4 + c] =
                    uint8_t(image.samples[(std::size_t(y) * image.width + x) * 3 + c]);
            }
        }
    }
    return rgba;
}

TEST(BrokenFiles, JpegWarningsThatLeaveThePictureWholeStillDecode)
{
    ASSERT_FALSE(!fixtureToolsAvailable() || !commandExists("cjpeg") || !commandExists("djpeg")) << "needs ImageMagick, cjpeg, djpeg and " << kEarthPicture;
    ScratchFolder folder;
    const std::vector<uint8_t> baseline = encodeEarth(folder, "-quality 85");
    const std::vector<uint8_t> progressive = encodeEarth(folder, "-progressive");
    const JpegScanLayout baselineScans = scanLayout(baseline);
    const JpegScanLayout progressiveScans = scanLayout(progressive);
    ASSERT_EQ(progressiveScans.headers.size(), 10u);
    ASSERT_NE(baselineScans.end, 0u);
    const std::vector<uint8_t> withoutRefinements = closedAfter(progressive, progressiveScans.headers[5]);

    struct WholeCase {
        const char* fault;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> expected;
    };
    const WholeCase cases[] = {
        // libjpeg skips them with "Corrupt JPEG data: 37 extraneous bytes before marker": the
        // picture is the clean file's.
        {"junk before the end marker", withJunkAt(baseline, baselineScans.end), decodeJpegBytes(folder, baseline)},
        {"junk between two header segments", withJunkAt(baseline, baselineScans.firstSegmentEnd), decodeJpegBytes(folder, baseline)},
        {"junk between two scans", withJunkAt(progressive, progressiveScans.headers[3]), decodeJpegBytes(folder, progressive)},
        // Every coefficient had its first scan, as libjpeg's encoder requires of any
        // progression; only the last bits of precision are missing. The picture is whole,
        // coarser: what libjpeg itself makes of these scans.
        {"progressive file without its refinement scans", withoutRefinements, djpegBytes(folder, withoutRefinements)},
    };
    for (const WholeCase& whole : cases) {
        SCOPED_TRACE(whole.fault);
        ASSERT_FALSE(whole.expected.empty());
        std::vector<uint8_t> decoded = decodeJpegBytes(folder, whole.bytes);
        ASSERT_FALSE(decoded.empty()) << imageLastError();
        EXPECT_EQ(decoded, whole.expected);
    }
    // Without the refinements the picture differs from the whole file's.
    EXPECT_NE(decodeJpegBytes(folder, withoutRefinements), decodeJpegBytes(folder, progressive));
}

}  // namespace

// --- Claims beyond the limits ----------------------------------------------------------------

namespace {

// A progressive 4:4:4 JPEG of flat mid-grey, valid and complete: a DC scan that codes every
// difference as 0 in one bit, then for each component one AC scan of end-of-band runs of
// 32767 blocks (a one-bit code and 14 extra bits each).
std::vector<uint8_t> flatProgressiveJpeg(uint16_t width, uint16_t height, uint8_t components)
{
    std::vector<uint8_t> out = {0xFF, 0xD8};
    auto segment = [&](uint8_t marker, const std::vector<uint8_t>& payload) {
        out.push_back(0xFF);
        out.push_back(marker);
        out.push_back(uint8_t((payload.size() + 2) >> 8));
        out.push_back(uint8_t(payload.size() + 2));
        out.insert(out.end(), payload.begin(), payload.end());
    };
    std::vector<uint8_t> quantization(65, 1);
    quantization[0] = 0;
    segment(0xDB, quantization);
    std::vector<uint8_t> frame = {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), components};
    for (uint8_t c = 0; c < components; ++c)
        frame.insert(frame.end(), {uint8_t(c + 1), 0x11, 0});
    segment(0xC2, frame);
    // One symbol per table, with a one-bit code: DC category 0, AC end-of-band run 2^14 + 14 bits.
    std::vector<uint8_t> table(18, 0);
    table[1] = 1;
    segment(0xC4, table);
    table[0] = 0x10;
    table[17] = 0xE0;
    segment(0xC4, table);
    std::vector<uint8_t> dcScan = {components};
    for (uint8_t c = 0; c < components; ++c)
        dcScan.insert(dcScan.end(), {uint8_t(c + 1), 0x00});
    dcScan.insert(dcScan.end(), {0, 0, 0});
    segment(0xDA, dcScan);
    uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8);
    out.insert(out.end(), std::size_t((blocks * components + 7) / 8), 0x00);
    for (uint8_t c = 0; c < components; ++c) {
        segment(0xDA, {1, uint8_t(c + 1), 0x00, 1, 63, 0});
        std::vector<bool> bits;
        for (uint64_t run = 0; run < (blocks + 32766) / 32767; ++run) {
            bits.push_back(false);
            bits.insert(bits.end(), 14, true);
        }
        while (bits.size() % 8)
            bits.push_back(true);
        for (std::size_t i = 0; i < bits.size(); i += 8) {
            uint8_t byte = 0;
            for (int b = 0; b < 8; ++b)
                byte = uint8_t(byte << 1 | bits[i + std::size_t(b)]);
            out.push_back(byte);
            if (byte == 0xFF)
                out.push_back(0x00);
        }
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

TEST(BrokenFiles, ClaimsBeyondThePixelLimitAreRefusedBeforeDecoding)
{
    ScratchFolder folder;
    TinyTiff tiff;
    tiff.width = 65535;
    tiff.height = 16000;
    tiff.stripBytes = 36;
    struct Claim {
        const char* fault;
        const char* name;
        std::vector<uint8_t> bytes;
        const char* size;
    };
    // Each would be decoded in full without the limit: libpng inflates the rows of a 3 MB
    // stream of zeros into 4 GB, libjpeg keeps 6 GB of coefficients for a progressive scan.
    const Claim claims[] = {
        {"PNG of 65535 x 16000", "claim.png", makePng(65535, 16000, 6, 4), "65535 x 16000"},
        {"progressive 4:4:4 JPEG of 32768 x 32768", "claim.jpg", flatProgressiveJpeg(32768, 32768, 3), "32768 x 32768"},
        {"TIFF of 65535 x 16000", "claim.tif", tiff.bytes(), "65535 x 16000"},
    };
    for (const Claim& claim : claims) {
        expectCleanFailure(folder, claim.name, {claim.fault, claim.bytes});
        SCOPED_TRACE(claim.fault);
        std::string path = folder.file(claim.name);
        int32_t width = 0, height = 0, channels = 0;
        EXPECT_EQ(queryImageSize(path.c_str(), width, height, channels), -1);
        std::string reason = imageLastError();
        EXPECT_NE(reason.find(std::string(claim.size) + " pixels"), std::string::npos) << reason;
        EXPECT_NE(reason.find("268435456"), std::string::npos) << reason;
    }
}

// What a library may allocate follows the picture: a file cannot make it take more than a
// real picture of its size would need.
TEST(BrokenFiles, LibraryMemoryFollowsThePicture)
{
    ScratchFolder folder;
    int32_t width = 0, height = 0, channels = 0;
    // The builder's files are valid: a small one decodes to flat grey.
    std::string path = folder.file("flat.jpg");
    writeBytes(path, flatProgressiveJpeg(40, 24, 3));
    {
        PixelBlock pixels(readImage(path.c_str(), width, height, channels, 3, 0, nullptr, nullptr, nullptr));
        ASSERT_TRUE(pixels) << imageLastError();
        ASSERT_EQ(width * height, 40 * 24);
        EXPECT_TRUE(std::all_of(pixels.get(), pixels.get() + 40 * 24 * 3, [](uint8_t v) { return v == 128; }));
    }
    // A progressive CMYK picture at 4:4:4 and the full pixel limit keeps 2 GiB of
    // coefficients, beyond what any library may take: libjpeg-turbo, which has no backing
    // store, refuses before it reads the data.
    writeBytes(path, flatProgressiveJpeg(16384, 16384, 4));
    EXPECT_EQ(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_NE(std::string(imageLastError()).find("Backing store"), std::string::npos) << imageLastError();
}

// A TIFF of `width` x `height` RGB pixels (all zero) in one deflated tile of `tile` x `tile`.
std::vector<uint8_t> oneTileTiff(uint32_t width, uint32_t height, uint32_t tile)
{
    std::vector<uint8_t> raw(std::size_t(tile) * tile * 3, 0);
    std::vector<uint8_t> data(compressBound(uLong(raw.size())));
    uLongf dataSize = uLongf(data.size());
    compress2(data.data(), &dataSize, raw.data(), uLong(raw.size()), 9);
    data.resize(dataSize);
    // Header, three bits-per-sample values of 8 at offset 8, the tile at 14, the directory.
    const uint8_t header[14] = {'I', 'I', 42, 0, 0, 0, 0, 0, 8, 0, 8, 0, 8, 0};
    std::vector<uint8_t> out(sizeof header + data.size());
    std::copy(std::begin(header), std::end(header), out.begin());
    std::copy(data.begin(), data.end(), out.begin() + long(sizeof header));
    if (out.size() % 2)
        out.push_back(0);
    putLittle32(out, 4, uint32_t(out.size()));
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const Entry entries[] = {
        {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, 8}, {259, 3, 1, 8}, {262, 3, 1, 2},
        {277, 3, 1, 3}, {284, 3, 1, 1}, {322, 4, 1, tile}, {323, 4, 1, tile}, {324, 4, 1, 14},
        {325, 4, 1, uint32_t(data.size())},
    };
    std::size_t at = out.size();
    out.resize(at + 2 + std::size(entries) * 12 + 4, 0);
    putLittle16(out, at, uint32_t(std::size(entries)));
    for (const Entry& entry : entries) {
        putLittle16(out, at + 2, entry.tag);
        putLittle16(out, at + 4, entry.type);
        putLittle32(out, at + 6, entry.count);
        putLittle32(out, at + 10, entry.value);
        at += 12;
    }
    return out;
}

TEST(BrokenFiles, TiffTileFarLargerThanItsPictureIsRefused)
{
    ScratchFolder folder;
    std::string path = folder.file("tile.tif");
    int32_t width = 0, height = 0, channels = 0;
    // A 16 x 16 picture in a 256 x 256 tile is ordinary.
    writeBytes(path, oneTileTiff(16, 16, 256));
    {
        PixelBlock pixels(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
        ASSERT_TRUE(pixels) << imageLastError();
        EXPECT_EQ(width, 16);
    }
    // In a 5120 x 5120 tile, libtiff would fill 75 MB for 768 bytes of picture.
    expectCleanFailure(folder, "tile.tif", {"16 x 16 picture in one 5120 x 5120 tile", oneTileTiff(16, 16, 5120)});
}

}  // namespace
