// kxFileSystem's path text and places: folder, name, extension and drive cuts, path parts, existence
// with wildcard patterns, special folders, the temporary folder and names, GUID text.
#include "kx/kxFileSystem.h"

#include "tests/kx/KxFileTestSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace {

using kx_test::ScopedEnvironment;
using kx_test::TempFolder;
using kx_test::ThrownMessage;
using kx_test::WriteFile;

// One GetFolder call on plain text and its expected result. The cases name files that need not
// exist.
struct FolderCase {
    const char* path;
    // Leaves out the "C:" in front, so "C:\dir" becomes "\dir".
    bool dropDrive;
    // What is put after the folder: 0 nothing, 1 a backslash, 2 a slash.
    int trailing;
    const char* expected;
};

TEST(PathTextTest, GetFolderCutsAtEitherSeparator)
{
    // The last separator of either kind is where the path is cut. A root keeps its own separator,
    // since "C:" or an empty text would mean something else, and "/" with trailing 2 is not
    // doubled to "//". A bare name or an empty path gives an empty text even when a separator is
    // asked for, because a lone separator would point at the root.
    const FolderCase cases[] = {
        {"C:\\dir\\file.txt", false, 0, "C:\\dir"},
        {"C:\\dir\\file.txt", true, 0, "\\dir"},
        {"C:\\dir\\file.txt", false, 1, "C:\\dir\\"},
        {"C:\\dir\\file.txt", false, 2, "C:\\dir/"},
        {"name.txt", false, 0, ""},
        {"C:\\", false, 0, "C:\\"},
        {"C:\\file.txt", false, 0, "C:\\"},
        {"/usr/lib/x.so", false, 0, "/usr/lib"},
        {"/x.so", false, 0, "/"},
        {"/", false, 2, "/"},
        {"a/b\\c", false, 0, "a/b"},
        {"", false, 1, ""},
    };
    // The second argument stays false here, which keeps the call to the text of the path; the
    // existence test further down passes true.
    for (const FolderCase& c : cases)
        EXPECT_EQ(kxFileSystem::GetFolder(kxString(c.path), false, c.dropDrive, c.trailing).Str(), c.expected)
            << c.path << " drop " << c.dropDrive << " trailing " << c.trailing;
}

TEST(PathTextTest, NamesExtensionsAndDrives)
{
    struct Case {
        const char* path;
        const char* nameWithExtension;
        const char* nameWithout;
        const char* extensionLower;
        const char* driveWithRoot;
    };
    // The extension starts after the last dot of the whole path, not of its last part, so
    // "C:\dir.d\file" gives "d\file" while its name is still "file". A name that begins with its
    // one dot is all extension: ".profile" has an empty name without it. "C:" with no separator
    // behind it counts as a name and not as a drive.
    const Case cases[] = {
        {"a/b/c.tar.gz", "c.tar.gz", "c.tar", "gz", ""},
        {"C:\\dir.d\\file", "file", "file", "d\\file", "C:\\"},
        {"C:\\x\\.profile", ".profile", "", "profile", "C:\\"},
        {"README", "README", "README", "", ""},
        {"C:", "C:", "C:", "", ""},
        {"D:\\Pic.JPG", "Pic.JPG", "Pic", "jpg", "D:\\"},
    };
    for (const Case& c : cases) {
        const kxString path(c.path);
        EXPECT_EQ(kxFileSystem::GetFileName(path, true).Str(), c.nameWithExtension) << c.path;
        EXPECT_EQ(kxFileSystem::GetFileName(path, false).Str(), c.nameWithout) << c.path;
        EXPECT_EQ(kxFileSystem::GetFileExtension(path, true).Str(), c.extensionLower) << c.path;
        EXPECT_EQ(kxFileSystem::GetDrive(path, true).Str(), c.driveWithRoot) << c.path;
    }
    // Without the root flag the drive loses its backslash, and without the lower-case flag below
    // the extension keeps its spelling.
    EXPECT_EQ(kxFileSystem::GetDrive(kxString("C:\\x"), false).Str(), "C:");
    EXPECT_EQ(kxFileSystem::GetFileExtension(kxString("D:\\Pic.JPG"), false).Str(), "JPG");
}

