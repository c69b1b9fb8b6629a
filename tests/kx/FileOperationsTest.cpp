// kxFileSystem's operations on a temporary folder: copy keeping mode and times, renames that never
// replace or leave the folder, read-only files that stop removal, emptying that never follows a
// symlink out of the tree, its depth limit, folder paths, and the XDG trash, at home and at the top
// of another file system.
#include "kx/kxFileSystem.h"

#include "tests/kx/KxFileTestSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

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
    // Access time first, then modification time. Both lie far in the past, so a copy stamped with
    // the current time would be noticed.
    const timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ::utimensat(AT_FDCWD, source.c_str(), times, 0);

    const std::string copy = Path("copy.txt");
    EXPECT_TRUE(kxFileSystem::CopyFileTo(K(source), K(copy), false));
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    // The mask keeps the permission bits with set-id and sticky bits and drops the file type,
    // which st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(ReadFile(copy), "content");

    // Source and copy now differ, so the content of the copy tells whether a later call overwrote
    // it.
    WriteFile(source, "newer");
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        bool overwrite;
        bool result;
        // What copy.txt must hold after the row. The rows build on each other: the second changes
        // it to "newer", and the failing rows after it must leave that in place, even when
        // overwriting was allowed.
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
    // Only source.txt and copy.txt may remain; a third entry would be a leftover from one of the
    // copies, failed or not.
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
    // The rows share a.txt, so the one rename that succeeds has to be last. An existing file and
    // an existing folder are both refused as targets, and a backslash counts as a separator
    // although Linux would allow it in a name.
    const Case cases[] = {{"b.txt", false}, {"../out.txt", false}, {"sub/in.txt", false}, {"x\\y", false},
                          {"..", false}, {"", false}, {"sub", false}, {"c.txt", true}};
    for (const Case& c : cases)
        EXPECT_EQ(kxFileSystem::RenameFile(K(Path("a.txt")), K(c.newName)), c.result) << c.newName;
    EXPECT_EQ(ReadFile(Path("b.txt")), "b");
    EXPECT_EQ(ReadFile(Path("c.txt")), "a");
    EXPECT_FALSE(fs::exists(Path("a.txt")));
    // Looks where "../out.txt" would have landed, in case the file was moved in spite of the
    // refusal.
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
    // Linux itself would allow this: unlinking depends on the rights to the folder, not on the
    // file's mode. The refusal therefore has to come from kxFileSystem's own check.
    EXPECT_FALSE(kxFileSystem::RemoveFile(K(folder + "/deeper/locked.txt")));
    // The read-only file lies two levels down, so the check has to cover the tree and not just the
    // folder named.
    EXPECT_FALSE(kxFileSystem::RemoveFolder(K(folder), false));
    EXPECT_EQ(ReadFile(folder + "/deeper/locked.txt"), "keep");

    EXPECT_TRUE(kxFileSystem::SetReadOnly(K(folder + "/deeper/locked.txt"), false));
    EXPECT_FALSE(kxFileSystem::IsReadOnly(K(folder + "/deeper/locked.txt")));
    // The same call as before now succeeds, which shows that the mode of that one file was the
    // only obstacle.
    EXPECT_TRUE(kxFileSystem::RemoveFolder(K(folder), false));
    EXPECT_FALSE(fs::exists(folder));
    // An empty path must fail and not be taken for the current folder.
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
    // Links are planted at the top, one level down and to a single file. Following any of them
    // would reach precious.txt, while unlinking removes only the link itself.
    fs::create_directory_symlink(outside, folder + "/link-to-outside");
    fs::create_directory_symlink(outside, folder + "/sub/nested-link");
    fs::create_symlink(outside + "/precious.txt", folder + "/file-link");

    EXPECT_TRUE(kxFileSystem::EmptyFolder(K(folder)));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(ReadFile(outside + "/precious.txt"), "survives");

    fs::create_directory_symlink(outside, Path("top-link"));
    EXPECT_FALSE(kxFileSystem::EmptyFolder(K(Path("top-link")))) << "the folder named must itself be one";
    // A link given as the argument is refused by both operations, unlike a link found inside the
    // tree, which is simply unlinked.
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
    // Goes down by descriptor: each level is made and opened relative to its parent, which is then
    // closed unless it is fd, closed at the end. After the loop, current is the 130th folder below
    // deep.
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
    // Asks through the descriptor still open on the deepest folder, so the answer does not depend
    // on the path above it.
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
    // The order matters: the second row makes a/b/c, the third adds d below it, and the fourth
    // repeats the second and now fails because nothing is left to create.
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
    // Points the home trash into the test's own folder, so the user's real trash stays out of it.
    // It lies on the same file system as the folders removed.
    const ScopedEnvironment dataHome("XDG_DATA_HOME", data);
    // Two rounds remove a folder of the same path, so the second meets the first in the trash and
    // is stored as "old stuff.2".
    for (int round = 1; round <= 2; ++round) {
        fs::create_directories(Path("old stuff/inner"));
        WriteFile(Path("old stuff/inner/x.txt"), "x");
        EXPECT_TRUE(kxFileSystem::RemoveFolder(K(Path("old stuff")), true)) << "round " << round;
        EXPECT_FALSE(fs::exists(Path("old stuff")));
    }
    EXPECT_EQ(ReadFile(data + "/Trash/files/old stuff/inner/x.txt"), "x");
    EXPECT_EQ(ReadFile(data + "/Trash/files/old stuff.2/inner/x.txt"), "x") << "renamed on collision";
    const std::string info = ReadFile(data + "/Trash/info/old stuff.trashinfo");
    // The home trash records the absolute path, percent-encoded: the space becomes %20 while the
    // slashes stay. The date changes with each run, so the comparison stops before it.
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + m_folder.Path().string() + "/old%20stuff\nDeletionDate=")) << info;
    EXPECT_FALSE(kxFileSystem::RemoveFolder(K(Path("missing")), true));
    // A removal that fails must not leave an info file that describes an entry the trash does not
    // have.
    EXPECT_FALSE(fs::exists(data + "/Trash/info/missing.trashinfo"));

    // Every name the trash would try is taken: the folder stays where it is.
    WriteFile(data + "/Trash/info/crowded.trashinfo", "");
    // Together with crowded.trashinfo this takes the plain name and the suffixes 2 to 1000.
    // Nothing is put under files, so the info file alone is what reserves a name.
    for (int n = 2; n <= 1000; ++n)
        WriteFile(data + "/Trash/info/crowded." + std::to_string(n) + ".trashinfo", "");
    fs::create_directory(Path("crowded"));
    EXPECT_FALSE(kxFileSystem::RemoveFolder(K(Path("crowded")), true));
    EXPECT_TRUE(fs::is_directory(Path("crowded")));
}

