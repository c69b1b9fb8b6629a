// kxTempFile: names and extensions, writing through the exclusively created file, loading back, the
// refused counts, a failed rename reported, the load limit, and the failure texts.
#include "kx/kxTempFile.h"

#include "kx/kxFileSystem.h"
#include "tests/kx/KxFileTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <regex>

namespace {

using kx_test::ReadFile;
using kx_test::ScopedEnvironment;
using kx_test::TempFolder;
using kx_test::ThrownMessage;

// Runs kxTempFile inside a folder of its own: the fixture points TMPDIR at m_folder, so the tests
// can predict paths and count the files left behind. One object holds at most one file, and the
// tests follow it from Create or Write through Load to Delete, replacement or destruction.
// Failures are caught as thrown messages and compared as text.
class TempFileTest : public testing::Test {
protected:
    TempFolder m_folder{"kx_tempfile"};
    // Must stay below m_folder: members are initialised in declaration order, and this one reads
    // the folder's path.
    ScopedEnvironment m_tmpdir{"TMPDIR", m_folder.Path().string()};
    std::string Base() const { return m_folder.Path().string(); }
};

TEST_F(TempFileTest, CreateNamesWithExtension)
{
    struct Case {
        const char* extension;
        const char* ending;
    };
    // The name keeps .tmp whatever is asked. An empty extension or a spelling of tmp adds nothing,
    // while others follow it, with a dot put in if they lack one: txt gives kx, eight hex digits
    // and .tmp.txt.
    const Case cases[] = {{"", "\\.tmp"}, {"TMP", "\\.tmp"}, {"tmp", "\\.tmp"}, {".tmp", "\\.tmp"},
                          {".log", "\\.tmp\\.log"}, {"txt", "\\.tmp\\.txt"}};
    for (const Case& c : cases) {
        kxTempFile temp;
        const std::string path = temp.Create(kxString(c.extension)).Str();
        EXPECT_TRUE(std::regex_match(path, std::regex(Base() + "/kx[0-9A-F]{8}" + c.ending))) << c.extension << ": " << path;
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(temp.GetName(false).Str(), std::filesystem::path(path).filename().string());
        temp.Delete();
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(temp.GetName(true).Str(), "");
    }
}

TEST_F(TempFileTest, WriteThenLoadRoundTrip)
{
    // The explicit length of 9 keeps the bytes after the embedded zero; built from the pointer
    // alone, the string would end after bin.
    const std::string bytes("bin\0ary\r\n", 9);
    kxTempFile temp;
    const std::string path = temp.Write(bytes.data(), static_cast<int>(bytes.size()), kxString("dat")).Str();
    EXPECT_EQ(ReadFile(path), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "never readable by others";
    EXPECT_EQ(temp.Load(), bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(temp.GetBuffer()), temp.GetSize()), bytes);

    // Writing again through the same object drops its first file, and a count of 0 still creates a
    // file, which loads as 0 bytes.
    const std::string second = temp.Write("", 0, kxString()).Str();
    EXPECT_FALSE(std::filesystem::exists(path)) << "one file at a time";
    EXPECT_EQ(temp.Load(), 0u);
    {
        kxTempFile scoped;
        const std::string gone = scoped.Create(kxString()).Str();
        (void)gone;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()), std::filesystem::directory_iterator()), 1)
        << "only the second file of `temp` is left; destruction deleted the other";
}

TEST_F(TempFileTest, FailuresCarryTheirTexts)
{
    kxTempFile temp;
    EXPECT_EQ(ThrownMessage([&] { temp.Load(); }), "Filename variable \"m_FileName\" is empty.");

    const std::string written = temp.Create(kxString()).Str();
    ::unlink(written.c_str());
    EXPECT_EQ(ThrownMessage([&] { temp.Load(); }), "Cannot find file: (" + written + ")");

    // A negative count is refused, never read as a huge one.
    std::string negativePath;
    // value_or turns a missing exception into an empty text, which fails the prefix check. The
    // object keeps the name of the empty file it had already created.
    EXPECT_TRUE(ThrownMessage([&] { temp.Write("abc", -1, kxString()); }).value_or("").starts_with("Failed to write to the temporary file: ("));
    negativePath = temp.GetName(true).Str();
    EXPECT_EQ(ReadFile(negativePath), "");

    // An extension that would move the file elsewhere cannot be put on: reported, and nothing is left.
    const auto renamed = ThrownMessage([&] { temp.Create(kxString("x/../../y")); });
    EXPECT_TRUE(renamed.value_or("").starts_with("Failed to rename temporary file: (")) << renamed.value_or("none");
    EXPECT_EQ(temp.GetName(true).Str(), "");
    // Zero entries means that the empty file of the refused Write went too, not just the one whose
    // rename failed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()), std::filesystem::directory_iterator()), 0);

    const ScopedEnvironment gone("TMPDIR", Base() + "/missing");
    EXPECT_EQ(ThrownMessage([&] { temp.Write("a", 1, kxString()); }), "Unable to get \"Windows\" temporary folder.");
    const ScopedEnvironment unwritable("TMPDIR", "/proc");  // a folder that takes no files, even from root
    EXPECT_EQ(ThrownMessage([&] { temp.Write("a", 1, kxString()); }),
              "Unable to create a temporary file in folder: (/proc).");
}

TEST_F(TempFileTest, LoadRefusesFilesBeyondItsLimit)
{
    kxTempFile temp;
    const std::string path = temp.Create(kxString()).Str();
    // One byte past the limit is the smallest size that must be refused.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kxTempFile::kMaxLoadBytes + 1)), 0);  // sparse
    EXPECT_EQ(ThrownMessage([&] { temp.Load(); }), "Failed to copy byte stream: (Out of memory)");
    EXPECT_EQ(temp.GetBuffer(), nullptr);
    EXPECT_EQ(temp.GetSize(), 0u);
}

}  // namespace
