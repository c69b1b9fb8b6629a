// kxFileSystem's queries on a temporary folder: sizes beyond 32 bits, the read-only state, file
// times as FILETIME and DOS values with their limits, disk figures, network drives, and the
// executable-format check on the MZ and PE headers.
#include "kx/kxFileSystem.h"

#include "tests/kx/KxFileTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

namespace fs = std::filesystem;
using kx_test::TempFolder;
using kx_test::ThrownMessage;
using kx_test::WriteFile;

// FILETIME counts in steps of 100 nanoseconds, so a second holds ten million of them. The 300 ns
// set on a file below therefore shows up as 3 ticks.
constexpr std::uint64_t kTicksPerSecond = 10000000;
// Ticks from 1601-01-01, where FILETIME starts, to 1970-01-01, where Unix time starts:
// 11,644,473,600 seconds times 10,000,000.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

// Shifts a Unix time onto the 1601 base, so expected values can be written as Unix seconds.
// FileTimeOf(10) is 116444736000000000 + 100000000 = 116444736100000000.
std::uint64_t FileTimeOf(std::int64_t unixSeconds)
{
    // The sum runs in signed arithmetic so that a negative unixSeconds would subtract from the
    // epoch; the cast back to unsigned comes last.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(kUnixEpochAsFileTime) +
                                      unixSeconds * static_cast<std::int64_t>(kTicksPerSecond));
}

using FileQueriesTest = kx_test::FolderTest;

TEST_F(FileQueriesTest, LengthIsTheLow32Bits)
{
    const std::string big = Path("big.bin");
    WriteFile(big, "");
    // truncate also lengthens a file. The length is 4294967296 + 10, and dropping the part above
    // 32 bits leaves the 10 expected next. The ull suffix matters, because 4 << 30 does not fit an
    // int.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>((4ull << 30) + 10)), 0);  // sparse: no disk used
    EXPECT_EQ(kxFileSystem::GetFileLength(K(big)), 10u);
    WriteFile(Path("small.txt"), "12345");
    EXPECT_EQ(kxFileSystem::GetFileLength(K(Path("small.txt"))), 5u);
    // A folder, an empty path and a missing file give 0 as well, so a caller cannot tell them from
    // an empty file by the length alone.
    EXPECT_EQ(kxFileSystem::GetFileLength(K(m_folder.Path().string())), 0u) << "a folder";
    EXPECT_EQ(kxFileSystem::GetFileLength(K("")), 0u);
    EXPECT_EQ(kxFileSystem::GetFileLength(K(Path("missing"))), 0u);
}

TEST_F(FileQueriesTest, ReadOnlyIsTheMissingWriteBit)
{
    const std::string file = Path(".hidden-file");
    WriteFile(file, "x");
    struct Case {
        bool readOnly;
        mode_t expectedMode;
    };
    ::chmod(file.c_str(), 0664);
    // The rounds build on each other, since each starts from the mode the last one left. From
    // 0664, setting the state clears the three write bits (0444); lifting it gives back the
    // owner's write bit alone (0644), so the group's bit from the start is not restored.
    const Case cases[] = {{true, 0444}, {false, 0644}, {true, 0444}};
    for (const Case& c : cases) {
        EXPECT_TRUE(kxFileSystem::SetReadOnly(K(file), c.readOnly));
        EXPECT_EQ(kxFileSystem::IsReadOnly(K(file)), c.readOnly);
        struct stat info {};
        ::stat(file.c_str(), &info);
        // st_mode also carries the file type; the mask keeps the permission, set-id and sticky
        // bits for the comparison.
        EXPECT_EQ(info.st_mode & 07777, c.expectedMode);
    }
    EXPECT_FALSE(kxFileSystem::SetReadOnly(K(Path("missing")), true));
    EXPECT_FALSE(kxFileSystem::IsReadOnly(K(m_folder.Path().string()))) << "folders are never read-only files";
}

