// rolvex-convert: reads a picture through the player's image library and writes it as PNG or
// PAM, so an operator can convert any supported format into one that folder playback accepts
// and check what the player will see.
//
//   rolvex-convert [--fit] INPUT OUTPUT
//
// Without --fit the picture is written as decoded (1, 3 or 4 channels); with --fit it is the
// 2048 x 1024 RGBA picture the player shows.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <png.h>

#include "imageio/image_io.h"
#include "core/image_slot.h"

namespace {

constexpr int kStatusFailure = 1;
constexpr int kStatusUsage = 2;

void printUsage()
{
    std::fprintf(stderr,
                 "usage: rolvex-convert [--fit] INPUT OUTPUT\n"
                 "  Reads INPUT with the player's image library and writes OUTPUT as PNG (.png)\n"
                 "  or PAM (.pam), top row first, with the channels as decoded.\n"
                 "  --fit  write the 2048 x 1024 RGBA picture the player shows instead\n");
}

enum class OutputKind { Png, Pam, Unknown };

OutputKind outputKind(const std::string& path)
{
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return OutputKind::Unknown;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (extension == "png")
        return OutputKind::Png;
    if (extension == "pam")
        return OutputKind::Pam;
    return OutputKind::Unknown;
}

// A picture as the library holds it: bottom row first, `channels` bytes per pixel.
struct Picture {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;

    const uint8_t* rowFromTop(int32_t row) const
    {
        return pixels + std::size_t(height - 1 - row) * std::size_t(width) * std::size_t(channels);
    }
};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

bool writePam(FILE* file, const Picture& picture)
{
    static const char* const kTupleTypes[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    std::fprintf(file, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                 picture.width, picture.height, picture.channels, kTupleTypes[picture.channels]);
    std::size_t rowBytes = std::size_t(picture.width) * std::size_t(picture.channels);
    for (int32_t row = 0; row < picture.height; ++row) {
        if (std::fwrite(picture.rowFromTop(row), 1, rowBytes, file) != rowBytes)
            return false;
    }
    return true;
}

void failPngWrite(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// Only plain data lives in this frame, so libpng's jump back into it skips no destructor.
bool writePngRows(png_structp png, png_infop info, FILE* file, const Picture& picture)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    static const int kColorTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                      PNG_COLOR_TYPE_RGB_ALPHA};
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 kColorTypes[picture.channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t row = 0; row < picture.height; ++row)
        png_write_row(png, const_cast<png_bytep>(picture.rowFromTop(row)));
    png_write_end(png, nullptr);
    return true;
}

bool writePng(FILE* file, const Picture& picture)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failPngWrite, ignorePngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = png && info && writePngRows(png, info, file, picture);
    if (png)
        png_destroy_write_struct(&png, info ? &info : nullptr);
    return written;
}

bool writePicture(const std::string& path, OutputKind kind, const Picture& picture)
{
    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    bool written = kind == OutputKind::Png ? writePng(file.get(), picture) : writePam(file.get(), picture);
    // Closing flushes; a full disk shows up here.
    return std::fclose(file.release()) == 0 && written;
}

int fail(const std::string& path, const char* reason)
{
    std::fprintf(stderr, "rolvex-convert: %s: %s\n", path.c_str(), reason && *reason ? reason : "cannot read");
    return kStatusFailure;
}

}  // namespace

int main(int argc, char** argv)
{
    bool fit = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--fit") == 0) {
        fit = true;
        first = 2;
    }
    if (argc - first != 2 || argv[first][0] == '\0' || argv[first + 1][0] == '\0' ||
        (argv[first][0] == '-' && argv[first][1] == '-')) {
        printUsage();
        return kStatusUsage;
    }
    std::string input = argv[first];
    std::string output = argv[first + 1];
    OutputKind kind = outputKind(output);
    if (kind == OutputKind::Unknown) {
        std::fprintf(stderr, "rolvex-convert: %s: output name must end in .png or .pam\n", output.c_str());
        printUsage();
        return kStatusUsage;
    }

    if (fit) {
        ImageSlot slot;
        if (!slot.load(input.c_str()))
            return fail(input, imageLastError());
        Picture picture{slot.pixels(), ImageSlot::kWidth, ImageSlot::kHeight, 4};
        if (!writePicture(output, kind, picture))
            return fail(output, "cannot write the file");
        return 0;
    }

    int32_t width = 0, height = 0, channels = 0;
    uint8_t* pixels = readImage(input.c_str(), width, height, channels, 0, 1, nullptr, nullptr, nullptr);
    if (!pixels)
        return fail(input, imageLastError());
    std::unique_ptr<uint8_t, decltype(&std::free)> owned(pixels, &std::free);
    if (channels < 1 || channels > 4)
        return fail(input, "unexpected channel count");
    Picture picture{pixels, width, height, channels};
    if (!writePicture(output, kind, picture))
        return fail(output, "cannot write the file");
    return 0;
}
