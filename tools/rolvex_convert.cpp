// rolvex-convert: reads a picture through the player's image library and writes it as PNG or
// PAM, so an operator can convert any supported format into one that folder playback accepts
// and check what the player will see.
//
//   rolvex-convert [--fit] INPUT OUTPUT
//
// Without --fit the picture is written as decoded (1, 3 or 4 channels); with --fit it is the
// 2048 x 1024 RGBA picture the player shows.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/image_slot.h"
#include "imageio/image_io.h"
#include "tools/picture_writer.h"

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
    const PictureFileKind kind = pictureFileKind(output);
    if (kind == PictureFileKind::Unknown) {
        std::fprintf(stderr, "rolvex-convert: %s: output name must end in .png or .pam\n", output.c_str());
        printUsage();
        return kStatusUsage;
    }

    if (fit) {
        ImageSlot slot;
        if (!slot.load(input.c_str()))
            return fail(input, imageLastError());
        const PictureView picture{slot.pixels(), ImageSlot::kWidth, ImageSlot::kHeight, 4};
        std::string error;
        if (!writePicture(output, kind, picture, error))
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
    const PictureView picture{pixels, width, height, channels};
    std::string error;
    if (!writePicture(output, kind, picture, error))
        return fail(output, "cannot write the file");
    return 0;
}
