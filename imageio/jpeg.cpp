// JPEG reader: a thin adapter over libjpeg (libjpeg-turbo, version 62 interface). The file is
// read by path through stdio, or from bytes in memory; everything after the source is shared.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "imageio/image_reader.h"
#include "imageio/library_readers.h"

namespace {

// Progressive files with thousands of scans decode very slowly for no visible gain.
constexpr int kMaxScans = 500;
// Rows handed to libjpeg per call.
constexpr int kRowBatch = 16;
// Bytes looked at after a scan header to find the scan's first data byte.
constexpr std::size_t kScanLookahead = 16;

// Where the compressed bytes come from: an open file, or bytes in memory.
struct JpegInput {
    FILE* file = nullptr;
    std::span<const uint8_t> bytes;
    uint64_t size = 0;
};

struct JpegErrorManager {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// What the progress monitor learns about the scans. libjpeg calls the monitor before it
// consumes each part of the input, so the first call that sees a new scan number comes right
// after that scan's header.
struct JpegScans {
    jpeg_progress_mgr manager;  // first, so libjpeg's pointer to it is a pointer to this
    FILE* file = nullptr;       // to look past libjpeg's input buffer
    int current = 0;
    bool componentScanned[MAX_COMPONENTS] = {};
};

[[noreturn]] void jumpOut(j_common_ptr decoder)
{
    longjmp(reinterpret_cast<JpegErrorManager*>(decoder->err)->jump, 1);
}

// A fatal libjpeg error, or a warning that leaves the picture incomplete: to standard error
// as libjpeg's own handler would print it, then the failure text and back to the adapter.
[[noreturn]] void failJpeg(j_common_ptr decoder)
{
    (*decoder->err->output_message)(decoder);
    char message[JMSG_LENGTH_MAX];
    (*decoder->err->format_message)(decoder, message);
    setImageError("%s", message);
    jumpOut(decoder);
}

// libjpeg warns and fills the rest with zeros (a grey or smeared remainder) when data are
// missing; these warnings end the read. The others leave the picture whole: extra bytes
// before a marker, a Huffman code that does not exist (a damaged but complete scan), an odd
// but covering progression, odd header fields.
bool leavesPictureIncomplete(int messageCode)
{
    switch (messageCode) {
    case JWRN_JPEG_EOF:        // the input ended; libjpeg made up an end marker
    case JWRN_HIT_MARKER:      // a scan's data ended before its last block
    case JWRN_MUST_RESYNC:     // a restart marker missing or out of order: an interval skipped
    case JWRN_ARITH_BAD_CODE:  // arithmetic decoding gave up; the rest of the scan stays zero
        return true;
    default:
        return false;
    }
}

void emitJpegMessage(j_common_ptr decoder, int level)
{
    jpeg_error_mgr* errors = decoder->err;
    if (level >= 0)
        return;  // trace messages stay quiet
    if (leavesPictureIncomplete(errors->msg_code))
        failJpeg(decoder);
    // Like libjpeg's default: the first warning is printed, the others only counted.
    if (errors->num_warnings == 0)
        (*errors->output_message)(decoder);
    errors->num_warnings++;
}

// Whether the scan whose header libjpeg just read has no entropy-coded data: the next bytes
// are a marker (0xFF, perhaps more 0xFF fill bytes, then a code other than 0). A Huffman
// decoder warns about that; an arithmetic decoder takes it for a stream of zeros and decodes
// a made-up picture without a word.
bool scanDataMissing(const jpeg_source_mgr& source, FILE* file)
{
    uint8_t ahead[kScanLookahead];
    std::size_t count = std::min(source.bytes_in_buffer, sizeof ahead);
    if (count > 0)
        std::memcpy(ahead, source.next_input_byte, count);
    if (count < sizeof ahead && file) {
        // libjpeg's buffer ends where the file's position is: read on, then step back.
        long position = std::ftell(file);
        if (position >= 0) {
            count += std::fread(ahead + count, 1, sizeof ahead - count, file);
            std::fseek(file, position, SEEK_SET);
        }
    }
    if (count == 0)
        return true;
    std::size_t i = 0;
    while (i < count && ahead[i] == 0xFF)
        ++i;
    if (i == 0 || i == count)
        return false;  // data, or only fill bytes in sight: let the decoder judge
    return ahead[i] != 0x00;  // 0xFF 0x00 is a data byte of 0xFF
}

void watchJpegScans(j_common_ptr decoder)
{
    auto* decompressor = reinterpret_cast<j_decompress_ptr>(decoder);
    auto* scans = reinterpret_cast<JpegScans*>(decompressor->progress);
    const int scan = decompressor->input_scan_number;
    if (scan == scans->current)
        return;
    scans->current = scan;
    if (scan > kMaxScans) {
        setImageError("JPEG file has more than %d scans", kMaxScans);
        jumpOut(decoder);
    }
    for (int i = 0; i < decompressor->comps_in_scan; ++i)
        scans->componentScanned[decompressor->cur_comp_info[i]->component_index] = true;
    // A scan of a single block may legitimately code to nothing in arithmetic coding.
    uint64_t blocks = uint64_t(decompressor->MCUs_per_row) * decompressor->MCU_rows_in_scan *
                      uint64_t(decompressor->blocks_in_MCU);
    if (blocks > 1 && scanDataMissing(*decompressor->src, scans->file)) {
        setImageError("JPEG scan %d holds no data", scan);
        jumpOut(decoder);
    }
}

// Owns the decompressor; its destructor runs outside every jump target.
struct JpegDecoder {
    jpeg_decompress_struct decompressor{};
    JpegErrorManager errors{};
    JpegScans scans{};
    bool created = false;

