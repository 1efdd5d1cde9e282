/*
 * Checks readParameterList on text held in memory. Each row is a name, a comma and seven
 * comma-separated numbers; the names go to a vector and the values to a ParameterTable. The return
 * value is the count of accepted rows. readText wraps the text as a FILE* and collects all three
 * results. The parameterised cases pin down how lines, blanks, comments, bad numbers, titles, zero
 * bytes and a byte-order mark are read. Two further tests cover names past 255 bytes and rows past
 * the table.
 */
#include "playback/parameter_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string name;
    ImageParams values;
};

struct ReadResult {
    int accepted = 0;
    std::vector<std::string> names;
    ParameterTable table{};
};

ReadResult readText(const std::string& text)
{
    ReadResult result;
    // A writable copy, because fmemopen takes a non-const buffer.
    std::string buffer = text;
    // fmemopen refuses a zero-length buffer: an empty file is a stream at its end.
    std::FILE* file = buffer.empty() ? std::tmpfile()
                                     : fmemopen(buffer.data(), buffer.size(), "r");
    EXPECT_NE(file, nullptr);
    result.accepted = readParameterList(file, result.names, result.table);
    std::fclose(file);
    return result;
}

bool sameValues(const ImageParams& a, const ImageParams& b)
{
    // Exact equality: expectations for values read as 32-bit floats must go through float too, as
    // in the 0.1f case.
    return a.duration == b.duration && a.offsetX == b.offsetX && a.offsetY == b.offsetY &&
           a.offsetZ == b.offsetZ && a.rateX == b.rateX && a.rateY == b.rateY &&
           a.rateZ == b.rateZ;
}

struct Case {
    const char* what;
    std::string text;
    std::vector<Row> rows;
};

class ParameterListRead : public ::testing::TestWithParam<Case> {};

TEST_P(ParameterListRead, AcceptsTheRowsFormattedInputWould)
{
    const Case& c = GetParam();
    const ReadResult result = readText(c.text);
    ASSERT_EQ(result.accepted, int(c.rows.size()));
    ASSERT_EQ(result.names.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        EXPECT_EQ(result.names[i], c.rows[i].name) << "row " << i;
        EXPECT_TRUE(sameValues(result.table[i], c.rows[i].values)) << "row " << i;
    }
    // Rows past the accepted ones must stay ImageParams{}, which shows that the reader wrote
    // nothing there.
    for (std::size_t i = c.rows.size(); i < result.table.size(); ++i)
        EXPECT_TRUE(sameValues(result.table[i], ImageParams{})) << "row " << i << " written";
}

// Duration 5 and 30 in the sixth number: the row repeated by most cases.
const ImageParams spin30{5, 0, 0, 0, 0, 30, 0};

