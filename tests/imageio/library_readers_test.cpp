// The JPEG, PNG and TIFF readers over bytes in memory against the same readers over the path,
// and the messages of libjpeg, libpng and libtiff on standard error.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "imageio/library_readers.h"
#include "tests/imageio/test_support.h"

using namespace imageio_test;

namespace {

// --- Reading from memory -------------------------------------------------------------------

struct FormatEntry {
    // Matched against the end of a fixture's name by formatOf, so it must include the dot.
    const char* extension;
    ImageReader read;
};

// formatOf falls back to the first entry when no extension matches, so the JPEG reader must stay
// first for names such as "padded.jpg" to work either way.
const FormatEntry kFormats[] = {
    {".jpg", readJpegImage},
    {".png", readPngImage},
    {".tif", readTiffImage},
};

// The reader's size query over bytes: 0 with the size, or -1.
int queryFromBytes(const FormatEntry& format, std::span<const uint8_t> bytes, int32_t& width, int32_t& height,
                   int32_t& channels)
{
    // A size-only call needs no pixel block; the reader fills width, height and headerChannels
    // from the header alone.
    ReaderCall call;
    call.input = bytes;
    call.sizeOnly = true;
    if (!format.read(call))
        return -1;
    width = call.width;
    height = call.height;
    // headerChannels, not channels, is what the size query reports, and it is what queryImageSize
    // on the path is compared with.
    channels = call.headerChannels;
    return 0;
}

// Returns the first entry whose extension ends the name, e.g. "lzw.tif" gives readTiffImage; a
// name with no listed extension gets the JPEG reader.
const FormatEntry& formatOf(const std::string& name)
{
    for (const FormatEntry& entry : kFormats) {
        if (name.ends_with(entry.extension))
            return entry;
    }
    return kFormats[0];
}

// One read's outcome, for comparing two ways of reading the same bytes.
struct Outcome {
    // The defaulted operator== compares every field, so two failed reads (all defaults, no pixels)
    // count as the same outcome.
    bool decoded = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t sourceBits = 0;
    // Copied as the reader stored them; neither read flips or reorders rows before comparing.
    std::vector<uint8_t> pixels;  // stored samples, bottom row first

