// The settings picture: secrets never drawn (two different secrets of one length give the same
// pixels, and no prepared text holds a character of them), states and values visibly drawn,
// buttons left out, the snapshot file's name, place, uniqueness and error texts, the bounds of the
// documents folder, and documents folders that are links, another user's or open to everyone.
#include "app/SettingsSnapshot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/SetupFormPicture.h"
#include "app/SnapshotFolder.h"
#include "app/picture/FormCanvas.h"
#include "core/ParamSettings.h"
#include "kx/kxFileSystem.h"
#include "tests/core/CoreTestFiles.h"

namespace {

// Parameter sets go through the settings dialog's drawing, and the tests compare the prepared
// items, the pixels or the files that come out. Params builds the input, and Picture renders it in
// memory for the tests that compare pixels. The file tests share a fixture that points the
// process-wide documents folder at a temporary one, so TakeSettingsSnapshot writes where the test
// can look. The folder tests at the end extend that fixture and replace the documents folder with
// one that has to be refused.
CParamMap Params(const std::string& clientKey, const std::string& password, const std::string& usePassword = "Y",
                 const std::string& terminal = "T1000")
{
    CParamSettings settings;
    settings.SetDefaults();
    auto& map = settings.m_params.m_map;
    map[PARAM_TERMINAL_ID].m_strValue = terminal;
    map[PARAM_CLIENT_KEY].m_strValue = clientKey;
    map[PARAM_USE_PASSWORD].m_strValue = usePassword;
    map[PARAM_PASSWORD].m_strValue = password;
    map[PARAM_NUMBER_OF_LANES].m_strValue = "4";
    return settings.GetParams();
}

// Renders the whole client area at the pixel size ToPixels gives for the layout, so pictures of
// any two parameter sets have equal dimensions and can be compared directly. A failed Draw is
// recorded with EXPECT_TRUE because ASSERT macros cannot be used in a function that returns a
// value.
BitmapPixels Picture(const CParamMap& params)
{
    const FormLayout& layout = SetupDialogLayout();
    const FormRect client = ToPixels({0, 0, layout.width, layout.height});
    CFormCanvas canvas(client.width, client.height);
    EXPECT_TRUE(canvas.Draw(PrepareDialogForSnapshot(layout, params)));
    return canvas.GetPixels();
}

TEST(SettingsPictureTest, SecretsLeaveNoTraceButTheirLength)
{
    // Lengths must match in pairs, 14 characters for the keys and 8 for the passwords, since the
    // mask shows the length. The characters of keyA and passwordA must also stay clear of the
    // other framed texts, "T1000" and "4", or the search below would report a harmless field. The
    // lower-case t in the key does not match the capital T.
    const std::string keyA = "S3cretKeyAlpha", keyB = "OtherKeyBravo!";
    const std::string passwordA = "pw-alpha", passwordB = "PW_BRAVO";
    for (const SnapshotItem& item : PrepareDialogForSnapshot(SetupDialogLayout(), Params(keyA, passwordA))) {
        if (item.kind != SnapshotItem::Kind::FramedText) continue;  // captions are the dialog's own words
        for (const char secretChar : keyA + passwordA) {
            EXPECT_EQ(item.text.find(secretChar), std::string::npos) << item.text << " holds '" << secretChar << "'";
        }
    }
    const BitmapPixels a = Picture(Params(keyA, passwordA));
    const BitmapPixels b = Picture(Params(keyB, passwordB));
    // The sizes are checked first, so a mismatch there is not reported as a leak. The buffers are
    // compared inside EXPECT_TRUE so that a failure prints the message and not the pixel data.
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    EXPECT_TRUE(a.pixels == b.pixels) << "the picture must not depend on what the secrets are";
}

TEST(SettingsPictureTest, MaskedFieldsHoldOneMaskPerCharacter)
{
    std::vector<std::string> framed;
    for (const SnapshotItem& item : PrepareDialogForSnapshot(SetupDialogLayout(), Params("KEY123", "pw9"))) {
        if (item.kind == SnapshotItem::Kind::FramedText) framed.push_back(item.text);
    }
    // The order is that of the prepared items: terminal, key, password, lanes. "KEY123" gives six
    // masks and "pw9" three, while the terminal and the lane count of 4 set in Params stay
    // readable.
    EXPECT_EQ(framed, (std::vector<std::string>{"T1000", "******", "***", "4"}));
}

// Two parameter sets that differ in one argument to Params and must give different pictures. The
// name becomes part of the test's name, so it has to be unique and made of letters and digits.
struct DifferenceCase {
    const char* name;
    CParamMap one;
    CParamMap other;
};

class SettingsPictureDifferenceTest : public testing::TestWithParam<DifferenceCase> {};

TEST_P(SettingsPictureDifferenceTest, WhatTheFormShowsIsDrawn)
{
    EXPECT_FALSE(Picture(GetParam().one).pixels == Picture(GetParam().other).pixels);
}

// SecretLength complements the test of equal-length secrets: a key of 3 characters against one of
// 9 must change the picture, which shows that the masks really are drawn.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPictureDifferenceTest,
    testing::Values(DifferenceCase{"TerminalId", Params("k", "p", "Y", "T1000"), Params("k", "p", "Y", "T2000")},
                    DifferenceCase{"CheckBoxState", Params("k", "p", "Y"), Params("k", "p", "N")},
                    DifferenceCase{"SecretLength", Params("key", "p"), Params("longerkey", "p")}),
    [](const testing::TestParamInfo<DifferenceCase>& info) { return std::string(info.param.name); });