// Runs `scenario` on a thread of its own that sees a fresh tmpfs at `mountPoint`: a second file
// system, so that the trash at its top is used. The mount lives in the thread's private mount
// namespace and goes away with it. Empty when the scenario ran, else why it could not.
std::string OnFileSystemOfItsOwn(const std::string& mountPoint, const std::function<void()>& scenario)
{
    std::string reason;
    // unshare changes the mount namespace of the calling thread only, so the rest of the test
    // program keeps its view. The lambda may write to reason without a lock, because it is read
    // only after the join.
    std::thread thread([&] {
        if (::unshare(CLONE_NEWNS) != 0) {
            // errno is kept per thread, so it has to be turned into text here and not after the
            // join.
            reason = std::string("no private mount namespace: ") + std::strerror(errno);
            return;
        }
        // Private first, so that the mount below never reaches the machine's own namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("kx_trash", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0) {
            reason = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        scenario();
    });
    thread.join();
    return reason;
}

struct TopTrashCase {
    const char* name;
    // Puts something at the trash's path before the removal. The decoy is a folder that the link
    // case points to; the other cases ignore it.
    std::function<void(const std::string& trash, const std::string& decoy)> plant;  // at $top/.Trash-$uid
    bool moved;
};

// Each refused entry breaks one rule: owner, being a real folder, mode, or being a folder at all.
// The last two rows show that a missing trash is made and a proper one is used.
const TopTrashCase kTopTrashCases[] = {
    {"OfAnotherUser",
     [](const std::string& trash, const std::string&) {
         ASSERT_EQ(::mkdir(trash.c_str(), 0700), 0);
         // The test runs as root, so any other user id makes the folder foreign. Its mode stays
         // 0700, which leaves the owner as the only reason to refuse it.
         ASSERT_EQ(::chown(trash.c_str(), 4242, 4242), 0);
     },
     false},
    {"LinkToAFolderOfOurs",
     [](const std::string& trash, const std::string& decoy) { ASSERT_EQ(::symlink(decoy.c_str(), trash.c_str()), 0); },
     false},
    {"OpenToOthers",
     [](const std::string& trash, const std::string&) {
         ASSERT_EQ(::mkdir(trash.c_str(), 0700), 0);
         // A separate chmod is needed, since the umask would take bits away from a mode given to
         // mkdir.
         ASSERT_EQ(::chmod(trash.c_str(), 0777), 0);
     },
     false},
    {"FileInItsPlace", [](const std::string& trash, const std::string&) { WriteFile(trash, ""); }, false},
    {"NoneYet", [](const std::string&, const std::string&) {}, true},
    {"OursAlready", [](const std::string& trash, const std::string&) { ASSERT_EQ(::mkdir(trash.c_str(), 0700), 0); }, true},
};