// Cases are named by index because their descriptions are not valid test names. The zero-byte case
// passes length 43 (22 + 21 bytes) so that its leading zeros survive the std::string constructor.
INSTANTIATE_TEST_SUITE_P(
    Files, ParameterListRead,
    ::testing::Values(
        Case{"empty file", "", {}},
        Case{"the four-line example: a comment skipped, the gif accepted here",
             "b.jpg,5,0,0,0,0,30,0\n# old entries, not used\na.jpg,3,0,20,0,0,0,0\n"
             "c.gif,2,0,0,0,0,0,0\n",
             {{"b.jpg", spin30}, {"a.jpg", {3, 0, 20, 0, 0, 0, 0}}, {"c.gif", {2, 0, 0, 0, 0, 0, 0}}}},
        Case{"spaces after commas, no line end at the end of the file",
             "a.jpg, 5, 0, 0, 0, 0, 30, 0", {{"a.jpg", spin30}}},
        Case{"a space before a comma drops the row; the rest of its line is the next name",
             "a.jpg,5 ,0,0,0,0,30,0\nb.jpg,5,0,0,0,0,30,0\n",
             // The numbers stop at " ,": the next name is " ", whose six numbers end at the
             // line end; the line end then starts the next name.
             {{"\nb.jpg", spin30}}},
        Case{"trailing blanks of a name are dropped, leading ones kept on the first line",
             "  a.jpg \t,5,0,0,0,0,30,0\n   b.jpg ,5,0,0,0,0,30,0\n",
             {{"  a.jpg", spin30}, {"b.jpg", spin30}}},
        Case{"leading blanks kept after a comment",
             "# comment, here\n  a.jpg,5,0,0,0,0,30,0\n", {{"  a.jpg", spin30}}},
        Case{"empty lines and CRLF line ends between rows",
             "a.jpg,5,0,0,0,0,30,0\r\n\r\n\n\tb.jpg,5,0,0,0,0,30,0\r\n",
             {{"a.jpg", spin30}, {"b.jpg", spin30}}},
        Case{"a comment without a comma swallows the next line",
             "# no comma here\na.jpg,5,0,0,0,0,30,0\nb.jpg,5,0,0,0,0,30,0\n",
             {{"b.jpg", spin30}}},
        Case{"a row without a name is skipped with its line",
             ",5,0,0,0,0,30,0\nb.jpg,5,0,0,0,0,30,0\n", {{"b.jpg", spin30}}},
        Case{"a non-number drops the row; the next name starts with its line end",
             "a.jpg,5,x,0,0,0,30,0\nb.jpg,5,0,0,0,0,30,0\n",
             // "x" is read as a name with six numbers; the line end begins the next one.
             {{"\nb.jpg", spin30}}},
        Case{"a title line is joined with the first data row's name",
             "name,duration,ox,oy,oz,rx,ry,rz\nb.jpg,5,0,0,0,0,30,0\nc.jpg,5,0,0,0,0,30,0\n",
             {{"rz\nb.jpg", spin30}, {"c.jpg", spin30}}},
        Case{"numbers are 32-bit floats: exponents and signs",
             "a.jpg,1e1,-2.5,+0.1,3.,0,0,-1E-1\n",
             {{"a.jpg", {10.0, -2.5, double(0.1f), 3.0, 0, 0, double(-0.1f)}}}},
        Case{"a name that occurs twice is kept twice",
             "a.jpg,1,0,0,0,0,0,0\na.jpg,2,0,0,0,0,0,0\n",
             {{"a.jpg", {1, 0, 0, 0, 0, 0, 0}}, {"a.jpg", {2, 0, 0, 0, 0, 0, 0}}}},
        // Found by the fuzzer: a zero byte in front of a name left an empty name.
        Case{"a name that begins with a zero byte is skipped with its line",
             std::string("\0\0x.jpg,1,0,0,0,0,0,0\nb.jpg,5,0,0,0,0,30,0\n", 43),
             {{"b.jpg", spin30}}},
        Case{"a UTF-8 byte-order mark at the start is not part of the first name",
             "\xEF\xBB\xBF" "a.jpg,5,0,0,0,0,30,0\n\xEF\xBB\xBF" "b.jpg,5,0,0,0,0,30,0\n",
             // Elsewhere the same bytes are part of a name.
             {{"a.jpg", spin30}, {"\xEF\xBB\xBF" "b.jpg", spin30}}},
        Case{"a file of a byte-order mark alone has no rows", "\xEF\xBB\xBF", {}},
        Case{"a file shorter than a byte-order mark", "\xEF\xBB", {}},
        Case{"infinite or undefined values drop the row",
             "a.jpg,inf,0,0,0,0,0,0\nb.jpg,1,nan,0,0,0,0,0\nc.jpg,1,0,0,0,0,0,0\n",
             {{"c.jpg", {1, 0, 0, 0, 0, 0, 0}}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(ParameterListRead, TheNameStopsAt255BytesAndTheRestIsReadAgain)
{
    const std::string longName(300, 'n');
    const ReadResult result = readText(longName + ".jpg,1,0,0,0,0,0,0\nb.jpg,1,0,0,0,0,0,0\n");
    // The first 255 bytes fail as a row (no comma follows); the remaining 45 + ".jpg" are a
    // name of their own.
    ASSERT_EQ(result.names.size(), 2u);
    // 300 - 255 = 45 letters are left over; together with ".jpg" and the numbers they form a row
    // of their own, and the 255-byte start is lost.
    EXPECT_EQ(result.names[0], std::string(45, 'n') + ".jpg");
    EXPECT_EQ(result.names[1], "b.jpg");
}

TEST(ParameterListRead, RowsPastTheTableBecomeEntriesButAreNotStored)
{
    std::string text;
    // 200 rows against a table whose last index is 127.
    for (int i = 0; i < 200; ++i)
        text += "p" + std::to_string(i) + ".jpg," + std::to_string(i + 1) + ",0,0,0,0,0,0\n";
    const ReadResult result = readText(text);
    // All 200 rows count as accepted and are named, but only the first ones are stored: row 127
    // holds p127's duration, 128.
    EXPECT_EQ(result.accepted, 200);
    ASSERT_EQ(result.names.size(), 200u);
    EXPECT_EQ(result.names[199], "p199.jpg");
    EXPECT_EQ(result.table[127].duration, 128.0);
}

}  // namespace