TEST(SettingsPictureTest, ButtonsAreLeftOut)
{
    for (const SnapshotItem& item : PrepareDialogForSnapshot(SetupDialogLayout(), Params("k", "p"))) {
        EXPECT_NE(item.text, "OK");
        EXPECT_NE(item.text, "Lane Setup");
    }
}

// The function under test uses one output string for both results, so pathOrError holds the path
// when made is true and the error text when it is false.
struct PathCase {
    const char* name;
    const char* folder;
    const char* guid;
    bool made;
    const char* pathOrError;
};

class SnapshotPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(SnapshotPathTest, JoinsFolderGuidAndExtension)
{
    std::string out;
    EXPECT_EQ(SnapshotFilePath(GetParam().folder, GetParam().guid, out), GetParam().made);
    EXPECT_EQ(out, GetParam().pathOrError);
}

// A trailing slash on the folder must not be doubled, so the first two rows expect the same path.
// An empty GUID has to fail, because joining it would give "/srv/docs/.tmp", the same name for
// each snapshot.
const PathCase kPaths[] = {
    {"FolderWithoutSlash", "/srv/docs", "0f8fad5b-d9cb-469f-a165-70867728950e", true,
     "/srv/docs/0f8fad5b-d9cb-469f-a165-70867728950e.tmp"},
    {"FolderWithSlash", "/srv/docs/", "0f8fad5b-d9cb-469f-a165-70867728950e", true,
     "/srv/docs/0f8fad5b-d9cb-469f-a165-70867728950e.tmp"},
    {"NoFolder", "", "0f8fad5b-d9cb-469f-a165-70867728950e", false,
     "Cannot determine common documents folder for BMP file."},
    {"NoGuidIsNeverTheFixedName", "/srv/docs", "", false, "Failed to create BMP file: \"/srv/docs/.tmp\""},
};