    bool operator==(const Outcome&) const = default;
};

// readImage on the path, which allocates after the path's size query.
Outcome readByPath(const std::string& path, int32_t wantChannels)
{
    Outcome outcome;
    ImageReadInfo info;
    PixelBlock pixels(readImage(path.c_str(), outcome.width, outcome.height, outcome.channels, wantChannels, 1,
                                nullptr, nullptr, &info));
    // A failure returns a fresh Outcome, discarding whatever readImage left in the size fields, so
    // it compares equal to a failure from memory.
    if (!pixels)
        return Outcome{};
    outcome.decoded = true;
    outcome.sourceBits = info.sourceBits;
    // readImage converts between RGB and RGBA only.
    bool converted = (wantChannels == 3 || wantChannels == 4) && (outcome.channels == 3 || outcome.channels == 4);
    // Example: a grey JPEG with wantChannels 4 is not converted, so one byte a pixel is kept; with
    // wantChannels 0 the decoded count is kept.
    int32_t stored = converted ? wantChannels : outcome.channels;
    // The byte count is built in size_t so width times height times channels cannot overflow int.
    outcome.pixels.assign(pixels.get(), pixels.get() + std::size_t(outcome.width) * outcome.height * std::size_t(stored));
    return outcome;
}

// The reader on the bytes: its size query, then the reader with ReaderCall::input and no path
// into a block of the caller's; the channel conversion readImage would add.
Outcome readFromMemory(const std::string& name, const std::vector<uint8_t>& bytes, int32_t wantChannels)
{
    const FormatEntry& format = formatOf(name);
    int32_t width = 0, height = 0, channels = 0;
    // Sizes first, as readImage does on the path; a failed query fails the whole read with the
    // default Outcome.
    if (queryFromBytes(format, bytes, width, height, channels) != 0)
        return Outcome{};
    // Four bytes a pixel plus 8192 more, whatever wantChannels is; for 61 x 31 that is 7564 + 8192
    // = 15756 bytes.
    std::vector<uint8_t> block(std::size_t(width) * height * 4 + 8192);
    ImageReadInfo info;
    ReaderCall call;
    call.pixels = block.data();
    // The reader is bounded by pixelCapacity, not by the size it decodes.
    call.pixelCapacity = block.size();
    call.input = bytes;
    // The reader may store another channel count than asked and reports it in storedChannels,
    // which decides the conversion below.
    call.wantChannels = wantChannels;
    call.info = &info;
    if (!format.read(call))
        return Outcome{};
    Outcome outcome;
    outcome.decoded = true;
    outcome.width = call.width;
    outcome.height = call.height;
    outcome.channels = call.channels;
    outcome.sourceBits = info.sourceBits;
    std::size_t count = std::size_t(call.width) * call.height;
    // Only the stored samples are kept; the slack at the end of the block is dropped.
    std::vector<uint8_t> samples(block.begin(), block.begin() + long(count * std::size_t(call.storedChannels)));
    int32_t stored = call.storedChannels;
    // RGB stored while RGBA was wanted: each pixel's three samples are copied and alpha is set to
    // 255, as readImage does.
    if (wantChannels == 4 && stored == 3) {
        outcome.pixels.resize(count * 4);
        for (std::size_t i = 0; i < count; ++i) {
            std::copy_n(&samples[i * 3], 3, &outcome.pixels[i * 4]);
            outcome.pixels[i * 4 + 3] = 255;
        }
    } else if (wantChannels == 3 && stored == 4 && call.channels == 4) {
        outcome.pixels.resize(count * 3);
        for (std::size_t i = 0; i < count; ++i)
            std::copy_n(&samples[i * 4], 3, &outcome.pixels[i * 3]);
    } else {
        // Every other case (wantChannels 0, grey, RGB wanted and stored) keeps the samples as
        // stored.
        outcome.pixels = std::move(samples);
    }
    return outcome;
}

// Every layout the three readers handle differently, 61 x 31 from the Earth picture.
struct MemoryCase {
    const char* name;
    // Run by the shell; makeMemoryFixture replaces the first "$IN" and the first "$OUT" only, so
    // each must appear once.
    const char* make;  // $IN is the picture, $OUT the fixture
};

// Each name's extension picks the reader through formatOf and is also the fixture's file name in
// the scratch folder.
const MemoryCase kMemoryCases[] = {
    {"baseline.jpg", "convert $IN -quality 85 $OUT"},
    {"progressive.jpg", "convert $IN -interlace JPEG $OUT"},
    {"grey.jpg", "convert $IN -type Grayscale $OUT"},
    {"cmyk.jpg", "convert $IN -colorspace CMYK $OUT"},
    {"arithmetic.jpg", "convert $IN ppm:- | cjpeg -arithmetic -outfile $OUT"},
    {"rgb.png", "convert $IN PNG24:$OUT"},
    {"rgba16.png", "convert $IN -alpha set -channel A -fx 'i/w' +channel -depth 16 PNG64:$OUT"},
    {"palette.png", "convert $IN -colors 16 PNG8:$OUT"},
    {"interlaced.png", "convert $IN -interlace PNG PNG24:$OUT"},
    {"grey2.png", "convert $IN -colorspace Gray -posterize 4 -define png:bit-depth=2 -define png:color-type=0 $OUT"},
    {"rgb8.tif", "convert $IN -depth 8 -compress none $OUT"},
    {"lzw.tif", "convert $IN -depth 8 -compress lzw $OUT"},
    {"rgb16.tif", "convert $IN -depth 16 -compress zip $OUT"},
    {"palette.tif", "convert $IN -colors 40 -type Palette $OUT"},
    {"grey.tif", "convert $IN -type Grayscale -depth 8 $OUT"},
    {"tiled.tif", "convert $IN -depth 8 -define tiff:tile-geometry=16x16 $OUT"},
    {"planes.tif", "convert $IN -depth 8 -interlace Plane $OUT"},
    {"jpeg.tif", "convert $IN -compress jpeg $OUT"},
    {"zstd.tif", "convert $IN -depth 8 -compress Zstd $OUT"},
};

std::string makeMemoryFixture(const ScratchFolder& folder, const MemoryCase& memoryCase)
{
    // earth.png is rewritten for every case from the same resized picture, so all fixtures start
    // from identical pixels.
    std::string source = folder.file("earth.png");
    std::string fixture = folder.file(memoryCase.name);
    std::string command = memoryCase.make;
    // A template without "$IN" would make find return npos and replace throw std::out_of_range.
    command.replace(command.find("$IN"), 3, source);
    command.replace(command.find("$OUT"), 4, fixture);
    // "61x31!" forces the exact size regardless of aspect; if the resize fails, || skips the case
    // command, and an empty name reports the failure.
    if (!run("convert " + std::string(kEarthPicture) + " -resize 61x31! " + source) || !run(command))
        return "";
    return fixture;
}

bool memoryToolsAvailable()
{
    // cjpeg is needed beyond the usual fixture tools for the arithmetic JPEG case.
    return fixtureToolsAvailable() && commandExists("cjpeg");
}

TEST(LibraryReaders, MemoryInputDecodesLikeThePath)
{
    // Missing tools fail the test rather than skip it.
    ASSERT_TRUE(memoryToolsAvailable()) << "needs ImageMagick, cjpeg and " << kEarthPicture;
    ScratchFolder folder;
    for (const MemoryCase& memoryCase : kMemoryCases) {
        SCOPED_TRACE(memoryCase.name);
        std::string fixture = makeMemoryFixture(folder, memoryCase);
        ASSERT_FALSE(fixture.empty());
        std::vector<uint8_t> bytes = readBytes(fixture);

        int32_t width = 0, height = 0, channels = 0;
        int32_t bytesWidth = 0, bytesHeight = 0, bytesChannels = 0;
        // The path's size query and the reader's query on the same bytes must agree on all three
        // values.
        ASSERT_EQ(queryImageSize(fixture.c_str(), width, height, channels), 0) << imageLastError();
        ASSERT_EQ(queryFromBytes(formatOf(memoryCase.name), bytes, bytesWidth, bytesHeight, bytesChannels), 0)
            << imageLastError();
        EXPECT_EQ(bytesWidth, width);
        EXPECT_EQ(bytesHeight, height);
        EXPECT_EQ(bytesChannels, channels);

        // 0 keeps the decoded channels; 3 and 4 exercise both conversions readFromMemory copies
        // from readImage.
        for (int32_t want : {0, 3, 4}) {
            Outcome byPath = readByPath(fixture, want);
            // A path read that fails ends the test, since there is nothing to compare; a memory
            // failure is only reported and the comparison still runs.
            ASSERT_TRUE(byPath.decoded) << imageLastError();
            Outcome fromMemory = readFromMemory(memoryCase.name, bytes, want);
            EXPECT_TRUE(fromMemory.decoded) << imageLastError();
            EXPECT_TRUE(fromMemory == byPath) << "wanting " << want << " channels";
        }
    }
}

TEST(LibraryReaders, CutFilesFailTheSameWayFromMemory)
{
    ASSERT_TRUE(memoryToolsAvailable()) << "needs ImageMagick, cjpeg and " << kEarthPicture;
    ScratchFolder folder;
    for (const MemoryCase& memoryCase : kMemoryCases) {
        std::string fixture = makeMemoryFixture(folder, memoryCase);
        ASSERT_FALSE(fixture.empty()) << memoryCase.name;
        std::vector<uint8_t> whole = readBytes(fixture);
        std::string extension = std::string(memoryCase.name).substr(std::string(memoryCase.name).rfind('.'));
        // Example for a 3000-byte fixture: 1, 8, 40, 1000, 1500 and 2998 bytes are kept.
        for (std::size_t keep : {std::size_t(1), std::size_t(8), std::size_t(40), whole.size() / 3,
                                 whole.size() / 2, whole.size() - 2}) {
            SCOPED_TRACE(std::string(memoryCase.name) + " cut to " + std::to_string(keep) + " bytes");
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(keep));
            // One file per extension is reused and overwritten for every cut, and the extension
            // lets readImage pick the same reader.
            std::string path = folder.file("cut" + extension);
            writeBytes(path, cut);
            Outcome byPath = readByPath(path, 4);
            Outcome fromMemory = readFromMemory(memoryCase.name, cut, 4);
            EXPECT_TRUE(fromMemory == byPath) << "path " << (byPath.decoded ? "decoded" : "failed") << ", memory "
                                              << (fromMemory.decoded ? "decoded" : "failed");
            // A failed read from memory must leave a failure text, not just a null result.
            if (!fromMemory.decoded) {
                EXPECT_NE(std::string(imageLastError()), "");
            }
        }
    }
}

