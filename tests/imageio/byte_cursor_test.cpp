// ByteCursor: fields in either byte order, sticky failure at the end of the bytes, chunks,
// magic numbers and text lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imageio/byte_cursor.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One row of the field table: the input bytes, the order the cursor is built with, a reader that
// widens its result to int64_t so every width fits one column, and the value, ok state and
// position expected after that read.
struct FieldCase {
    const char* what;
    Bytes bytes;
    ByteOrder order;
    std::function<int64_t(ByteCursor&)> read;
    int64_t expected;
    bool ok;
    std::size_t position;  // after the read
};

TEST(ByteCursor, ReadsFieldsInEitherByteOrder)
{
    // Rows that use an explicit le or be reader build the cursor with the opposite order setting.
    // A pass therefore shows that the suffix, not the setting, decides the order: for example,
    // u16le of 12 34 gives 0x3412 even under Big.
    const Bytes sample = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    // The rows with too few bytes expect 0, a failed cursor and an unmoved position. In the last
    // row the first u32le takes four bytes, the second finds only two, so the position stays at 4.
    const FieldCase cases[] = {
        {"u8", sample, ByteOrder::Little, [](ByteCursor& c) { return c.u8(); }, 0x12, true, 1},
        {"s8 of 0xFF", {0xFF}, ByteOrder::Little, [](ByteCursor& c) { return c.s8(); }, -1, true, 1},
        {"u16le", sample, ByteOrder::Big, [](ByteCursor& c) { return c.u16le(); }, 0x3412, true, 2},
        {"u16be", sample, ByteOrder::Little, [](ByteCursor& c) { return c.u16be(); }, 0x1234, true, 2},
        {"u32le", sample, ByteOrder::Big, [](ByteCursor& c) { return c.u32le(); }, 0x78563412, true, 4},
        {"u32be", sample, ByteOrder::Little, [](ByteCursor& c) { return c.u32be(); }, 0x12345678, true, 4},
        {"u64le", sample, ByteOrder::Big, [](ByteCursor& c) { return int64_t(c.u64le()); }, int64_t(0xF0DEBC9A78563412), true, 8},
        {"u64be", sample, ByteOrder::Little, [](ByteCursor& c) { return int64_t(c.u64be()); }, int64_t(0x123456789ABCDEF0), true, 8},
        {"u16 little by setting", sample, ByteOrder::Little, [](ByteCursor& c) { return c.u16(); }, 0x3412, true, 2},
        {"u16 big by setting", sample, ByteOrder::Big, [](ByteCursor& c) { return c.u16(); }, 0x1234, true, 2},
        {"u32 little by setting", sample, ByteOrder::Little, [](ByteCursor& c) { return c.u32(); }, 0x78563412, true, 4},
        {"u32 big by setting", sample, ByteOrder::Big, [](ByteCursor& c) { return c.u32(); }, 0x12345678, true, 4},
        {"s16le of -2", {0xFE, 0xFF}, ByteOrder::Big, [](ByteCursor& c) { return c.s16le(); }, -2, true, 2},
        {"s16be of -2", {0xFF, 0xFE}, ByteOrder::Little, [](ByteCursor& c) { return c.s16be(); }, -2, true, 2},
        {"s16 big by setting", {0x80, 0x00}, ByteOrder::Big, [](ByteCursor& c) { return c.s16(); }, -32768, true, 2},
        {"s32le of -3", {0xFD, 0xFF, 0xFF, 0xFF}, ByteOrder::Big, [](ByteCursor& c) { return c.s32le(); }, -3, true, 4},
        {"s32be of -3", {0xFF, 0xFF, 0xFF, 0xFD}, ByteOrder::Little, [](ByteCursor& c) { return c.s32be(); }, -3, true, 4},
        {"s32 little by setting", {0x00, 0x00, 0x00, 0x80}, ByteOrder::Little, [](ByteCursor& c) { return c.s32(); }, INT32_MIN, true, 4},
        // Too few bytes: zero, failed, position unchanged.
        {"u8 of nothing", {}, ByteOrder::Little, [](ByteCursor& c) { return c.u8(); }, 0, false, 0},
        {"u16le of one byte", {0x12}, ByteOrder::Little, [](ByteCursor& c) { return c.u16le(); }, 0, false, 0},
        {"u32be of three bytes", {1, 2, 3}, ByteOrder::Little, [](ByteCursor& c) { return c.u32be(); }, 0, false, 0},
        {"s32le of three bytes", {0xFF, 0xFF, 0xFF}, ByteOrder::Little, [](ByteCursor& c) { return c.s32le(); }, 0, false, 0},
        {"u64be of seven bytes", {1, 2, 3, 4, 5, 6, 7}, ByteOrder::Big, [](ByteCursor& c) { return int64_t(c.u64be()); }, 0, false, 0},
        {"second u32 of six bytes", {1, 2, 3, 4, 5, 6}, ByteOrder::Little,
         [](ByteCursor& c) { c.u32le(); return c.u32le(); }, 0, false, 4},
    };
    // SCOPED_TRACE labels any failing expectation with the row's name, since all rows share these
    // three checks.
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        ByteCursor cursor(c.bytes, c.order);
        // The reader runs first because it is the call that moves the position and may fail the
        // cursor that the next two lines inspect.
        EXPECT_EQ(c.read(cursor), c.expected);
        EXPECT_EQ(cursor.ok(), c.ok);
        EXPECT_EQ(cursor.position(), c.position);
    }
}