INSTANTIATE_TEST_SUITE_P(Cases, SnapshotPathTest, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// Gives each test its own documents folder and the linked drawing function. The folder setting is
// global, so the destructor clears it, which also covers tests that set another folder themselves.
class SettingsSnapshotTest : public testing::Test {
protected:
    // The picture module's drawing, linked into this suite (the program loads it as a module).
    SettingsSnapshotTest()
    {
        kxFileSystem::SetCommonDocumentsFolder(kxString(m_folder.Path().string()));
        UseLinkedFormPicture(&DrawFormPicture);
    }
    ~SettingsSnapshotTest() override { kxFileSystem::SetCommonDocumentsFolder(kxString()); }
    // Members are constructed before the constructor body and destroyed after the destructor body,
    // so the path is ready when the setting is made, and the setting is cleared before the folder
    // object goes.
    core_test::TempFolder m_folder{"snapshot_test"};
};

TEST_F(SettingsSnapshotTest, EachSnapshotIsANewGuidFileInTheDocumentsFolder)
{
    std::string first, second;
    // The string receives the path on success and the error text on failure, which is why it is
    // also streamed as the failure message.
    ASSERT_TRUE(TakeSettingsSnapshot(Params("KEY123", "pw9"), first)) << first;
    ASSERT_TRUE(TakeSettingsSnapshot(Params("KEY123", "pw9"), second)) << second;
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        const std::filesystem::path file(path);
        EXPECT_EQ(file.parent_path(), m_folder.Path());
        EXPECT_EQ(file.extension(), ".tmp");
        // A GUID in text form is 32 hexadecimal digits and 4 hyphens, 36 characters without
        // braces.
        EXPECT_EQ(file.stem().string().size(), 36u) << "a GUID text";
        const std::string bytes = core_test::ReadFile(file);
        // A bitmap file starts with the letters BM, whatever its extension; here that is .tmp.
        EXPECT_EQ(bytes.substr(0, 2), "BM");
        EXPECT_EQ(bytes.find("KEY123"), std::string::npos);
    }
}

TEST_F(SettingsSnapshotTest, MissingFolderGivesItsError)
{
    kxFileSystem::SetCommonDocumentsFolder(kxString((m_folder.Path() / "absent").string()));
    std::string error;
    EXPECT_FALSE(TakeSettingsSnapshot(Params("k", "p"), error));
    EXPECT_EQ(error, "Cannot determine common documents folder for BMP file.");
}

TEST_F(SettingsSnapshotTest, UnwritableFileGivesTheQuotedPath)
{
    // The folder itself is usable and opens below; the capture fails because the name is already
    // taken. An existing file is refused, not overwritten.
    const std::string path = (m_folder.Path() / "taken.tmp").string();
    core_test::WriteFile(path, "x");
    CSnapshotFolder folder;
    std::string error;
    ASSERT_TRUE(folder.Open(m_folder.Path().string(), error)) << error;
    EXPECT_FALSE(CaptureWindowToBmp(Params("k", "p"), folder, path, error));
    EXPECT_EQ(error, "Failed to create BMP file: \"" + path + "\"");
}

