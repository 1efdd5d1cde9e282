// JPEG 2000 reader: a thin adapter over OpenJPEG, decoding the file's bytes in memory through
// OpenJPEG's stream interface. Pictures of three components give RGB, four or more RGBA
// (the first four components); samples deeper than 8 bits are shifted down to 8.
//
// The codec comes from the file name's extension: its first three characters, without regard
// to case, "j2k" or "j2c" (a bare code stream), "jp2" (the JP2 file format) or "jpt" (a JPIP
// stream). Bytes without a name (decoded from memory, or inflated from a gzip file) choose by
// their first bytes:
//    ff 4f ff 51                                  code stream (start of code stream, size)
//    00 00 00 0c 6a 50 20 20 0d 0a 87 0a          JP2 signature box
//
// Before OpenJPEG sees the file, the code stream's image and tile size segment is read here
// (in a JP2 file, from the contiguous code stream box "jp2c"), so that a picture too large,
// or of more tiles than the bytes can hold, is refused before OpenJPEG allocates for it:
//    0  2  ff 4f   start of code stream
//    2  2  ff 51   image and tile size
//    4  2  segment length (from here, without the marker)
//    6  2  capabilities
//    8  4  image area right edge, 12  4  bottom edge
//   16  4  image area left edge,  20  4  top edge
//   24  4  tile width,            28  4  tile height
//   32  4  tile grid left edge,   36  4  top edge
//   40  2  components
// A JP2 box: 4-byte length (1: an 8-byte length follows the type; 0: to the end of the file),
// 4-byte type. Then OpenJPEG reads the header; the components and the decoded samples the
// file's bytes can account for are checked before it decodes.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <openjpeg.h>

#include "imageio/byte_cursor.h"
#include "imageio/image_reader.h"
#include "imageio/row_writer.h"