TEST(LibraryReaders, BitFlipsReadTheSameFromMemory)
{
    ASSERT_TRUE(memoryToolsAvailable()) << "needs ImageMagick, cjpeg and " << kEarthPicture;
    ScratchFolder folder;
    for (const MemoryCase& memoryCase : kMemoryCases) {
        std::string fixture = makeMemoryFixture(folder, memoryCase);
        ASSERT_FALSE(fixture.empty()) << memoryCase.name;
        std::vector<uint8_t> whole = readBytes(fixture);
        std::string extension = std::string(memoryCase.name).substr(std::string(memoryCase.name).rfind('.'));
        std::string path = folder.file("flipped" + extension);
        // Every bit of the first 16 bytes, then 150 flips spread over the rest.
        std::vector<std::pair<std::size_t, int>> flips;
        // 16 bytes times 8 bits gives 128 flips covering every signature and header bit.
        for (std::size_t i = 0; i < 16; ++i)
            for (int bit = 0; bit < 8; ++bit)
                flips.push_back({i, bit});
        // max keeps the step at least 1, since for files under 150 bytes size / 150 is 0 and the
        // loop would never advance; e.g. 3000 bytes steps by 20 from byte 16.
        for (std::size_t i = 16; i < whole.size(); i += std::max<std::size_t>(1, whole.size() / 150))
            flips.push_back({i, int(i % 8)});
        int differences = 0;
        for (const auto& [at, bit] : flips) {
            // Each flip starts from a fresh copy, so only one bit differs from the fixture.
            std::vector<uint8_t> bytes = whole;
            bytes[at] ^= uint8_t(1 << bit);
            writeBytes(path, bytes);
            Outcome byPath = readByPath(path, 4);
            Outcome fromMemory = readFromMemory(memoryCase.name, bytes, 4);
            // Every difference is counted, but only the first three are reported one by one; the
            // total is checked once after the loop.
            if (!(fromMemory == byPath) && differences++ < 3)
                ADD_FAILURE() << memoryCase.name << ": byte " << at << " bit " << bit << ": path "
                              << (byPath.decoded ? "decoded" : "failed") << ", memory " << (fromMemory.decoded ? "decoded" : "failed");
        }
        EXPECT_EQ(differences, 0) << memoryCase.name;
    }
}

