// Run-length decoding: PackBits and counted packets fill their target exactly, and every run
// or literal that would cross the end of the input or of the output fails without writing
// outside the target.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/run_length.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kGuard = 0xEE;

Bytes text(const std::string& characters)
{
    return Bytes(characters.begin(), characters.end());
}

struct UnpackCase {
    const char* what;
    Bytes input;
    std::size_t outputBytes;
    std::optional<Bytes> expected;  // nullopt: must fail
    std::size_t consumed = 0;       // input bytes used, on success
};

// Runs `unpack` into a target inside a guarded buffer and checks the result and the guards.
template <class Unpack>
void checkCases(const std::vector<UnpackCase>& cases, Unpack unpack)
{
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes buffer(c.outputBytes + 16, kGuard);
        std::span<uint8_t> out(buffer.data() + 8, c.outputBytes);
        ByteCursor input(c.input);
        bool ok = unpack(input, out);
        EXPECT_EQ(ok, c.expected.has_value()) << imageLastError();
        if (ok && c.expected) {
            EXPECT_EQ(Bytes(out.begin(), out.end()), *c.expected);
            EXPECT_EQ(input.position(), c.consumed);
        }
        if (!ok) {
            EXPECT_NE(std::string(imageLastError()), "");
        }
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(buffer[i], kGuard) << "written before the target";
            EXPECT_EQ(buffer[8 + c.outputBytes + i], kGuard) << "written after the target";
        }
    }
}

TEST(RunLength, PackBits)
{
    const std::vector<UnpackCase> cases = {
        {"literal then run", {0x02, 'a', 'b', 'c', 0xFE, 'z'}, 6, text("abczzz"), 6},
        {"longest run and literal", [] {
             Bytes b = {0x81, 'r', 0x7F};
             for (int i = 0; i < 128; ++i)
                 b.push_back(uint8_t(i));
             return b;
         }(), 256, [] {
             Bytes b(128, 'r');
             for (int i = 0; i < 128; ++i)
                 b.push_back(uint8_t(i));
             return b;
         }(), 131},
        {"-128 is no packet", {0x80, 0x00, 'q', 0x80}, 1, text("q"), 3},
        {"stops when the target is full", {0x00, 'a', 0x00, 'b'}, 1, text("a"), 2},
        {"empty target reads nothing", {0x00, 'a'}, 0, Bytes{}, 0},
        {"literal past the end of the output", {0x03, 'a', 'b', 'c', 'd'}, 3, std::nullopt},
        {"run past the end of the output", {0xFD, 'x'}, 3, std::nullopt},
        {"second packet past the end of the output", {0x01, 'a', 'b', 0xFF, 'c'}, 3, std::nullopt},
        {"literal past the end of the input", {0x05, 'a', 'b'}, 6, std::nullopt},
        {"run without its byte", {0xFE}, 3, std::nullopt},
        {"input ends before the output is full", {0x00, 'a'}, 2, std::nullopt},
        {"no input at all", {}, 1, std::nullopt},
        {"only no-op packets", {0x80, 0x80, 0x80}, 1, std::nullopt},
    };
    checkCases(cases, [](ByteCursor& input, std::span<uint8_t> out) { return unpackBits(input, out); });
}