namespace {

constexpr uint8_t kCodeStreamMagic[] = {0xff, 0x4f, 0xff, 0x51};
constexpr uint8_t kJp2Magic[] = {0x00, 0x00, 0x00, 0x0c, 0x6a, 0x50, 0x20, 0x20, 0x0d, 0x0a, 0x87, 0x0a};

struct CodecName {
    const char* extension;
    OPJ_CODEC_FORMAT codec;
};
// Compared in this order.
constexpr CodecName kCodecNames[] = {
    {"j2k", OPJ_CODEC_J2K}, {"jp2", OPJ_CODEC_JP2}, {"jpt", OPJ_CODEC_JPT}, {"j2c", OPJ_CODEC_J2K}};

constexpr uint32_t kMinComponents = 3;
constexpr uint32_t kMaxPrecision = 16;
// OpenJPEG holds every decoded sample in 32 bits, and an empty code stream of a few hundred
// bytes can claim the largest picture. One byte of code stream is held to account for at
// most this many samples (the bound the TIFF reader puts on its codecs), and pictures of up
// to 2^24 samples (2048 x 2048 RGBA) are always allowed, however small the file.
constexpr uint64_t kMaxSamplesPerByte = 4096;
constexpr uint64_t kAlwaysAllowedSamples = uint64_t(1) << 24;
// A tile in the code stream takes at least its tile-part header (12 bytes) and the start of
// its data (2 bytes); OpenJPEG sets up every tile of the grid when it reads the header.
constexpr uint64_t kMinTileBytes = 14;
// OpenJPEG decodes into 32-bit samples of its own, all components at once. A picture whose
// samples fit in this budget is decoded whole; a larger one of several tiles tile by tile, and
// one of a single tile area by area, bands of rows of at most kAreaBytes of samples. A tile of
// more than the budget is refused.
constexpr uint64_t kLibraryBytesBudget = uint64_t(256) << 20;
constexpr uint64_t kAreaBytes = uint64_t(64) << 20;
// Code blocks are at most 64 rows tall: bands are a multiple of that.
constexpr uint64_t kAreaRowStep = 64;
// Rows converted at a time from a picture decoded whole.
constexpr uint64_t kWholeBandRows = 16;
constexpr uint32_t kCodeStreamBoxType = 0x6a703263;  // "jp2c"
// Bytes OpenJPEG asks the stream for at once.
constexpr std::size_t kStreamChunk = 65536;

std::optional<OPJ_CODEC_FORMAT> codecFor(const char* path, std::span<const uint8_t> input)
{
    const char* dot = std::strrchr(path, '.');
    if (path[0] != '\0' && dot) {
        std::string extension;
        for (const char* c = dot + 1; *c && extension.size() < 3; ++c)
            extension += char(std::tolower(static_cast<unsigned char>(*c)));
        for (const CodecName& name : kCodecNames) {
            if (extension == name.extension)
                return name.codec;
        }
        setImageError("no JPEG 2000 codec for this file name");
        return std::nullopt;
    }
    auto startsWith = [&](std::span<const uint8_t> magic) {
        return input.size() >= magic.size() && std::equal(magic.begin(), magic.end(), input.begin());
    };
    if (startsWith(kCodeStreamMagic))
        return OPJ_CODEC_J2K;
    if (startsWith(kJp2Magic))
        return OPJ_CODEC_JP2;
    setImageError("not a JPEG 2000 code stream");
    return std::nullopt;
}

// Checks the image and tile size segment at the start of `stream` (a code stream).
bool checkCodeStreamSize(ByteCursor stream, std::size_t fileBytes)
{
    stream.setOrder(ByteOrder::Big);
    bool magic = stream.magic(kCodeStreamMagic);
    stream.skip(4);
    uint64_t right = stream.u32(), bottom = stream.u32(), left = stream.u32(), top = stream.u32();
    uint64_t tileWidth = stream.u32(), tileHeight = stream.u32(), gridLeft = stream.u32(), gridTop = stream.u32();
    if (!stream.ok() || !magic) {
        setImageError("JPEG 2000 code stream without its image size");
        return false;
    }
    if (right <= left || bottom <= top || tileWidth == 0 || tileHeight == 0 || gridLeft > left || gridTop > top) {
        setImageError("invalid JPEG 2000 image or tile area");
        return false;
    }
    if (!checkImageDimensions(int64_t(right - left), int64_t(bottom - top)))
        return false;
    uint64_t tiles = ((right - gridLeft + tileWidth - 1) / tileWidth) * ((bottom - gridTop + tileHeight - 1) / tileHeight);
    if (tiles > fileBytes / kMinTileBytes + 1) {
        setImageError("JPEG 2000 code stream of %llu tiles larger than the file can hold", (unsigned long long)tiles);
        return false;
    }
    return true;
}

// Finds the code stream (in a JP2 file, its code stream box) and checks its size segment.
bool checkPictureSize(OPJ_CODEC_FORMAT codec, std::span<const uint8_t> input)
{
    ByteCursor cursor(input, ByteOrder::Big);
    if (codec != OPJ_CODEC_JP2)
        return checkCodeStreamSize(cursor, input.size());
    while (cursor.remaining() > 0) {
        std::size_t start = cursor.position();
        uint64_t length = cursor.u32();
        uint32_t type = cursor.u32();
        if (length == 1)
            length = cursor.u64();
        else if (length == 0)
            length = cursor.size() - start;
        std::size_t header = cursor.position() - start;
        if (!cursor.ok() || length < header || length - header > cursor.remaining())
            break;
        if (type == kCodeStreamBoxType)
            return checkCodeStreamSize(cursor.sub(std::size_t(length - header)), input.size());
        cursor.skip(std::size_t(length - header));
    }
    setImageError("JP2 file without a code stream");
    return false;
}

// --- Input stream over memory --------------------------------------------------------------

struct MemoryInput {
    std::span<const uint8_t> bytes;
    uint64_t position = 0;
};

OPJ_SIZE_T readInput(void* buffer, OPJ_SIZE_T count, void* data)
{
    MemoryInput& input = *static_cast<MemoryInput*>(data);
    uint64_t left = input.bytes.size() - input.position;
    if (left == 0)
        return OPJ_SIZE_T(-1);  // the end of the stream
    std::size_t taken = std::size_t(std::min<uint64_t>(left, count));
    std::memcpy(buffer, input.bytes.data() + input.position, taken);
    input.position += taken;
    return taken;
}

OPJ_OFF_T skipInput(OPJ_OFF_T count, void* data)
{
    MemoryInput& input = *static_cast<MemoryInput*>(data);
    if (count < 0 ? uint64_t(-(count + 1)) + 1 > input.position : uint64_t(count) > input.bytes.size() - input.position)
        return -1;
    input.position = uint64_t(int64_t(input.position) + count);
    return count;
}

OPJ_BOOL seekInput(OPJ_OFF_T position, void* data)
{
    MemoryInput& input = *static_cast<MemoryInput*>(data);
    if (position < 0 || uint64_t(position) > input.bytes.size())
        return OPJ_FALSE;
    input.position = uint64_t(position);
    return OPJ_TRUE;
}

// --- Messages --------------------------------------------------------------------------------

// The decoder's errors and warnings go to standard error; the first error is also the
// reader's failure text.
struct Messages {
    bool haveError = false;
};

void printError(const char* message, void* data)
{
    std::fprintf(stderr, "[J2K ERROR] %s", message);
    Messages& messages = *static_cast<Messages*>(data);
    if (!messages.haveError) {
        std::string text(message);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        setImageError("%s", text.c_str());
        messages.haveError = true;
    }
}

void printWarning(const char* message, void*)
{
    std::fprintf(stderr, "[J2K WARNING] %s", message);
}

void dropInfo(const char*, void*) {}

struct StreamCloser {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct CodecCloser {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct ImageCloser {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using ImageHandle = std::unique_ptr<opj_image_t, ImageCloser>;

// One decoder over the file's bytes.
class Decoder {
public:
    explicit Decoder(std::span<const uint8_t> bytes) { input_.bytes = bytes; }

