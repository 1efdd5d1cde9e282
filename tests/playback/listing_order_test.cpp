/*
 * Checks the order and filtering of folder listings. compareListingNames must compare runs of
 * digits as numbers and other bytes as signed values. listFolderFiles followed by keepImageEntries
 * must keep only picture files, in listing order, from a real temporary folder. keepImageEntries
 * must also move the rows of a ParameterTable up as it drops entries. The one-pass version is
 * checked against a slow model that erases one entry at a time.
 */
#include "playback/listing_order.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "playback/folder_open.h"

namespace {

namespace fs = std::filesystem;

int sign(int value)
{
    // Maps any result to -1, 0 or 1, so the tests depend only on the sign of the comparison.
    return (value > 0) - (value < 0);
}

TEST(ListingOrder, ComparesDigitRunsAsNumbersAndBytesAsSignedValues)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"img2.jpg", "img10.jpg", -1},   // numbers, not characters
        {"img10.jpg", "img2.jpg", 1},
        {"img007.jpg", "img7.jpg", 0},   // leading zeros do not count
        {"img07a.jpg", "img7b.jpg", -1}, // equal numbers: comparison goes on after them
        {"x12", "x13", -1},              // equal leading digits, then the first difference
        {"x123", "x13", 1},              // more digits is larger
        {"x0", "x00", 0},
        {"x0", "x", 1},
        {"Z.jpg", "a.jpg", -1},          // case-sensitive: capitals first
        {"IMG1.jpg", "img2.jpg", -1},
        {"\x80.jpg", "A.jpg", -1},       // bytes from 0x80 sort before ASCII
        {"\xe3\x81\x82.jpg", "0.jpg", -1},
        {"abc", "abc", 0},
        {"ab", "abc", -1},
        {"", "a", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(compareListingNames(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        // Each pair is also checked reversed, so the comparison must be antisymmetric.
        EXPECT_EQ(sign(compareListingNames(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

class FolderListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The run's random seed together with the fixture's address gives each live fixture its
        // own folder.
        folder_ = fs::temp_directory_path() /
                  ("rolvex-listing-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    // Writes a single byte, so every file is non-empty.
    void touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }

    fs::path folder_;
};

TEST_F(FolderListing, KeepsThePicturesInListingOrder)
{
    for (const char* name : {"img10.jpg", "img2.jpg", "IMG1.jpg", "photo.JPG", "scan.TIFF", "a.gif",
                             "b.sgi", "c.png", "d.bmp", "e.jpeg", "notes.txt", ".hidden.jpg",
                             "..dots.jpg", "noextension"})
        touch(name);
    // Folders with picture-like names must not appear as pictures.
    fs::create_directories(folder_ / "sub.jpg");
    fs::create_directories(folder_ / "folder");

    std::vector<PlaybackEntry> entries;
    for (const std::string& name : listFolderFiles(folder_.string()))
        entries.push_back(PlaybackEntry{name, {}});
    // A null table filters only the entries.
    keepImageEntries(entries, nullptr);

    std::vector<std::string> names;
    for (const PlaybackEntry& entry : entries) {
        names.push_back(entry.name);
        EXPECT_EQ(entry.label, entry.name);  // ASCII names show as they are
    }
    // gif, sgi, txt, files without an extension, ".hidden.jpg" and the folders are dropped, while
    // upper-case JPG and TIFF stay. "..dots.jpg" comes first because '.' sorts before 'I', and
    // capitals sort before lower case.
    const std::vector<std::string> expected{"..dots.jpg", "IMG1.jpg", "c.png", "d.bmp", "e.jpeg",
                                            "img2.jpg", "img10.jpg", "photo.JPG", "scan.TIFF"};
    EXPECT_EQ(names, expected);
}

TEST_F(FolderListing, AMissingFolderListsNothing)
{
    EXPECT_TRUE(listFolderFiles((folder_ / "missing").string()).empty());
}

TEST(KeepImageEntries, DropsOtherFormatsWithTheirParameterRows)
{
    std::vector<PlaybackEntry> entries;
    for (const char* name : {"b.jpg", "c.gif", "a.jpg", "d.sgi", "e.exr", "f.tif"})
        entries.push_back(PlaybackEntry{name, {}});
    // Row i belongs to entry i (durations 1 to 6); the 99 in row 127 shows how far the rows move.
    ParameterTable table{};
    for (int i = 0; i < 6; ++i)
        table[std::size_t(i)].duration = i + 1;
    table[127].duration = 99;
    keepImageEntries(entries, &table);

    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "b.jpg");
    EXPECT_EQ(entries[1].name, "a.jpg");
    EXPECT_EQ(entries[2].name, "f.tif");
    // The kept b.jpg, a.jpg and f.tif had rows 0, 2 and 5, so their durations are 1, 3 and 6; row
    // 3 receives the empty old row 6.
    EXPECT_EQ(table[0].duration, 1.0);
    EXPECT_EQ(table[1].duration, 3.0);
    EXPECT_EQ(table[2].duration, 6.0);
    EXPECT_EQ(table[3].duration, 0.0);
    // Three rows moved up: the last three rows are zero now.
    EXPECT_EQ(table[124].duration, 99.0);
    EXPECT_EQ(table[125].duration, 0.0);
    EXPECT_EQ(table[127].duration, 0.0);
}

// The filtering as it was first written, one erase at a time: what keepImageEntries must
// still give, entries and rows alike, now that it takes one pass.
void keepImageEntriesOneAtATime(std::vector<PlaybackEntry>& entries, ParameterTable& params)
{
    // Only lower-case jpg and png count as pictures in this model, so the test below uses only
    // those picture extensions.
    std::size_t i = 0;
    while (i < entries.size()) {
        const std::string& name = entries[i].name;
        const std::string extension = name.substr(name.find_last_of('.') + 1);
        if (extension == "jpg" || extension == "png") {
            entries[i].label = name;
            ++i;
            continue;
        }
        // An entry beyond the table's rows is dropped without moving any row.
        if (i < params.size()) {
            // Every later row moves up one place, and the freed last row is reset to
            // ImageParams{}.
            for (std::size_t row = i; row + 1 < params.size(); ++row)
                params[row] = params[row + 1];
            params.back() = ImageParams{};
        }
        entries.erase(entries.begin() + std::ptrdiff_t(i));
    }
}

TEST(KeepImageEntries, OnePassKeepsTheOrderAndMovesRowsAsBefore)
{
    // Runs of dropped names before, across and after the 128 rows of the table.
    const char* const extensions[] = {"jpg", "gif", "gif", "png", "sgi", "jpg", "jpg", "exr", "txt"};
    std::vector<PlaybackEntry> entries;
    for (int i = 0; i < 400; ++i)
        entries.push_back(PlaybackEntry{"p" + std::to_string(i) + "." + extensions[(i * 7 + i / 50) % 9], {}});
    ParameterTable table{};
    for (int row = 0; row < kParameterRows; ++row)
        table[std::size_t(row)] = ImageParams{double(row + 1), double(row), 0, 0, 0, 0, -double(row)};

    std::vector<PlaybackEntry> expectedEntries = entries;
    ParameterTable expectedTable = table;
    keepImageEntriesOneAtATime(expectedEntries, expectedTable);
    keepImageEntries(entries, &table);

    ASSERT_EQ(entries.size(), expectedEntries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expectedEntries[i].name) << "entry " << i;
        EXPECT_EQ(entries[i].label, expectedEntries[i].label) << "entry " << i;
    }
    for (int row = 0; row < kParameterRows; ++row) {
        const ImageParams& got = table[std::size_t(row)];
        const ImageParams& expected = expectedTable[std::size_t(row)];
        EXPECT_TRUE(got.duration == expected.duration && got.offsetX == expected.offsetX &&
                    got.rateZ == expected.rateZ)
            << "row " << row << ": " << got.duration << ", expected " << expected.duration;
    }
}

}  // namespace