TEST(RunLength, CountedPacketsOfThreeBytePixels)
{
    // Header bit 7: run of the next pixel; clear: that many literal pixels; count = low 7 + 1.
    const std::vector<UnpackCase> cases = {
        {"run then literal", {0x81, 1, 2, 3, 0x00, 4, 5, 6}, 9, Bytes{1, 2, 3, 1, 2, 3, 4, 5, 6}, 8},
        {"two literal pixels", {0x01, 1, 2, 3, 4, 5, 6}, 6, Bytes{1, 2, 3, 4, 5, 6}, 7},
        {"run past the end of the output", {0x82, 1, 2, 3}, 6, std::nullopt},
        {"literal past the end of the output", {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 6, std::nullopt},
        {"run pixel cut short", {0x81, 1, 2}, 6, std::nullopt},
        {"literal pixels cut short", {0x01, 1, 2, 3, 4}, 6, std::nullopt},
        {"input ends early", {0x80, 1, 2, 3}, 6, std::nullopt},
    };
    checkCases(cases, [](ByteCursor& input, std::span<uint8_t> out) {
        RunTarget target(out, 3);
        return unpackCountedPackets(input, target);
    });
}

// One channel of interleaved pixels: elements one byte wide, four bytes apart.
TEST(RunLength, StridedTargetFillsOneChannel)
{
    Bytes pixels(4 * 4, 0x11);
    RunTarget green(std::span<uint8_t>(pixels).subspan(1), 1, 4);
    EXPECT_EQ(green.capacity(), 4u);
    const Bytes input = {0xFE, 0xAA, 0x00, 0xBB};  // run of 3, literal of 1
    ByteCursor cursor(input);
    ASSERT_TRUE(unpackBits(cursor, green));
    EXPECT_EQ(pixels, (Bytes{0x11, 0xAA, 0x11, 0x11, 0x11, 0xAA, 0x11, 0x11, 0x11, 0xAA, 0x11, 0x11, 0x11, 0xBB, 0x11, 0x11}));

    // A fifth element would lie past the buffer.
    Bytes row(4 * 4, 0);
    RunTarget red(std::span<uint8_t>(row), 1, 4);
    const Bytes tooMany = {0xFC, 0x55};
    ByteCursor many(tooMany);
    EXPECT_FALSE(unpackBits(many, red));
    EXPECT_EQ(row, Bytes(16, 0));
}

TEST(RunLength, TargetCapacity)
{
    const struct {
        std::size_t bytes, elementBytes, stride, capacity;
    } cases[] = {
        {10, 1, 0, 10}, {10, 1, 4, 3}, {9, 1, 4, 3}, {8, 1, 4, 2}, {12, 3, 0, 4}, {11, 3, 0, 3},
        {16, 2, 4, 4}, {0, 1, 0, 0}, {2, 3, 0, 0},
        // A stride shorter than the element makes no target.
        {16, 4, 2, 0},
    };
    for (const auto& c : cases) {
        Bytes buffer(c.bytes);
        RunTarget target(buffer, c.elementBytes, c.stride);
        EXPECT_EQ(target.capacity(), c.capacity) << c.bytes << " bytes, element " << c.elementBytes << ", stride " << c.stride;
    }
}

// A format's own packet loop (SGI and Radiance count their packets differently) checks
// nothing itself: the target refuses a count past either end.
TEST(RunLength, LiteralAndRepeatCheckBothEnds)
{
    Bytes out(5, 0);
    RunTarget target(out);
    const Bytes input = {1, 2, 3, 9};
    ByteCursor cursor(input);
    EXPECT_TRUE(target.literal(cursor, 3));
    EXPECT_FALSE(target.repeat(cursor, 3));  // two places left
    EXPECT_NE(std::string(imageLastError()).find("past the end"), std::string::npos);
    EXPECT_TRUE(target.repeat(cursor, 2));
    EXPECT_TRUE(target.full());
    EXPECT_EQ(out, (Bytes{1, 2, 3, 9, 9}));

    Bytes wide(100, 0);
    RunTarget wideTarget(wide);
    ByteCursor shortInput(input);
    EXPECT_FALSE(wideTarget.literal(shortInput, 5));
    EXPECT_STREQ(imageLastError(), "run-length data ends early");
    EXPECT_FALSE(wideTarget.literal(shortInput, SIZE_MAX));
    EXPECT_FALSE(wideTarget.repeat(shortInput, SIZE_MAX));
    EXPECT_EQ(wideTarget.written(), 0u);
    EXPECT_EQ(wide, Bytes(100, 0));
}

}  // namespace
