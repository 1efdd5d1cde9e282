#include "imageio/row_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

RowWriter::RowWriter(ReaderCall& call, RowOrder fileOrder, SampleOrder samples)
    : call_(call),
      pixels_(call.pixels),
      width_(std::size_t(call.width)),
      height_(std::size_t(call.height)),
      channels_(call.channels),
      stored_(call.storedChannels),
      fileOrder_(fileOrder),
      samples_(samples),
      decodedRowBytes_(width_ * std::size_t(call.channels))
{
    assert((pixels_ || call.streamed) && call.width > 0 && call.height > 0);
    // Grey is stored as decoded; colour as RGB or RGBA.
    assert(channels_ == stored_ || (channels_ >= 3 && channels_ <= 4 && stored_ >= 3 && stored_ <= 4));
    if (call.streamed) {
        // A streamed read starts the rows from the file's first one.
        assert(call.streamedTopRowFirst == (fileOrder == RowOrder::TopDown));
        batch_.resize(std::min(height_, kBatchRows) * width_ * std::size_t(stored_));
    }
}

bool RowWriter::put(std::size_t fileRow, std::span<const uint8_t> decoded)
{
    if (fileRow >= height_) {
        setImageError("row %zu outside the picture", fileRow);
        return false;
    }
    if (decoded.size() < decodedRowBytes_) {
        setImageError("picture data ends early (row %zu)", fileRow);
        return false;
    }
    const std::size_t rowBytes = width_ * std::size_t(stored_);
    if (call_.streamed) {
        if (fileRow != nextRow_) {
            setImageError("row %zu handed over out of order", fileRow);
            return false;
        }
        const std::size_t slot = fileRow % kBatchRows;
        if (!convert(decoded.data(), batch_.data() + slot * rowBytes))
            return false;
        ++nextRow_;
        if (slot + 1 == kBatchRows || nextRow_ == height_)
            return call_.putStreamRows(batch_.data(), int32_t(slot + 1));
        return true;
    }
    std::size_t row = fileOrder_ == RowOrder::BottomUp ? fileRow : height_ - 1 - fileRow;
    return convert(decoded.data(), pixels_ + row * rowBytes);
}

bool RowWriter::convert(const uint8_t* source, uint8_t* target) const
{
    bool swap = samples_ == SampleOrder::Bgr && channels_ >= 3;
    if (channels_ == stored_ && !swap) {
        std::memcpy(target, source, decodedRowBytes_);
        return true;
    }
    if (channels_ < 3 || stored_ < 3) {
        setImageError("cannot store %d channels as %d", channels_, stored_);
        return false;
    }
    const int red = swap ? 2 : 0;
    const int blue = swap ? 0 : 2;
    for (std::size_t x = 0; x < width_; ++x, source += channels_, target += stored_) {
        target[0] = source[red];
        target[1] = source[1];
        target[2] = source[blue];
        if (stored_ == 4)
            target[3] = channels_ == 4 ? source[3] : 255;
    }
    return true;
}