TEST(ByteCursor, ReadsFloatsInEitherByteOrder)
{
    // Each row holds the IEEE 754 bytes of the expected float, stored in the row's byte order:
    // 1.5f is 0x3FC00000, and -1.0f is 0xBF800000.
    const struct {
        Bytes bytes;
        ByteOrder order;
        float expected;
    } cases[] = {
        {{0x00, 0x00, 0xC0, 0x3F}, ByteOrder::Little, 1.5f},
        {{0x3F, 0xC0, 0x00, 0x00}, ByteOrder::Big, 1.5f},
        {{0x00, 0x00, 0x80, 0xBF}, ByteOrder::Little, -1.0f},
        {{0x00, 0x00, 0x00, 0x00}, ByteOrder::Big, 0.0f},
    };
    for (const auto& c : cases) {
        ByteCursor byOrder(c.bytes, c.order);
        EXPECT_EQ(byOrder.f32(), c.expected);
        // Built without an order, this cursor is read with the suffixed reader that matches the
        // row. The result must therefore not depend on the default setting.
        ByteCursor explicitOrder(c.bytes);
        EXPECT_EQ(c.order == ByteOrder::Little ? explicitOrder.f32le() : explicitOrder.f32be(), c.expected);
    }
    // Three bytes are one short of a float, so the read yields 0.0f and fails the cursor.
    const Bytes three = {0, 0, 0};
    ByteCursor short3(three);
    EXPECT_EQ(short3.f32be(), 0.0f);
    EXPECT_FALSE(short3.ok());
}

TEST(ByteCursor, FailureIsSticky)
{
    const Bytes bytes = {1, 2, 3, 4, 5};
    ByteCursor cursor(bytes);
    // After these two bytes, three remain, which is too few for the u32 that follows.
    EXPECT_EQ(cursor.u16le(), 0x0201);
    EXPECT_EQ(cursor.u32le(), 0u);  // three bytes left
    EXPECT_FALSE(cursor.ok());
    // remaining() reports 0 once failed, even though three bytes are still in the buffer.
    EXPECT_EQ(cursor.remaining(), 0u);
    // The bytes that remain are not handed out any more.
    EXPECT_EQ(cursor.u8(), 0);
    EXPECT_TRUE(cursor.bytes(1).empty());
    // Even zero-length moves are refused after a failure.
    EXPECT_FALSE(cursor.skip(0));
    EXPECT_FALSE(cursor.seek(0));
    EXPECT_FALSE(cursor.magic("\x03"));
    EXPECT_FALSE(cursor.line(10));
    EXPECT_FALSE(cursor.sub(1).ok());
    // No failed call moved the position, so it stays where the last good read left it.
    EXPECT_EQ(cursor.position(), 2u);
    EXPECT_FALSE(cursor.ok());
}

