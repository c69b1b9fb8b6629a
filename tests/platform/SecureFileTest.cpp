// Tests of the secret-file helpers: the atomic replace (private from creation, nothing changed or
// left behind by a failed write), the bounded read (exact limit, longer files and links refused)
// and the trusted-path check (owners, modes and links of the path and every folder above it).
#include "platform/SecureFile.h"

#include "tests/core/CoreTestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::ReadFileBounded;
using platform::WriteFileAtomically;

void PutFile(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry under a folder with its content (or its kind), to show that nothing changed.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries[fs::relative(entry.path(), folder).string()] =
            entry.is_regular_file() ? FileText(entry.path()) : std::string("<folder>");
    return entries;
}

unsigned ModeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A fresh folder per test, removed afterwards.
class SecureFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "secure-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
};

// ---- atomic replace ----

TEST_F(SecureFileTest, ReplacedFileIsPrivateEvenWithAnOpenUmask)
{
    // Nothing narrows the mode after creation, so with no umask the final mode is the mode the
    // file was created with.
    const mode_t oldMask = ::umask(0);
    const fs::path path = m_folder / "secret.pem";
    PutFile(path, "old content that is longer than the new one");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    const std::string bytes("new\0secret", 10);  // the length is the view's, not up to a NUL

    const int result = WriteFileAtomically(path, bytes);
    ::umask(oldMask);

    ASSERT_EQ(result, 0);
    EXPECT_EQ(FileText(path), bytes);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), {}), 1) << "a temporary file is left";
}

TEST_F(SecureFileTest, EmptyContentMakesAnEmptyFile)
{
    const fs::path path = m_folder / "params.dat";
    PutFile(path, "old");
    ASSERT_EQ(WriteFileAtomically(path, ""), 0);
    EXPECT_EQ(FileText(path), "");
    EXPECT_EQ(ModeOf(path), 0600u);
}

// Each case breaks the target in its own way (root ignores permissions, so none relies on them)
// and returns the path to write and the function that undoes the breakage.
struct BrokenTargetCase {
    const char* name;
    int expectedError;
    std::function<fs::path(const fs::path& folder, std::function<void()>& repair)> breakIt;
};

void PrintTo(const BrokenTargetCase& c, std::ostream* os)
{
    *os << c.name;
}

fs::path UnderAFileSizeLimit(const fs::path& folder, std::function<void()>& repair)
{
    PutFile(folder / "secret", "the old secret");
    repair = core_test::LimitFileSize(16);
    return folder / "secret";
}

fs::path InsideAFile(const fs::path& folder, std::function<void()>&)
{
    PutFile(folder / "plain", "x");
    return folder / "plain" / "secret";
}

fs::path OverAFolder(const fs::path& folder, std::function<void()>&)
{
    fs::create_directory(folder / "sub");
    PutFile(folder / "sub" / "inside", "x");
    return folder / "sub";
}

fs::path InAMissingFolder(const fs::path& folder, std::function<void()>&)
{
    PutFile(folder / "secret", "the old secret");
    return folder / "missing" / "secret";
}

class FailedWriteTest : public SecureFileTest, public testing::WithParamInterface<BrokenTargetCase> {};

TEST_P(FailedWriteTest, LeavesTheFolderExactlyAsItWas)
{
    std::function<void()> repair = [] {};
    const fs::path path = GetParam().breakIt(m_folder, repair);
    const auto before = Snapshot(m_folder);

    const int result = WriteFileAtomically(path, std::string(256, 'N'));
    repair();

    EXPECT_EQ(result, GetParam().expectedError);
    EXPECT_EQ(Snapshot(m_folder), before);  // old file untouched, no temporary file left
}

