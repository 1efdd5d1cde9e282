#pragma once

// Puts a reader's decoded rows where the read wants them, so that no reader branches on the
// row order of its file, on the layout stored for the caller or on whether the rows are
// streamed: a block read gets the picture bottom row first, with call.storedChannels samples
// per pixel (RGB widened to RGBA with an opaque alpha, or RGBA narrowed to RGB, as
// call.layoutFor chose); a streamed read gets the same rows in the file's own order, handed
// to the call's sink a batch at a time.
//
// Formats that store channels in planes gather one row in the decoded layout first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imageio/image_reader.h"

enum class RowOrder { BottomUp, TopDown };

// Order of the colour samples of a decoded pixel (alpha, when there is one, comes last).
enum class SampleOrder { Rgb, Bgr };

// Rows a streamed read hands over at a time.
constexpr int32_t kStreamBatchRows = 16;

// setPicture for a reader that writes its rows through RowWriter in file order. A streamed
// read (call.streams()) whose stored layout the sink takes begins the stream instead, rows
// starting from the file's first; any other read records the layout (and allocates the block)
// as setPicture does.
bool startPicture(ReaderCall& call, int64_t width, int64_t height, int32_t decoded, RowOrder fileOrder);

class RowWriter {
public:
    // After startPicture (or call.setLayout / setPicture).
    RowWriter(ReaderCall& call, RowOrder fileOrder, SampleOrder samples = SampleOrder::Rgb);

    // Bytes put() takes for one row: call.width pixels of call.channels samples.
    std::size_t decodedRowBytes() const { return decodedRowBytes_; }

    // Stores row `fileRow`, counted in the file's order, from `decoded` (which may be longer,
    // e.g. a padded file row). False, with a failure text, when `decoded` is too short, as
    // ByteCursor::bytes returns it after an overrun, or when the sink refuses the rows. A
    // streamed read takes the rows one after another from row 0; the batch goes to the sink
    // when it is full and after the last row.
    bool put(std::size_t fileRow, std::span<const uint8_t> decoded);

private:
    ReaderCall& call_;
    uint8_t* pixels_;
    std::size_t width_;
    std::size_t height_;
    int32_t channels_;
    int32_t stored_;
    RowOrder fileOrder_;
    SampleOrder samples_;
    std::size_t decodedRowBytes_;
    std::vector<uint8_t> batch_;  // streamed reads: rows not yet handed over
    std::size_t nextRow_ = 0;     // streamed reads: the row put() takes next
};