    // Reads the header: the image area and the components, without their samples.
    bool readHeader(OPJ_CODEC_FORMAT format)
    {
        stream_.reset(opj_stream_create(kStreamChunk, OPJ_TRUE));
        codec_.reset(opj_create_decompress(format));
        if (!stream_ || !codec_) {
            setImageError("out of memory");
            return false;
        }
        opj_stream_set_user_data(stream_.get(), &input_, nullptr);
        opj_stream_set_user_data_length(stream_.get(), input_.bytes.size());
        opj_stream_set_read_function(stream_.get(), readInput);
        opj_stream_set_skip_function(stream_.get(), skipInput);
        opj_stream_set_seek_function(stream_.get(), seekInput);
        opj_set_error_handler(codec_.get(), printError, &messages_);
        opj_set_warning_handler(codec_.get(), printWarning, &messages_);
        opj_set_info_handler(codec_.get(), dropInfo, &messages_);

        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        opj_image_t* image = nullptr;
        // Strict: a code stream cut short fails instead of decoding to a partly empty picture.
        bool read = opj_setup_decoder(codec_.get(), &parameters) && opj_decoder_set_strict_mode(codec_.get(), OPJ_TRUE) &&
                    opj_read_header(stream_.get(), codec_.get(), &image);
        image_.reset(image);
        if (!read || !image_) {
            failed("unreadable JPEG 2000 header");
            return false;
        }
        return true;
    }

    bool decode()
    {
        if (!opj_decode(codec_.get(), stream_.get(), image_.get()) || !opj_end_decompress(codec_.get(), stream_.get())) {
            failed("cannot decode the JPEG 2000 code stream");
            return false;
        }
        return true;
    }

