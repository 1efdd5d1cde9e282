// RowWriter: whatever the file's row order and sample order, the pixel block holds the
// picture bottom row first as R, G, B(, A) in the layout stored for the caller.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/image_reader.h"
#include "imageio/row_writer.h"

namespace {

constexpr int32_t kWidth = 3;
constexpr int32_t kHeight = 4;
// Every byte of the pixel block starts as this value, so a byte the writer should never reach
// still reads 0xA5 when the test checks it.
constexpr uint8_t kUntouched = 0xA5;

// Sample c (0 = red, 1 = green, 2 = blue, 3 = alpha) of the pixel at column x, row y counted
// from the bottom of the picture.
uint8_t sampleAt(int32_t x, int32_t y, int c)
{
    // Each sample of the 3 by 4 picture gets its own value. 16x + 4c is at most 44, which is below
    // the 64 step per row, so no two samples collide. The largest is x 2, y 3, c 3: 1 + 32 + 192 +
    // 12 = 237, which fits in a byte.
    return uint8_t(1 + x * 16 + y * 64 + c * 4);
}

// One file row as the file stores it: row `fileRow` in `order`, `channels` samples per pixel
// in `samples` order, followed by `padding` spare bytes.
std::vector<uint8_t> fileRow(int32_t fileRow, RowOrder order, SampleOrder samples, int32_t channels, std::size_t padding)
{
    // A bottom-up file stores picture row y as file row y. A top-down file is reversed, so its
    // file row 0 is picture row 3.
    int32_t y = order == RowOrder::BottomUp ? fileRow : kHeight - 1 - fileRow;
    std::vector<uint8_t> row;
    for (int32_t x = 0; x < kWidth; ++x) {
        for (int c = 0; c < channels; ++c) {
            int colour = c;
            // In BGR files the first three samples are swapped, so file sample 0 holds blue
            // (colour 2). Alpha and single-channel data keep their place.
            if (channels >= 3 && c < 3 && samples == SampleOrder::Bgr)
                colour = 2 - c;
            row.push_back(channels == 1 ? sampleAt(x, y, 0) : sampleAt(x, y, colour));
        }
    }
    // The 0xCC padding bytes follow the pixels, so the writer must copy only the decoded row bytes
    // and ignore the rest.
    row.insert(row.end(), padding, 0xCC);
    return row;
}

TEST(RowWriter, StoresEveryOrderAndLayoutBottomRowFirst)
{
    // The table bears out two rules. A want of 0 keeps the decoded channel count, and one-channel
    // data stays one channel whatever is wanted.
    struct Case {
        int32_t decoded;
        int32_t want;
        int32_t stored;
    };
    const Case layouts[] = {
        {3, 0, 3}, {3, 3, 3}, {3, 4, 4}, {4, 0, 4}, {4, 4, 4}, {4, 3, 3}, {1, 0, 1}, {1, 4, 1}, {1, 3, 1},
    };
    for (RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
        for (SampleOrder samples : {SampleOrder::Rgb, SampleOrder::Bgr}) {
            for (const Case& layout : layouts) {
                SCOPED_TRACE(std::string(order == RowOrder::BottomUp ? "bottom-up" : "top-down") +
                             (samples == SampleOrder::Rgb ? " RGB" : " BGR") + " decoded " +
                             std::to_string(layout.decoded) + " want " + std::to_string(layout.want));
                // The 32 spare bytes lie past even a 4-channel picture of 48 bytes, so any write
                // beyond the stored size shows up in them.
                std::vector<uint8_t> block(kWidth * kHeight * 4 + 32, kUntouched);
                ReaderCall call;
                call.pixels = block.data();
                call.pixelCapacity = block.size();
                call.wantChannels = layout.want;
                ASSERT_TRUE(call.setPicture(kWidth, kHeight, layout.decoded));
                ASSERT_EQ(call.storedChannels, layout.stored);
                RowWriter rows(call, order, samples);
                // Only the file's pixel bytes count here, so padding is left out. For example, 3
                // pixels times 3 channels gives 9.
                EXPECT_EQ(rows.decodedRowBytes(), std::size_t(kWidth * layout.decoded));
                for (int32_t row = 0; row < kHeight; ++row)
                    ASSERT_TRUE(rows.put(std::size_t(row), fileRow(row, order, samples, layout.decoded, 3)));

                // The block is read from the bottom picture row upward. Its rows are packed
                // tightly at width times stored channels, with no padding between them.
                std::size_t at = 0;
                for (int32_t y = 0; y < kHeight; ++y) {
                    for (int32_t x = 0; x < kWidth; ++x) {
                        for (int c = 0; c < layout.stored; ++c, ++at) {
                            uint8_t expected = sampleAt(x, y, c);
                            // When a fourth channel is added to 3-channel data, it comes out fully
                            // opaque as 255.
                            if (c == 3 && layout.decoded == 3)
                                expected = 255;
                            ASSERT_EQ(block[at], expected) << "x " << x << " y " << y << " sample " << c;
                        }
                    }
                }
                // Every byte after the picture must still hold its starting value.
                for (; at < block.size(); ++at)
                    ASSERT_EQ(block[at], kUntouched) << "written past the picture at byte " << at;
            }
        }
    }
}

TEST(RowWriter, ShortRowsAndRowsOutsideThePictureFail)
{
    std::vector<uint8_t> block(kWidth * kHeight * 4, kUntouched);
    ReaderCall call;
    call.pixels = block.data();
    call.pixelCapacity = block.size();
    call.wantChannels = 4;
    // The file decodes 3 channels and the caller wants 4, so each stored pixel gains an alpha
    // byte.
    ASSERT_TRUE(call.setPicture(kWidth, kHeight, 3));
    RowWriter rows(call, RowOrder::TopDown, SampleOrder::Bgr);
    std::vector<uint8_t> row = fileRow(0, RowOrder::TopDown, SampleOrder::Bgr, 3, 0);
    // What ByteCursor::bytes hands out after an overrun, and a row one byte short.
    EXPECT_FALSE(rows.put(0, {}));
    EXPECT_NE(std::string(imageLastError()).find("ends early"), std::string::npos);
    EXPECT_FALSE(rows.put(0, std::span<const uint8_t>(row).first(row.size() - 1)));
    // Row index 4 is one past the last picture row, so this call must fail.
    EXPECT_FALSE(rows.put(std::size_t(kHeight), row));
    // None of the failed calls may leave a byte in the block.
    EXPECT_EQ(block, std::vector<uint8_t>(block.size(), kUntouched));
}

// A streamed read: the rows go to the sink in the file's order, converted to the stored
// layout, in batches of kStreamBatchRows (the last one shorter); rows out of order fail.
TEST(RowWriter, StreamedRowsGoToTheSinkInBatches)
{
    // The sink records the layout that beginRows announces. It then appends count rows of width
    // times bytes-per-pixel each, so the batch sizes and the bytes can be checked separately.
    class Collecting final : public ImageRowSink {
    public:
        bool beginRows(int32_t width, int32_t, int32_t bytesPerPixel, bool topRowFirst) override
        {
            rowWidth = width;
            stored = bytesPerPixel;
            topFirst = topRowFirst;
            return true;
        }
        bool takeRows(const uint8_t* data, int32_t count) override
        {
            batches.push_back(count);
            rows.insert(rows.end(), data, data + std::size_t(count) * std::size_t(rowWidth) * std::size_t(stored));
            return true;
        }
        int32_t rowWidth = 0;
        int32_t stored = 0;
        bool topFirst = false;
        std::vector<int32_t> batches;
        std::vector<uint8_t> rows;
    };
    // 37 rows are not a multiple of 16, so the last batch comes out short.
    constexpr int32_t kStreamWidth = 40, kStreamHeight = 37;
    for (RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
        for (int32_t decoded : {1, 3, 4}) {
            SCOPED_TRACE(std::to_string(decoded) + (order == RowOrder::TopDown ? " top-down" : " bottom-up"));
            Collecting sink;
            ReaderCall call;
            call.sink = &sink;
            call.wantChannels = 4;
            // With a sink attached, the picture is streamed instead of written into a block. The
            // sink learns the row order up front.
            ASSERT_TRUE(startPicture(call, kStreamWidth, kStreamHeight, decoded, order));
            ASSERT_TRUE(call.streamed);
            EXPECT_EQ(call.pixels, nullptr);
            EXPECT_EQ(sink.topFirst, order == RowOrder::TopDown);
            RowWriter rows(call, order, SampleOrder::Bgr);
            std::vector<uint8_t> expected;
            for (int32_t row = 0; row < kStreamHeight; ++row) {
                std::vector<uint8_t> file(std::size_t(kStreamWidth) * std::size_t(decoded));
                for (std::size_t i = 0; i < file.size(); ++i)
                    file[i] = uint8_t(row * 7 + int32_t(i));
                for (int32_t x = 0; x < kStreamWidth; ++x) {
                    const uint8_t* pixel = &file[std::size_t(x) * std::size_t(decoded)];
                    if (decoded == 1)
                        expected.push_back(pixel[0]);
                    else
                        expected.insert(expected.end(), {pixel[2], pixel[1], pixel[0], decoded == 4 ? pixel[3] : uint8_t(255)});
                }
                ASSERT_TRUE(rows.put(std::size_t(row), file));
            }
            // The batches are 16 + 16 + 5 = 37.
            EXPECT_EQ(sink.batches, (std::vector<int32_t>{16, 16, 5}));
            EXPECT_EQ(sink.rows, expected);
        }
    }
    Collecting sink;
    ReaderCall call;
    call.sink = &sink;
    call.wantChannels = 4;
    ASSERT_TRUE(startPicture(call, kStreamWidth, kStreamHeight, 3, RowOrder::TopDown));
    RowWriter rows(call, RowOrder::TopDown);
    std::vector<uint8_t> file(std::size_t(kStreamWidth) * 3);
    EXPECT_TRUE(rows.put(0, file));
    // Row 1 was never handed over, so row 2 arrives out of order.
    EXPECT_FALSE(rows.put(2, file));
    EXPECT_STREQ(imageLastError(), "row 2 handed over out of order");
}

}  // namespace
