#include "imageio/row_writer.h"

#include <cassert>
#include <cstring>

RowWriter::RowWriter(const ReaderCall& call, RowOrder fileOrder, SampleOrder samples)
    : pixels_(call.pixels),
      width_(std::size_t(call.width)),
      height_(std::size_t(call.height)),
      channels_(call.channels),
      stored_(call.storedChannels),
      fileOrder_(fileOrder),
      samples_(samples),
      decodedRowBytes_(width_ * std::size_t(call.channels))
{
    assert(pixels_ && call.width > 0 && call.height > 0);
    // Grey is stored as decoded; colour as RGB or RGBA.
    assert(channels_ == stored_ || (channels_ >= 3 && channels_ <= 4 && stored_ >= 3 && stored_ <= 4));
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
    std::size_t row = fileOrder_ == RowOrder::BottomUp ? fileRow : height_ - 1 - fileRow;
    uint8_t* target = pixels_ + row * width_ * std::size_t(stored_);
    const uint8_t* source = decoded.data();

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