    // One tile, whose samples then fill the image's components (over the tile's area).
    bool decodeTile(uint32_t index)
    {
        if (!opj_get_decoded_tile(codec_.get(), stream_.get(), image_.get(), index)) {
            failed("cannot decode the JPEG 2000 code stream");
            return false;
        }
        return true;
    }

    // One area of the picture (of one tile).
    bool decodeArea(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
    {
        if (!opj_set_decode_area(codec_.get(), image_.get(), OPJ_INT32(x0), OPJ_INT32(y0), OPJ_INT32(x1),
                                 OPJ_INT32(y1)) ||
            !opj_decode(codec_.get(), stream_.get(), image_.get())) {
            failed("cannot decode the JPEG 2000 code stream");
            return false;
        }
        return true;
    }

    bool finish()
    {
        if (!opj_end_decompress(codec_.get(), stream_.get())) {
            failed("cannot decode the JPEG 2000 code stream");
            return false;
        }
        return true;
    }

    // The tile grid: origin, tile size and tiles across and down.
    struct Grid {
        uint64_t x0 = 0, y0 = 0, width = 0, height = 0, across = 0, down = 0;
    };
    Grid grid() const
    {
        Grid grid;
        opj_codestream_info_v2_t* info = opj_get_cstr_info(codec_.get());
        if (info) {
            grid = {info->tx0, info->ty0, info->tdx, info->tdy, info->tw, info->th};
            opj_destroy_cstr_info(&info);
        }
        return grid;
    }

    const opj_image_t& image() const { return *image_; }

private:
    void failed(const char* text)
    {
        if (!messages_.haveError)
            setImageError("%s", text);
    }

    MemoryInput input_;
    Messages messages_;
    std::unique_ptr<opj_stream_t, StreamCloser> stream_;
    std::unique_ptr<opj_codec_t, CodecCloser> codec_;
    ImageHandle image_;
};

struct Picture {
    int64_t width = 0;
    int64_t height = 0;
    int32_t channels = 0;
};

// Checks the header's picture before anything is decoded: at least three components, every
// component read (the first `channels`) at full resolution over the whole image area, depths
// up to 16 bits, and no more samples than the bytes can account for.
std::optional<Picture> checkPicture(const opj_image_t& image, std::size_t inputBytes)
{
    if (image.numcomps < kMinComponents || !image.comps) {
        setImageError("JPEG 2000 picture of %u components (3 or more are read)", unsigned(image.numcomps));
        return std::nullopt;
    }
    Picture picture;
    picture.width = int64_t(image.x1) - int64_t(image.x0);
    picture.height = int64_t(image.y1) - int64_t(image.y0);
    picture.channels = image.numcomps == kMinComponents ? 3 : 4;
    if (!checkImageDimensions(picture.width, picture.height))
        return std::nullopt;
    for (int32_t c = 0; c < picture.channels; ++c) {
        const opj_image_comp_t& component = image.comps[c];
        if (component.dx != 1 || component.dy != 1) {
            setImageError("subsampled JPEG 2000 components are not supported");
            return std::nullopt;
        }
        if (component.prec == 0 || component.prec > kMaxPrecision) {
            setImageError("JPEG 2000 components of %u bits are not supported", unsigned(component.prec));
            return std::nullopt;
        }
    }
    uint64_t samples = uint64_t(picture.width) * uint64_t(picture.height) * image.numcomps;
    uint64_t most = std::max<uint64_t>(kAlwaysAllowedSamples, uint64_t(inputBytes) * kMaxSamplesPerByte);
    if (samples > most) {
        setImageError("JPEG 2000 picture of %lld x %lld larger than the file can hold", (long long)picture.width,
                      (long long)picture.height);
        return std::nullopt;
    }
    return picture;
}

// A decoded sample as a byte: signed components are moved to unsigned, deeper ones shifted.
uint8_t toByte(int32_t sample, const opj_image_comp_t& component)
{
    int64_t value = component.sgnd ? int64_t(sample) + (int64_t(1) << (component.prec - 1)) : int64_t(sample);
    if (component.prec > 8)
        value >>= component.prec - 8;
    return uint8_t(std::clamp<int64_t>(value, 0, 255));
}


// Hands over the picture's rows top first, band by band as the decoder delivers them.
class BandWriter {
public:
    BandWriter(ReaderCall& call, const Picture& picture, uint64_t bandRows)
        : rows_(call, RowOrder::TopDown),
          width_(std::size_t(picture.width)),
          channels_(std::size_t(picture.channels)),
          band_(std::size_t(bandRows) * width_ * channels_)
    {
    }