TEST(ByteCursor, SkipSeekAndBytesStayInBounds)
{
    const Bytes bytes = {10, 11, 12, 13, 14, 15};
    {
        ByteCursor cursor(bytes);
        // Skipping exactly to the end is allowed, and a zero-length take there still succeeds.
        EXPECT_TRUE(cursor.skip(6));
        EXPECT_EQ(cursor.remaining(), 0u);
        EXPECT_TRUE(cursor.bytes(0).empty());
        EXPECT_TRUE(cursor.ok());
        EXPECT_TRUE(cursor.seek(6));  // the end itself is a position
        EXPECT_TRUE(cursor.seek(2));
        EXPECT_EQ(cursor.u8(), 12);
        // From position 3 this takes bytes 13, 14 and 15 and reaches the end, so the next one-byte
        // take fails.
        std::span<const uint8_t> taken = cursor.bytes(3);
        ASSERT_EQ(taken.size(), 3u);
        EXPECT_EQ(taken[0], 13);
        EXPECT_EQ(taken[2], 15);
        EXPECT_TRUE(cursor.bytes(1).empty());
        EXPECT_FALSE(cursor.ok());
    }
    // Offsets past the end fail the cursor, including 2^40 and SIZE_MAX, which are far beyond any
    // buffer size.
    for (std::size_t offset : {std::size_t(7), std::size_t(1) << 40, SIZE_MAX}) {
        ByteCursor cursor(bytes);
        EXPECT_FALSE(cursor.seek(offset));
        EXPECT_FALSE(cursor.ok());
    }
    // With the position at 1, SIZE_MAX plus 1 would wrap to 0 in size_t. These rows check that an
    // oversized skip or take is still refused, and that a refused skip leaves the position at 1.
    for (std::size_t count : {std::size_t(7), SIZE_MAX}) {
        ByteCursor cursor(bytes);
        cursor.u8();
        EXPECT_FALSE(cursor.skip(count));
        EXPECT_EQ(cursor.position(), 1u);
        ByteCursor again(bytes);
        again.u8();
        EXPECT_TRUE(again.bytes(count).empty());
        EXPECT_FALSE(again.ok());
    }
    // A default-built cursor has no bytes: a zero-length take succeeds, but any one-byte read
    // fails.
    ByteCursor empty;
    EXPECT_TRUE(empty.bytes(0).empty());
    EXPECT_TRUE(empty.ok());
    EXPECT_EQ(empty.u8(), 0);
    EXPECT_FALSE(empty.ok());
}

TEST(ByteCursor, SubCursorsCoverOneChunk)
{
    // A 4-byte length and that many bytes, then a trailing byte.
    const Bytes bytes = {0, 0, 0, 3, 0xAB, 0xCD, 0xEF, 0x77};
    ByteCursor cursor(bytes, ByteOrder::Big);
    // The big-endian length 00 00 00 03 gives 3, so the chunk spans AB CD EF and the parent moves
    // past it to 0x77.
    ByteCursor chunk = cursor.sub(cursor.u32());
    ASSERT_TRUE(chunk.ok());
    EXPECT_EQ(chunk.size(), 3u);
    EXPECT_EQ(chunk.order(), ByteOrder::Big);
    EXPECT_EQ(chunk.u16(), 0xABCD);
    // The chunk ends before the parent's next byte.
    EXPECT_EQ(chunk.u16(), 0);
    EXPECT_FALSE(chunk.ok());
    EXPECT_TRUE(cursor.ok());
    EXPECT_EQ(cursor.u8(), 0x77);
    EXPECT_TRUE(cursor.ok());

    // A chunk longer than what remains fails both.
    ByteCursor lying(bytes, ByteOrder::Big);
    // Four bytes remain after the length field, so asking for a five-byte chunk fails both the
    // parent and the returned cursor.
    lying.skip(4);
    ByteCursor tooLong = lying.sub(5);
    EXPECT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.u8(), 0);
    EXPECT_FALSE(lying.ok());
}