TEST(PathTextTest, SplitPathParts)
{
    struct Case {
        const char* path;
        bool keep;
        std::vector<std::string> parts;
    };
    // A separator closes the part before it. Leading ones therefore give empty parts ("\\srv\x"
    // starts with two), while one at the very end adds nothing. With keep set, each part carries
    // the separator that closed it, so joining the parts of "C:\a\b" gives the path back.
    const Case cases[] = {
        {"", false, {}},
        {"C:\\a\\b", false, {"C:", "a", "b"}},
        {"C:\\a\\b\\", false, {"C:", "a", "b"}},
        {"\\\\srv\\x", false, {"", "", "srv", "x"}},
        {"C:\\a\\b", true, {"C:\\", "a\\", "b"}},
        {"/usr/lib", false, {"", "usr", "lib"}},
        {"/usr/lib", true, {"/", "usr/", "lib"}},
    };
    for (const Case& c : cases) {
        // The leftover entry shows that the call clears the vector first; the row with the empty
        // path would otherwise end with one part instead of none.
        std::vector<kxString> parts{kxString("stale")};
        EXPECT_EQ(kxFileSystem::SplitPath(kxString(c.path), parts, c.keep), static_cast<int>(c.parts.size())) << c.path;
        std::vector<std::string> texts;
        for (const kxString& part : parts)
            texts.push_back(part.Str());
        EXPECT_EQ(texts, c.parts) << c.path;
    }
}

TEST(PathTextTest, ExistenceWithPatternsTakesTheFirstSortedMatch)
{
    TempFolder folder("kx_path");
    const std::string base = folder.Path().string();
    std::filesystem::create_directory(base + "/b.txt");  // a folder that sorts after the file a.TXT
    WriteFile(base + "/a.TXT", "x");
    WriteFile(base + "/c.log", "x");
    struct Case {
        std::string path;
        bool file;
        bool folder;
    };
    // A pattern is judged by its first match in sorted order. "*.txt" matches the file a.TXT and
    // the folder b.txt; the file comes first, so the pattern exists as a file and not as a folder,
    // although a matching folder is there.
    const Case cases[] = {
        {base + "/a.TXT", true, false},
        {base, false, true},
        {base + "/*.txt", true, false},       // case folded: a.TXT comes first
        {base + "/b*", false, true},
        {base + "\\c.log", true, false},      // either separator
        {base + "/*.*", true, false},         // read as "*"
        {base + "/?.log", true, false},
        {base + "/*.none", false, false},
        {base + "/*/a.TXT", false, false},    // wildcards only in the last part
        {"", false, false},
        {"C:\\Windows", false, false},        // drive letters have no meaning here
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kxFileSystem::FileExists(kxString(c.path)), c.file) << c.path;
        EXPECT_EQ(kxFileSystem::FolderExists(kxString(c.path)), c.folder) << c.path;
    }
    // With the second argument true the disk is asked too: the folder part is given when it
    // exists, and otherwise the result is empty, as for "none/x" below.
    EXPECT_EQ(kxFileSystem::GetFolder(kxString(base + "/*.txt"), true, false, 0).Str(), base);
    EXPECT_EQ(kxFileSystem::GetFolder(kxString(base), true, false, 0).Str(), base) << "an existing folder gives itself";
    EXPECT_EQ(kxFileSystem::GetFolder(kxString(base + "/none/x"), true, false, 0).Str(), "");
    EXPECT_TRUE(kxFileSystem::HasWildcards(kxString("a?")));
    EXPECT_FALSE(kxFileSystem::HasWildcards(kxString("")));
}

