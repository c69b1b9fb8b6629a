// The settings picture: secrets never drawn (two different secrets of one length give the same
// pixels, and no prepared text holds a character of them), states and values visibly drawn,
// buttons left out, and the snapshot file's name, place, uniqueness and error texts.
#include "app/SettingsSnapshot.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/SetupFormPicture.h"
#include "core/ParamSettings.h"
#include "kx/kxFileSystem.h"
#include "tests/core/CoreTestFiles.h"

namespace {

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
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    EXPECT_TRUE(a.pixels == b.pixels) << "the picture must not depend on what the secrets are";
}

TEST(SettingsPictureTest, MaskedFieldsHoldOneMaskPerCharacter)
{
    std::vector<std::string> framed;
    for (const SnapshotItem& item : PrepareDialogForSnapshot(SetupDialogLayout(), Params("KEY123", "pw9"))) {
        if (item.kind == SnapshotItem::Kind::FramedText) framed.push_back(item.text);
    }
    EXPECT_EQ(framed, (std::vector<std::string>{"T1000", "******", "***", "4"}));
}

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

class SettingsSnapshotTest : public testing::Test {
protected:
    SettingsSnapshotTest() { kxFileSystem::SetCommonDocumentsFolder(kxString(m_folder.Path().string())); }
    ~SettingsSnapshotTest() override { kxFileSystem::SetCommonDocumentsFolder(kxString()); }
    core_test::TempFolder m_folder{"snapshot_test"};
};

TEST_F(SettingsSnapshotTest, EachSnapshotIsANewGuidFileInTheDocumentsFolder)
{
    std::string first, second;
    ASSERT_TRUE(TakeSettingsSnapshot(Params("KEY123", "pw9"), first)) << first;
    ASSERT_TRUE(TakeSettingsSnapshot(Params("KEY123", "pw9"), second)) << second;
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        const std::filesystem::path file(path);
        EXPECT_EQ(file.parent_path(), m_folder.Path());
        EXPECT_EQ(file.extension(), ".tmp");
        EXPECT_EQ(file.stem().string().size(), 36u) << "a GUID text";
        const std::string bytes = core_test::ReadFile(file);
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
    const std::string path = (m_folder.Path() / "taken.tmp").string();
    core_test::WriteFile(path, "x");
    std::string error;
    EXPECT_FALSE(CaptureWindowToBmp(Params("k", "p"), path, error));
    EXPECT_EQ(error, "Failed to create BMP file: \"" + path + "\"");
}

}  // namespace
