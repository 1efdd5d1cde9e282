// Radiance RGBE reader: high-dynamic-range pictures mapped to 8-bit RGBA with an exposure
// scale, an exponential tone curve and a display gamma (ImageReadInfo::exposure, ::toneMode).
//
// Layout:
//   text header   lines ending in "\n", holding "#?RADIANCE" or "#?RGBE", ended by an empty
//                 line whose "\n" lies at byte 1 to 255 of the file
//   resolution    "<first> <height> <second> <width>\n"; a first token starting with "-"
//                 (the usual "-Y") means the top scan line comes first
//   scan lines    height lines of width pixels R, G, B, E (mantissas and a shared exponent),
//                 each stored in one of two forms:
//     new form    (8 <= width < 32768, first byte 2): bytes 2, x, width >> 8, width & 255,
//                 then the four components one after the other, each as packets: a code c
//                 above 128 repeats the next byte c - 128 times, else c literal bytes follow
//     old form    pixels one after the other; a pixel (1, 1, 1, E) repeats the previous
//                 pixel E << s times, s growing by 8 with each consecutive repeat marker

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/byte_cursor.h"
#include "imageio/image_reader.h"
#include "imageio/row_writer.h"

namespace {

constexpr std::string_view kMagics[] = {"#?RADIANCE", "#?RGBE"};
// The empty line that ends the text header lies within these bytes.
constexpr std::size_t kHeaderLimit = 256;
constexpr std::size_t kResolutionLineLimit = 256;
constexpr std::size_t kNewFormMinWidth = 8;
constexpr std::size_t kNewFormMaxWidth = 32767;
constexpr uint8_t kNewFormMarker = 2;
constexpr unsigned kRunFlag = 128;
constexpr int kExponentBias = 136;
constexpr float kToneSlope = 1.4142135f;
constexpr float kDisplayGamma = 0.45454544f;

enum ToneMode : int32_t {
    kToneCurveOnly = 1,
    kGammaOnly = 2,
};

struct HdrHeader {
    int32_t width = 0;
    int32_t height = 0;
    bool topFirst = false;
    std::size_t dataOffset = 0;
};

// Next whitespace-separated token of `text`, consumed.
std::string_view token(std::string_view& text)
{
    std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    std::size_t end = text.find_first_of(" \t\r", start);
    std::string_view result = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    return result;
}

// A positive decimal number of at most 9 digits; -1 otherwise.
int32_t number(std::string_view text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return -1;
    int32_t value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

std::optional<HdrHeader> parseHdrHeader(ByteCursor& cursor)
{
    std::span<const uint8_t> all = cursor.bytes(cursor.size());
    std::string_view text(reinterpret_cast<const char*>(all.data()), all.size());
    std::string_view beforeZero = text.substr(0, text.find('\0'));
    bool magic = false;
    for (std::string_view candidate : kMagics)
        magic = magic || beforeZero.find(candidate) != std::string_view::npos;
    if (!magic) {
        setImageError("not a Radiance picture (no #?RADIANCE or #?RGBE)");
        return std::nullopt;
    }
    std::size_t emptyLine = text.substr(0, kHeaderLimit + 1).find("\n\n");
    if (emptyLine == std::string_view::npos || emptyLine + 1 >= kHeaderLimit) {
        setImageError("Radiance header does not end within %zu bytes", kHeaderLimit);
        return std::nullopt;
    }
    cursor.seek(emptyLine + 2);
    std::optional<std::string_view> line = cursor.line(kResolutionLineLimit);
    if (!line) {
        setImageError("Radiance resolution line missing or not ended by a line feed");
        return std::nullopt;
    }
    std::string_view rest = *line;
    std::string_view first = token(rest);
    int32_t height = number(token(rest));
    std::string_view second = token(rest);
    int32_t width = number(token(rest));
    if (first.empty() || second.empty() || height < 0 || width < 0) {
        setImageError("unreadable Radiance resolution line");
        return std::nullopt;
    }
    if (!checkImageDimensions(width, height))
        return std::nullopt;
    HdrHeader header;
    header.width = width;
    header.height = height;
    header.topFirst = first[0] == '-';
    header.dataOffset = cursor.position();
    // Every scan line takes at least one pixel's four bytes.
    if (uint64_t(height) * 4 > cursor.remaining()) {
        setImageError("Radiance pixel data ends early");
        return std::nullopt;
    }
    return header;
}

// Decodes one new-form scan line (after its 4-byte start) into `line`, 4 bytes per pixel.
bool decodeNewForm(ByteCursor& cursor, std::span<uint8_t> line, std::size_t width)
{
    for (std::size_t component = 0; component < 4; ++component) {
        std::size_t x = 0;
        while (x < width) {
            unsigned code = cursor.u8();
            bool run = code > kRunFlag;
            std::size_t count = run ? code - kRunFlag : code;
            if (!cursor.ok() || count > width - x) {
                setImageError("Radiance run-length scan line malformed or cut short");
                return false;
            }
            if (run) {
                uint8_t value = cursor.u8();
                for (std::size_t i = 0; i < count; ++i)
                    line[(x + i) * 4 + component] = value;
            } else {
                std::span<const uint8_t> values = cursor.bytes(count);
                for (std::size_t i = 0; i < values.size(); ++i)
                    line[(x + i) * 4 + component] = values[i];
            }
            if (!cursor.ok()) {
                setImageError("Radiance run-length scan line cut short");
                return false;
            }
            x += count;
        }
    }
    return true;
}

// Decodes one old-form scan line into `line`.
bool decodeOldForm(ByteCursor& cursor, std::span<uint8_t> line, std::size_t width)
{
    std::size_t x = 0;
    unsigned shift = 0;
    while (x < width) {
        std::span<const uint8_t> pixel = cursor.bytes(4);
        if (pixel.empty()) {
            setImageError("Radiance scan line cut short");
            return false;
        }
        if (pixel[0] != 1 || pixel[1] != 1 || pixel[2] != 1) {
            std::memcpy(&line[x * 4], pixel.data(), 4);
            ++x;
            shift = 0;
            continue;
        }
        uint64_t count = shift < 32 ? uint64_t(pixel[3]) << shift : UINT64_MAX;
        if (x == 0 || count > width - x) {
            setImageError("Radiance repeat marker %s", x == 0 ? "starts a scan line" : "runs past the scan line");
            return false;
        }
        for (uint64_t i = 0; i < count; ++i, ++x)
            std::memcpy(&line[x * 4], &line[(x - 1) * 4], 4);
        shift += 8;
    }
    return true;
}

uint8_t toByte(float value)
{
    // NaN and negative values are black.
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? 255 : uint8_t(value);
}

// The 8-bit values of every (exponent, mantissa) pair for one exposure and tone setting. A
// pixel's bytes depend on nothing else, so a picture of any size costs at most 256 x 256
// evaluations of the curve; each exponent's row is worked out the first time a pixel has it.
class ToneTable {
public:
    ToneTable(float scale, bool toneCurve, bool gamma) : scale_(scale), toneCurve_(toneCurve), gamma_(gamma) {}

    // The values of the 256 mantissas with this exponent.
    const uint8_t* row(uint8_t exponent)
    {
        uint8_t* values = &values_[std::size_t(exponent) * 256];
        if (!filled_[exponent]) {
            for (int mantissa = 0; mantissa < 256; ++mantissa)
                values[mantissa] = convert(uint8_t(mantissa), exponent);
            filled_[exponent] = true;
        }
        return values;
    }

private:
    uint8_t convert(uint8_t mantissa, uint8_t exponent) const
    {
        if (exponent == 0)
            return 0;
        const float factor = std::ldexp(1.0f, int(exponent) - kExponentBias) * scale_;
        float value = factor * (float(mantissa) + 0.5f);
        if (toneCurve_)
            value = 1.0f - std::exp(-kToneSlope * value);
        if (gamma_)
            value = std::pow(value, kDisplayGamma);
        return toByte(value * 255.0f);
    }

    const float scale_;
    const bool toneCurve_;
    const bool gamma_;
    std::array<bool, 256> filled_{};
    std::vector<uint8_t> values_ = std::vector<uint8_t>(256 * 256);
};

}  // namespace

bool readHdrImage(ReaderCall& call)
{
    ByteCursor cursor(call.input);
    std::optional<HdrHeader> header = parseHdrHeader(cursor);
    if (!header || !startPicture(call, header->width, header->height, 4,
                                   header->topFirst ? RowOrder::TopDown : RowOrder::BottomUp))
        return false;
    if (call.sizeOnly)
        return true;
    const bool toneCurve = call.info->toneMode != kGammaOnly;
    const bool gamma = call.info->toneMode != kToneCurveOnly;
    const float scale = float(std::pow(2.0, double(call.info->exposure)));
    ToneTable tones(scale, toneCurve, gamma);
    const std::size_t width = std::size_t(header->width);

    RowWriter rows(call, header->topFirst ? RowOrder::TopDown : RowOrder::BottomUp);
    std::vector<uint8_t> line(width * 4);
    std::vector<uint8_t> row(rows.decodedRowBytes());
    cursor.seek(header->dataOffset);
    for (std::size_t y = 0; y < std::size_t(header->height); ++y) {
        bool newForm = width >= kNewFormMinWidth && width <= kNewFormMaxWidth && cursor.remaining() > 0 &&
                       call.input[cursor.position()] == kNewFormMarker;
        if (newForm) {
            cursor.skip(2);
            std::size_t stated = cursor.u8() << 8;
            stated |= cursor.u8();
            if (!cursor.ok() || stated != width) {
                setImageError("Radiance scan line states width %zu for a picture %zu wide", stated, width);
                return false;
            }
        }
        if (!(newForm ? decodeNewForm(cursor, line, width) : decodeOldForm(cursor, line, width)))
            return false;
        for (std::size_t x = 0; x < width; ++x) {
            const uint8_t* rgbe = &line[x * 4];
            const uint8_t* values = tones.row(rgbe[3]);
            uint8_t* out = &row[x * 4];
            out[0] = values[rgbe[0]];
            out[1] = values[rgbe[1]];
            out[2] = values[rgbe[2]];
            out[3] = 255;
        }
        if (!rows.put(y, row))
            return false;
    }
    return true;
}