INSTANTIATE_TEST_SUITE_P(Targets, FailedWriteTest,
                         testing::Values(BrokenTargetCase{"FileSizeLimit", EFBIG, UnderAFileSizeLimit},
                                         BrokenTargetCase{"FolderIsAFile", ENOTDIR, InsideAFile},
                                         BrokenTargetCase{"TargetIsAFolder", EISDIR, OverAFolder},
                                         BrokenTargetCase{"FolderIsMissing", ENOENT, InAMissingFolder}),
                         [](const testing::TestParamInfo<BrokenTargetCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- bounded read ----

struct BoundedReadCase {
    const char* name;
    std::size_t maxBytes;
    int expectedError;
    std::string expectedText;
    std::function<fs::path(const fs::path& folder)> makeFile;
};

fs::path FileWith(const fs::path& folder, const std::string& content)
{
    PutFile(folder / "file", content);
    return folder / "file";
}

TEST_F(SecureFileTest, BoundedReadTakesUpToTheLimitAndRefusesMore)
{
    const std::string atLimit(100000, 'k');  // well past any single read's chunk
    const std::string withNul("a\0b", 3);
    const std::vector<BoundedReadCase> cases = {
        {"exactly the limit", atLimit.size(), 0, atLimit,
         [&](const fs::path& folder) { return FileWith(folder, atLimit); }},
        {"one byte over", atLimit.size() - 1, EFBIG, "",
         [&](const fs::path& folder) { return FileWith(folder, atLimit); }},
        {"small file, small limit", 3, 0, withNul, [&](const fs::path& folder) { return FileWith(folder, withNul); }},
        {"empty file", 3, 0, "", [](const fs::path& folder) { return FileWith(folder, ""); }},
        {"zero limit refuses one byte", 0, EFBIG, "", [](const fs::path& folder) { return FileWith(folder, "x"); }},
        {"missing file", 500, ENOENT, "", [](const fs::path& folder) { return folder / "none"; }},
        {"a folder", 500, EISDIR, "", [](const fs::path& folder) { return folder; }},
        {"inside a file", 500, ENOTDIR, "",
         [](const fs::path& folder) { return FileWith(folder, "x") / "inner"; }},
    };
    for (const BoundedReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = c.makeFile(m_folder);
        std::string out = "stale text from an earlier read";
        EXPECT_EQ(ReadFileBounded(path, c.maxBytes, out), c.expectedError);
        EXPECT_EQ(out, c.expectedText);
        fs::remove(m_folder / "file");
    }
}

TEST_F(SecureFileTest, WrittenBytesReadBackUnchanged)
{
    std::string bytes;
    for (int i = 0; i < 70000; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    const fs::path path = m_folder / "container.pem";
    ASSERT_EQ(WriteFileAtomically(path, bytes), 0);
    std::string out;
    ASSERT_EQ(ReadFileBounded(path, bytes.size(), out), 0);
    EXPECT_EQ(out, bytes);
}

}  // namespace

namespace {

// ---- trusted paths ----

using platform::CheckTrustedPath;
using platform::LastLink;
using platform::PathKind;
using platform::PathTrust;

constexpr uid_t kOtherUid = 65534;  // "nobody": neither root nor the test's own user

struct TrustCase {
    const char* name;
    PathKind kind;
    LastLink lastLink;
    int expectedError;
    std::string expectedReason;  // "{}" stands for the test's folder
    bool asRootOnly;             // makes files of another user
    std::function<fs::path(const fs::path& folder)> make;
};

void PrintTo(const TrustCase& c, std::ostream* os)
{
    *os << c.name;
}

fs::path OwnFile(const fs::path& folder, const std::string& name = "own", unsigned mode = 0600)
{
    PutFile(folder / name, "x");
    ::chmod((folder / name).c_str(), mode);
    return folder / name;
}

fs::path OwnFolder(const fs::path& folder, const std::string& name, unsigned mode)
{
    fs::create_directory(folder / name);
    ::chmod((folder / name).c_str(), mode);
    return folder / name;
}

fs::path Link(const fs::path& folder, const std::string& name, const fs::path& target)
{
    fs::create_symlink(target, folder / name);
    return folder / name;
}

fs::path OthersFile(const fs::path& folder)
{
    const fs::path file = OwnFile(folder);
    EXPECT_EQ(::chown(file.c_str(), kOtherUid, kOtherUid), 0);
    return file;
}

fs::path FileInOthersFolder(const fs::path& folder, unsigned mode)
{
    const fs::path sub = OwnFolder(folder, "sub", mode);
    EXPECT_EQ(::chown(sub.c_str(), kOtherUid, kOtherUid), 0);
    return OwnFile(sub);
}

class TrustedPathTest : public SecureFileTest, public testing::WithParamInterface<TrustCase> {};

TEST_P(TrustedPathTest, JudgesThePathAndEveryFolderAboveIt)
{
    const TrustCase& c = GetParam();
    if (c.asRootOnly && ::geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    const fs::path path = c.make(m_folder);
    const PathTrust trust = CheckTrustedPath(path, c.kind, c.lastLink);
    EXPECT_EQ(trust.error, c.expectedError) << trust.reason;
    std::string reason = c.expectedReason;
    if (const auto at = reason.find("{}"); at != std::string::npos)
        reason.replace(at, 2, m_folder.string());
    EXPECT_EQ(trust.reason.substr(0, reason.size()), reason);
}

const TrustCase kTrustCases[] = {
    {"OwnFileInOwnFolder", PathKind::File, LastLink::Refuse, 0, "", false, [](const fs::path& f) { return OwnFile(f); }},
    {"OwnFolder", PathKind::Folder, LastLink::Refuse, 0, "", false, [](const fs::path& f) { return f; }},
    {"RelativeToTheWorkingFolder", PathKind::File, LastLink::Refuse, 0, "", false,
     [](const fs::path& f) { return fs::relative(OwnFile(f), fs::current_path()); }},
    {"MissingFile", PathKind::File, LastLink::Refuse, ENOENT, "it does not exist", false,
     [](const fs::path& f) { return f / "none"; }},
    {"MissingFolder", PathKind::File, LastLink::Refuse, ENOENT, "folder '{}/none' does not exist", false,
     [](const fs::path& f) { return f / "none" / "file"; }},
    {"FileWritableByAll", PathKind::File, LastLink::Refuse, EPERM, "it can be written by all users", false,
     [](const fs::path& f) { return OwnFile(f, "own", 0666); }},
    {"FileWritableBySharedGroup", PathKind::File, LastLink::Refuse, EPERM, "it can be written by group 65534", true,
     [](const fs::path& f) {
         const fs::path file = OwnFile(f, "own", 0620);
         EXPECT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), kOtherUid), 0);
         ::chmod(file.c_str(), 0620);
         return file;
     }},
    {"FolderWritableByAll", PathKind::File, LastLink::Refuse, EPERM, "folder '{}/sub' can be written by all users",
     false, [](const fs::path& f) { return OwnFile(OwnFolder(f, "sub", 0777)); }},
    {"FolderKindWritableByAll", PathKind::Folder, LastLink::Refuse, EPERM, "it can be written by all users", false,
     [](const fs::path& f) { return OwnFolder(f, "sub", 0777); }},
    {"StickySharedFolderLikeTmp", PathKind::File, LastLink::Refuse, 0, "", false,
     [](const fs::path& f) { return OwnFile(OwnFolder(f, "shared", 01777)); }},
    {"LinkRefusedAsTheLastName", PathKind::File, LastLink::Refuse, ELOOP, "it is a symbolic link", false,
     [](const fs::path& f) { return Link(f, "link", OwnFile(f)); }},
    {"LinkFollowedToAnOwnFile", PathKind::File, LastLink::Follow, 0, "", false,
     [](const fs::path& f) {
         OwnFile(f);
         return Link(f, "link", "own");
     }},
    {"LinkIntoAFolderWritableByAll", PathKind::File, LastLink::Follow, EPERM,
     "folder '{}/sub' can be written by all users", false,
     [](const fs::path& f) { return Link(f, "link", OwnFile(OwnFolder(f, "sub", 0777))); }},
    {"LinkedFolderOnTheWay", PathKind::File, LastLink::Refuse, EPERM, "folder '{}/sub' can be written by all users",
     false,
     [](const fs::path& f) {
         OwnFile(OwnFolder(f, "sub", 0777));
         return Link(f, "linked", "sub") / "own";
     }},
    {"LinkInAFolderWritableByAll", PathKind::File, LastLink::Follow, EPERM,
     "folder '{}/sub' can be written by all users", false,
     [](const fs::path& f) { return Link(OwnFolder(f, "sub", 0777), "link", OwnFile(f)); }},
    {"FifoIsNotARegularFile", PathKind::File, LastLink::Refuse, EPERM, "it is not a regular file", false,
     [](const fs::path& f) {
         ::mkfifo((f / "fifo").c_str(), 0600);
         return f / "fifo";
     }},
    {"FolderWanted", PathKind::Folder, LastLink::Refuse, ENOTDIR, "it is not a folder", false,
     [](const fs::path& f) { return OwnFile(f); }},
    {"FileWanted", PathKind::File, LastLink::Refuse, EISDIR, "it is a folder", false, [](const fs::path& f) { return f; }},
    {"FileOfAnotherUser", PathKind::File, LastLink::Refuse, EPERM, "it belongs to user 65534", true, OthersFile},
    {"FolderOfAnotherUser", PathKind::File, LastLink::Refuse, EPERM, "folder '{}/sub' belongs to user 65534", true,
     [](const fs::path& f) { return FileInOthersFolder(f, 0755); }},
    {"StickyFolderOfAnotherUser", PathKind::File, LastLink::Refuse, EPERM, "folder '{}/sub' belongs to user 65534",
     true, [](const fs::path& f) { return FileInOthersFolder(f, 01777); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, TrustedPathTest, testing::ValuesIn(kTrustCases),
                         [](const testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

// Debian gives each user a group of their own: writable by that group is writable by the owner.
TEST_F(SecureFileTest, WritableByTheOwnersPrivateGroupIsTrusted)
{
    const passwd* user = ::getpwuid(::geteuid());
    const group* own = user ? ::getgrgid(user->pw_gid) : nullptr;
    if (own == nullptr || std::string(own->gr_name) != user->pw_name || own->gr_mem[0] != nullptr)
        GTEST_SKIP() << "the test's user has no private group";
    const fs::path file = OwnFile(m_folder, "own", 0660);
    ASSERT_EQ(::chown(file.c_str(), ::geteuid(), user->pw_gid), 0);
    EXPECT_EQ(CheckTrustedPath(file, PathKind::File, LastLink::Refuse).error, 0);
}

TEST_F(SecureFileTest, BoundedReadNeverFollowsALink)
{
    const fs::path target = OwnFile(m_folder, "target");
    const fs::path link = Link(m_folder, "link", target);
    std::string out = "stale";
    EXPECT_EQ(ReadFileBounded(link, 100, out), ELOOP);
    EXPECT_EQ(out, "");
}

TEST_F(SecureFileTest, DescriptionNamesThePathAndTheReason)
{
    const PathTrust trust = CheckTrustedPath(OwnFile(m_folder, "own", 0606), PathKind::File, LastLink::Refuse);
    EXPECT_EQ(platform::DescribeUnusable("Settings file", "own.conf", trust),
              "Settings file 'own.conf' cannot be used: it can be written by all users");
}

}  // namespace
