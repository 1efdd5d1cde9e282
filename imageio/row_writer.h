#pragma once

// Puts a reader's decoded rows into the pixel block, so that no reader branches on the row
// order of its file or on the layout stored for the caller: the block holds the picture
// bottom row first, with call.storedChannels samples per pixel (RGB widened to RGBA with an
// opaque alpha, or RGBA narrowed to RGB, as call.layoutFor chose).
//
// Formats that store channels in planes gather one row in the decoded layout first.
//
// For a streamed read (call.streamed, begun by ReaderCall::setPictureOrStream) the rows go
// to the call's sink instead, in batches of kBatchRows in the file's order: they must then be
// put one after another, from file row 0.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imageio/image_reader.h"

enum class RowOrder { BottomUp, TopDown };

// Order of the colour samples of a decoded pixel (alpha, when there is one, comes last).
enum class SampleOrder { Rgb, Bgr };

class RowWriter {
public:
    static constexpr std::size_t kBatchRows = 16;

    // After call.setLayout (or setPicture, or setPictureOrStream).
    RowWriter(ReaderCall& call, RowOrder fileOrder, SampleOrder samples = SampleOrder::Rgb);

    // Bytes put() takes for one row: call.width pixels of call.channels samples.
    std::size_t decodedRowBytes() const { return decodedRowBytes_; }

    // Stores row `fileRow`, counted in the file's order, from `decoded` (which may be longer,
    // e.g. a padded file row). False, with a failure text, when `decoded` is too short, as
    // ByteCursor::bytes returns it after an overrun.
    bool put(std::size_t fileRow, std::span<const uint8_t> decoded);

private:
    // Stores one decoded row as call.storedChannels samples a pixel at `target`.
    bool convert(const uint8_t* source, uint8_t* target) const;

    ReaderCall& call_;
    uint8_t* pixels_;
    std::size_t width_;
    std::size_t height_;
    int32_t channels_;
    int32_t stored_;
    RowOrder fileOrder_;
    SampleOrder samples_;
    std::size_t decodedRowBytes_;
    // Streamed reads: the batch being gathered and the next file row it expects.
    std::vector<uint8_t> batch_;
    std::size_t nextRow_ = 0;
};