TEST(LibraryReaders, SizeQueriesFromBytesRefuseWhatIsNoPicture)
{
    // An empty input, a single byte, a JPEG start-of-image with a lone marker byte, the bare PNG
    // signature, a little-endian TIFF header whose directory offset lies past the end, and 300
    // bytes that are no format.
    const std::vector<uint8_t> inputs[] = {
        {},
        {0xFF},
        {0xFF, 0xD8, 0xFF},
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
        {'I', 'I', 42, 0, 8, 0, 0, 0},
        std::vector<uint8_t>(300, 0x41),
    };
    for (const FormatEntry& format : kFormats) {
        for (const std::vector<uint8_t>& input : inputs) {
            SCOPED_TRACE(std::string(format.extension) + " from " + std::to_string(input.size()) + " bytes");
            // Cleared first so hasImageError shows that this query set the error.
            clearImageError();
            // Any value other than -1 from the query fails, whatever it leaves in these.
            int32_t width = -7, height = -7, channels = -7;
            EXPECT_EQ(queryFromBytes(format, input, width, height, channels), -1);
            EXPECT_TRUE(hasImageError());
        }
    }
}

// libjpeg's stdio source reads 4096 bytes at a time. A scan's first data byte on either side
// of that boundary is found by looking past libjpeg's buffer into the file; the memory source
// has everything in its buffer. A comment segment puts the boundary where each case needs it.
std::vector<uint8_t> withScanDataAt(const std::vector<uint8_t>& jpeg, std::size_t dataStart)
{
    // The end of the first scan header.
    std::size_t position = 2, data = 0;
    // Walks marker segments from just after the start-of-image: each is FF, a marker byte and a
    // big-endian length that counts its own two bytes, e.g. a segment at 2 of length 16 ends at
    // 20.
    while (position + 4 <= jpeg.size() && jpeg[position] == 0xFF) {
        std::size_t next = position + 2 + (std::size_t(jpeg[position + 2]) << 8 | jpeg[position + 3]);
        // 0xDA starts a scan; its data begins right after the scan header.
        if (jpeg[position + 1] == 0xDA) {
            data = next;
            break;
        }
        position = next;
    }
    // No scan found, or the data start is too early for even an empty comment segment; the caller
    // treats an empty result as a failure.
    if (data == 0 || dataStart < data + 4)
        return {};
    // Example: data at 600 in the original and 4096 wanted give a payload of 3492; start-of-image
    // 2 + comment 3496 + the original's 598 bytes before its data = 4096.
    std::size_t comment = dataStart - data - 4;  // payload; the segment adds 4 bytes
    // The length field counts its own two bytes, big-endian; the uint8_t casts take the high and
    // low bytes.
    std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xFE, uint8_t((comment + 2) >> 8), uint8_t(comment + 2)};
    bytes.insert(bytes.end(), comment, 'x');
    // The original follows without its own start-of-image, which the new prefix already holds.
    bytes.insert(bytes.end(), jpeg.begin() + 2, jpeg.end());
    return bytes;
}

