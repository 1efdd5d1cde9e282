// formatFromExtension: the text after the last "." of the whole path, any ASCII case.

#include <gtest/gtest.h>

#include <string>

#include "imageio/image_io.h"
#include "imageio/preload.h"

namespace {

struct ClassificationCase {
    std::string path;
    ImageFormatId format;
};

TEST(FormatFromExtension, ClassifiesByTheLastExtension)
{
    const ClassificationCase cases[] = {
        {"IMAGE.JPG", kFormatJpeg},
        {"a.Tiff", kFormatTiff},
        {"x.TARGA", kFormatTga},
        {"noext", kFormatUnknown},
        {"name.", kFormatUnknown},
        {"archive.tar", kFormatUnknown},
        // The last "." lies in a folder name; separators are not special.
        {"dir.v2\\photo", kFormatUnknown},
        {"dir.v2/photo", kFormatUnknown},
        {"dir.png/photo", kFormatUnknown},
        // The "." may be the first character.
        {".png", kFormatPng},
        {"", kFormatUnknown},
        {".", kFormatUnknown},
        {"a.b.sgi", kFormatSgi},
        {"a.rgb", kFormatSgi},
        {"a.tga", kFormatTga},
        {"a.iff", kFormatIff},
        {"a.yuv", kFormatYuv},
        {"a.cin", kFormatCineon},
        {"a.dpx", kFormatDpx},
        {"a.jpg", kFormatJpeg},
        {"a.JpEg", kFormatJpeg},
        {"a.j2k", kFormatJpeg2000},
        {"a.J2C", kFormatJpeg2000},
        {"a.tif", kFormatTiff},
        {"a.png", kFormatPng},
        {"a.bmp", kFormatBmp},
        {"a.psd", kFormatPsd},
        {"a.exr", kFormatExr},
        {"a.hdr", kFormatHdr},
        {"a.sqf", kFormatSqf},
        {"a.gz", kFormatGzip},
        {"picture.sgi.gz", kFormatGzip},
        // Exact matches only.
        {"a.pngx", kFormatUnknown},
        {"a.pn", kFormatUnknown},
        {"a. png", kFormatUnknown},
        {"a.png ", kFormatUnknown},
        {"a.jpg.", kFormatUnknown},
        // Only A to Z are folded: a non-ASCII byte never matches.
        {"a.p\xC3\xB1g", kFormatUnknown},
    };
    for (const ClassificationCase& c : cases)
        EXPECT_EQ(formatFromExtension(c.path.c_str()), c.format) << '"' << c.path << '"';
}

TEST(FormatFromExtension, LongExtensionsMatchNothing)
{
    // 255 characters fill the lowered-extension buffer exactly; 256 and more do not fit.
    // Neither can match a known extension; what matters is that the copy stays in bounds.
    for (std::size_t length : {254u, 255u, 256u, 257u, 5000u}) {
        std::string path = "picture." + std::string(length, 'J');
        EXPECT_EQ(formatFromExtension(path.c_str()), kFormatUnknown) << length;
        std::string endsInPng = "picture." + std::string(length - 3, 'x') + "png";
        EXPECT_EQ(formatFromExtension(endsInPng.c_str()), kFormatUnknown) << length;
    }
    // A long folder name before a short extension does not matter.
    std::string longFolder = std::string(3000, 'd') + ".folder/picture.PNG";
    EXPECT_EQ(formatFromExtension(longFolder.c_str()), kFormatPng);
}

TEST(FormatFromExtension, NullPathIsUnknown)
{
    EXPECT_EQ(formatFromExtension(nullptr), kFormatUnknown);
}

}  // namespace

// What the format table says beyond the extensions: which formats folders list and which are
// read into memory before their reader runs.
TEST(FormatTable, FolderListingAndFileImages)
{
    for (ImageFormatId format = kFormatUnknown; format <= kFormatGzip; ++format) {
        SCOPED_TRACE(format);
        const bool listed = format == kFormatJpeg || format == kFormatTiff || format == kFormatPng || format == kFormatBmp;
        EXPECT_EQ(formatListedInFolders(format), listed);
        const bool fileImage = format == kFormatSgi || format == kFormatTga || format == kFormatIff ||
                               format == kFormatYuv || format == kFormatCineon || format == kFormatDpx ||
                               format == kFormatJpeg2000 || format == kFormatSqf || format == kFormatGzip;
        EXPECT_EQ(formatIsPreloaded(format), fileImage);
    }
    EXPECT_FALSE(formatListedInFolders(99));
}
