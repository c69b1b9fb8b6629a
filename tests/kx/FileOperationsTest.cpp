// kxFileSystem's operations on a temporary folder: copy keeping mode and times, renames that never
// replace or leave the folder, read-only files that stop removal, emptying that never follows a
// symlink out of the tree, its depth limit, folder paths, and the XDG trash.
#include "kx/kxFileSystem.h"

#include "tests/kx/KxFileTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kx_test::ReadFile;
using kx_test::ScopedEnvironment;
using kx_test::TempFolder;
using kx_test::WriteFile;

using FileOperationsTest = kx_test::FolderTest;

TEST_F(FileOperationsTest, CopyKeepsModeAndTimesAndRespectsOverwrite)
{
    const std::string source = Path("source.txt");
    WriteFile(source, "content");
    ::chmod(source.c_str(), 0640);
    const timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ::utimensat(AT_FDCWD, source.c_str(), times, 0);

    const std::string copy = Path("copy.txt");
    EXPECT_TRUE(kxFileSystem::CopyFileTo(K(source), K(copy), false));
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(ReadFile(copy), "content");

    WriteFile(source, "newer");
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        bool overwrite;
        bool result;
        std::string copyAfter;
    };
    const Case cases[] = {
        {"ExistingWithoutOverwrite", source, copy, false, false, "content"},
        {"ExistingWithOverwrite", source, copy, true, true, "newer"},
        {"OntoItself", copy, copy, true, false, "newer"},
        {"MissingSource", Path("none"), copy, true, false, "newer"},
        {"FolderAsSource", m_folder.Path().string(), copy, true, false, "newer"},
        {"DriveDestination", source, "C:\\copy.txt", true, false, "newer"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kxFileSystem::CopyFileTo(K(c.from), K(c.to), c.overwrite), c.result) << c.name;
        EXPECT_EQ(ReadFile(copy), c.copyAfter) << c.name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.Path()), fs::directory_iterator()), 2) << "no temporary left";
}

TEST_F(FileOperationsTest, RenameNeverReplacesNorLeavesTheFolder)
{
    WriteFile(Path("a.txt"), "a");
    WriteFile(Path("b.txt"), "b");
    fs::create_directory(Path("sub"));
    struct Case {
        const char* newName;
        bool result;
    };
    const Case cases[] = {{"b.txt", false}, {"../out.txt", false}, {"sub/in.txt", false}, {"x\\y", false},
                          {"..", false}, {"", false}, {"sub", false}, {"c.txt", true}};
    for (const Case& c : cases)
        EXPECT_EQ(kxFileSystem::RenameFile(K(Path("a.txt")), K(c.newName)), c.result) << c.newName;
    EXPECT_EQ(ReadFile(Path("b.txt")), "b");
    EXPECT_EQ(ReadFile(Path("c.txt")), "a");
    EXPECT_FALSE(fs::exists(Path("a.txt")));
    EXPECT_FALSE(fs::exists(m_folder.Path().parent_path() / "out.txt"));
    EXPECT_FALSE(kxFileSystem::RenameFile(K(Path("none.txt")), K("d.txt")));
}

TEST_F(FileOperationsTest, ReadOnlyFilesStopRemoval)
{
    const std::string folder = Path("tree");
    fs::create_directories(folder + "/deeper");
    WriteFile(folder + "/deeper/locked.txt", "keep");
    ::chmod((folder + "/deeper/locked.txt").c_str(), 0444);
    EXPECT_TRUE(kxFileSystem::IsReadOnly(K(folder + "/deeper/locked.txt")));
    EXPECT_FALSE(kxFileSystem::RemoveFile(K(folder + "/deeper/locked.txt")));
    EXPECT_FALSE(kxFileSystem::RemoveFolder(K(folder), false));
    EXPECT_EQ(ReadFile(folder + "/deeper/locked.txt"), "keep");

    EXPECT_TRUE(kxFileSystem::SetReadOnly(K(folder + "/deeper/locked.txt"), false));
    EXPECT_FALSE(kxFileSystem::IsReadOnly(K(folder + "/deeper/locked.txt")));
    EXPECT_TRUE(kxFileSystem::RemoveFolder(K(folder), false));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(kxFileSystem::RemoveFolder(K(""), false));
}

