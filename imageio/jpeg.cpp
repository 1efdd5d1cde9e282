// JPEG reader: a thin adapter over libjpeg (libjpeg-turbo, version 62 interface).

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "imageio/image_reader.h"

namespace {

// A Huffman-coded picture spends at least one bit on every 8 x 8 block of its full-resolution
// component, so a file of n bytes holds at most 512 n pixels. Arithmetic coding can go
// further; its limit is a generous bound instead. Larger claims are lies.
constexpr uint64_t kMaxPixelsPerByteHuffman = 512;
constexpr uint64_t kMaxPixelsPerByteArithmetic = 4096;
// Progressive files with thousands of scans decode very slowly for no visible gain.
constexpr int kMaxScans = 500;
// Rows handed to libjpeg per call.
constexpr int kRowBatch = 16;

struct JpegErrorManager {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

[[noreturn]] void failJpeg(j_common_ptr decoder)
{
    char message[JMSG_LENGTH_MAX];
    (*decoder->err->format_message)(decoder, message);
    setImageError("%s", message);
    longjmp(reinterpret_cast<JpegErrorManager*>(decoder->err)->jump, 1);
}

void emitJpegMessage(j_common_ptr decoder, int level)
{
    if (level >= 0)
        return;  // trace messages
    // A file that ends early would decode to a grey remainder; treat it as the failure it is.
    if (decoder->err->msg_code == JWRN_JPEG_EOF)
        failJpeg(decoder);
    decoder->err->num_warnings++;
}

void ignoreJpegOutput(j_common_ptr) {}

void limitJpegScans(j_common_ptr decoder)
{
    auto* decompressor = reinterpret_cast<j_decompress_ptr>(decoder);
    if (decompressor->input_scan_number > kMaxScans) {
        setImageError("JPEG file has more than %d scans", kMaxScans);
        longjmp(reinterpret_cast<JpegErrorManager*>(decoder->err)->jump, 1);
    }
}

// Owns the decompressor; its destructor runs outside every jump target.
struct JpegDecoder {
    jpeg_decompress_struct decompressor{};
    JpegErrorManager errors{};
    jpeg_progress_mgr progress{};
    bool created = false;