    // Copies the first `channels` components of the image (an area of the picture at column
    // `left`, row `top`, counted from the picture's corner, of `areaHeight` rows) into the band,
    // whose first row is picture row `bandTop`: `height` rows from the area's row `areaRow`.
    // The components must cover the area exactly.
    bool place(const opj_image_t& image, uint64_t left, uint64_t top, uint64_t width, uint64_t areaHeight,
               uint64_t bandTop, uint64_t areaRow, uint64_t height)
    {
        for (std::size_t c = 0; c < channels_; ++c) {
            const opj_image_comp_t& component = image.comps[c];
            if (!component.data || component.w != width || component.h != areaHeight) {
                setImageError("JPEG 2000 component %d does not cover the picture", int(c));
                return false;
            }
            for (uint64_t y = 0; y < height; ++y) {
                const OPJ_INT32* samples = component.data + (areaRow + y) * width;
                uint8_t* out = band_.data() + ((top + areaRow + y - bandTop) * width_ + left) * channels_ + c;
                for (uint64_t x = 0; x < width; ++x, out += channels_)
                    *out = toByte(samples[x], component);
            }
        }
        return true;
    }

    // The band's first `count` rows, picture rows from `bandTop`.
    bool put(uint64_t bandTop, uint64_t count)
    {
        const std::size_t rowBytes = width_ * channels_;
        for (uint64_t y = 0; y < count; ++y) {
            if (!rows_.put(std::size_t(bandTop + y), std::span<const uint8_t>(band_.data() + y * rowBytes, rowBytes)))
                return false;
        }
        return true;
    }

private:
    RowWriter rows_;
    std::size_t width_;
    std::size_t channels_;
    std::vector<uint8_t> band_;
};

// Every tile of a row of tiles, then that row's picture rows.
bool decodeTileByTile(Decoder& decoder, const Decoder::Grid& grid, const Picture& picture, ReaderCall& call)
{
    const opj_image_t& header = decoder.image();
    const uint64_t left = header.x0, top = header.y0;
    const uint64_t right = left + uint64_t(picture.width), bottom = top + uint64_t(picture.height);
    const uint64_t components = header.numcomps;
    const uint64_t tileBytes = grid.width * grid.height * components * 4;
    if (tileBytes > kLibraryBytesBudget) {
        setImageError("JPEG 2000 tiles of %llu x %llu need %llu MiB of decoder buffers each, more than the budget "
                      "of %llu MiB",
                      (unsigned long long)grid.width, (unsigned long long)grid.height,
                      (unsigned long long)(tileBytes >> 20), (unsigned long long)(kLibraryBytesBudget >> 20));
        return false;
    }
    BandWriter band(call, picture, std::min<uint64_t>(grid.height, uint64_t(picture.height)));
    for (uint64_t row = 0; row < grid.down; ++row) {
        const uint64_t y0 = std::max(top, grid.y0 + row * grid.height);
        const uint64_t y1 = std::min(bottom, grid.y0 + (row + 1) * grid.height);
        for (uint64_t column = 0; column < grid.across; ++column) {
            const uint64_t x0 = std::max(left, grid.x0 + column * grid.width);
            const uint64_t x1 = std::min(right, grid.x0 + (column + 1) * grid.width);
            if (!decoder.decodeTile(uint32_t(row * grid.across + column)))
                return false;
            const opj_image_t& image = decoder.image();
            if (image.x0 != x0 || image.y0 != y0 ||
                !band.place(image, x0 - left, y0 - top, x1 - x0, y1 - y0, y0 - top, 0, y1 - y0))
                return false;
        }
        if (!band.put(y0 - top, y1 - y0))
            return false;
    }
    return true;
}

// Bands of rows of a single-tile picture, each decoded by a decoder of its own: OpenJPEG keeps
// the code blocks it has decoded for the next area, which over a whole picture would hold as
// much as decoding it whole.
bool decodeAreaByArea(OPJ_CODEC_FORMAT codec, const opj_image_t& header, const Picture& picture, ReaderCall& call)
{
    const int64_t left = header.x0, top = header.y0;
    const uint64_t rowBytes = uint64_t(picture.width) * header.numcomps * 4;
    const uint64_t bandRows = std::max(kAreaRowStep, kAreaBytes / rowBytes / kAreaRowStep * kAreaRowStep);
    BandWriter band(call, picture, std::min<uint64_t>(bandRows, uint64_t(picture.height)));
    for (int64_t y = 0; y < picture.height; y += int64_t(bandRows)) {
        const int64_t count = std::min(int64_t(bandRows), picture.height - y);
        Decoder decoder(call.input);
        if (!decoder.readHeader(codec) ||
            !decoder.decodeArea(left, top + y, left + picture.width, top + y + count) || !decoder.finish() ||
            !band.place(decoder.image(), 0, uint64_t(y), uint64_t(picture.width), uint64_t(count), uint64_t(y), 0,
                        uint64_t(count)) ||
            !band.put(uint64_t(y), uint64_t(count)))
            return false;
    }
    return true;
}

}  // namespace

bool readJpeg2000Image(ReaderCall& call)
{
    std::optional<OPJ_CODEC_FORMAT> codec = codecFor(call.path, call.input);
    if (!codec)
        return false;
    if (!checkPictureSize(*codec, call.input))
        return false;
    Decoder decoder(call.input);
    if (!decoder.readHeader(*codec))
        return false;
    std::optional<Picture> picture = checkPicture(decoder.image(), call.input.size());
    if (!picture || !startPicture(call, picture->width, picture->height, picture->channels, RowOrder::TopDown))
        return false;
    // The same decoder goes on to the pixels: it is built once per picture.
    if (call.sizeOnly)
        return true;
    if (call.info)
        call.info->sourceBits = int32_t(decoder.image().comps[0].prec);

    const Decoder::Grid grid = decoder.grid();
    const uint64_t libraryBytes = uint64_t(picture->width) * uint64_t(picture->height) * decoder.image().numcomps * 4;
    if (grid.across * grid.down > 1)
        return decodeTileByTile(decoder, grid, *picture, call);
    if (libraryBytes > kLibraryBytesBudget)
        return decodeAreaByArea(*codec, decoder.image(), *picture, call);
    if (!decoder.decode())
        return false;
    const opj_image_t& image = decoder.image();
    // Each component has its own area; only one covering the whole picture is read.
    for (int32_t c = 0; c < picture->channels; ++c) {
        const opj_image_comp_t& component = image.comps[c];
        if (component.x0 != image.x0 || component.y0 != image.y0) {
            setImageError("JPEG 2000 component %d does not cover the picture", int(c));
            return false;
        }
    }
    // The decoded picture handed over a few rows at a time.
    const uint64_t height = uint64_t(picture->height);
    BandWriter band(call, *picture, std::min(kWholeBandRows, height));
    for (uint64_t y = 0; y < height; y += kWholeBandRows) {
        const uint64_t count = std::min(kWholeBandRows, height - y);
        if (!band.place(image, 0, 0, uint64_t(picture->width), height, y, y, count) || !band.put(y, count))
            return false;
    }
    return true;
}