TEST(ByteCursor, MagicComparesAndLetsAFormatTryAnother)
{
    // The magic is stored reversed, as the little-endian variant of the format writes it, followed
    // by a little-endian version field of 1.
    const Bytes dpxLittle = {'X', 'P', 'D', 'S', 1, 0, 0, 0};
    ByteCursor cursor(dpxLittle, ByteOrder::Big);
    EXPECT_FALSE(cursor.magic("SDPX"));
    EXPECT_TRUE(cursor.ok());  // a mismatch is not a failure
    // Before the second guess the test seeks back to 0, then switches to Little so the version
    // field reads as 1.
    cursor.seek(0);
    EXPECT_TRUE(cursor.magic("XPDS"));
    cursor.setOrder(ByteOrder::Little);
    EXPECT_EQ(cursor.u32(), 1u);

    const uint8_t png[] = {0x89, 'P', 'N', 'G'};
    const Bytes pngStart = {0x89, 'P', 'N', 'G', 0};
    ByteCursor pngCursor(pngStart);
    // The span overload matches magic that contains a non-ASCII byte such as 0x89, and it consumes
    // exactly those four bytes.
    EXPECT_TRUE(pngCursor.magic(std::span<const uint8_t>(png)));
    EXPECT_EQ(pngCursor.position(), 4u);

    const Bytes oneByte = {'B'};
    ByteCursor tooShort(oneByte);
    // Unlike a mismatch, magic longer than the remaining bytes fails the cursor.
    EXPECT_FALSE(tooShort.magic("BM"));
    EXPECT_FALSE(tooShort.ok());
}

TEST(ByteCursor, ReadsTextLines)
{
    // Each entry of lines is one line() call, in order; nullopt means that call fails. maxLength
    // counts only the characters before the line end, with any \r excluded, so "abcd\r\n" passes a
    // limit of 4.
    const struct {
        const char* what;
        std::string text;
        std::size_t maxLength;
        std::vector<std::optional<std::string>> lines;  // nullopt: the read fails
    } cases[] = {
        {"lines ending in \\n", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 3\n", 100,
         {"#?RADIANCE", "FORMAT=32-bit_rle_rgbe", "", "-Y 2 +X 3", std::nullopt}},
        {"a \\r\\n ending loses its \\r", "abc\r\nd\n", 100, {"abc", "d"}},
        {"a last line without an end fails", "abc\ndef", 100, {"abc", std::nullopt}},
        {"exactly maxLength characters", "abcd\n", 4, {"abcd"}},
        {"exactly maxLength characters before \\r\\n", "abcd\r\n", 4, {"abcd"}},
        {"one character too many", "abcde\n", 4, {std::nullopt}},
        {"no line end at all", std::string(5000, 'x'), 100, {std::nullopt}},
        {"empty input", "", 100, {std::nullopt}},
        {"a line with a zero byte", std::string("a\0b\n", 4), 100, {std::string("a\0b", 3)}},
    };
    // The ASSERT ends a row as soon as success or failure differs, so *line is never read when no
    // line came back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes(c.text.begin(), c.text.end());
        ByteCursor cursor(bytes);
        for (const std::optional<std::string>& expected : c.lines) {
            std::optional<std::string_view> line = cursor.line(c.maxLength);
            ASSERT_EQ(line.has_value(), expected.has_value());
            if (expected) {
                EXPECT_EQ(std::string(*line), *expected);
            }
        }
        // The cursor ends ok exactly when the row's last read succeeded, because a failed line()
        // fails the cursor like any other read.
        bool endsInFailure = !c.lines.back().has_value();
        EXPECT_EQ(cursor.ok(), !endsInFailure);
    }
    // After the header lines the binary data follows at the right position.
    Bytes header = {'a', '\n', 'b', '\n', 0x02, 0x02};
    // Each line() also consumes its '\n', so after two lines the position is 4 and the big-endian
    // u16 reads 02 02.
    ByteCursor cursor(header, ByteOrder::Big);
    cursor.line(10);
    cursor.line(10);
    EXPECT_EQ(cursor.u16(), 0x0202);
}

}  // namespace