TEST_F(FileOperationsTest, EmptyFolderUnlinksSymlinksAndNeverFollowsThem)
{
    const std::string outside = Path("outside");
    fs::create_directory(outside);
    WriteFile(outside + "/precious.txt", "survives");
    const std::string folder = Path("emptied");
    fs::create_directories(folder + "/sub/subsub");
    WriteFile(folder + "/sub/subsub/f.txt", "x");
    WriteFile(folder + "/.hidden", "x");
    fs::create_directory_symlink(outside, folder + "/link-to-outside");
    fs::create_directory_symlink(outside, folder + "/sub/nested-link");
    fs::create_symlink(outside + "/precious.txt", folder + "/file-link");

    EXPECT_TRUE(kxFileSystem::EmptyFolder(K(folder)));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(ReadFile(outside + "/precious.txt"), "survives");

    fs::create_directory_symlink(outside, Path("top-link"));
    EXPECT_FALSE(kxFileSystem::EmptyFolder(K(Path("top-link")))) << "the folder named must itself be one";
    EXPECT_FALSE(kxFileSystem::RemoveFolder(K(Path("top-link")), false));
    EXPECT_EQ(ReadFile(outside + "/precious.txt"), "survives");
    EXPECT_TRUE(kxFileSystem::EmptyFolder(K(folder))) << "an already empty folder";
    EXPECT_FALSE(kxFileSystem::EmptyFolder(K(Path("missing"))));
}

TEST_F(FileOperationsTest, EmptyFolderStopsBeyondItsDepthLimit)
{
    // 130 levels below the folder: deeper than the walk goes, so it stops with nothing of the
    // deepest level lost and reports failure.
    std::string deep = Path("deep");
    fs::create_directory(deep);
    const int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    int current = fd;
    for (int i = 0; i < 130; ++i) {
        ASSERT_EQ(::mkdirat(current, "d", 0700), 0);
        const int next = ::openat(current, "d", O_RDONLY | O_DIRECTORY);
        if (current != fd)
            ::close(current);
        current = next;
    }
    const int marker = ::openat(current, "bottom.txt", O_WRONLY | O_CREAT, 0600);
    ::close(marker);
    EXPECT_EQ(::faccessat(current, "bottom.txt", F_OK, 0), 0);
    EXPECT_FALSE(kxFileSystem::EmptyFolder(K(deep)));
    EXPECT_EQ(::faccessat(current, "bottom.txt", F_OK, 0), 0) << "nothing beyond the limit was touched";
    ::close(current);
    ::close(fd);
}

TEST_F(FileOperationsTest, CreateFolderPaths)
{
    fs::create_directory(Path("a"));
    struct Case {
        std::string path;
        bool result;
    };
    const Case cases[] = {
        {Path("a"), false},                 // exists: nothing created
        {Path("a/b/c"), true},              // absolute Linux path, two new levels
        {Path("a\\b\\c\\d"), true},         // backslashes too
        {Path("a/b/c"), false},
        {"C:\\kx\\x", false},               // a drive cannot be created here
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kxFileSystem::CreateFolderPath(K(c.path)), c.result) << c.path;
    EXPECT_TRUE(fs::is_directory(Path("a/b/c/d")));
    WriteFile(Path("file"), "x");
    EXPECT_FALSE(kxFileSystem::CreateFolderPath(K(Path("file/x")))) << "a file in the way";
}

TEST_F(FileOperationsTest, RecycleBinIsTheXdgTrash)
{
    const std::string data = Path("data");
    fs::create_directory(data);
    const ScopedEnvironment dataHome("XDG_DATA_HOME", data);
    for (int round = 1; round <= 2; ++round) {
        fs::create_directories(Path("old stuff/inner"));
        WriteFile(Path("old stuff/inner/x.txt"), "x");
        EXPECT_TRUE(kxFileSystem::RemoveFolder(K(Path("old stuff")), true)) << "round " << round;
        EXPECT_FALSE(fs::exists(Path("old stuff")));
    }
    EXPECT_EQ(ReadFile(data + "/Trash/files/old stuff/inner/x.txt"), "x");
    EXPECT_EQ(ReadFile(data + "/Trash/files/old stuff.2/inner/x.txt"), "x") << "renamed on collision";
    const std::string info = ReadFile(data + "/Trash/info/old stuff.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + m_folder.Path().string() + "/old%20stuff\nDeletionDate=")) << info;
    EXPECT_FALSE(kxFileSystem::RemoveFolder(K(Path("missing")), true));
    EXPECT_FALSE(fs::exists(data + "/Trash/info/missing.trashinfo"));

    // Every name the trash would try is taken: the folder stays where it is.
    WriteFile(data + "/Trash/info/crowded.trashinfo", "");
    for (int n = 2; n <= 1000; ++n)
        WriteFile(data + "/Trash/info/crowded." + std::to_string(n) + ".trashinfo", "");
    fs::create_directory(Path("crowded"));
    EXPECT_FALSE(kxFileSystem::RemoveFolder(K(Path("crowded")), true));
    EXPECT_TRUE(fs::is_directory(Path("crowded")));
}

}  // namespace