    JpegDecoder()
    {
        decompressor.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = failJpeg;
        errors.manager.emit_message = emitJpegMessage;
        errors.manager.output_message = ignoreJpegOutput;
        progress.progress_monitor = limitJpegScans;
    }
    ~JpegDecoder()
    {
        if (created)
            jpeg_destroy_decompress(&decompressor);
    }
};

// Where decoded rows go: the pixel block bottom row first, through `scratch` when the file's
// samples need converting (CMYK).
struct JpegTarget {
    uint8_t* pixels = nullptr;
    std::size_t rowBytes = 0;
    int32_t storedChannels = 0;
    bool cmyk = false;
    bool invertedCmyk = false;
    uint8_t* scratch = nullptr;  // one row of width x 4 samples, for CMYK
};

bool checkJpegHeader(const jpeg_decompress_struct& decompressor, int64_t fileBytes)
{
    if (!checkImageDimensions(decompressor.image_width, decompressor.image_height))
        return false;
    uint64_t perByte = decompressor.arith_code ? kMaxPixelsPerByteArithmetic : kMaxPixelsPerByteHuffman;
    uint64_t pixels = uint64_t(decompressor.image_width) * decompressor.image_height;
    if (pixels > uint64_t(fileBytes) * perByte) {
        setImageError("JPEG header claims %u x %u pixels, more than a %lld-byte file can hold",
                      decompressor.image_width, decompressor.image_height, (long long)fileBytes);
        return false;
    }
    switch (decompressor.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
    case JCS_CMYK:
    case JCS_YCCK:
        return true;
    default:
        setImageError("unsupported JPEG colour space");
        return false;
    }
}

// The libjpeg calls up to the header. Only plain data lives in this frame, so a jump back
// into it skips no destructor.
bool readJpegHeader(JpegDecoder& decoder, FILE* file)
{
    jpeg_decompress_struct& decompressor = decoder.decompressor;
    if (setjmp(decoder.errors.jump))
        return false;
    jpeg_create_decompress(&decompressor);
    decoder.created = true;
    decompressor.progress = &decoder.progress;
    jpeg_stdio_src(&decompressor, file);
    jpeg_read_header(&decompressor, TRUE);
    return true;
}

void convertCmykRow(const uint8_t* source, uint8_t* target, std::size_t width, int32_t stored, bool inverted)
{
    for (std::size_t x = 0; x < width; ++x, source += 4, target += stored) {
        unsigned c = source[0], m = source[1], y = source[2], k = source[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Adobe's files store the complements, so the colour is simply (1 - C)(1 - K) = c k.
        target[0] = uint8_t((c * k + 127) / 255);
        target[1] = uint8_t((m * k + 127) / 255);
        target[2] = uint8_t((y * k + 127) / 255);
        if (stored == 4)
            target[3] = 255;
    }
}

bool decodeJpegRows(JpegDecoder& decoder, const JpegTarget& target)
{
    jpeg_decompress_struct& decompressor = decoder.decompressor;
    if (setjmp(decoder.errors.jump))
        return false;
    jpeg_start_decompress(&decompressor);
    const JDIMENSION height = decompressor.output_height;
    int expectedComponents = target.cmyk ? 4 : target.storedChannels;
    if (decompressor.output_width != decompressor.image_width || height != decompressor.image_height ||
        decompressor.output_components != expectedComponents) {
        setImageError("unexpected JPEG output layout");
        return false;
    }
    while (decompressor.output_scanline < height) {
        JSAMPROW rows[kRowBatch];
        JDIMENSION first = decompressor.output_scanline;
        JDIMENSION count = target.cmyk ? 1 : std::min<JDIMENSION>(kRowBatch, height - first);
        for (JDIMENSION i = 0; i < count; ++i) {
            // File row 0 is the top; the block starts with the bottom row.
            rows[i] = target.cmyk ? target.scratch : target.pixels + std::size_t(height - 1 - (first + i)) * target.rowBytes;
        }
        JDIMENSION done = jpeg_read_scanlines(&decompressor, rows, count);
        if (done == 0) {
            setImageError("JPEG data ends early");
            return false;
        }
        if (target.cmyk) {
            convertCmykRow(target.scratch, target.pixels + std::size_t(height - 1 - first) * target.rowBytes,
                           decompressor.output_width, target.storedChannels, target.invertedCmyk);
        }
    }
    jpeg_finish_decompress(&decompressor);
    return true;
}

}  // namespace

int queryJpegSize(const char* path, int32_t& width, int32_t& height, int32_t& channels)
{
    FileHandle file = openForReading(path);
    if (!file)
        return -1;
    int64_t fileBytes = fileLength(file.get());
    JpegDecoder decoder;
    if (fileBytes < 0 || !readJpegHeader(decoder, file.get()))
        return -1;
    if (!checkJpegHeader(decoder.decompressor, fileBytes))
        return -1;
    width = int32_t(decoder.decompressor.image_width);
    height = int32_t(decoder.decompressor.image_height);
    channels = decoder.decompressor.num_components;
    return 0;
}

bool readJpegImage(ReaderCall& call)
{
    if (call.fileImage) {
        setImageError("JPEG files are read from their path only");
        return false;
    }
    FileHandle file = openForReading(call.path);
    if (!file)
        return false;
    int64_t fileBytes = fileLength(file.get());
    JpegDecoder decoder;
    if (fileBytes < 0 || !readJpegHeader(decoder, file.get()))
        return false;
    jpeg_decompress_struct& decompressor = decoder.decompressor;
    if (!checkJpegHeader(decompressor, fileBytes))
        return false;

    JpegTarget target;
    int32_t decoded = 3;
    switch (decompressor.jpeg_color_space) {
    case JCS_GRAYSCALE:
        decompressor.out_color_space = JCS_GRAYSCALE;
        decoded = 1;
        target.storedChannels = 1;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        decompressor.out_color_space = JCS_CMYK;
        target.cmyk = true;
        target.invertedCmyk = decompressor.saw_Adobe_marker;
        target.storedChannels = call.layoutFor(3);
        break;
    default:
        target.storedChannels = call.layoutFor(3);
        decompressor.out_color_space = target.storedChannels == 4 ? JCS_EXT_RGBA : JCS_RGB;
        break;
    }
    if (!call.setLayout(decompressor.image_width, decompressor.image_height, decoded, target.storedChannels))
        return false;
    target.pixels = call.pixels;
    target.rowBytes = std::size_t(call.width) * std::size_t(target.storedChannels);
    std::vector<uint8_t> scratch;
    if (target.cmyk) {
        scratch.resize(std::size_t(call.width) * 4);
        target.scratch = scratch.data();
    }
    call.info->sourceBits = decompressor.data_precision;
    return decodeJpegRows(decoder, target);
}
