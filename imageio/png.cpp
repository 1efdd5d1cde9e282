// PNG reader: a thin adapter over libpng 1.6. Every valid PNG decodes to 8-bit RGBA. The file
// is read by path or from bytes in memory, through the same read callback.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include <png.h>

#include "imageio/image_reader.h"
#include "imageio/library_readers.h"

namespace {

constexpr std::size_t kSignatureBytes = 8;

// Both print to standard error as libpng's own handlers do.
[[noreturn]] void failPng(png_structp png, png_const_charp message)
{
    std::fprintf(stderr, "libpng error: %s\n", message);
    setImageError("%s", message);
    png_longjmp(png, 1);
}

void warnPng(png_structp, png_const_charp message)
{
    std::fprintf(stderr, "libpng warning: %s\n", message);
}

// The file's bytes: an open file, or bytes in memory.
struct PngInput {
    FILE* file = nullptr;
    std::span<const uint8_t> bytes;
    std::size_t position = 0;  // in `bytes`
    uint64_t size = 0;

    std::size_t read(uint8_t* target, std::size_t count)
    {
        if (file)
            return std::fread(target, 1, count, file);
        count = std::min(count, bytes.size() - position);
        if (count > 0)
            std::memcpy(target, bytes.data() + position, count);
        position += count;
        return count;
    }
};

void readPngData(png_structp png, png_bytep target, std::size_t count)
{
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (input->read(target, count) != count)
        png_error(png, "Read Error");  // libpng's words for a file that ends early
}

// Owns libpng's structures; destroyed outside every jump target.
struct PngDecoder {
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngDecoder()
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failPng, warnPng);
        if (png)
            info = png_create_info_struct(png);
    }
    ~PngDecoder()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colorType = 0;
    int bitDepth = 0;
    int interlace = 0;
};

bool checkPngHeader(const PngHeader& header, int fileChannels, uint64_t fileBytes)
{
    if (!checkImageDimensions(header.width, header.height))
        return false;
    // Filtered row length: a filter byte plus the packed samples.
    uint64_t rowBytes = (uint64_t(header.width) * uint64_t(fileChannels) * uint64_t(header.bitDepth) + 7) / 8 + 1;
    uint64_t streamBytes = rowBytes * header.height;
    if (streamBytes > fileBytes * kMaxDeflateExpansion) {
        setImageError("PNG header claims %u x %u pixels, more than a %llu-byte file can hold",
                      unsigned(header.width), unsigned(header.height), (unsigned long long)fileBytes);
        return false;
    }
    return true;
}

// Opens the stream and reads up to the image data. Only plain data lives in this frame, so
// a jump back into it skips no destructor.
bool readPngInfo(PngDecoder& decoder, PngInput& input, PngHeader& header, int& fileChannels)
{
    png_structp png = decoder.png;
    png_infop info = decoder.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, png_uint_32(kMaxImageSide), png_uint_32(kMaxImageSide));
    // Skip every ancillary chunk but transparency: the picture needs none of them, and
    // libpng would allocate a text chunk's full claimed length before reading it.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_read_fn(png, &input, readPngData);
    png_set_sig_bytes(png, int(kSignatureBytes));
    png_read_info(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    header.colorType = png_get_color_type(png, info);
    header.bitDepth = png_get_bit_depth(png, info);
    header.interlace = png_get_interlace_type(png, info);
    fileChannels = png_get_channels(png, info);
    return true;
}

// Rows read at once when they are streamed.
constexpr std::size_t kRowBatch = 16;

// Where the rows go: the block, through `rows` (a pointer per file row), or (`call` set) a
// batch of kRowBatch rows handed to the call's sink whenever it is full.
struct PngTarget {
    png_bytepp rows = nullptr;
    ReaderCall* call = nullptr;
    uint8_t* batch = nullptr;
};

