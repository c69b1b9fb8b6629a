// The bitmap file byte by byte for a small picture (headers, bottom-up rows, BGR order, row
// padding), the file's mode, and the refusals: an existing file, a planted link, a bad picture.
#include "app/BitmapFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/core/CoreTestFiles.h"

namespace {

std::uint32_t U32(const std::string& b, std::size_t at)
{
    // Each byte goes through unsigned char first: where char is signed, a byte of 0x80 or more
    // would otherwise spread set bits over the higher ones. The lowest byte comes first, so 4E 00
    // 00 00 reads as 78. The caller makes sure that four bytes exist at the offset.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t U16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Three pixels wide (9 bytes a row, padded to 12), two rows.
BitmapPixels SmallPicture()
{
    // Each value is 0xRRGGBB, so 0x112233 must appear in the file as 33 22 11. All bytes of the
    // first five pixels differ, which makes a swapped colour, pixel or row show up.
    return {3, 2, {0x112233, 0x445566, 0x778899,     // top row
                   0xAABBCC, 0xDDEEFF, 0x010203}};  // bottom row
}

class BitmapFileTest : public testing::Test {
protected:
    std::string PathOf(const char* name) const { return (m_folder.Path() / name).string(); }
    // Googletest builds a new fixture for each test, so the folder is made anew too. Several tests
    // save small.bmp and need it not to exist yet, since an existing file is refused.
    core_test::TempFolder m_folder{"bitmap_test"};
};

struct FieldCase {
    const char* name;
    std::size_t offset;
    // 2 is read with U16; any other size is read as four bytes.
    int size;
    std::uint32_t value;
};

// Offsets count from the start of the file: 14 bytes of file header, 40 of info header, then 2
// rows of 12 bytes, 78 in all. Together with the "BM" check the rows cover all 54 header bytes
// without a gap.
const FieldCase kFields[] = {
    {"FileSize", 2, 4, 14 + 40 + 24},
    {"Reserved1", 6, 2, 0},
    {"Reserved2", 8, 2, 0},
    {"PixelOffset", 10, 4, 54},
    {"InfoHeaderSize", 14, 4, 40},
    {"Width", 18, 4, 3},
    {"HeightPositiveBottomUp", 22, 4, 2},
    {"Planes", 26, 2, 1},
    {"BitsPerPixel", 28, 2, 24},
    {"Uncompressed", 30, 4, 0},
    {"ImageSize", 34, 4, 24},
    {"XPelsPerMeter", 38, 4, 0},
    {"YPelsPerMeter", 42, 4, 0},
    {"NoColourTable", 46, 4, 0},
    {"ColoursImportant", 50, 4, 0},
};

class BitmapFieldTest : public BitmapFileTest, public testing::WithParamInterface<FieldCase> {};

TEST_P(BitmapFieldTest, HeaderFieldHoldsItsValue)
{
    const std::string path = PathOf("small.bmp");
    ASSERT_TRUE(SaveBitmapToFile(path, SmallPicture()));
    const std::string bytes = core_test::ReadFile(path);
    // This has to stop the test on a wrong size, because the reads below index the string without
    // a bounds check.
    ASSERT_EQ(bytes.size(), 78u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    const FieldCase& c = GetParam();
    EXPECT_EQ(c.size == 2 ? U16(bytes, c.offset) : U32(bytes, c.offset), c.value);
}

INSTANTIATE_TEST_SUITE_P(Fields, BitmapFieldTest, testing::ValuesIn(kFields),
                         [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST_F(BitmapFileTest, RowsAreBottomUpBlueGreenRedAndPaddedToFourBytes)
{
    const std::string path = PathOf("small.bmp");
    ASSERT_TRUE(SaveBitmapToFile(path, SmallPicture()));
    const std::string pixels = core_test::ReadFile(path).substr(54);
    // The explicit length of 12 keeps the zero padding; without it the string would end at the
    // first \0.
    const std::string expected = std::string("\xCC\xBB\xAA\xFF\xEE\xDD\x03\x02\x01\0\0\0", 12) +  // bottom row first
                                 std::string("\x33\x22\x11\x66\x55\x44\x99\x88\x77\0\0\0", 12);
    EXPECT_EQ(pixels, expected);
}

TEST_F(BitmapFileTest, FileIsReadableByOwnerAndGroupOnly)
{
    const std::string path = PathOf("mode.bmp");
    ASSERT_TRUE(SaveBitmapToFile(path, SmallPicture()));
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits but keeps set-user-id, set-group-id and sticky, so none of
    // those may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(BitmapFileTest, ExistingFileOrPlantedLinkIsNeverWritten)
{
    const std::string existing = PathOf("existing.bmp");
    core_test::WriteFile(existing, "keep");
    EXPECT_FALSE(SaveBitmapToFile(existing, SmallPicture()));
    // The refusal alone is not enough: the old content must also survive, which a file truncated
    // on opening would not.
    EXPECT_EQ(core_test::ReadFile(existing), "keep");

    const std::string target = PathOf("target");
    const std::string link = PathOf("planted.bmp");
    core_test::WriteFile(target, "victim");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(SaveBitmapToFile(link, SmallPicture()));
    EXPECT_EQ(core_test::ReadFile(target), "victim");
    // A link to nothing is a case of its own: a plain creating open would follow it and make the
    // missing target, so the target must still be absent afterwards.
    const std::string dangling = PathOf("dangling.bmp");
    ASSERT_EQ(::symlink(PathOf("nowhere").c_str(), dangling.c_str()), 0);
    EXPECT_FALSE(SaveBitmapToFile(dangling, SmallPicture()));
    EXPECT_NE(::access(PathOf("nowhere").c_str(), F_OK), 0);
}

TEST_F(BitmapFileTest, BadPicturesAreRefusedAndLeaveNoFile)
{
    // In turn: no width, 3 pixels where 3 * 2 = 6 are needed, and a side one over the limit. The
    // last has the right number of pixels, so only its width can be the reason for the refusal.
    const BitmapPixels bad[] = {
        {0, 2, {}},
        {3, 2, {1, 2, 3}},
        {kMaxBitmapSide + 1, 1, std::vector<std::uint32_t>(kMaxBitmapSide + 1)},
    };
    for (const BitmapPixels& picture : bad) {
        EXPECT_FALSE(SaveBitmapToFile(PathOf("bad.bmp"), picture)) << picture.width << "x" << picture.height;
        // This also keeps the cases apart, as they share one path: a file left by one would get
        // the next refused merely for existing.
        EXPECT_NE(::access(PathOf("bad.bmp").c_str(), F_OK), 0);
    }
}

TEST_F(BitmapFileTest, FailedWriteLeavesNoPartialFile)
{
    // The picture needs 78 bytes, so under a limit of 40 not even the 54 header bytes fit.
    const auto undo = core_test::LimitFileSize(40);
    EXPECT_FALSE(SaveBitmapToFile(PathOf("short.bmp"), SmallPicture()));
    undo();
    EXPECT_NE(::access(PathOf("short.bmp").c_str(), F_OK), 0);
}

}  // namespace
