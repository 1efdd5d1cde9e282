#include "ui/uvo_str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// "画像" in Shift-JIS and in UTF-8.
const char kPictureShiftJis[] = "\x89\xe6\x91\x9c";
const char kPictureUtf8[] = "\xe7\x94\xbb\xe5\x83\x8f";

TEST(UvoStr, CapacityFollowsTheText)
{
    UvoStr text;
    EXPECT_EQ(text.capacity(), 8);
    EXPECT_EQ(text.size(), 1);
    EXPECT_STREQ(text.data(), "");
    EXPECT_EQ(text.kind(), 2);

    struct Step {
        int length;
        int capacity;
    };
    // A 7-character text fits the fresh block, 8 characters need 16 bytes; a block is
    // replaced by one of (length + 9) rounded down to 8 when it is too small or more than
    // 1024 bytes too big.
    const Step steps[] = {
        {7, 8}, {8, 16}, {3, 16}, {1991, 2000}, {1000, 2000}, {975, 2000}, {974, 976},
        {3, 976}, {0, 976}, {1033, 1040}, {8, 16},
    };
    for (const Step& step : steps) {
        const std::string assigned(std::size_t(step.length), 'a');
        text.assign(assigned.c_str());
        EXPECT_EQ(text.capacity(), step.capacity) << "after " << step.length << " characters";
        EXPECT_EQ(text.size(), step.length + 1);
        EXPECT_EQ(text.data(), assigned);
    }
    // 2000 bytes, then 3 characters: 4 is more than 1024 below 2000.
    text.assign(std::string(1991, 'b').c_str());
    ASSERT_EQ(text.capacity(), 2000);
    text.assign("abc");
    EXPECT_EQ(text.capacity(), 8);

    UvoStr made("12345678");
    EXPECT_EQ(made.capacity(), 16);
    // Assigning the string's own text keeps it.
    made.assign(made.data() + 2);
    EXPECT_STREQ(made.data(), "345678");
}

TEST(UvoStr, ConvertsBetweenShiftJisAndUtf8)
{
    UvoStr text;
    ASSERT_NE(text.assignUtf8FromAnsi(kPictureShiftJis, "SHIFT_JIS"), nullptr);
    EXPECT_STREQ(text.data(), kPictureUtf8);
    EXPECT_EQ(text.size(), 7);
    // B = 7 bytes: a block of 0 + 24.
    EXPECT_EQ(text.capacity(), 24);

    // A null text converts the string's own content, here back to the same 4 bytes.
    ASSERT_NE(text.assignAnsiFromUtf8(nullptr, "SHIFT_JIS"), nullptr);
    EXPECT_STREQ(text.data(), kPictureShiftJis);
    EXPECT_EQ(text.size(), 5);
    EXPECT_EQ(text.capacity(), 24);

    // UTF-8 as the system's character set passes texts through unchanged.
    UvoStr same;
    ASSERT_NE(same.assignUtf8FromAnsi(kPictureUtf8, "UTF-8"), nullptr);
    EXPECT_STREQ(same.data(), kPictureUtf8);

    // Mixed text, and a character Shift-JIS cannot hold.
    UvoStr mixed;
    ASSERT_NE(mixed.assignAnsiFromUtf8("/写真/a\xc3\xa9.jpg", "SHIFT_JIS"), nullptr);
    EXPECT_STREQ(mixed.data(), "/\x8e\xca\x90\x5e/a?.jpg");
    ASSERT_NE(mixed.assignUtf8FromAnsi(nullptr, "SHIFT_JIS"), nullptr);
    EXPECT_STREQ(mixed.data(), "/写真/a?.jpg");

    // Bytes that are no Shift-JIS become the replacement character.
    UvoStr broken;
    ASSERT_NE(broken.assignUtf8FromAnsi("a\x81", "SHIFT_JIS"), nullptr);
    EXPECT_STREQ(broken.data(), "a\xef\xbf\xbd");
}

TEST(UvoStr, EmptyAndRefusedTexts)
{
    struct Case {
        const char* what;
        const char* text;
    };
    const Case empties[] = {{"empty", ""}, {"null on an empty string", nullptr}};
    for (const Case& c : empties) {
        SCOPED_TRACE(c.what);
        UvoStr text;
        EXPECT_EQ(text.assignUtf8FromAnsi(c.text, "SHIFT_JIS"), nullptr);
        EXPECT_EQ(text.size(), 0);  // unlike a fresh empty string, whose size is 1
        EXPECT_STREQ(text.data(), "");
        EXPECT_EQ(text.assignAnsiFromUtf8(c.text, "SHIFT_JIS"), nullptr);
        EXPECT_EQ(text.size(), 0);
    }

    // 0x3FFFF characters and the terminator make 0x40000 UTF-16 units: refused, the string
    // keeps what it held. One character less is taken.
    const std::string tooLong(0x3FFFF, 'x');
    UvoStr text("kept");
    EXPECT_EQ(text.assignUtf8FromAnsi(tooLong.c_str(), "SHIFT_JIS"), nullptr);
    EXPECT_STREQ(text.data(), "kept");
    EXPECT_EQ(text.size(), 5);
    const std::string longest(0x3FFFE, 'x');
    EXPECT_NE(text.assignUtf8FromAnsi(longest.c_str(), "SHIFT_JIS"), nullptr);
    EXPECT_EQ(text.size(), 0x3FFFF);

    // Few characters but too many bytes: 0x15555 three-byte characters need 0x3FFFF bytes
    // and the terminator.
    std::string wide;
    for (int i = 0; i < 0x15555; ++i) wide += kPictureUtf8 + 0;  // "画" only
    wide.resize(std::size_t(0x15555) * 3);
    UvoStr kept("kept");
    EXPECT_EQ(kept.assignUtf8FromAnsi(wide.c_str(), "UTF-8"), nullptr);
    EXPECT_STREQ(kept.data(), "kept");
    wide.resize(wide.size() - 3);
    EXPECT_NE(kept.assignUtf8FromAnsi(wide.c_str(), "UTF-8"), nullptr);

    // An unknown character set converts nothing.
    UvoStr unknown("kept");
    EXPECT_EQ(unknown.assignUtf8FromAnsi("abc", "NO-SUCH-SET"), nullptr);
    EXPECT_STREQ(unknown.data(), "kept");
}

}  // namespace