TEST_F(FileQueriesTest, FileTimesByKindAndAsDosValues)
{
    const std::string file = Path("dated.txt");
    WriteFile(file, "x");
    // 2001-09-09 01:46:40 UTC last write; last access 1970-01-01 00:00:10 UTC.
    const timespec times[2] = {{10, 0}, {1000000000, 300}};
    // utimensat takes the access time first and the write time second, so times[0] is the
    // 10-second value and times[1] the 2001 one.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // The 300 ns beyond the whole second are 3 ticks of 100 ns, which shows that fractions of a
    // second survive the conversion.
    EXPECT_EQ(kxFileSystem::GetFileTimeByKind(K(file), KXFT_LAST_WRITE), FileTimeOf(1000000000) + 3);
    EXPECT_EQ(kxFileSystem::GetFileTimeByKind(K(file), KXFT_LAST_ACCESS), FileTimeOf(10));
    // utimensat cannot set a creation time, so the exact value is unknown here and the test asks
    // just for something other than 0.
    EXPECT_NE(kxFileSystem::GetFileTimeByKind(K(file), KXFT_CREATION), 0u);
    // Kinds run from 0 to 2. An unknown kind gives 0, the same answer that the loop below expects
    // for a folder under each valid kind.
    EXPECT_EQ(kxFileSystem::GetFileTimeByKind(K(file), 3), 0u);
    for (int kind = 0; kind < 3; ++kind)
        EXPECT_EQ(kxFileSystem::GetFileTimeByKind(K(m_folder.Path().string()), kind), 0u) << "folder, kind " << kind;

    std::uint16_t date = 0, time = 0;
    ASSERT_TRUE(kxFileSystem::GetFileDosDateTime(K(file), KXFT_LAST_WRITE, &date, &time));
    // A DOS date packs years since 1980 from bit 9, the month from bit 5 and the day from bit 0:
    // 21 * 512 + 9 * 32 + 9 = 11049.
    EXPECT_EQ(date, ((2001 - 1980) << 9) | (9 << 5) | 9);
    // A DOS time packs hours from bit 11, minutes from bit 5 and seconds halved: 2048 + 1472 + 20
    // = 3540 for 01:46:40.
    EXPECT_EQ(time, (1 << 11) | (46 << 5) | (40 / 2));
    EXPECT_FALSE(kxFileSystem::GetFileDosDateTime(K(file), KXFT_LAST_ACCESS, &date, &time)) << "1970 is before DOS dates";
    // Both targets are needed: a null date pointer makes the call fail even though the file and
    // its time are good.
    EXPECT_FALSE(kxFileSystem::GetFileDosDateTime(K(file), KXFT_LAST_WRITE, nullptr, &time));
    EXPECT_FALSE(kxFileSystem::GetFileDosDateTime(K(""), KXFT_LAST_WRITE, &date, &time));
}