TEST(LibraryReaders, ScanDataFoundAcrossTheFileBufferBoundary)
{
    ASSERT_TRUE(memoryToolsAvailable()) << "needs ImageMagick, cjpeg and " << kEarthPicture;
    ScratchFolder folder;
    // Arithmetic coding is the case this test checks across the boundary; the file is built like
    // its entry in kMemoryCases.
    std::string picture = makeMemoryFixture(folder, {"arithmetic.jpg", "convert $IN ppm:- | cjpeg -arithmetic -outfile $OUT"});
    ASSERT_FALSE(picture.empty());
    std::vector<uint8_t> whole = readBytes(picture);
    // The padded files must decode exactly like the unpadded one, since a comment segment does not
    // change the pixels.
    Outcome expected = readByPath(picture, 4);
    ASSERT_TRUE(expected.decoded);
    // Scan data from three bytes before offset 4096 to three bytes after it.
    for (std::size_t dataStart = 4093; dataStart <= 4099; ++dataStart) {
        SCOPED_TRACE("scan data at byte " + std::to_string(dataStart));
        std::vector<uint8_t> padded = withScanDataAt(whole, dataStart);
        ASSERT_FALSE(padded.empty());
        std::string path = folder.file("padded.jpg");
        writeBytes(path, padded);
        EXPECT_TRUE(readByPath(path, 4) == expected) << imageLastError();
        EXPECT_TRUE(readFromMemory("padded.jpg", padded, 4) == expected) << imageLastError();

        // The data removed: the end marker follows the scan header.
        std::vector<uint8_t> noData(padded.begin(), padded.begin() + long(dataStart));
        noData.insert(noData.end(), {0xFF, 0xD9});
        writeBytes(path, noData);
        EXPECT_FALSE(readByPath(path, 4).decoded);
        // The path read and the memory read must both name the missing data in their failure text.
        EXPECT_NE(std::string(imageLastError()).find("no data"), std::string::npos) << imageLastError();
        EXPECT_FALSE(readFromMemory("padded.jpg", noData, 4).decoded);
        EXPECT_NE(std::string(imageLastError()).find("no data"), std::string::npos) << imageLastError();
    }
}

// --- Library messages ------------------------------------------------------------------------

// Collects what is written to standard error (file descriptor 2) while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        // Output already buffered by stdio goes to the real standard error before the redirect.
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        // Redirected only if the old descriptor was saved and the temporary file exists; otherwise
        // nothing is captured and finish returns empty text.
        if (saved_ >= 0 && file_)
            dup2(fileno(file_), 2);
    }
    ~StandardErrorCapture() { finish(); }

    // Safe to call twice: after the first call file_ is null and the collected text is returned
    // again, which is what the destructor's call does.
    std::string finish()
    {
        if (!file_)
            return text_;
        // Flushes text buffered while redirected into the temporary file before standard error is
        // restored.
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
        // The temporary file is read back from its start after fd 2 is restored.
        std::rewind(file_);
        char buffer[512];
        while (std::size_t count = std::fread(buffer, 1, sizeof buffer, file_))
            text_.append(buffer, count);
        std::fclose(file_);
        file_ = nullptr;
        return text_;
    }

private:
    int saved_ = -1;
    FILE* file_ = nullptr;
    std::string text_;
};