// googletest finds this by argument lookup and prints the case's name; otherwise it would show the
// raw bytes of the struct.
void PrintTo(const TopTrashCase& c, std::ostream* os) { *os << c.name; }

class TopTrashTest : public FileOperationsTest, public testing::WithParamInterface<TopTrashCase> {};

// Outside the home file system the trash is "$top/.Trash-$uid", and only a real folder of ours with
// mode 0700 is one: whatever another user, or a link, put in its place receives nothing.
TEST_P(TopTrashTest, OnlyOurOwnPrivateFolderReceivesTheEntry)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second file system and a folder of another user need root to make";
    const TopTrashCase& c = GetParam();
    const std::string top = Path("top");
    fs::create_directory(top);
    // Stays outside the mount point, so the home trash and the folder to be removed are on
    // different file systems.
    fs::create_directory(Path("data"));
    const ScopedEnvironment dataHome("XDG_DATA_HOME", Path("data"));
    const std::string reason = OnFileSystemOfItsOwn(top, [&] {
        const std::string trash = top + "/.Trash-" + std::to_string(::getuid());
        const std::string decoy = top + "/decoy";
        fs::create_directories(top + "/deleted/inner");
        WriteFile(top + "/deleted/inner/x.txt", "x");
        // Made with the right owner and mode, so that in the link case only the link itself can be
        // the reason for a refusal.
        ASSERT_EQ(::mkdir(decoy.c_str(), 0700), 0);
        c.plant(trash, decoy);

        EXPECT_EQ(kxFileSystem::RemoveFolder(K(top + "/deleted"), true), c.moved);
        EXPECT_TRUE(fs::is_empty(decoy)) << "nothing reaches the folder a link points to";
        EXPECT_FALSE(fs::exists(Path("data/Trash/files/deleted"))) << "the home trash is on another file system";
        if (!c.moved) {
            EXPECT_EQ(ReadFile(top + "/deleted/inner/x.txt"), "x");
            // symlink_status does not follow a link, so this looks only into real folders, those
            // of another user or open to others. The link case is covered by the decoy check
            // above.
            if (fs::is_directory(fs::symlink_status(trash))) {
                EXPECT_TRUE(fs::is_empty(trash)) << "nothing is made inside a refused trash";
            }
            return;
        }
        struct stat info {};
        // lstat and not stat, so that a link to a suitable folder could not pass for the folder
        // itself.
        ASSERT_EQ(::lstat(trash.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_FALSE(fs::exists(top + "/deleted"));
        EXPECT_EQ(ReadFile(trash + "/files/deleted/inner/x.txt"), "x");
        // Here the path is relative to the top of the file system, "deleted" and not the full path
        // as in the home trash, so it holds wherever that file system is mounted.
        EXPECT_TRUE(ReadFile(trash + "/info/deleted.trashinfo").starts_with("[Trash Info]\nPath=deleted\nDeletionDate="));
    });
    // Even root may be denied a mount, for instance in a container; the test then counts as
    // skipped and not as failed.
    if (!reason.empty())
        GTEST_SKIP() << reason;
}

INSTANTIATE_TEST_SUITE_P(Cases, TopTrashTest, testing::ValuesIn(kTopTrashCases),
                         [](const testing::TestParamInfo<TopTrashCase>& info) { return std::string(info.param.name); });

}  // namespace