// Lists the names directly inside the folder, subfolders included. They are sorted because
// directory iteration has no defined order, so callers must sort what they compare against.
std::vector<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SettingsSnapshotTest, PicturesBeyondTheBoundGoOldestFirstAndOtherFilesStay)
{
    core_test::WriteFile(m_folder.Path() / "notes.txt", "not a picture");
    std::vector<std::string> made;
    // Eight pictures more than the bound are taken, so the eight oldest have to be gone at the
    // end.
    for (std::size_t i = 0; i < CSnapshotFolder::kMaxPictures + 8; ++i) {
        std::string path;
        ASSERT_TRUE(TakeSettingsSnapshot(Params("k", "p"), path)) << path;
        made.push_back(std::filesystem::path(path).filename().string());
        // A minute apart, so that the file clock's coarse steps cannot make two pictures equally old.
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(1000000 + 60 * i), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // The last kMaxPictures names in order of creation should remain. They are sorted afterwards
    // to match FilesIn, as GUID names do not follow creation order.
    std::vector<std::string> newest(made.end() - CSnapshotFolder::kMaxPictures, made.end());
    newest.push_back("notes.txt");
    std::sort(newest.begin(), newest.end());
    EXPECT_EQ(FilesIn(m_folder.Path()), newest);
}

TEST_F(SettingsSnapshotTest, FolderThatCannotMakeRoomGivesTheFileErrorAndKeepsOurPictures)
{
    std::string first;
    ASSERT_TRUE(TakeSettingsSnapshot(Params("k", "p"), first)) << first;
    // Another program's file fills the folder's size bound (a sparse file: no disk is used).
    core_test::WriteFile(m_folder.Path() / "big.dat", "");
    // This one file reaches the size bound alone, so deleting the earlier picture could not make
    // enough room.
    ASSERT_EQ(::truncate((m_folder.Path() / "big.dat").c_str(), static_cast<off_t>(CSnapshotFolder::kMaxFolderBytes)), 0);
    std::string error;
    EXPECT_FALSE(TakeSettingsSnapshot(Params("k", "p"), error));
    // rfind with position 0 tests for a prefix. The rest of the message holds a newly made GUID
    // that the test cannot know.
    EXPECT_EQ(error.rfind("Failed to create BMP file: \"" + m_folder.Path().string() + "/", 0), 0u) << error;
    EXPECT_TRUE(std::filesystem::exists(first)) << "nothing is removed when removing would not help";
}

TEST_F(SettingsSnapshotTest, FolderWithTooManyEntriesTakesNoPicture)
{
    // The loop includes kMaxEntries itself and so makes one file more than the bound. The files
    // are empty, which keeps the size bound out of the result.
    for (std::size_t i = 0; i <= CSnapshotFolder::kMaxEntries; ++i)
        core_test::WriteFile(m_folder.Path() / ("f" + std::to_string(i)), "");
    std::string error;
    EXPECT_FALSE(TakeSettingsSnapshot(Params("k", "p"), error));
    EXPECT_EQ(error.rfind("Failed to create BMP file: ", 0), 0u) << error;
}

// When make runs, elsewhere exists and is empty, while documents does not exist yet and is for
// make to create.
struct FolderCase {
    const char* name;
    std::function<void(const std::filesystem::path& documents, const std::filesystem::path& elsewhere)> make;
    bool needsRoot;
};

// The fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class UnsafeDocumentsFolderTest : public SettingsSnapshotTest, public testing::WithParamInterface<FolderCase> {};

// Nothing is written there, nor through a link into the folder it names.
TEST_P(UnsafeDocumentsFolderTest, IsRefusedWithTheFolderError)
{
    if (GetParam().needsRoot && ::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
    const std::filesystem::path documents = m_folder.Path() / "documents";
    const std::filesystem::path elsewhere = m_folder.Path() / "elsewhere";
    // Mode 0700 and the caller's ownership make this folder acceptable in itself, so in the link
    // case it is the link that causes the refusal.
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    GetParam().make(documents, elsewhere);
    kxFileSystem::SetCommonDocumentsFolder(kxString(documents.string()));
    std::string error;
    EXPECT_FALSE(TakeSettingsSnapshot(Params("k", "p"), error));
    EXPECT_EQ(error, "Cannot determine common documents folder for BMP file.");
    EXPECT_TRUE(FilesIn(elsewhere).empty());
    // Through a link this would list elsewhere again, which has just been checked.
    if (!std::filesystem::is_symlink(documents)) {
        EXPECT_TRUE(FilesIn(documents).empty());
    }
}

const FolderCase kUnsafeFolders[] = {
    {"LinkToAnotherFolder",
     [](const std::filesystem::path& documents, const std::filesystem::path& elsewhere) {
         ASSERT_EQ(::symlink(elsewhere.c_str(), documents.c_str()), 0);
     },
     false},
    {"AnotherUsersFolder",
     [](const std::filesystem::path& documents, const std::filesystem::path&) {
         ASSERT_EQ(::mkdir(documents.c_str(), 0777), 0);
         // The id only has to differ from the caller's, which is root whenever this case runs.
         // Giving a folder away needs that privilege, hence needsRoot.
         ASSERT_EQ(::chown(documents.c_str(), 4242, 4242), 0);
     },
     true},
    {"FolderEveryoneMayWrite",
     [](const std::filesystem::path& documents, const std::filesystem::path&) {
         ASSERT_EQ(::mkdir(documents.c_str(), 0700), 0);
         // A separate chmod is needed because the umask trims the mode passed to mkdir. The sticky
         // bit in 01777 limits who may delete entries, yet the folder must still be refused.
         ASSERT_EQ(::chmod(documents.c_str(), 01777), 0);
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeDocumentsFolderTest, testing::ValuesIn(kUnsafeFolders),
                         [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

}  // namespace