// A little-endian 4 x 3 RGB TIFF in one uncompressed strip, with an optional private tag
// libtiff does not know (which it warns about) and an optional strip offset.
std::vector<uint8_t> smallTiff(bool unknownTag, uint32_t stripOffset = 0)
{
    // Mirrors one 12-byte directory entry: tag, field type, count, and a value that fits in the
    // 4-byte value field.
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    // Width 4, length 3, 8 bits a sample, no compression, RGB, strip offset, samples per pixel, 3
    // rows a strip and a 36-byte strip, in ascending tag order.
    std::vector<Entry> entries = {
        {256, 4, 1, 4}, {257, 4, 1, 3}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 2},
        {273, 4, 1, 0}, {277, 3, 1, 1}, {278, 4, 1, 3}, {279, 4, 1, 36},
    };
    // Entry 6 is tag 277, samples per pixel, which becomes 3.
    entries[6].value = 3;
    if (unknownTag)
        entries.push_back({65000, 3, 1, 7});
    // 8-byte header, 2-byte entry count, 12 bytes an entry and a zero next-directory offset: 122
    // bytes for nine entries, 134 with the unknown tag.
    uint32_t dataAt = 8 + 2 + uint32_t(entries.size()) * 12 + 4;
    // A nonzero stripOffset replaces the real one, e.g. 100000 points far past the end of the
    // 158-byte file.
    entries[5].value = stripOffset ? stripOffset : dataAt;
    // 36 bytes of pixels: 4 x 3 pixels of 3 samples.
    std::vector<uint8_t> out(dataAt + 36, 0);
    out[0] = 'I';
    out[1] = 'I';
    putLittle16(out, 2, 42);
    putLittle32(out, 4, 8);
    putLittle16(out, 8, uint32_t(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        putLittle16(out, 10 + i * 12, entries[i].tag);
        putLittle16(out, 12 + i * 12, entries[i].type);
        putLittle32(out, 14 + i * 12, entries[i].count);
        putLittle32(out, 18 + i * 12, entries[i].value);
    }
    // A pattern of i * 7, which wraps modulo 256.
    for (uint32_t i = 0; i < 36; ++i)
        out[dataAt + i] = uint8_t(i * 7);
    return out;
}