// Asks libpng for 8-bit RGBA whatever the file holds, then reads the rows.
bool decodePngRows(PngDecoder& decoder, const PngHeader& header, const PngTarget& target)
{
    png_structp png = decoder.png;
    png_infop info = decoder.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_gray_to_rgb(png);
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8 bits
    if (header.colorType != PNG_COLOR_TYPE_RGB_ALPHA)
        png_set_add_alpha(png, 255, PNG_FILLER_AFTER);
    png_set_tRNS_to_alpha(png);
    // The most significant byte of every 16-bit sample.
    png_set_strip_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8 ||
        png_get_rowbytes(png, info) != std::size_t(header.width) * 4) {
        setImageError("unexpected PNG output layout");
        return false;
    }
    if (!target.call) {
        png_read_image(png, target.rows);
    } else {
        const std::size_t rowBytes = std::size_t(header.width) * 4;
        for (png_uint_32 first = 0; first < header.height; first += kRowBatch) {
            const png_uint_32 count = std::min<png_uint_32>(kRowBatch, header.height - first);
            for (png_uint_32 i = 0; i < count; ++i)
                png_read_row(png, target.batch + rowBytes * i, nullptr);
            if (!target.call->putStreamRows(target.batch, int32_t(count)))
                return false;
        }
    }
    png_read_end(png, nullptr);
    return true;
}

// Checks the signature and reads the header. The decoder is then ready for decodePngRows.
bool openPng(PngInput& input, PngDecoder& decoder, PngHeader& header)
{
    png_byte signature[kSignatureBytes];
    if (input.read(signature, kSignatureBytes) != kSignatureBytes || png_sig_cmp(signature, 0, kSignatureBytes) != 0) {
        setImageError("not a PNG file");
        return false;
    }
    if (!decoder.png || !decoder.info) {
        setImageError("out of memory");
        return false;
    }
    int fileChannels = 0;
    return readPngInfo(decoder, input, header, fileChannels) && checkPngHeader(header, fileChannels, input.size);
}

// Opens `path` as the input of the path forms.
bool openPngFile(const char* path, FileHandle& file, PngInput& input)
{
    file = openWithLength(path, input.size);
    input.file = file.get();
    return file != nullptr;
}

PngInput memoryInput(std::span<const uint8_t> bytes)
{
    PngInput input;
    input.bytes = bytes;
    input.size = bytes.size();
    return input;
}

bool readPng(ReaderCall& call, PngInput& input)
{
    PngDecoder decoder;
    PngHeader header;
    if (!openPng(input, decoder, header))
        return false;
    // Rows of a file without interlacing come top row first, so a streamed read holds only a
    // batch; an interlaced picture is complete only after its last pass and is read whole.
    const bool streamed = call.streams() && header.interlace == PNG_INTERLACE_NONE;
    if (streamed ? !call.beginStream(header.width, header.height, 4, 4, true)
                 : !call.setLayout(header.width, header.height, 4, 4))
        return false;
    if (call.sizeOnly)
        return true;
    call.info->sourceBits = header.bitDepth;
    std::size_t rowBytes = std::size_t(header.width) * 4;
    PngTarget target;
    std::vector<png_bytep> rows;
    std::vector<uint8_t> batch;
    if (streamed) {
        batch.resize(rowBytes * kRowBatch);
        target.call = &call;
        target.batch = batch.data();
    } else {
        // PNG row 0 is the top; the block starts with the bottom row.
        rows.resize(header.height);
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i] = call.pixels + (rows.size() - 1 - i) * rowBytes;
        target.rows = rows.data();
    }
    return decodePngRows(decoder, header, target);
}

}  // namespace

bool readPngImage(ReaderCall& call)
{
    if (!call.input.empty()) {
        PngInput input = memoryInput(call.input);
        return readPng(call, input);
    }
    FileHandle file;
    PngInput input;
    if (!openPngFile(call.path, file, input))
        return false;
    return readPng(call, input);
}
