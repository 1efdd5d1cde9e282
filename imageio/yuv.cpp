// Raw video frame reader: one headerless Y'CbCr 4:2:2 frame (see ycbcr.h) whose picture size
// and depth follow from the file's length alone. Rows run from the top row down. Produces
// R, G, B, A.
//
//   file length   picture       bits   bytes per row
//       699,840   720 x 486       8        1440
//       933,120   720 x 486      10        1920
//     4,147,200   1920 x 1080     8        3840
//     5,529,600   1920 x 1080    10        5120
//
// Any other length is not a raw frame.

#include <optional>
#include <vector>

#include "imageio/byte_cursor.h"
#include "imageio/image_reader.h"
#include "imageio/row_writer.h"
#include "imageio/ycbcr.h"

namespace {

struct FrameKind {
    std::size_t fileBytes;
    int32_t width;
    int32_t height;
    int bits;
};

constexpr FrameKind kFrameKinds[] = {
    {699'840, 720, 486, 8},
    {933'120, 720, 486, 10},
    {4'147'200, 1920, 1080, 8},
    {5'529'600, 1920, 1080, 10},
};

// The frame a file of `fileBytes` bytes holds, or nothing with a failure text.
std::optional<FrameKind> frameKindForLength(std::size_t fileBytes)
{
    for (const FrameKind& kind : kFrameKinds) {
        if (kind.fileBytes == fileBytes)
            return kind;
    }
    setImageError("not a raw video frame (a length of %zu bytes matches no frame size)", fileBytes);
    return std::nullopt;
}

}  // namespace

bool readYuvImage(ReaderCall& call)
{
    std::optional<FrameKind> kind = frameKindForLength(call.input.size());
    if (!kind || !startPicture(call, kind->width, kind->height, 4, RowOrder::TopDown))
        return false;
    if (call.sizeOnly)
        return true;
    if (call.info) {
        call.info->sourceBits = kind->bits;
        call.info->isYuv = 1;
    }
    std::optional<std::size_t> rowBytes = ycbcrRowBytes(kind->width, kind->bits);
    if (!rowBytes)
        return false;
    RowWriter rows(call, RowOrder::TopDown);
    std::vector<uint8_t> rgba(rows.decodedRowBytes());
    YcbcrMatrix matrix = ycbcrMatrixForWidth(kind->width);
    ByteCursor cursor(call.input);
    for (int32_t y = 0; y < kind->height; ++y) {
        std::span<const uint8_t> row = cursor.bytes(*rowBytes);
        if (row.empty()) {
            setImageError("raw frame shorter than its rows");
            return false;
        }
        convertYcbcrRow(row, std::size_t(kind->width), kind->bits, matrix, rgba.data());
        if (!rows.put(std::size_t(y), rgba))
            return false;
    }
    return true;
}
