/*
 * Routes decoded reader rows into the caller's pixel block or, for a streamed read, into batches
 * passed to the call's stream sink. startPicture chooses between beginStream and setLayout. A
 * RowWriter built afterwards takes its sizes, pixel pointer and streamed flag from the same
 * ReaderCall, and put reorders samples and widens or narrows channels one row at a time.
 */
#include "imageio/row_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

bool startPicture(ReaderCall& call, int64_t width, int64_t height, int32_t decoded, RowOrder fileOrder)
{
    const int32_t stored = call.layoutFor(decoded);
    // Streaming is used only when the call streams and the stored layout has 1, 2 or 4 channels;
    // any other case gets a whole pixel block through setLayout.
    if (call.streams() && (stored == 1 || stored == 2 || stored == 4))
        return call.beginStream(width, height, decoded, stored, fileOrder == RowOrder::TopDown);
    return call.setLayout(width, height, decoded, stored);
}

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
    // The batch holds at most kStreamBatchRows stored rows, and fewer for a shorter picture.
    if (call.streamed)
        batch_.resize(width_ * std::size_t(stored_) * std::min<std::size_t>(height_, kStreamBatchRows));
}

bool RowWriter::put(std::size_t fileRow, std::span<const uint8_t> decoded)
{
    if (fileRow >= height_) {
        setImageError("row %zu outside the picture", fileRow);
        return false;
    }
    if (call_.streamed && fileRow != nextRow_) {
        setImageError("row %zu handed over out of order", fileRow);
        return false;
    }
    if (decoded.size() < decodedRowBytes_) {
        setImageError("picture data ends early (row %zu)", fileRow);
        return false;
    }
    const std::size_t storedRowBytes = width_ * std::size_t(stored_);
    uint8_t* target = nullptr;
    if (call_.streamed) {
        target = batch_.data() + fileRow % kStreamBatchRows * storedRowBytes;
    } else {
        // The block holds the bottom row first, so row 0 of a 10-row top-down file lands in block
        // row 9.
        std::size_t row = fileOrder_ == RowOrder::BottomUp ? fileRow : height_ - 1 - fileRow;
        target = pixels_ + row * storedRowBytes;
    }
    const uint8_t* source = decoded.data();

    bool swap = samples_ == SampleOrder::Bgr && channels_ >= 3;
    if (channels_ == stored_ && !swap) {
        std::memcpy(target, source, decodedRowBytes_);
    } else if (channels_ < 3 || stored_ < 3) {
        setImageError("cannot store %d channels as %d", channels_, stored_);
        return false;
    } else {
        const int red = swap ? 2 : 0;
        const int blue = swap ? 0 : 2;
        for (std::size_t x = 0; x < width_; ++x, source += channels_, target += stored_) {
            target[0] = source[red];
            target[1] = source[1];
            target[2] = source[blue];
            // Widening RGB to RGBA fills an opaque alpha; narrowing RGBA to RGB drops the source
            // alpha.
            if (stored_ == 4)
                target[3] = channels_ == 4 ? source[3] : 255;
        }
    }
    if (!call_.streamed)
        return true;
    ++nextRow_;
    if (nextRow_ % kStreamBatchRows != 0 && nextRow_ != height_)
        return true;
    // This counts the rows gathered since the last flush. With 16-row batches, the last row of a
    // 20-row picture leaves nextRow_ at 20, giving 19 % 16 + 1 = 4.
    const std::size_t count = (nextRow_ - 1) % kStreamBatchRows + 1;
    return call_.putStreamRows(batch_.data(), int32_t(count));
}
