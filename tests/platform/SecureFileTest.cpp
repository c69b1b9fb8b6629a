// Tests of the secret-file helpers: the atomic replace (private from creation, nothing changed or
// left behind by a failed write) and the bounded read (exact limit, longer files refused).
#include "platform/SecureFile.h"

#include "tests/core/CoreTestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
