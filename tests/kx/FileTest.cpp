// kxFile: the line reader's deliveries across the 4096-byte block boundary, at the end of the data and
// at NUL bytes; whole reads, truncating and appending writes, seeks, closing, and the failure texts.
#include "kx/kxFile.h"

#include "tests/kx/KxFileTestSupport.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using kx_test::ReadFile;
using kx_test::TempFolder;
using kx_test::ThrownMessage;
using kx_test::WriteFile;

// One file and the results of calling ReadLine on it again and again through the same object.
struct LineCase {
    const char* name;
    std::string content;
    // The exact bytes that end a line; a delivered line includes them.
    std::string eol;
    // The most bytes one call may deliver. A longer line is continued by the next call.
    unsigned maximum;
    std::vector<std::string> deliveries;  // what successive ReadLine calls give, "" for 0
};

std::string Xs(std::size_t n)
{
    return std::string(n, 'x');
}

// An empty delivery marks the end, and the next call starts over at the first line. If the last
// delivery stopped at a line end or at the maximum, the reader has not met the end yet, and two
// empty calls come before the restart; a last line ended by the data itself gives one. For the
// block boundary, 4095 x's put "\r" in the last byte of the first block and "\n" in the second.
// The NUL rows pass a length, since a plain literal would stop at the NUL.
const LineCase kLineCases[] = {
    {"CrLfThenLastLineWithout", "a\r\nb", "\r\n", kxFile::kNoMaximum, {"a\r\n", "b", "", "a\r\n"}},
    {"FileEndingWithCrLfGivesTwoEmptyCalls", "a\r\nb\r\n", "\r\n", kxFile::kNoMaximum, {"a\r\n", "b\r\n", "", "", "a\r\n"}},
    {"CrCrLfIsNoLineEnd", "a\r\r\nb", "\r\n", kxFile::kNoMaximum, {"a\r\r\nb", "", "a\r\r\nb"}},
    {"MaximumCutsLines", "abcdef", "\r\n", 3, {"abc", "def", "", "", "abc"}},
    {"LineEndSplitAcrossTheBlockBoundary", Xs(4095) + "\r\ny", "\r\n", kxFile::kNoMaximum,
     {Xs(4095) + "\r\n", "y", "", Xs(4095) + "\r\n"}},
    {"FileEndingExactlyAtTheBoundaryWithCrLf", Xs(4094) + "\r\n", "\r\n", kxFile::kNoMaximum,
     {Xs(4094) + "\r\n", "", "", Xs(4094) + "\r\n"}},
    {"LongLineOverSeveralBlocks", Xs(9000) + "\r\nz", "\r\n", kxFile::kNoMaximum, {Xs(9000) + "\r\n", "z", ""}},
    {"NulByteEndsTheData", std::string("ab\0cd\r\nef", 9), "\r\n", kxFile::kNoMaximum, {"ab", "", "ab"}},
    {"NulRightAfterLineEnd", std::string("ab\r\n\0cd", 7), "\r\n", kxFile::kNoMaximum, {"ab\r\n", "", "", "ab\r\n"}},
    {"LfOnlyEndOfLine", "one\ntwo\n", "\n", kxFile::kNoMaximum, {"one\n", "two\n", "", "", "one\n"}},
    {"EmptyFile", "", "\r\n", kxFile::kNoMaximum, {"", "", ""}},
    {"MaximumZeroDeliversNothing", "abc", "\r\n", 0, {"", ""}},
};

class ReadLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(ReadLineTest, DeliversLinesInOrder)
{
    const LineCase& c = GetParam();
    TempFolder folder("kx_file");
    const std::string path = (folder.Path() / "lines.txt").string();
    WriteFile(path, c.content);
    // One object serves the whole list, because the reading position and the restart after the end
    // are kept in it between calls.
    kxFile file{kxString(path)};
    for (std::size_t i = 0; i < c.deliveries.size(); ++i) {
        // A new string for each call, so an empty delivery cannot be mistaken for text left from
        // the call before.
        kxString line;
        const unsigned length = file.ReadLine(line, kxString(c.eol), c.maximum);
        EXPECT_EQ(line.Str(), c.deliveries[i]) << "call " << i;
        EXPECT_EQ(length, c.deliveries[i].size()) << "call " << i;
    }
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, ReadLineTest, testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain helper and not a googletest fixture: a test can create it inside a loop and get a fresh
// folder in each round.
struct Fixture {
    TempFolder folder{"kx_file"};
    std::string Path(const char* name) const { return (folder.Path() / name).string(); }
};

TEST(FileTest, ReadAllHonoursMaximumAndPosition)
{
    Fixture f;
    const std::string path = f.Path("hundred.bin");
    std::string content;
    // The first byte is NUL, so the counts below also show that ReadAll, unlike ReadLine, does not
    // take a NUL for the end of the data.
    for (int i = 0; i < 100; ++i)
        content += static_cast<char>(i);
    WriteFile(path, content);

    kxString out;
    kxFile oneShot{kxString(path)};
    // With true the call stands alone and reads from the first byte: 10 bytes now, and the next
    // call gets all 100 instead of the remaining 90.
    EXPECT_EQ(oneShot.ReadAll(out, 10, true), 10u);
    EXPECT_EQ(out.Str(), content.substr(0, 10));
    EXPECT_EQ(oneShot.ReadAll(out, kxFile::kNoMaximum, true), 100u);
    EXPECT_EQ(out.Str(), content);

    kxFile open{kxString(path)};
    // With false the handle stays open and keeps its place, so after 40 bytes the next call
    // delivers the other 60.
    EXPECT_EQ(open.ReadAll(out, 40, false), 40u);
    EXPECT_EQ(open.ReadAll(out, kxFile::kNoMaximum, false), 60u) << "the rest from byte 40";
    EXPECT_EQ(out.Str(), content.substr(40));
}

TEST(FileTest, WritesTruncateOrAppend)
{
    struct Case {
        bool overwrite;
        bool oneShot;
        std::size_t expectedSize;
    };
    // Through the open handle only the first write cuts or appends; one-shot writes do it each time.
    const Case cases[] = {{true, false, 20}, {false, false, 120}, {true, true, 10}, {false, true, 120}};
    // From the 100 old bytes, writing 10 twice gives 0 + 10 + 10 = 20 when the open handle cuts
    // once, and 10 when both one-shot writes cut, since the second removes the first. Appending
    // gives 120 either way.
    for (const Case& c : cases) {
        Fixture f;
        const std::string path = f.Path("data.bin");
        WriteFile(path, std::string(100, 'o'));
        kxFile file(kxString(path), c.overwrite);
        EXPECT_EQ(file.Write("0123456789", 10, c.oneShot), 10u);
        EXPECT_EQ(file.Write("0123456789", 10, c.oneShot), 10u);
        // Closing comes before the size is checked, so that the count does not depend on anything
        // still held by the open handle.
        file.Close();
        EXPECT_EQ(ReadFile(path).size(), c.expectedSize) << "overwrite " << c.overwrite << " one-shot " << c.oneShot;
    }
}

TEST(FileTest, SeeksTruncateAndDeleteOnClose)
{
    Fixture f;
    const std::string path = f.Path("seek.txt");
    WriteFile(path, "line\r\nmore\r\n");
    kxFile file{kxString(path)};
    // Before it is opened, a file counts as being at its beginning but not at its end.
    EXPECT_TRUE(file.IsAtBegin());
    EXPECT_FALSE(file.IsAtEnd()) << "not open";
    file.SeekToBegin();  // opens
    file.SeekToEnd();
    EXPECT_TRUE(file.IsAtEnd());
    kxString line;
    EXPECT_EQ(file.ReadLine(line, kxString("\r\n"), kxFile::kNoMaximum), 0u);
    file.SeekToBegin();
    // The four letters plus "\r\n" make 6 bytes.
    EXPECT_EQ(file.ReadLine(line, kxString("\r\n"), kxFile::kNoMaximum), 6u);

    // The second argument chooses appending and the third deletes the file on close. The first
    // kxFile still has the path open, which does not prevent the deletion on a POSIX system.
    kxFile writer(kxString(path), false, true);
    writer.Write("x", 1, false);
    // The write position is behind the appended byte, yet the file ends up empty: everything is
    // cut, not just what follows the position.
    writer.Truncate();
    EXPECT_EQ(ReadFile(path), "");
    writer.Close();
    EXPECT_FALSE(std::filesystem::exists(path)) << "deleted on close";
    EXPECT_THROW(writer.ReadAll(line, 1, true), kxException) << "a closed kxFile names no file";
}

TEST(FileTest, FailuresCarryTheirTexts)
{
    Fixture f;
    const std::string missing = f.Path("missing.txt");
    const std::string folderPath = f.Path("sub");
    std::filesystem::create_directory(folderPath);
    kxString out;
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    // The text tells which step failed. A folder can be opened for reading on Linux, so ReadFolder
    // fails at the read, while writing to it already fails at the open. EmptyEndOfLine names a
    // missing file and still gets the text about the parameter, because that is checked before
    // opening. A count of -1 arrives as 4294967295 and is refused instead of reading far past the
    // three letters.
    const Case cases[] = {
        {"ReadMissing", [&] { kxFile(kxString(missing)).ReadAll(out, 1, true); }, "Failed to open file: (" + missing + ")."},
        {"LineOfMissing", [&] { kxFile(kxString(missing)).ReadLine(out, kxString("\n"), 1); },
         "Failed to open file: (" + missing + ")."},
        {"EmptyEndOfLine", [&] { kxFile(kxString(missing)).ReadLine(out, kxString(), 1); },
         "The end of line (EOL) parameter cannot be empty."},
        {"WriteIntoFolder", [&] { kxFile(kxString(folderPath)).Write("a", 1, true); },
         "Failed to create/open file: (" + folderPath + ")."},
        {"DrivePath", [&] { kxFile(kxString("C:\\x.txt")).Write("a", 1, true); }, "Failed to create/open file: (C:\\x.txt)."},
        {"NullBytes", [&] { kxFile(kxString(f.Path("n.txt"))).Write(nullptr, 5, true); },
         "Failed to write to file: (" + f.Path("n.txt") + ")."},
        {"NegativeCount", [&] { kxFile(kxString(f.Path("n.txt"))).Write("abc", static_cast<unsigned>(-1), true); },
         "Failed to write to file: (" + f.Path("n.txt") + ")."},
        {"ReadFolder", [&] { kxFile(kxString(folderPath)).ReadAll(out, 10, true); },
         "Failed to read from file: (" + folderPath + ")."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThrownMessage(c.call), c.message) << c.name;
}

}  // namespace
