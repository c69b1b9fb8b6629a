// kxFileSystem's dated results on a temporary folder: last write and creation dates in UTC, and the
// listings with their sorted records, own attribute flags and local times with milliseconds.
#include "kx/kxFileInfo.h"
#include "kx/kxFileSystem.h"

#include "tests/kx/KxFileTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using kx_test::ScopedEnvironment;
using kx_test::TempFolder;
using kx_test::WriteFile;

// Returns the parts as one value, so a whole date can be compared in a single expectation.
kxDateParts PartsOf(const kxDate& date)
{
    kxDateParts parts;
    date.ToParts(parts);
    return parts;
}

using FolderListingTest = kx_test::FolderTest;

TEST_F(FolderListingTest, FileDatesAreUtcInWholeSeconds)
{
    const std::string file = Path("dated.txt");
    WriteFile(file, "x");
    const timespec times[2] = {{1000000000, 0}, {1000000000, 987000000}};  // 2001-09-09 01:46:40.987 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    kxDate date;
    ASSERT_TRUE(kxFileSystem::GetLastWriteDate(K(file), &date));
    // The .987 set above is gone: the last part, the milliseconds, is 0 because this query gives
    // whole seconds.
    EXPECT_EQ(PartsOf(date), (kxDateParts{2001, 9, 9, 1, 46, 40, 0}));
    ASSERT_TRUE(kxFileSystem::GetCreationDate(K(file), &date));
    // The creation date comes from the system and cannot be set here, so the year is checked
    // against a lower bound.
    EXPECT_GE(PartsOf(date).year, 2024);

    // A missing target, an empty path, a folder and a missing file are each answered with false,
    // not with an exception.
    EXPECT_FALSE(kxFileSystem::GetLastWriteDate(K(file), nullptr));
    EXPECT_FALSE(kxFileSystem::GetLastWriteDate(K(""), &date));
    EXPECT_FALSE(kxFileSystem::GetLastWriteDate(K(m_folder.Path().string()), &date)) << "a folder";
    EXPECT_FALSE(kxFileSystem::GetCreationDate(K(Path("missing")), &date));
}

TEST_F(FolderListingTest, RecordsCarryNamesFlagsAndLocalTimes)
{
    // POSIX counts the offset westwards, so "UTC-2" is ahead of UTC and 01:46:40 becomes 03:46:40.
    // The C library has to be told to read the variable again, hence the tzset call after it.
    const ScopedEnvironment zone("TZ", "UTC-2");  // two hours east, no daylight saving
    ::tzset();
    const std::string plain = Path("b-plain.txt");
    WriteFile(plain, "x");
    const timespec times[2] = {{1000000000, 250000000}, {1000000000, 987000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, plain.c_str(), times, 0), 0);
    WriteFile(Path("a-locked.txt"), "x");
    ::chmod(Path("a-locked.txt").c_str(), 0444);
    WriteFile(Path(".hidden"), "x");
    fs::create_directory(Path("c-folder"));
    fs::create_symlink(plain, Path("d-link"));

    std::vector<kxFileInfo> records;
    // Extra slashes after the folder do no harm, and "*.*" also takes names without a dot. The
    // assertion stops the test on another count, which keeps the indexing below within the vector.
    ASSERT_EQ(kxFileSystem::ListFolder(K(m_folder.Path().string() + "///"), K("*.*"), records), 5);
    struct Expected {
        const char* name;
        int attributes;
    };
    // In sorted order, with '.' before the letters. The flags are compared as a whole, so each
    // entry has exactly the one shown; the link has its own flag and not that of the file it
    // points to.
    const Expected expected[] = {
        {".hidden", KXFA_HIDDEN},
        {"a-locked.txt", KXFA_READONLY},
        {"b-plain.txt", KXFA_NORMAL},
        {"c-folder", KXFA_FOLDER},
        {"d-link", KXFA_REPARSE_POINT},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(records[i].m_strName.Str(), expected[i].name);
        EXPECT_EQ(records[i].m_nAttributes, expected[i].attributes) << expected[i].name;
    }
    // The record keeps the 987 milliseconds and is in local time, unlike the UTC dates from
    // GetLastWriteDate.
    EXPECT_EQ(PartsOf(records[2].m_dtModified), (kxDateParts{2001, 9, 9, 3, 46, 40, 987}));
    EXPECT_EQ(PartsOf(records[2].m_dtAccessed), (kxDateParts{2001, 9, 9, 3, 46, 40, 250}));
    EXPECT_GT(records[2].m_dtCreated.GetValue(), 0.0);

    // The result counts what this call added, a-locked.txt and b-plain.txt, while the vector grows
    // from 5 to 7.
    EXPECT_EQ(kxFileSystem::ListFolder(K(m_folder.Path().string()), K("*.txt"), records), 2) << "appended, not cleared";
    EXPECT_EQ(records.size(), 7u);
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(FolderListingTest, EmptyMissingAndPathListings)
{
    fs::create_directory(Path("empty"));
    WriteFile(Path("one.log"), "x");
    // Shared by all the rows below, so its final size is the sum of their counts.
    std::vector<kxFileInfo> records;
    struct Case {
        const char* name;
        std::function<int()> list;
        int count;
    };
    // Nothing to list is a count of 0 and not an error, whether the folder is empty, missing or
    // really a file. ListPath takes folder and pattern in one text, and a path without wildcards
    // lists that single file.
    const Case cases[] = {
        {"EmptyFolder", [&] { return kxFileSystem::ListFolder(K(Path("empty")), K("*.*"), records); }, 0},
        {"MissingFolder", [&] { return kxFileSystem::ListFolder(K(Path("none")), K("*"), records); }, 0},
        {"FileAsFolder", [&] { return kxFileSystem::ListFolder(K(Path("one.log")), K("*"), records); }, 0},
        {"PathPattern", [&] { return kxFileSystem::ListPath(K(Path("*.LOG")), records); }, 1},
        {"PathNoMatch", [&] { return kxFileSystem::ListPath(K(Path("*.none")), records); }, 0},
        {"PathOneFile", [&] { return kxFileSystem::ListPath(K(Path("one.log")), records); }, 1},
        {"EmptyPath", [&] { return kxFileSystem::ListPath(K(""), records); }, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.list(), c.count) << c.name;
    // Two rows found one.log, so two records remain; the calls that gave 0 neither added nor
    // removed any.
    EXPECT_EQ(records.size(), 2u);
}

}  // namespace