    explicit JpegDecoder(const JpegInput& input)
    {
        decompressor.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = failJpeg;
        errors.manager.emit_message = emitJpegMessage;
        // output_message stays libjpeg's: the message and a newline to standard error.
        scans.manager.progress_monitor = watchJpegScans;
        scans.file = input.file;
    }
    ~JpegDecoder()
    {
        if (created)
            jpeg_destroy_decompress(&decompressor);
    }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;
};

// Where decoded rows go: the pixel block bottom row first, or (`call` set) a batch of
// kRowBatch rows in file order handed to the call's sink whenever it is full; through
// `scratch` when the file's samples need converting (CMYK).
struct JpegTarget {
    ReaderCall* call = nullptr;  // set when the rows are streamed
    uint8_t* pixels = nullptr;   // the block, or the batch
    std::size_t rowBytes = 0;
    int32_t storedChannels = 0;
    bool cmyk = false;
    bool invertedCmyk = false;
    uint8_t* scratch = nullptr;  // one row of width x 4 samples, for CMYK
};

bool checkJpegHeader(const jpeg_decompress_struct& decompressor, uint64_t inputBytes)
{
    if (!checkImageDimensions(decompressor.image_width, decompressor.image_height))
        return false;
    // Huffman coding spends at least one bit on every 8 x 8 block of every component (its DC
    // code in the first scan that covers it), so n bytes hold at most 8 n blocks. Arithmetic
    // coding has no such floor: a flat picture of millions of blocks fits in a few bytes.
    if (!decompressor.arith_code) {
        uint64_t blocks = 0;
        for (int c = 0; c < decompressor.num_components; ++c) {
            const jpeg_component_info& component = decompressor.comp_info[c];
            blocks += uint64_t(component.width_in_blocks) * component.height_in_blocks;
        }
        if (blocks > inputBytes * 8) {
            setImageError("JPEG header claims %u x %u pixels, more than a %llu-byte file can hold",
                          decompressor.image_width, decompressor.image_height, (unsigned long long)inputBytes);
            return false;
        }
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

// libjpeg's working memory for this picture. A multi-scan file keeps every coefficient until
// its last scan: a block of 64 two-byte values per 8 x 8 samples of each component, rounded
// up to whole MCUs. Row buffers and tables fit in the margin. Beyond the budget libjpeg-turbo
// fails cleanly (it has no backing store), so a file cannot make it take more than a real
// picture of its size needs.
long jpegMemoryBudget(jpeg_decompress_struct& decompressor)
{
    uint64_t coefficients = 0;
    if (jpeg_has_multiple_scans(&decompressor)) {
        for (int c = 0; c < decompressor.num_components; ++c) {
            const jpeg_component_info& component = decompressor.comp_info[c];
            uint64_t across = (uint64_t(component.width_in_blocks) + component.h_samp_factor - 1) /
                              component.h_samp_factor * component.h_samp_factor;
            uint64_t down = (uint64_t(component.height_in_blocks) + component.v_samp_factor - 1) /
                            component.v_samp_factor * component.v_samp_factor;
            coefficients += across * down * sizeof(JBLOCK);
        }
    }
    return long(std::min(coefficients + kLibraryMemoryMargin, kMaxLibraryMemory));
}

// The libjpeg calls up to the header. Only plain data lives in this frame, so a jump back
// into it skips no destructor.
bool readJpegHeader(JpegDecoder& decoder, const JpegInput& input)
{
    jpeg_decompress_struct& decompressor = decoder.decompressor;
    if (setjmp(decoder.errors.jump))
        return false;
    jpeg_create_decompress(&decompressor);
    decoder.created = true;
    decompressor.progress = &decoder.scans.manager;
    if (input.file)
        jpeg_stdio_src(&decompressor, input.file);
    else
        jpeg_mem_src(&decompressor, input.bytes.data(), static_cast<unsigned long>(input.bytes.size()));
    jpeg_read_header(&decompressor, TRUE);
    return true;
}

// Reads the header and checks it: the one way in for the size query and the reader.
bool openJpeg(JpegDecoder& decoder, const JpegInput& input)
{
    return readJpegHeader(decoder, input) && checkJpegHeader(decoder.decompressor, input.size);
}

// A file cut between two scans and closed with an end marker reads without a warning. Once a
// multi-scan file's input is in, every component must have been in a scan and, in a
// progressive file, every coefficient of every component must have had its first scan.
bool checkScansCover(const jpeg_decompress_struct& decompressor, const JpegScans& scans)
{
    for (int c = 0; c < decompressor.num_components; ++c) {
        bool covered = scans.componentScanned[c];
        if (covered && decompressor.progressive_mode && decompressor.coef_bits) {
            for (int k = 0; k < DCTSIZE2; ++k)
                covered = covered && decompressor.coef_bits[c][k] >= 0;
        }
        if (!covered) {
            setImageError("JPEG data end before the picture is complete");
            return false;
        }
    }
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
        target[0] = colourLeftByInks(c, k);
        target[1] = colourLeftByInks(m, k);
        target[2] = colourLeftByInks(y, k);
        if (stored == 4)
            target[3] = 255;
    }
}

bool decodeJpegRows(JpegDecoder& decoder, const JpegTarget& target)
{
    jpeg_decompress_struct& decompressor = decoder.decompressor;
    if (setjmp(decoder.errors.jump))
        return false;
    decompressor.mem->max_memory_to_use = jpegMemoryBudget(decompressor);
    // A multi-scan file is read to its end here, before any row is made.
    jpeg_start_decompress(&decompressor);
    if (jpeg_has_multiple_scans(&decompressor) && !checkScansCover(decompressor, decoder.scans))
        return false;
    const JDIMENSION height = decompressor.output_height;
    int expectedComponents = target.cmyk ? 4 : target.storedChannels;
    if (decompressor.output_width != decompressor.image_width || height != decompressor.image_height ||
        decompressor.output_components != expectedComponents) {
        setImageError("unexpected JPEG output layout");
        return false;
    }
    // Where file row `row` goes: its place in the block (file row 0 is the top; the block
    // starts with the bottom row), or its place in the batch.
    const auto rowTarget = [&](JDIMENSION row) {
        const std::size_t at = target.call ? row % kRowBatch : height - 1 - row;
        return target.pixels + at * target.rowBytes;
    };
    while (decompressor.output_scanline < height) {
        JSAMPROW rows[kRowBatch];
        JDIMENSION first = decompressor.output_scanline;
        JDIMENSION count = target.cmyk ? 1 : std::min<JDIMENSION>(kRowBatch - first % kRowBatch, height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = target.cmyk ? target.scratch : rowTarget(first + i);
        JDIMENSION done = jpeg_read_scanlines(&decompressor, rows, count);
        if (done == 0) {
            setImageError("JPEG data ends early");
            return false;
        }
        if (target.cmyk) {
            convertCmykRow(target.scratch, rowTarget(first), decompressor.output_width, target.storedChannels,
                           target.invertedCmyk);
        }
        const JDIMENSION next = decompressor.output_scanline;
        if (target.call && (next % kRowBatch == 0 || next == height) &&
            !target.call->putStreamRows(target.pixels, int32_t((next - 1) % kRowBatch + 1)))
            return false;
    }
    jpeg_finish_decompress(&decompressor);
    return true;
}

bool readJpeg(ReaderCall& call, const JpegInput& input)
{
    JpegDecoder decoder(input);
    if (!openJpeg(decoder, input))
        return false;
    jpeg_decompress_struct& decompressor = decoder.decompressor;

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
    // Rows come top row first, a batch at a time, so a streamed read holds only a batch.
    const bool streamed = call.streams() && target.storedChannels != 3;
    if (streamed ? !call.beginStream(decompressor.image_width, decompressor.image_height, decoded,
                                     target.storedChannels, true)
                 : !call.setLayout(decompressor.image_width, decompressor.image_height, decoded,
                                   target.storedChannels))
        return false;
    // The size query reports the file's component count (4 for CMYK, decoded to RGB).
    call.headerChannels = decompressor.num_components;
    if (call.sizeOnly)
        return true;
    target.rowBytes = std::size_t(call.width) * std::size_t(target.storedChannels);
    std::vector<uint8_t> batch;
    if (streamed) {
        batch.resize(target.rowBytes * kRowBatch);
        target.call = &call;
        target.pixels = batch.data();
    } else {
        target.pixels = call.pixels;
    }
    std::vector<uint8_t> scratch;
    if (target.cmyk) {
        scratch.resize(std::size_t(call.width) * 4);
        target.scratch = scratch.data();
    }
    call.info->sourceBits = decompressor.data_precision;
    return decodeJpegRows(decoder, target);
}

// Opens `path` as the input of the path forms.
bool openJpegFile(const char* path, FileHandle& file, JpegInput& input)
{
    file = openWithLength(path, input.size);
    input.file = file.get();
    return file != nullptr;
}

JpegInput memoryInput(std::span<const uint8_t> bytes)
{
    JpegInput input;
    input.bytes = bytes;
    input.size = bytes.size();
    return input;
}

}  // namespace

bool readJpegImage(ReaderCall& call)
{
    if (call.fileImage) {
        setImageError("JPEG files are read from their path only");
        return false;
    }
    if (!call.input.empty())
        return readJpeg(call, memoryInput(call.input));
    FileHandle file;
    JpegInput input;
    if (!openJpegFile(call.path, file, input))
        return false;
    return readJpeg(call, input);
}