TEST(SpecialFolderTest, XdgPlacesSettingAndMissingFolders)
{
    TempFolder home("kx_home");
    const std::string base = home.Path().string();
    std::filesystem::create_directories(base + "/config");
    std::filesystem::create_directories(base + "/Schreibtisch");
    std::filesystem::create_directories(base + "/.local/share");
    // Only the desktop has an entry, written with $HOME as the xdg tools do, so the reader must
    // skip the comment line and expand the variable. The documents folder is left to its default.
    WriteFile(base + "/config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    // The three variables are named objects because their values have to last until the end of the
    // test; an unnamed one would be gone after its own statement.
    const ScopedEnvironment homeVariable("HOME", base);
    const ScopedEnvironment configVariable("XDG_CONFIG_HOME", base + "/config");
    // The XDG rules call for absolute paths, so this value is passed over and number 4 falls back
    // to .local/share under HOME, which is why that folder is created above.
    const ScopedEnvironment dataVariable("XDG_DATA_HOME", "relative/is/ignored");

    EXPECT_EQ(kxFileSystem::GetSpecialFolder(0).Str(), base + "/config");
    EXPECT_EQ(kxFileSystem::GetSpecialFolder(3).Str(), base + "/Schreibtisch");
    EXPECT_EQ(kxFileSystem::GetSpecialFolder(4).Str(), base + "/.local/share");
    // A place that is known but not on disk gives an empty text, not the path it would have.
    EXPECT_EQ(kxFileSystem::GetSpecialFolder(5).Str(), "") << "~/Documents does not exist";
    EXPECT_EQ(kxFileSystem::GetSpecialFolder(10).Str(), "");
    EXPECT_EQ(kxFileSystem::GetSpecialFolder(8).Str(), "/usr/bin");

    // This setting belongs to the class and not to an object, so it outlives the test. The last
    // call below, with an empty text, clears it for the tests that run afterwards.
    kxFileSystem::SetCommonDocumentsFolder(kxString(base + "/config"));
    EXPECT_EQ(kxFileSystem::GetSpecialFolder(2).Str(), base + "/config");
    // A missing folder can be set without complaint; it is the query that answers with an empty
    // text.
    kxFileSystem::SetCommonDocumentsFolder(kxString(base + "/gone"));
    EXPECT_EQ(kxFileSystem::GetSpecialFolder(2).Str(), "");
    kxFileSystem::SetCommonDocumentsFolder(kxString());
    EXPECT_EQ(kxFileSystem::GetSpecialFolder(2).Str(), "");
}

TEST(SpecialFolderTest, ModulePathIsTheRunningProgram)
{
    const std::string self = kxFileSystem::GetModulePath(nullptr, false).Str();
    // /proc/self/exe is a link to the running program, and canonical resolves it to the real path
    // to compare with.
    EXPECT_EQ(self, std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_EQ(kxFileSystem::GetModulePath(nullptr, true).Str(), std::filesystem::path(self).parent_path().string());
    // This holds while kxFileSystem is linked into the test program itself. From a shared library
    // the address would lead to that library's file instead.
    EXPECT_EQ(kxFileSystem::GetModulePath(reinterpret_cast<const void*>(&kxFileSystem::GetModulePath), false).Str(), self)
        << "an address inside a module names that module's file";
}

TEST(SpecialFolderTest, ProcessSurroundingsThroughTheFileSystemNames)
{
    TempFolder folder("kx_cwd");
    const ScopedEnvironment variable("KX_FILES_TEST_VALUE", "seen");
    bool found = false;
    EXPECT_EQ(kxFileSystem::GetEnvironmentValue(kxString("KX_FILES_TEST_VALUE"), &found).Str(), "seen");
    EXPECT_TRUE(found);
    // The current folder is shared by the whole process. It is kept here and set back below,
    // before TempFolder goes out of scope, so that later tests do not run inside a removed folder.
    const kxString before = kxFileSystem::GetCurrentFolder();
    ASSERT_TRUE(kxFileSystem::SetCurrentFolder(kxString(folder.Path().string())));
    // The system reports the current folder with links resolved, so the expected path has to be
    // made canonical as well.
    EXPECT_EQ(kxFileSystem::GetCurrentFolder().Str(), std::filesystem::canonical(folder.Path()).string());
    EXPECT_TRUE(kxFileSystem::SetCurrentFolder(before));
    EXPECT_FALSE(kxFileSystem::SetCurrentFolder(kxString()));
}

TEST(TempNameTest, TemporaryFolderFromTmpdir)
{
    TempFolder folder("kx_tmpdir");
    const std::string base = folder.Path().string();
    // The value ends in a slash on purpose: the first argument alone decides the ending, so the
    // two calls below give one separator or none whatever TMPDIR has.
    const ScopedEnvironment tmpdir("TMPDIR", base + "/");
    EXPECT_EQ(kxFileSystem::GetTempFolder(true, false).Str(), base + "/");
    EXPECT_EQ(kxFileSystem::GetTempFolder(false, false).Str(), base);
    {
        // 5001 characters exceed the 4096 that Linux allows for a path. The inner scope ends
        // before MakeTempFileName is called, which puts the usable TMPDIR back.
        const ScopedEnvironment longOne("TMPDIR", "/" + std::string(5000, 'a'));
        EXPECT_EQ(ThrownMessage([] { kxFileSystem::GetTempFolder(false, false); }),
                  "Unable to get \"Windows\" temporary folder.");
    }

    // An empty folder argument stands for the temporary folder. The prefix is cut to three
    // characters, so "kxLong" becomes "kxL", followed by eight hexadecimal digits and ".tmp".
    const std::string made = kxFileSystem::MakeTempFileName(kxString("kxLong"), kxString()).Str();
    EXPECT_TRUE(std::regex_match(made, std::regex(base + "/kxL[0-9A-F]{8}\\.tmp"))) << made;
    struct stat info {};
    // The call creates the file and does not just invent a name. It is empty and open to its owner
    // alone (0600), which reserves the name for the caller.
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    struct Refused {
        const char* prefix;
        std::string folder;
    };
    // Both bad prefixes are three characters long, so cutting to three cannot remove the separator
    // that would lead out of the folder. The other two rows have a good prefix and a folder that
    // does not exist.
    const Refused refused[] = {{"../", base}, {"a/b", base}, {"kx", base + "/missing"}, {"kx", "C:\\Temp"}};
    for (const Refused& r : refused)
        EXPECT_EQ(ThrownMessage([&] { kxFileSystem::MakeTempFileName(kxString(r.prefix), kxString(r.folder)); }),
                  "Unable to create a temporary file in folder: (" + r.folder + ").")
            << r.prefix << " in " << r.folder;
}

// A temporary folder that is not there, or is no folder, is no temporary folder: the caller hears
// so at once, and no temporary file name is made in its place.
TEST(TempNameTest, MissingTemporaryFolderIsRefused)
{
    TempFolder folder("kx_tmpdir");
    const std::string base = folder.Path().string();
    WriteFile(base + "/file", "x");
    // The second entry repeats the first with a slash at the end, so the existence check must not
    // depend on how the path is spelled.
    const std::string refused[] = {base + "/missing", base + "/missing/", base + "/file"};
    for (const std::string& tmpdir : refused) {
        const ScopedEnvironment variable("TMPDIR", tmpdir);
        for (const bool trailing : {false, true})
            EXPECT_EQ(ThrownMessage([&] { kxFileSystem::GetTempFolder(trailing, false); }),
                      "Unable to get \"Windows\" temporary folder.")
                << tmpdir << (trailing ? " with" : " without") << " trailing separator";
        // The text is that of the temporary folder and not "Unable to create a temporary file",
        // because the lookup of the folder fails before a name is tried.
        EXPECT_EQ(ThrownMessage([] { kxFileSystem::MakeTempFileName(kxString("kx"), kxString()); }),
                  "Unable to get \"Windows\" temporary folder.")
            << tmpdir;
    }
    // Refusing must leave the disk as it was: the folder is not created to make the request
    // succeed.
    EXPECT_FALSE(std::filesystem::exists(base + "/missing"));
}

TEST(TempNameTest, ConcurrentNamesNeverCollide)
{
    TempFolder folder("kx_collide");
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    std::mutex lock;
    std::set<std::string> names;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                // The name is made outside the lock so that the eight threads really compete; the
                // lock guards the shared set and nothing else.
                const std::string name = kxFileSystem::MakeTempFileName(kxString("kx"), kxString(folder.Path().string())).Str();
                const std::lock_guard<std::mutex> guard(lock);
                names.insert(name);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // A set drops duplicates, so 8 * 200 = 1600 entries mean that no name was handed out twice.
    // The threads are joined by now, and the set can be read without the lock.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads * kEach));
    // The folder must hold as many files as there are names, which shows that each name was backed
    // by a file of its own.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder.Path()),
                                                     std::filesystem::directory_iterator())),
              names.size());
}

TEST(TempNameTest, GuidTextForms)
{
    const std::string braced = kxFileSystem::GuidToText('{', '}', '-').Str();
    // The fixed 4 is the version of a random GUID, and the group after it starts with 8, 9, A or B
    // because its top two bits hold the variant.
    EXPECT_TRUE(std::regex_match(braced, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}")))
        << braced;
    // A character of 0 is left out and not written as a NUL byte, so 32 digits remain.
    const std::string bare = kxFileSystem::GuidToText(0, 0, 0).Str();
    EXPECT_TRUE(std::regex_match(bare, std::regex("[0-9A-F]{32}"))) << bare;
    // A second call must give a new value; equal texts would mean that the GUID is constant or
    // kept from before.
    EXPECT_NE(kxFileSystem::GuidToText(0, 0, 0).Str(), bare);
}

}  // namespace