TEST(FileTimeLimitsTest, DosDatesHoldOnly1980To2107)
{
    struct Case {
        const char* name;
        std::uint64_t fileTime;
        bool converts;
        std::uint16_t date;
        std::uint16_t time;
    };
    // The year has seven bits, so 1980 + 127 = 2107 is the last one that fits. The rows stand on
    // both sides of each limit: 315532800 is 1980-01-01 00:00:00 UTC and 4354819199 is 2107-12-31
    // 23:59:59. Seconds are stored halved, so 59 becomes 29 and reads back as 58.
    const Case cases[] = {
        {"LastSecondOf1979", FileTimeOf(315532799), false, 0, 0},
        {"FirstSecondOf1980", FileTimeOf(315532800), true, (0 << 9) | (1 << 5) | 1, 0},
        {"OddSecondsRoundDown", FileTimeOf(315532800 + 59), true, (1 << 5) | 1, (0 << 11) | (0 << 5) | 29},
        {"LastSecondOf2107", FileTimeOf(4354819199), true, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
        {"FirstSecondOf2108", FileTimeOf(4354819200), false, 0, 0},
        {"TheYear1601", 0, false, 0, 0},
        {"BeyondWhatTheSystemConverts", 0x8000000000000000ull, false, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint16_t date = 0, time = 0;
        EXPECT_EQ(kxFileSystem::FileTimeToDosDateTime(c.fileTime, &date, &time), c.converts) << c.name;
        // For a refused time the return value is the whole result; what the two targets then hold
        // is left open.
        if (c.converts) {
            EXPECT_EQ(date, c.date) << c.name;
            EXPECT_EQ(time, c.time) << c.name;
        }
    }
    const std::uint64_t now = kxFileSystem::GetCurrentFileTime(true);
    // 1700000000 falls in November 2023. It serves as a lower bound, so the test relies on the
    // machine's clock being later than that.
    EXPECT_GT(now, FileTimeOf(1700000000));
    std::uint16_t date = 0, time = 0;
    kxFileSystem::GetCurrentDosDateTime(&date, &time, true);
    EXPECT_GE(date >> 9, 2023 - 1980);
    kxFileSystem::GetCurrentDosDateTime(nullptr, &time, false);  // no target: nothing to do
}

TEST_F(FileQueriesTest, DiskFiguresAndNetworkDrives)
{
    const std::string folder = m_folder.Path().string();
    struct Case {
        std::string path;
        bool known;
    };
    // A path has to exist to have figures. The drive spellings name nothing on this system and
    // count as unknown, like the empty path and the missing folder.
    const Case cases[] = {{folder, true}, {folder + "/", true}, {"/", true}, {"C", false}, {"C:\\", false}, {"", false},
                          {folder + "/missing", false}};
    for (const Case& c : cases) {
        const std::uint64_t size = kxFileSystem::GetDiskSize(K(c.path));
        const std::uint64_t free = kxFileSystem::GetDiskFreeBytes(K(c.path));
        EXPECT_EQ(size > 0, c.known) << c.path;
        // For an unknown path the size is 0, so this line also forces the free bytes to be 0.
        EXPECT_LE(free, size) << c.path;
    }
    EXPECT_FALSE(kxFileSystem::IsNetworkDrive(K("")));
    EXPECT_FALSE(kxFileSystem::IsNetworkDrive(K("C")));
    EXPECT_FALSE(kxFileSystem::IsNetworkDrive(K("/")));
    EXPECT_FALSE(kxFileSystem::IsNetworkDrive(K(folder))) << "no root of a drive";
}

// A minimal image: the MZ stub pointing at "PE\0\0", a file header and an optional-header magic.
std::string PortableExecutable(std::uint32_t peOffset, std::uint16_t magic, std::size_t length)
{
    // At least 64 bytes, so the four bytes at 0x3C (60 to 63) lie inside the image whatever length
    // is asked for.
    std::string image(std::max<std::size_t>(length, 64), '\0');
    image[0] = 'M';
    image[1] = 'Z';
    std::memcpy(&image[0x3C], &peOffset, 4);
    // The part written here is 26 bytes: signature 4, file header 20, magic 2. At 0x80 that ends
    // at byte 154 and fits into 512. At 0x7FFFFFF0 the sum is still within 32 bits but far beyond
    // the image, so just the pointer is written and it leads past the end.
    if (peOffset + 26 <= image.size()) {
        std::memcpy(&image[peOffset], "PE\0\0", 4);
        const std::uint16_t optionalSize = 224;
        // The optional header's size sits 16 bytes into the file header, which follows the 4-byte
        // signature: 4 + 16 = 20.
        std::memcpy(&image[peOffset + 20], &optionalSize, 2);
        std::memcpy(&image[peOffset + 24], &magic, 2);
    }
    return image;
}

TEST_F(FileQueriesTest, ExecutableFormatCheck)
{
    const std::string formatMessage =
        " is not a valid Win32 application file format (not in correct \"Portable Executable\" format).";
    struct Case {
        const char* name;
        std::string content;
        bool passes;
    };
    // The extension decides whether the content matters: .exe and .dll, in either case, must hold
    // the headers, while other names pass with any content, even none. 0x10B marks a 32-bit image
    // and 0x20B a 64-bit one.
    const Case cases[] = {
        {"good.exe", PortableExecutable(0x80, 0x10B, 512), true},
        {"good64.DLL", PortableExecutable(0x80, 0x20B, 512), true},
        {"text.dll", "just some text, long enough to hold a DOS header...........................", false},
        {"pointer-past-end.exe", PortableExecutable(0x7FFFFFF0, 0x10B, 128), false},
        {"wrong-magic.exe", PortableExecutable(0x80, 0x1234, 512), false},
        {"short.exe", "MZ", false},
        {"notes.txt", "anything", true},
        {"picture.bmp", "", true},
        {"no-extension", "MZ", true},
    };
    for (const Case& c : cases) {
        const std::string path = Path(c.name);
        WriteFile(path, c.content);
        // A failure is reported by exception, so the inner check on the return value counts just
        // for the passing rows. No exception gives nullopt, which is what those rows expect.
        const auto message = ThrownMessage([&] { EXPECT_TRUE(kxFileSystem::CheckExecutableFormat(K(path))); });
        EXPECT_EQ(message, c.passes ? std::nullopt : std::optional<std::string>(path + formatMessage)) << c.name;
    }
    // An empty name and a missing file have their own texts, so they are told apart from a file in
    // the wrong format.
    EXPECT_EQ(ThrownMessage([&] { kxFileSystem::CheckExecutableFormat(K("")); }), "Filename cannot be empty.");
    EXPECT_EQ(ThrownMessage([&] { kxFileSystem::CheckExecutableFormat(K(Path("gone.exe"))); }),
              "Cannot find file (" + Path("gone.exe") + ").");
}

}  // namespace
