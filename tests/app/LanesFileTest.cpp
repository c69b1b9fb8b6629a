// "LanesInfo.dat": the round trip with CR LF, the reading rules, the refusals, a failed read that
// is never written back, and the lane id checks of the lane setup.
#include "app/LanesFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/core/CoreTestFiles.h"

namespace {

// File() builds a new CLanesFile on the same path at each call, so between a write and a read only
// the bytes on disk carry over. Every message goes to m_log through the captured fixture.
class LanesFileTest : public testing::Test {
protected:
    CLanesFile File() { return CLanesFile(m_folder.Path() / kLanesFileName, [this](const std::string& l) { m_log.push_back(l); }); }
    // Binary mode keeps CR and LF as given, and the temporary stream closes at the end of the
    // statement, so the bytes are in the file before the next call reads it.
    void Write(const std::string& bytes) { std::ofstream(m_folder.Path() / kLanesFileName, std::ios::binary) << bytes; }
    std::string Read() { return core_test::ReadFile(m_folder.Path() / kLanesFileName); }

    core_test::TempFolder m_folder{"lanes_test"};
    std::vector<std::string> m_log;
};

TEST_F(LanesFileTest, RoundTripWritesCrLfLines)
{
    // The second description holds an FS of its own: only the first FS of a line parts the id from
    // the description, the rest is text.
    const LaneMap lanes = {{"12", "Front till"}, {"345", "Drive\x1cthrough"}, {"7", ""}};
    ASSERT_TRUE(File().WriteLanesFile(lanes));
    // The literals are split after "\x1c" because a hex escape takes in every hex digit that
    // follows, and the F of "Front" is one.
    EXPECT_EQ(Read(), "12\x1c" "Front till\r\n345\x1c" "Drive\x1cthrough\r\n7\x1c\r\n");
    LaneMap back;
    ASSERT_TRUE(File().ReadLanesFile(back));
    EXPECT_EQ(back, lanes);
}

struct ReadCase {
    const char* name;
    const char* bytes;
    LaneMap lanes;
};

class LanesReadTest : public LanesFileTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(LanesReadTest, FollowsTheLineRules)
{
    Write(GetParam().bytes);
    LaneMap lanes;
    ASSERT_TRUE(File().ReadLanesFile(lanes));
    EXPECT_EQ(lanes, GetParam().lanes);
}

// An empty line ends the reading, so lane 2 after it is dropped, while a line without FS is only
// skipped and lane 1 after it is still read.
const ReadCase kReads[] = {
    {"LfAloneIsRead", "1\x1c" "a\n2\x1c" "b\n", {{"1", "a"}, {"2", "b"}}},
    {"LineWithoutFsSkipped", "junk\r\n1\x1c" "a\r\n", {{"1", "a"}}},
    {"EmptyLineEndsTheFile", "1\x1c" "a\r\n\r\n2\x1c" "b\r\n", {{"1", "a"}}},
    {"LaterLineReplaces", "1\x1c" "a\r\n1\x1c" "b\r\n", {{"1", "b"}}},
    {"LastLineWithoutEnd", "1\x1c" "a", {{"1", "a"}}},
    {"EmptyFile", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LanesReadTest, testing::ValuesIn(kReads),
                         [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST_F(LanesFileTest, MissingFileReadsEmpty)
{
    // The map starts with an entry to show that a read replaces what the caller passed in, even
    // when there is no file.
    LaneMap lanes = {{"x", "y"}};
    EXPECT_TRUE(File().ReadLanesFile(lanes));
    EXPECT_TRUE(lanes.empty());
    EXPECT_TRUE(m_log.empty());
}

TEST_F(LanesFileTest, EditKeepsEveryOtherLane)
{
    Write("12\x1cold\r\n99\x1c" "not in parameter 10\r\n");
    ASSERT_TRUE(File().SetDescription("12", "new"));
    EXPECT_EQ(Read(), "12\x1cnew\r\n99\x1c" "not in parameter 10\r\n");
}

TEST_F(LanesFileTest, FailedReadIsNeverWrittenBack)
{
    // One byte over the limit, and the five bytes of the first line come on top. If SetDescription
    // went on with what it had read, its write would replace the whole file with that part.
    const std::string big(CLanesFile::kMaxFileBytes + 1, 'x');
    Write("1\x1c" "a\r\n" + big);
    EXPECT_FALSE(File().SetDescription("1", "new"));
    EXPECT_EQ(Read().size(), big.size() + 5) << "the file is untouched";
    EXPECT_EQ(m_log, (std::vector<std::string>{"Exception Reading Lanes File 27"}));  // EFBIG
}

TEST_F(LanesFileTest, LineBreakInADescriptionIsRefusedAndNothingWritten)
{
    Write("1\x1c" "a\r\n");
    // CR LF, LF alone and CR alone are each refused. Written out, the text after an LF would be
    // read back as a line of its own.
    for (const char* description : {"two\r\nlines", "two\nlines", "cr\r"}) {
        EXPECT_FALSE(File().SetDescription("1", description));
        EXPECT_EQ(Read(), "1\x1c" "a\r\n");
    }
    EXPECT_EQ(CheckLaneEdit("1", "a\nb"), kTextDescriptionLineBreak);
}

TEST_F(LanesFileTest, FailedWriteIsReportedAndLeavesTheOldFile)
{
    Write("1\x1c" "a\r\n");
    // The parent folder does not exist, so the file cannot be created.
    CLanesFile unwritable(m_folder.Path() / "absent-folder" / kLanesFileName, [this](const std::string& l) { m_log.push_back(l); });
    EXPECT_FALSE(unwritable.WriteLanesFile({{"1", "b"}}));
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_EQ(m_log[0].rfind("Exception Writing Lanes File ", 0), 0u);
}

// An empty message stands for success: the test derives the expected return value from it.
struct LaneIdsCase {
    const char* name;
    const char* parameter;
    std::vector<std::string> ids;
    const char* message;
};

class LaneIdsTest : public testing::TestWithParam<LaneIdsCase> {};

TEST_P(LaneIdsTest, SplitAtDollar)
{
    const LaneIdsCase& c = GetParam();
    std::vector<std::string> ids;
    std::string message;
    EXPECT_EQ(SplitLaneIds(c.parameter, ids, message), std::string(c.message).empty());
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(message, c.message);
}

// A "$" at the end adds no empty id, but an empty id in the middle refuses the whole parameter,
// and the good ids 12 and 345 are not handed back either.
const LaneIdsCase kLaneIds[] = {
    {"Default", "0", {"0"}, ""},
    {"TwoLanes", "12$345", {"12", "345"}, ""},
    {"TrailingDollar", "12$", {"12"}, ""},
    {"EmptyId", "12$$345", {}, kTextLaneIdsBadLength},
    {"NineCharacters", "123456789", {}, kTextLaneIdsBadLength},
    {"Empty", "", {}, kTextNoLaneIds},
};

INSTANTIATE_TEST_SUITE_P(Cases, LaneIdsTest, testing::ValuesIn(kLaneIds),
                         [](const testing::TestParamInfo<LaneIdsCase>& info) { return std::string(info.param.name); });

TEST(LaneEdit, ChecksInTheDialogsOrder)
{
    EXPECT_EQ(CheckLaneEdit("12", std::string(50, 'd')), "");
    EXPECT_EQ(CheckLaneEdit("12", std::string(51, 'd')), kTextDescriptionTooLong);
    // Both values are wrong here, and the message is the one for the description, so that is
    // checked before the id.
    EXPECT_EQ(CheckLaneEdit("", std::string(51, 'd')), kTextDescriptionTooLong);
    EXPECT_EQ(CheckLaneEdit("", "d"), kTextLaneIdBadLength);
    EXPECT_EQ(CheckLaneEdit("123456789", "d"), kTextLaneIdBadLength);
}

}  // namespace
