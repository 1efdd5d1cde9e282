/*
 * Writes an in-memory picture, stored bottom row first, to a PNG or PAM file whose first row is
 * the top one. writePicture checks the view and the channel count, opens the file, hands it to
 * writePng or writePam, and then closes it itself so a failed flush is reported. Both encoders
 * pull rows through RowSource. RowSource either points straight into the picture or copies the
 * kept leading channels of each pixel into one reused buffer. For PNG, libpng's error callback
 * jumps back into writePngRows instead of returning.
 */
#include "tools/picture_writer.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>

namespace {

// Lets an OutputFile close its file if it is destroyed while still holding it; writePicture
// releases it instead so it can check fclose's result.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using OutputFile = std::unique_ptr<FILE, FileCloser>;

// Rows from the top, narrowed to the written channels.
class RowSource {
public:
    // The row buffer stays empty when every channel is written, which tells rowFromTop to return
    // pointers into the picture; otherwise it holds one narrowed row, e.g. 2048 pixels written as
    // 3 of 4 channels gives 6144 bytes.
    RowSource(const PictureView& picture, int32_t written)
        : picture_(picture), written_(written),
          row_(written == picture.channels ? 0 : std::size_t(picture.width) * std::size_t(written))
    {
    }
    const uint8_t* rowFromTop(int32_t row)
    {
        const std::size_t rowBytes = std::size_t(picture_.width) * std::size_t(picture_.channels);
        // Row 0 from the top is the last stored row: with height 1024, row 0 reads stored row 1023
        // and row 1023 reads stored row 0.
        const uint8_t* source = picture_.pixels + std::size_t(picture_.height - 1 - row) * rowBytes;
        if (row_.empty())
            return source;
        // Copies the first written_ bytes of each pixel, e.g. RGBA to RGB takes bytes x*4..x*4+2
        // to x*3..x*3+2.
        for (int32_t x = 0; x < picture_.width; ++x)
            std::memcpy(&row_[std::size_t(x) * written_], source + std::size_t(x) * picture_.channels,
                        std::size_t(written_));
        // The buffer is overwritten by the next call, so each row must be consumed before asking
        // for another.
        return row_.data();
    }

private:
    // Held by reference: a RowSource must not outlive the picture it reads.
    const PictureView& picture_;
    int32_t written_;
    std::vector<uint8_t> row_;
};

bool writePam(FILE* file, const PictureView& picture, int32_t channels)
{
    // Indexed by channel count 1 to 4; entry 0 is never used because writePicture refuses fewer
    // than one channel.
    static const char* const kTupleTypes[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    std::fprintf(file, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                 picture.width, picture.height, channels, kTupleTypes[channels]);
    RowSource rows(picture, channels);
    const std::size_t rowBytes = std::size_t(picture.width) * std::size_t(channels);
    for (int32_t row = 0; row < picture.height; ++row) {
        if (std::fwrite(rows.rowFromTop(row), 1, rowBytes, file) != rowBytes)
            return false;
    }
    return true;
}

// libpng's error handler must not return, so it jumps to the setjmp in writePngRows, which then
// reports failure.
void failPngWrite(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// Only plain data lives in this frame, so libpng's jump back into it skips no destructor.
bool writePngRows(png_structp png, png_infop info, FILE* file, RowSource& rows,
                  const PictureView& picture, int32_t channels)
{
    // setjmp returns nonzero only when failPngWrite jumps back after a libpng error.
    if (setjmp(png_jmpbuf(png)))
        return false;
    static const int kColorTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                      PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 kColorTypes[channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t row = 0; row < picture.height; ++row)
        png_write_row(png, const_cast<png_bytep>(rows.rowFromTop(row)));
    png_write_end(png, nullptr);
    return true;
}

bool writePng(FILE* file, const PictureView& picture, int32_t channels)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failPngWrite, ignorePngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Built here, outside the frame libpng jumps into, so its row buffer is still destroyed
    // normally after a failed write.
    RowSource rows(picture, channels);
    const bool written = png && info && writePngRows(png, info, file, rows, picture, channels);
    // The info struct is passed for destruction only if it was created.
    if (png)
        png_destroy_write_struct(&png, info ? &info : nullptr);
    return written;
}

}  // namespace

// Takes the text after the last dot and lowers ASCII letters, so "a.PNG" is Png, while a path with
// no dot, or "dir.v2/file", is Unknown.
PictureFileKind pictureFileKind(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return PictureFileKind::Unknown;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (extension == "png")
        return PictureFileKind::Png;
    if (extension == "pam")
        return PictureFileKind::Pam;
    return PictureFileKind::Unknown;
}

bool writePicture(const std::string& path, PictureFileKind kind, const PictureView& picture,
                  std::string& error, int32_t writtenChannels)
{
    // Zero or a negative count means every channel of the picture.
    const int32_t channels = writtenChannels > 0 ? writtenChannels : picture.channels;
    if (kind == PictureFileKind::Unknown || channels < 1 || channels > picture.channels ||
        picture.channels > 4 || !picture.pixels || picture.width <= 0 || picture.height <= 0) {
        error = "cannot write this picture";
        return false;
    }
    OutputFile file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        // errno here still comes from the failed fopen.
        error = std::strerror(errno);
        return false;
    }
    const bool encoded = kind == PictureFileKind::Png ? writePng(file.get(), picture, channels)
                                                      : writePam(file.get(), picture, channels);
    // Closing flushes; a full disk shows up here.
    errno = 0;
    const bool closed = std::fclose(file.release()) == 0;
    if (!encoded || !closed) {
        // An encoding failure with a clean close gets the generic message, since errno then says
        // nothing about it.
        error = !closed && errno ? std::strerror(errno) : "cannot write the file";
        return false;
    }
    return true;
}
