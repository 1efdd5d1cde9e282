#pragma once

// Puts a reader's decoded rows into the pixel block, so that no reader branches on the row
// order of its file or on the layout stored for the caller: the block holds the picture
// bottom row first, with call.storedChannels samples per pixel (RGB widened to RGBA with an
// opaque alpha, or RGBA narrowed to RGB, as call.layoutFor chose).
//
// Formats that store channels in planes gather one row in the decoded layout first.

#include <cstddef>
#include <cstdint>
#include <span>

#include "imageio/image_reader.h"

enum class RowOrder { BottomUp, TopDown };

// Order of the colour samples of a decoded pixel (alpha, when there is one, comes last).
enum class SampleOrder { Rgb, Bgr };

class RowWriter {
public:
    // After call.setLayout (or setPicture).
    RowWriter(const ReaderCall& call, RowOrder fileOrder, SampleOrder samples = SampleOrder::Rgb);

    // Bytes put() takes for one row: call.width pixels of call.channels samples.
    std::size_t decodedRowBytes() const { return decodedRowBytes_; }

    // Stores row `fileRow`, counted in the file's order, from `decoded` (which may be longer,
    // e.g. a padded file row). False, with a failure text, when `decoded` is too short, as
    // ByteCursor::bytes returns it after an overrun.
    bool put(std::size_t fileRow, std::span<const uint8_t> decoded);

private:
    uint8_t* pixels_;
    std::size_t width_;
    std::size_t height_;
    int32_t channels_;
    int32_t stored_;
    RowOrder fileOrder_;
    SampleOrder samples_;
    std::size_t decodedRowBytes_;
};