TEST(LibraryReaders, LibraryMessagesReachStandardError)
{
    ASSERT_TRUE(memoryToolsAvailable()) << "needs ImageMagick, cjpeg and " << kEarthPicture;
    ScratchFolder folder;
    // kMemoryCases[0] is the baseline JPEG; a failed fixture reads as no bytes and fails the size
    // assertions below.
    const std::vector<uint8_t> jpeg = readBytes(makeMemoryFixture(folder, kMemoryCases[0]));
    const std::vector<uint8_t> png = readBytes(makeMemoryFixture(folder, {"rgb.png", "convert $IN PNG24:$OUT"}));
    ASSERT_GT(jpeg.size(), 200u);
    ASSERT_GT(png.size(), 100u);

    // Junk after the first segment; the cut halfway through the scan data.
    std::size_t firstSegmentEnd = 4 + (std::size_t(jpeg[4]) << 8 | jpeg[5]);
    std::vector<uint8_t> jpegWithJunk = jpeg;
    // Five junk bytes go right before that marker; libjpeg's warning names the marker byte after
    // FF, read from the unmodified file.
    jpegWithJunk.insert(jpegWithJunk.begin() + long(firstSegmentEnd), 5, 0x55);
    char junkWarning[80];
    std::snprintf(junkWarning, sizeof junkWarning, "Corrupt JPEG data: 5 extraneous bytes before marker 0x%02x\n",
                  jpeg[firstSegmentEnd + 1]);
    std::size_t scanHeader = 0;
    // The loop stops at the first FF DA; 0 can stand for "not found" because the start-of-image
    // sits at 0.
    for (std::size_t i = 0; i + 1 < jpeg.size() && scanHeader == 0; ++i)
        scanHeader = jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA ? i : 0;
    ASSERT_NE(scanHeader, 0u);
    // Cut halfway between the scan header and the end, then closed with an end marker, so the data
    // ends early.
    std::vector<uint8_t> jpegCut(jpeg.begin(), jpeg.begin() + long((scanHeader + jpeg.size()) / 2));
    jpegCut.insert(jpegCut.end(), {0xFF, 0xD9});
    std::vector<uint8_t> pngBadHeader = png;
    pngBadHeader[29] ^= 1;  // the header chunk's checksum
    // An ancillary chunk with a wrong checksum, after the header chunk: libpng warns.
    std::vector<uint8_t> pngBadComment(png.begin(), png.begin() + 33);
    // A 4-byte tEXt chunk, keyword "a" and text "bc", whose all-zero checksum does not match.
    const uint8_t comment[] = {0, 0, 0, 4, 't', 'E', 'X', 't', 'a', 0, 'b', 'c', 0, 0, 0, 0};
    pngBadComment.insert(pngBadComment.end(), std::begin(comment), std::end(comment));
    pngBadComment.insert(pngBadComment.end(), png.begin() + 33, png.end());

    struct MessageCase {
        const char* what;
        const char* name;
        std::vector<uint8_t> bytes;
        bool decodes;
        // For "=" cases the text after "=" must equal imageLastError and standard error must hold
        // it plus a newline.
        std::string expected;  // standard error exactly; "=" + text: the failure text and a newline
    };
    const MessageCase cases[] = {
        // Clean files: nothing, not even libjpeg's trace messages.
        {"clean JPEG", "a.jpg", jpeg, true, ""},
        {"clean PNG", "a.png", png, true, ""},
        {"clean TIFF", "a.tif", smallTiff(false), true, ""},
        // libjpeg's own words, as its output_message prints them.
        {"JPEG that is not one", "b.jpg", std::vector<uint8_t>(64, 0), false, "=Not a JPEG file: starts with 0x00 0x00"},
        {"JPEG cut and closed", "c.jpg", jpegCut, false, "=Corrupt JPEG data: premature end of data segment"},
        // Warnings in the headers come once: the size query and the read are one pass.
        {"JPEG with junk between two header segments", "d.jpg", jpegWithJunk, true, junkWarning},
        {"PNG whose header checksum is wrong", "e.png", pngBadHeader, false, "libpng error: IHDR: CRC error\n"},
        {"PNG with a damaged text chunk", "f.png", pngBadComment, true, "libpng warning: tEXt: CRC error\n"},
        // libtiff's warnings stay off.
        {"TIFF with a tag libtiff does not know", "g.tif", smallTiff(true), true, ""},
    };
    for (const MessageCase& messageCase : cases) {
        SCOPED_TRACE(messageCase.what);
        std::string path = folder.file(messageCase.name);
        writeBytes(path, messageCase.bytes);
        int32_t width = 0, height = 0, channels = 0;
        // Capture starts after the file is written, so only readImage's output is collected.
        StandardErrorCapture capture;
        PixelBlock pixels(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
        // Stopped before any expectation, so the test's own failure messages are not captured.
        std::string printed = capture.finish();
        EXPECT_EQ(pixels != nullptr, messageCase.decodes) << imageLastError();
        std::string expected = messageCase.expected;
        if (!expected.empty() && expected[0] == '=') {
            EXPECT_EQ(expected.substr(1), imageLastError());
            expected = expected.substr(1) + "\n";
        }
        EXPECT_EQ(printed, expected);
        // For libpng errors the failure text is the printed line without its 14-character "libpng
        // error: " prefix and final newline, e.g. "IHDR: CRC error".
        if (!messageCase.decodes && expected.starts_with("libpng error: ")) {
            EXPECT_EQ(std::string(imageLastError()), expected.substr(14, expected.size() - 15));
        }
    }

    // libtiff's errors: "<module>: <message>." as its default handler prints them, the message
    // also the failure text.
    std::string path = folder.file("h.tif");
    // The strip offset lies beyond the end of the file, so reading the strip fails inside libtiff.
    writeBytes(path, smallTiff(false, 100000));
    int32_t width = 0, height = 0, channels = 0;
    StandardErrorCapture capture;
    PixelBlock pixels(readImage(path.c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr));
    std::string printed = capture.finish();
    EXPECT_FALSE(pixels);
    std::string reason = imageLastError();
    ASSERT_FALSE(reason.empty());
    // The default handler's line ends in ": ", the failure text, a period and a newline; the
    // module name before it is not checked.
    EXPECT_NE(printed.find(": " + reason + ".\n"), std::string::npos) << printed;
}

}  // namespace
